#pragma once
// Files encrypted with a pass phrase (the session file).
//
// Layout, all integers little-endian:
//   "ZPEF" | version u8 (1) | kdf u8 (1 = Argon2id 1.3) | ops u32 | mem_kib u32
//   | salt[16] | nonce[24] | XChaCha20-Poly1305 ciphertext + tag[16]
// The header is authenticated as associated data, so changing the KDF
// parameters or the salt is detected like any other damage.
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/files.hpp"

namespace zp::eng::io {

enum class DecryptError {
  None,
  NotFound,    // no such file
  Unreadable,  // exists but cannot be read
  Malformed,   // not one of our files, or truncated
  BadPhrase,   // wrong pass phrase, or the contents were damaged
};

struct DecryptResult {
  std::optional<std::string> text;
  DecryptError error = DecryptError::None;
  int os_error = 0;
};

// Argon2id costs: the session file is opened at every start, and its pass
// phrase is a random device id rather than something a person remembers,
// so a moderate memory cost keeps a phone start fast.
struct KdfParams {
  unsigned ops = 2;
  unsigned mem_kib = 16 * 1024;
};

std::string encrypt_bytes(std::string_view plain, std::string_view phrase, KdfParams kdf = {});
DecryptResult decrypt_bytes(std::string_view file, std::string_view phrase);

IoResult write_encrypted(const std::string& path, std::string_view plain, std::string_view phrase, KdfParams kdf = {});
DecryptResult read_encrypted(const std::string& path, std::string_view phrase);

}  // namespace zp::eng::io
