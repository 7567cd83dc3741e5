#pragma once
#include <string>
#include <string_view>

namespace zp {

// Breadcrumbs of the risky moment of building a 3D screen: one line per
// step reached, "#done" once the screen has been up a while. Every failure
// is silent; breadcrumbs must never stop the app.
class Crumbs {
 public:
  static constexpr const char* DONE = "#done";
  static constexpr const char* FILE_NAME = "crumbs.txt";

  // The file used when no path is passed (crumbs.txt in the user data folder).
  // An empty path means crumbs.txt in the user data folder as it is now.
  static void set_default_path(std::string path);
  static std::string default_path();

  static void begin(std::string_view run, const std::string& path = default_path());
  static void mark(std::string_view step, const std::string& path = default_path());
  static void finish(const std::string& path = default_path());
  static std::string crashed_at(const std::string& path = default_path());
  static void clear(const std::string& path = default_path());
};

}  // namespace zp
