#pragma once
// Local files: whole-file reads, atomic writes, and the two roots the game
// reads from (the per-user data folder and the installed game data).
#include <optional>
#include <string>
#include <string_view>

namespace zp::eng::io {

// Outcome of a file operation; error is the errno value when it failed.
struct IoResult {
  bool ok = true;
  int error = 0;
  std::string message;  // short reason for logs, empty on success
  explicit operator bool() const { return ok; }
  static IoResult success() { return {}; }
  static IoResult failure(int err, std::string why) { return {false, err, std::move(why)}; }
};

// Whole file as bytes; nullopt when it cannot be read (err gets errno).
std::optional<std::string> read_file(const std::string& path, int* err = nullptr);
// Writes a temporary file beside the target, flushes it and renames it over
// the target, so a crash leaves either the old or the new contents.
IoResult write_file_atomic(const std::string& path, std::string_view bytes);
// Appends to the file, creating it. One write() per call: what was written
// survives the process dying right after (breadcrumbs), without the cost of
// flushing to disk.
IoResult append_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);
// Deletes the file; a missing file is not an error.
IoResult remove_file(const std::string& path);
// Creates the folder and its parents.
IoResult make_dirs(const std::string& path);

// The per-user data folder, with a trailing '/', created on first use.
// Order: set_user_dir(), env ZANTO_USER_DIR, $XDG_DATA_HOME/zanto-pellar/,
// ~/.local/share/zanto-pellar/.
const std::string& user_dir();
// Overrides the folder (the program's user_dir= argument; tests).
void set_user_dir(std::string dir);
// user_path("settings.cfg") -> "<user dir>/settings.cfg".
std::string user_path(std::string_view name);

// A file of the installed game data ("fonts/Anton-Regular.ttf",
// "assets/flags/ro.png"). Names that are absolute or step out of the data
// folder with ".." give nullopt, since some come from the server.
std::optional<std::string> game_data_file(std::string_view relative);
// True when the relative name is a plain path inside its root.
bool is_safe_relative(std::string_view relative);

}  // namespace zp::eng::io
