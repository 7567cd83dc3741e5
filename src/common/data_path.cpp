/*
 * Builds file paths under the data root, adding a slash only where it is missing.
 */
#include "common/data_path.hpp"

#include <cstdlib>

namespace zp {

const std::string& data_root() {
  // Evaluated once, on first use; an empty variable counts as unset.
  static const std::string root = [] {
    const char* env = std::getenv("ZANTO_DATA_DIR");
    if (env && *env) return std::string(env);
    return std::string(ZP_DEFAULT_DATA_DIR);
  }();
  return root;
}

std::string data_path(std::string_view relative) {
  std::string out = data_root();
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

}  // namespace zp
