#pragma once
// Services of the device the game runs on. One instance for the run; on
// desktop the unique id lives in the per-user data folder, vibration is
// recorded (and played on a haptic device when one exists), and URL opening
// can be turned off so tests never start a browser.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zp::eng {

class Device {
 public:
  Device();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The program's own arguments (argv without the program name).
  void set_args(int argc, const char* const* argv);
  void set_args(std::vector<std::string> args) { args_ = std::move(args); }
  const std::vector<std::string>& args() const { return args_; }
  // The rest of the first argument that starts with key + "=", else "".
  std::string arg(std::string_view key) const;
  bool has_arg(std::string_view whole) const;
  // An environment variable, "" when unset.
  static std::string env(const char* name);

  // "ro_RO", "en_US": the language and region the user prefers.
  std::string locale() const;
  // A stable random id, made once and kept in device_id_path(); "" when the
  // folder cannot be written (callers then fall back to their own phrase).
  const std::string& device_id();
  std::string device_id_path() const;
  void set_device_id_path(std::string path) { id_path_ = std::move(path), id_.clear(), id_loaded_ = false; }

  // Vibration of ms milliseconds. Every request is recorded.
  void vibrate(int ms);
  const std::vector<int>& vibrations() const { return vibrations_; }

  // Opens an http(s) page in the system browser; other schemes are refused.
  bool open_url(std::string_view url);
  const std::vector<std::string>& opened_urls() const { return opened_; }
  void set_open_urls_for_real(bool real) { real_urls_ = real; }
  static bool is_openable_url(std::string_view url);

  std::string clipboard() const;
  void set_clipboard(std::string_view text);

  std::string model() const;       // "Dell Inc. XPS 13 9310", "Desktop"
  std::string os_version() const;  // "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"
  std::string gpu_name() const { return gpu_; }
  void set_gpu_name(std::string name) { gpu_ = std::move(name); }

  // The system back request and quitting: the backend's Back/Quit events
  // land here so any part of the game can ask.
  void request_back() { ++back_requests_; }
  int take_back_requests() {
    int n = back_requests_;
    back_requests_ = 0;
    return n;
  }
  void quit();
  bool quit_requested() const { return quit_; }

  // Called when the app returns to the foreground.
  int on_resumed(std::function<void()> fn);
  void remove_resumed(int handle);
  void notify_resumed();
  // Called when the app is about to go to the background.
  int on_backgrounded(std::function<void()> fn);
  void remove_backgrounded(int handle);
  void notify_backgrounded();

 private:
  std::vector<std::string> args_;
  std::string id_path_;
  std::string id_;
  bool id_loaded_ = false;
  std::vector<int> vibrations_;
  std::vector<std::string> opened_;
  bool real_urls_ = false;
  std::string local_clipboard_;
  std::string gpu_;
  int back_requests_ = 0;
  bool quit_ = false;
  std::vector<std::pair<int, std::function<void()>>> resumed_;
  std::vector<std::pair<int, std::function<void()>>> backgrounded_;
  int next_handle_ = 1;
  void* haptic_ = nullptr;
  bool haptic_tried_ = false;
};

// The process-wide device the program runs on (made on first use); tests
// may make their own instances instead.
Device& device();

// The locale text from POSIX variables: "ro_RO.UTF-8@euro" -> "ro_RO";
// "C" and "POSIX" count as none.
std::string locale_from_posix(std::string_view value);

}  // namespace zp::eng
