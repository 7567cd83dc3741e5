#pragma once
// Room links opened from outside the game. The platform's app-links plugin
// holds the address that opened the app; DeepLink fetches it when the
// service starts and on every return to the foreground, keeps its room code
// as the pending one, and brings the player to the room screen.
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace zp::eng {
class Device;
}

namespace zp {

// The six-character room codes: capitals without I and O, digits 2 to 9.
struct RoomCode {
  static constexpr std::string_view ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  static constexpr int LENGTH = 6;
  static bool valid(std::string_view code);
  // Upper case, only characters of the alphabet in their order, at most six.
  static std::string clean(std::string_view raw);
};

class DeepLink {
 public:
  DeepLink() = delete;

  static constexpr std::string_view PLUGIN = "AppLinks";
  static constexpr std::string_view PAGE = "/zantopellar";
  static constexpr std::string_view PARAM = "cod";
  // The maker's web host without and with "www." (a build setting), lower case.
  static const std::array<std::string, 2>& hosts();

  // The room code of a link, or "".
  static std::string code_from_url(std::string_view url);
  // A link with a valid code makes it the pending one (replacing any older).
  static bool keep(std::string_view url);
  // The pending code, emptied.
  static std::string take();
  static const std::string& pending();

  // Keeps the code and brings the player to it.
  static void receive(std::string_view url);
  // Asks the app-links plugin, when one is registered, for a link.
  static void poll();
  // Polls now and on every return of the app to the foreground.
  static void start(eng::Device& device);
  static void stop();

  // What receive does once a code is kept: the screens layer sets it (the
  // room screen takes the code, the main menu routes). Unset: nothing.
  static inline std::function<void()> deliver;

  static void reset_for_tests();
};

}  // namespace zp
