// Raw bytes as a settings (config) file: parse, and what parses prints back the same.
#include "engine/io/config_file.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto cfg = zp::eng::io::ConfigFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!cfg) return 0;
  auto again = zp::eng::io::ConfigFile::parse(cfg->to_text());
  if (!again || again->to_text() != cfg->to_text()) __builtin_trap();
  return 0;
}
