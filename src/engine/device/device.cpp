/*
 * Answers what the game asks of its machine: arguments, locale, a lasting id, vibration, browser,
 * clipboard, system names and listeners for going to the background and back. Answers come from
 * POSIX, SDL or small system files, with a fallback when a source has nothing. The id and the
 * haptic device are set up at first use and then kept, while requests to vibrate or open a page
 * are recorded before they are carried out. Clipboard and quit check that their SDL subsystem is
 * running, so they also work without it.
 */
#include "engine/device/device.hpp"

#include <SDL2/SDL.h>
#include <sodium.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>

#include "engine/io/files.hpp"

namespace zp::eng {

namespace {

std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// This is the form sodium_bin2hex gives 16 bytes: 32 lower-case hex digits. A shortened or
// upper-case id counts as damaged and is replaced by device_id().
bool is_valid_id(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string os_release_name() {
  auto text = io::read_file("/etc/os-release");
  if (!text) return {};
  size_t pos = text->find("PRETTY_NAME=");
  if (pos == std::string::npos) return {};
  size_t end = text->find('\n', pos);
  // 12 is the length of "PRETTY_NAME=". The value runs to the end of its line, or of the text when
  // no newline follows, and loses its surrounding quotes below.
  std::string v = text->substr(pos + 12, end == std::string::npos ? std::string::npos : end - pos - 12);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

std::string locale_from_posix(std::string_view v) {
  // The cut comes before the comparison, so "C.UTF-8" also counts as none. Without a '.' or '@'
  // the whole text is kept.
  size_t cut = v.find_first_of(".@");
  std::string out(v.substr(0, cut));
  if (out == "C" || out == "POSIX") return {};
  return out;
}

Device& device() {
  static Device d;
  return d;
}

Device::Device() = default;

Device::~Device() {
  if (haptic_) SDL_HapticClose(static_cast<SDL_Haptic*>(haptic_));
}

void Device::set_args(int argc, const char* const* argv) {
  args_.clear();
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

// The '=' must follow the key directly: "lang" does not match "language=ro". An argument "lang="
// gives the same "" as a missing one.
std::string Device::arg(std::string_view key) const {
  for (const auto& a : args_)
    if (a.size() > key.size() && a.compare(0, key.size(), key) == 0 && a[key.size()] == '=')
      return a.substr(key.size() + 1);
  return {};
}

bool Device::has_arg(std::string_view whole) const {
  for (const auto& a : args_)
    if (a == whole) return true;
  return false;
}

std::string Device::env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Device::locale() const {
  // The POSIX variables first, in their order of precedence, so a test or a
  // player can force one; SDL knows the platform's own list on phones.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty, "C" or "POSIX" value passes the turn on: LC_ALL=C with LANG=ro_RO.UTF-8 gives
    // "ro_RO".
    std::string v = locale_from_posix(env(var));
    if (!v.empty()) return v;
  }
  if (SDL_Locale* list = SDL_GetPreferredLocales()) {
    std::string out;
    if (list[0].language) {
      out = list[0].language;
      if (list[0].country) out += std::string("_") + list[0].country;
    }
    SDL_free(list);
    if (!out.empty()) return out;
  }
  return "en_US";
}

std::string Device::device_id_path() const { return id_path_.empty() ? io::user_path("device_id") : id_path_; }

// After a failed write the empty id counts as loaded, so the disk is not tried again on each call.
// If sodium cannot start, nothing is marked and the next call tries again. set_device_id_path also
// clears the mark.
const std::string& Device::device_id() {
  if (id_loaded_) return id_;
  std::string path = device_id_path();
  if (auto text = io::read_file(path)) {
    std::string t = trim(*text);
    if (is_valid_id(t)) {
      id_ = t;
      id_loaded_ = true;
      return id_;
    }
  }
  // First run (or a damaged file): 128 random bits.
  if (sodium_init() < 0) return id_;
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  // Two digits for each of the 16 bytes, plus the terminating zero.
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  std::string fresh(hex);
  if (io::write_file_atomic(path, fresh + "\n")) {
    id_ = fresh;
    id_loaded_ = true;
  } else {
    SDL_Log("Device: cannot keep the device id in %s", path.c_str());
    // An id that changes every run would lock the player out of the session
    // file, so report none and let the caller use its fallback phrase.
    id_.clear();
    id_loaded_ = true;
  }
  return id_;
}

void Device::vibrate(int ms) {
  if (ms <= 0) return;
  vibrations_.push_back(ms);
  if (!haptic_tried_) {
    // Set before the attempt, so a machine without a usable device is not searched again at each
    // vibration.
    haptic_tried_ = true;
    if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
      if (SDL_NumHaptics() > 0) {
        SDL_Haptic* h = SDL_HapticOpen(0);
        // SDL_HapticRumblePlay needs a device whose rumble was initialised; one that fails this is
        // closed and haptic_ stays null.
        if (h && SDL_HapticRumbleInit(h) == 0) haptic_ = h;
        else if (h) SDL_HapticClose(h);
      }
    }
  }
  if (haptic_) SDL_HapticRumblePlay(static_cast<SDL_Haptic*>(haptic_), 0.6f, static_cast<Uint32>(ms));
}

bool Device::is_openable_url(std::string_view url) {
  auto starts = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  if (!starts("https://") && !starts("http://")) return false;
  // The bytes are read as unsigned, so those of UTF-8 letters (0x80 and up) pass instead of
  // looking negative.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;  // no spaces or control characters
  return true;
}

bool Device::open_url(std::string_view url) {
  if (!is_openable_url(url)) return false;
  opened_.emplace_back(url);
  // With real opening off, which is the default, a recorded request counts as a success.
  if (!real_urls_) return true;
  // SDL wants zero-terminated text, which a string_view does not promise, hence the copy.
  return SDL_OpenURL(std::string(url).c_str()) == 0;
}

std::string Device::clipboard() const {
  // An empty system clipboard also falls through to the text last set here.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (char* t = SDL_GetClipboardText()) {
      std::string out = t;
      SDL_free(t);
      if (!out.empty()) return out;
    }
  }
  return local_clipboard_;
}

void Device::set_clipboard(std::string_view text) {
  local_clipboard_ = std::string(text);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(local_clipboard_.c_str());
}

std::string Device::model() const {
  std::string vendor, product;
  if (auto v = io::read_file("/sys/devices/virtual/dmi/id/sys_vendor")) vendor = trim(*v);
  if (auto p = io::read_file("/sys/devices/virtual/dmi/id/product_name")) product = trim(*p);
  // The outer trim removes the joining space when only one name was found; with neither, the
  // platform name stands in.
  std::string out = trim(vendor + " " + product);
  return out.empty() ? std::string(SDL_GetPlatform()) + " desktop" : out;
}

std::string Device::os_version() const {
  std::string out;
  struct utsname u {};
  if (uname(&u) == 0) out = std::string(u.sysname) + " " + u.release;
  else out = SDL_GetPlatform();
  std::string dist = os_release_name();
  if (!dist.empty()) out += " (" + dist + ")";
  return out;
}

void Device::quit() {
  // The flag serves code that asks quit_requested(); the event reaches a loop that reads SDL's
  // queue.
  quit_ = true;
  if (SDL_WasInit(SDL_INIT_EVENTS)) {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
  }
}

int Device::on_resumed(std::function<void()> fn) {
  // Both listener lists draw from this counter, so a handle is never shared between them.
  int h = next_handle_++;
  resumed_.emplace_back(h, std::move(fn));
  return h;
}

void Device::remove_resumed(int handle) {
  for (auto it = resumed_.begin(); it != resumed_.end(); ++it)
    if (it->first == handle) {
      resumed_.erase(it);
      return;
    }
}

void Device::notify_resumed() {
  auto copy = resumed_;  // listeners may unsubscribe while called
  // A listener removed during the round is still called from the copy, so what it captured must
  // outlive the round.
  for (auto& [h, fn] : copy)
    if (fn) fn();
}

int Device::on_backgrounded(std::function<void()> fn) {
  int h = next_handle_++;
  backgrounded_.emplace_back(h, std::move(fn));
  return h;
}

void Device::remove_backgrounded(int handle) {
  for (auto it = backgrounded_.begin(); it != backgrounded_.end(); ++it)
    if (it->first == handle) {
      backgrounded_.erase(it);
      return;
    }
}

void Device::notify_backgrounded() {
  // Copied for the same reason as in notify_resumed; a listener added meanwhile waits for the next
  // round.
  auto copy = backgrounded_;
  for (auto& [h, fn] : copy)
    if (fn) fn();
}

}  // namespace zp::eng
