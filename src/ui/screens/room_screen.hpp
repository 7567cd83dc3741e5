#pragma once
// Where two players meet in a private room: a host creates a room and
// shares its code or link, a joiner types the code or arrives through a
// link. When both are in, the server starts the match and the lobby routes
// to the match screen. It also shows the room the server opens for a
// friend's challenge.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/deep_link.hpp"
#include "ui/nav/link_code.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Control;
class Label;
class LineEdit;
class SceneRegistry;
}  // namespace zp::eng

namespace zp {

class Lobby;

class RoomScreen : public Screen, public LinkCodeTaker {
 public:
  static constexpr std::string_view SCENE_PATH = "scenes/ui/room";
  static constexpr std::string_view ALPHABET = RoomCode::ALPHABET;
  static constexpr int CODE_LENGTH = RoomCode::LENGTH;
  static constexpr std::array<std::string_view, 6> ERROR_CODES{"not_found", "full", "expired",
                                                               "host_away", "busy", "offline"};
  // How long the "copied" confirmation stays up, in seconds.
  static constexpr double CONFIRM_S = 2.5;

  // A room to show on opening: the one the server opened for a challenge.
  struct HostedRoom {
    std::string code;
    std::string link;
    std::string friend_name;
  };
  static inline std::optional<HostedRoom> pending_host;
  // A platform share sheet for a text, where one exists (none on desktop):
  // true when it was shown.
  static inline std::function<bool(const std::string& text)> share_sheet;
  // Where the screen writes its log lines ("room: code ABC234").
  static inline std::function<void(const std::string&)> log;

  static std::string share_text(std::string_view code, std::string_view link);
  static std::string whatsapp_url(std::string_view code, std::string_view link);
  static std::string waiting_text(std::string_view socket_state, double seconds);
  static std::string clean_code(std::string_view raw) { return RoomCode::clean(raw); }
  static std::string error_text(std::string_view code);

  RoomScreen();
  ~RoomScreen() override;

  // Replaceable, so the screen runs without a browser, a clipboard or a socket.
  std::function<void(const std::string&)> open_url;
  std::function<void(const std::string&)> set_clipboard;
  std::function<std::string()> socket_state;

  bool offer_link_code() override;
  void create();
  void join();
  void share();
  void copy_link();
  bool close_room();
  bool is_waiting_host() const { return waiting_host_; }
  bool has_go_back() const override { return true; }
  void go_back() override;

  // The screen's reactions, as the lobby raises them.
  void show_room(const std::string& code, const std::string& link);
  void show_error(const std::string& code);
  void on_waiting_host();
  void on_connection(const std::string& state);

  // What tests read.
  Lobby* lobby() const { return lobby_; }
  bool choose_visible() const;
  bool waiting_visible() const;
  std::string field_text() const;
  eng::LineEdit& field() { return *field_; }
  eng::Button& create_button() { return *create_; }
  eng::Button& join_button() { return *join_; }
  eng::Button& share_button() { return *share_; }
  eng::Button& copy_button() { return *copy_; }
  eng::Button& close_link() { return *close_; }
  eng::Button& back_link() { return *back_; }
  eng::Label& error_line() { return *error_; }
  eng::Label& code_label() { return *code_; }
  std::string waiting_line_text() const;
  eng::Label& challenge_line() { return *challenge_; }
  eng::Label& confirmation() { return *confirm_; }
  const std::string& room_code() const { return code_text_; }
  const std::string& room_link() const { return link_text_; }
  const std::string& join_code() const { return join_code_; }
  double clock() const { return clock_; }

 protected:
  void on_ready() override;
  void process(double dt) override;

 private:
  void build();
  void build_choose(eng::Control& view);
  void build_waiting(eng::Control& view);
  void show_choose();
  void field_changed(const std::string& text);
  void set_error(const std::string& text, bool is_error);
  void confirm_copied();
  void write_log(const std::string& line) const;
  void apply_debug_args();

  Lobby* lobby_ = nullptr;
  eng::Control* choose_ = nullptr;
  eng::Control* waiting_view_ = nullptr;
  eng::Button* create_ = nullptr;
  eng::LineEdit* field_ = nullptr;
  eng::Button* join_ = nullptr;
  eng::Label* error_ = nullptr;
  eng::Button* back_ = nullptr;
  eng::Label* challenge_ = nullptr;
  eng::Label* code_ = nullptr;
  eng::Button* share_ = nullptr;
  eng::Button* copy_ = nullptr;
  eng::Label* confirm_ = nullptr;
  eng::Label* waiting_ = nullptr;
  eng::Label* dots_ = nullptr;
  eng::Button* close_ = nullptr;

  std::string code_text_, link_text_;
  std::string join_code_;
  bool waiting_host_ = false;
  double clock_ = 0;
  double confirm_left_ = 0;
  std::string shown_waiting_;
};

// Registers the room screen under its scene path.
void register_room_screen(eng::SceneRegistry& registry);

}  // namespace zp
