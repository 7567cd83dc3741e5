#include "engine/io/encrypted_file.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zp::eng::io {

namespace {

constexpr char kMagic[4] = {'Z', 'P', 'E', 'F'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kKdfArgon2id = 1;
constexpr size_t kSaltLen = crypto_pwhash_SALTBYTES;                          // 16
constexpr size_t kNonceLen = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;    // 24
constexpr size_t kKeyLen = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;       // 32
constexpr size_t kTagLen = crypto_aead_xchacha20poly1305_ietf_ABYTES;         // 16
constexpr size_t kHeaderLen = 4 + 1 + 1 + 4 + 4 + kSaltLen + kNonceLen;
// A damaged or hostile header must not make us burn seconds or gigabytes.
constexpr unsigned kMaxOps = 10;
constexpr unsigned kMaxMemKib = 256 * 1024;

void ensure_sodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

bool derive(unsigned char key[kKeyLen], std::string_view phrase, const unsigned char* salt, unsigned ops,
            unsigned mem_kib) {
  return crypto_pwhash(key, kKeyLen, phrase.data(), phrase.size(), salt, ops,
                       static_cast<size_t>(mem_kib) * 1024u, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

std::string encrypt_bytes(std::string_view plain, std::string_view phrase, KdfParams kdf) {
  ensure_sodium();
  if (kdf.ops < crypto_pwhash_OPSLIMIT_MIN) kdf.ops = crypto_pwhash_OPSLIMIT_MIN;
  if (kdf.mem_kib * 1024ull < crypto_pwhash_MEMLIMIT_MIN) kdf.mem_kib = crypto_pwhash_MEMLIMIT_MIN / 1024;
  std::string out(kMagic, 4);
  out.push_back(static_cast<char>(kVersion));
  out.push_back(static_cast<char>(kKdfArgon2id));
  put_u32(out, kdf.ops);
  put_u32(out, kdf.mem_kib);
  unsigned char salt[kSaltLen], nonce[kNonceLen];
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(nonce, sizeof nonce);
  out.append(reinterpret_cast<const char*>(salt), sizeof salt);
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);

  unsigned char key[kKeyLen];
  if (!derive(key, phrase, salt, kdf.ops, kdf.mem_kib)) throw std::runtime_error("key derivation ran out of memory");
  size_t header = out.size();
  out.resize(header + plain.size() + kTagLen);
  unsigned long long clen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(out.data()) + header, &clen,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(out.data()), header, nullptr, nonce, key);
  sodium_memzero(key, sizeof key);
  out.resize(header + clen);
  return out;
}

DecryptResult decrypt_bytes(std::string_view file, std::string_view phrase) {
  ensure_sodium();
  DecryptResult r;
  auto* p = reinterpret_cast<const unsigned char*>(file.data());
  if (file.size() < kHeaderLen + kTagLen || std::memcmp(p, kMagic, 4) != 0 || p[4] != kVersion ||
      p[5] != kKdfArgon2id) {
    r.error = DecryptError::Malformed;
    return r;
  }
  unsigned ops = get_u32(p + 6);
  unsigned mem_kib = get_u32(p + 10);
  if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > kMaxOps || mem_kib * 1024ull < crypto_pwhash_MEMLIMIT_MIN ||
      mem_kib > kMaxMemKib) {
    r.error = DecryptError::Malformed;
    return r;
  }
  const unsigned char* salt = p + 14;
  const unsigned char* nonce = salt + kSaltLen;
  unsigned char key[kKeyLen];
  if (!derive(key, phrase, salt, ops, mem_kib)) {
    r.error = DecryptError::Malformed;
    return r;
  }
  std::string plain(file.size() - kHeaderLen - kTagLen, '\0');
  unsigned long long plen = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr, p + kHeaderLen, file.size() - kHeaderLen, p,
      kHeaderLen, nonce, key);
  sodium_memzero(key, sizeof key);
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
