#include "crypto.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace zp::server {

void crypto_init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string hash_password(std::string_view password, const HashCost& cost) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, cost.mem_bytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return out;
}

bool verify_password(const std::string& encoded, std::string_view password) {
  if (encoded.empty()) return false;
  return crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
}

std::string new_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

std::string token_digest(std::string_view token) {
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

namespace {
// Kicks draw their seed and salt from a small pool per thread, filled from the kernel a
// kilobyte at a time: a draw straight from libsodium is a system call (two per kick), and
// OpenSSL's generator checks the process id on every draw (a system call as well).
void kick_random(unsigned char* b, std::size_t n) {
  struct Pool {
    unsigned char bytes[1024];
    std::size_t used = sizeof bytes;
  };
  thread_local Pool pool;
  if (n > sizeof pool.bytes / 4) return randombytes_buf(b, n);
  if (sizeof pool.bytes - pool.used < n) {
    randombytes_buf(pool.bytes, sizeof pool.bytes);
    pool.used = 0;
  }
  std::memcpy(b, pool.bytes + pool.used, n);
  sodium_memzero(pool.bytes + pool.used, n);  // what was handed out is not kept
  pool.used += n;
}
}  // namespace

std::uint32_t random_u32() {
  unsigned char b[4];
  kick_random(b, sizeof b);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::string random_hex(std::size_t bytes) {
  // A kick's salt is drawn on every kick: small draws need no buffer of their own.
  unsigned char small[64];
  std::vector<unsigned char> large;
  unsigned char* b = small;
  if (bytes > sizeof small) {
    large.resize(bytes);
    b = large.data();
  }
  kick_random(b, bytes);
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), b, bytes);
  out.pop_back();
  return out;
}

}  // namespace zp::server
