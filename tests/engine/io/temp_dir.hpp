/*
 * Gives a test its own scratch folder, with a path ending in a slash so that file() can simply
 * append.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder per test, removed afterwards.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zp_io_XXXXXX").string();
    path = mkdtemp(tmpl.data());
    path += '/';
  }
  ~TempDir() {
    // Taking an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + name; }
};
