#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zp::server {

// Argon2id cost. The defaults cost roughly 50-150 ms of one core per hash.
struct HashCost {
  unsigned long long ops = 2;                   // crypto_pwhash OPSLIMIT_INTERACTIVE
  std::size_t mem_bytes = 64u * 1024u * 1024u;  // MEMLIMIT_INTERACTIVE
};

// Must run once before any other call here (idempotent, thread-safe).
void crypto_init();

// Encoded Argon2id string ("$argon2id$v=19$m=...") or empty on out-of-memory.
std::string hash_password(std::string_view password, const HashCost& cost);
bool verify_password(const std::string& encoded, std::string_view password);

// 32 random bytes, URL-safe base64 without padding (43 characters).
std::string new_token();
// What the store keeps for a token: hex of BLAKE2b-256. Tokens are high-entropy,
// so a fast hash is enough to make a leaked table useless.
std::string token_digest(std::string_view token);

// Lower-case hex of `bytes` random bytes: match ids, salts, node names.
std::string random_hex(std::size_t bytes);
// A random 32-bit number, for a kick's seed.
std::uint32_t random_u32();

}  // namespace zp::server
