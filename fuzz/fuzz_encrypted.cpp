// Raw bytes as an encrypted file (the session file). The key-derivation cost in the
// header is set to the cheapest, so the run explores the format rather than Argon2.
#include "engine/io/encrypted_file.hpp"

#include <sodium.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  if (file.size() >= 14) {
    const unsigned ops = crypto_pwhash_OPSLIMIT_MIN, kib = crypto_pwhash_MEMLIMIT_MIN / 1024;
    for (int i = 0; i < 4; ++i) {
      file[6 + i] = static_cast<char>((ops >> (8 * i)) & 0xff);
      file[10 + i] = static_cast<char>((kib >> (8 * i)) & 0xff);
    }
  }
  auto r = zp::eng::io::decrypt_bytes(file, "fuzz-phrase");
  if (r.text && r.error != zp::eng::io::DecryptError::None) __builtin_trap();
  return 0;
}
