/*
 * Seals a byte string under a pass phrase and opens it again, in memory or through a file. Both
 * directions derive a 32-byte key from the phrase and a salt with Argon2id, then run
 * XChaCha20-Poly1305 with the whole header as associated data. Sealing stores the costs, salt and
 * nonce in that header, so opening needs only the bytes and the phrase. The two file functions add
 * disk access around the byte functions and pass on the errno of a failed read or write.
 */
#include "engine/io/encrypted_file.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zp::eng::io {

namespace {

constexpr char MAGIC[4] = {'Z', 'P', 'E', 'F'};
constexpr std::uint8_t VERSION = 1;
constexpr std::uint8_t KDF_ARGON2ID = 1;
constexpr size_t SALT_LEN = crypto_pwhash_SALTBYTES;                        // 16
constexpr size_t NONCE_LEN = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // 24
constexpr size_t KEY_LEN = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;     // 32
constexpr size_t TAG_LEN = crypto_aead_xchacha20poly1305_ietf_ABYTES;       // 16
// 4 + 1 + 1 + 4 + 4 + 16 + 24 = 54 bytes. The terms follow the order in which encrypt_bytes
// appends the fields, and decrypt_bytes reads them at fixed offsets, so a layout change must touch
// all three.
constexpr size_t HEADER_LEN = 4 + 1 + 1 + 4 + 4 + SALT_LEN + NONCE_LEN;
// A damaged or hostile header must not make us burn seconds or gigabytes.
constexpr unsigned MAX_OPS = 10;
constexpr unsigned MAX_MEM_KIB = 256 * 1024;

// The static is set once, on the first call, even with several threads. sodium_init returns 1 when
// the library is already running, hence the test for >= 0. A failed start is remembered and throws
// on each later call.
void ensure_sodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

// Lowest byte first on any machine: 16384 (0x4000) is stored as 00 40 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t get_u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

bool derive(unsigned char key[KEY_LEN], std::string_view phrase, const unsigned char* salt, unsigned ops,
            unsigned mem_kib) {
  return crypto_pwhash(key, KEY_LEN, phrase.data(), phrase.size(), salt, ops, static_cast<size_t>(mem_kib) * 1024u,
                       crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

std::string encrypt_bytes(std::string_view plain, std::string_view phrase, KdfParams kdf) {
  ensure_sodium();
  if (kdf.ops < crypto_pwhash_OPSLIMIT_MIN) kdf.ops = crypto_pwhash_OPSLIMIT_MIN;
  // The product is taken in 64 bits: 4194304 KiB times 1024 would wrap to 0 in 32 bits. Costs that
  // are too low are raised here, while decrypt_bytes refuses them.
  if (kdf.mem_kib * 1024ull < crypto_pwhash_MEMLIMIT_MIN) kdf.mem_kib = crypto_pwhash_MEMLIMIT_MIN / 1024;
  std::string out(MAGIC, 4);
  out.push_back(static_cast<char>(VERSION));
  out.push_back(static_cast<char>(KDF_ARGON2ID));
  put_u32(out, kdf.ops);
  put_u32(out, kdf.mem_kib);
  unsigned char salt[SALT_LEN], nonce[NONCE_LEN];
  // Fresh for each call, so sealing the same text twice gives different bytes. Reusing a nonce
  // under the same key would break the cipher.
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(nonce, sizeof nonce);
  out.append(reinterpret_cast<const char*>(salt), sizeof salt);
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);

  unsigned char key[KEY_LEN];
  if (!derive(key, phrase, salt, kdf.ops, kdf.mem_kib)) throw std::runtime_error("key derivation ran out of memory");
  size_t header = out.size();
  // The buffer must reach its full size before the pointers below are taken, since resize may move
  // it. A 100-byte text needs 54 + 100 + 16 = 170 bytes.
  out.resize(header + plain.size() + TAG_LEN);
  unsigned long long clen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()) + header, &clen,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             reinterpret_cast<const unsigned char*>(out.data()), header, nullptr, nonce,
                                             key);
  sodium_memzero(key, sizeof key);
  out.resize(header + clen);
  return out;
}

DecryptResult decrypt_bytes(std::string_view file, std::string_view phrase) {
  ensure_sodium();
  DecryptResult r;
  auto* p = reinterpret_cast<const unsigned char*>(file.data());
  // The size test comes first because the reads below use fixed offsets. The smallest accepted
  // file has 54 + 16 = 70 bytes and holds an empty text.
  if (file.size() < HEADER_LEN + TAG_LEN || std::memcmp(p, MAGIC, 4) != 0 || p[4] != VERSION || p[5] != KDF_ARGON2ID) {
    r.error = DecryptError::Malformed;
    return r;
  }
  unsigned ops = get_u32(p + 6);
  unsigned mem_kib = get_u32(p + 10);
  // The tag can only be checked once the key exists, so at this point the costs are still
  // unverified and must be bounded before derive spends time and memory on them.
  if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > MAX_OPS || mem_kib * 1024ull < crypto_pwhash_MEMLIMIT_MIN ||
      mem_kib > MAX_MEM_KIB) {
    r.error = DecryptError::Malformed;
    return r;
  }
  const unsigned char* salt = p + 14;
  const unsigned char* nonce = salt + SALT_LEN;
  unsigned char key[KEY_LEN];
  if (!derive(key, phrase, salt, ops, mem_kib)) {
    r.error = DecryptError::Malformed;
    return r;
  }
  std::string plain(file.size() - HEADER_LEN - TAG_LEN, '\0');
  unsigned long long plen = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr,
                                                      p + HEADER_LEN, file.size() - HEADER_LEN, p, HEADER_LEN, nonce,
                                                      key);
  sodium_memzero(key, sizeof key);
  // A tag mismatch looks the same for a wrong phrase and for damaged bytes, so both give
  // BadPhrase. The buffer is wiped and text stays unset.
  if (rc != 0) {
    sodium_memzero(plain.data(), plain.size());
    r.error = DecryptError::BadPhrase;
    return r;
  }
  plain.resize(plen);
  r.text = std::move(plain);
  return r;
}

IoResult write_encrypted(const std::string& path, std::string_view plain, std::string_view phrase, KdfParams kdf) {
  std::string bytes;
  try {
    bytes = encrypt_bytes(plain, phrase, kdf);
  } catch (const std::exception& e) {
    // Every standard exception is reported as ENOMEM; the message carries the actual reason.
    return IoResult::failure(ENOMEM, e.what());
  }
  return write_file_atomic(path, bytes);
}

DecryptResult read_encrypted(const std::string& path, std::string_view phrase) {
  int err = 0;
  auto bytes = read_file(path, &err);
  if (!bytes) {
    DecryptResult r;
    r.error = err == ENOENT ? DecryptError::NotFound : DecryptError::Unreadable;
    r.os_error = err;
    return r;
  }
  return decrypt_bytes(*bytes, phrase);
}

}  // namespace zp::eng::io
