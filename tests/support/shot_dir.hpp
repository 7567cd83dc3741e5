#pragma once
// Where a test saves the screenshots it takes for a look: the build's screenshot folder
// (ZP_SHOT_DIR), never the folder the test runs in.
#include <filesystem>

namespace zp::test {

inline std::filesystem::path shot_dir() {
#ifdef ZP_SHOT_DIR
  const std::filesystem::path dir = ZP_SHOT_DIR;
#else
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zp_shots";
#endif
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace zp::test
