#pragma once
// The friends: who is online and their rating, the requests received and
// sent, adding by name, accepting, refusing, cancelling and removing (the
// last in two presses), and challenging an online friend over the socket.
// The list reloads itself every 20 seconds.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Label;
class LineEdit;
class ScrollContainer;
}  // namespace zp::eng

namespace zp {

class Lobby;
class RowList;

class FriendsScreen : public Screen {
 public:
  // Where scripted runs read what the screen showed.
  static inline std::function<void(const std::string&)> log;
  static constexpr std::array<std::string_view, 8> ERROR_CODES{"not_found",   "already_friends", "self",    "too_many",
                                                               "no_username", "not_friend",      "offline", "busy"};
  static constexpr double REFRESH_S = 20.0;
  static constexpr double CHALLENGE_WAIT_S = 10.0;
  static constexpr double CONFIRM_S = 5.0;
  static constexpr int MAX_NAME_CHARS = 16;

  static std::string error_text(std::string_view code);
  static std::string code_of(const ApiResponse& answer);

  FriendsScreen();
  ~FriendsScreen() override;

  // Replaceable, so the screen runs without a server.
  std::function<Api::Call()> load_call;
  // op: "request", "accept" or "remove".
  std::function<Api::Call(std::string_view op, const std::string& name)> action_call;
  std::function<bool(const nlohmann::json&)> send_call;

  void reload();
  void add_friend(const std::string& raw);
  void accept(const std::string& name);
  void refuse(const std::string& name);
  bool challenge(const std::string& name);
  void show_list(const nlohmann::json& data);
  void open_stats(const std::string& name);
  // Names with a challenge button, in list order.
  std::vector<std::string> challenge_buttons() const;
  bool has_go_back() const override { return true; }
  void go_back() override;
  // The "×" link of a friend row: the first press asks, the second removes.
  void press_remove(const std::string& name);

  // Answers to a challenge, as the lobby raises them.
  void on_room_created(const std::string& code, const std::string& link);
  void on_lobby_error(const std::string& code);

  // What tests read.
  Lobby& lobby();
  const std::string& pending_challenge() const { return pending_; }
  const std::string& confirming() const { return confirm_name_; }
  bool busy() const { return busy_; }
  bool message_visible() const;
  std::string message() const;
  Color message_color() const;
  // The rows as drawn: "title:<key>", "note:<key>", "incoming:<name>",
  // "friend:<name>:online|offline:<elo>", "outgoing:<name>".
  std::vector<std::string> rows() const;
  eng::LineEdit& field() { return *field_; }
  eng::Button& add_button() { return *add_; }
  eng::Button* challenge_button(const std::string& name) const;
  eng::Button* remove_link(const std::string& name) const;
  eng::ScrollContainer& scroll() { return *scroll_; }
  int reloads() const { return seq_; }

 protected:
  void on_ready() override;
  void process(double dt) override;

 private:
  void build();
  void show_message(const std::string& text, bool failure);
  void hide_message();
  void end_challenge_wait();
  void end_confirmation();
  void redraw_last();
  eng::Task run_reload(Api::Call call, int seq);
  eng::Task run_add(Api::Call call);
  eng::Task run_action(Api::Call call);
  void apply_debug_args();

  Lobby* lobby_ = nullptr;
  eng::LineEdit* field_ = nullptr;
  eng::Button* add_ = nullptr;
  eng::Label* message_ = nullptr;
  eng::ScrollContainer* scroll_ = nullptr;
  RowList* list_ = nullptr;
  std::vector<std::string> rows_;
  std::vector<std::pair<std::string, eng::Button*>> challenge_btns_;
  std::map<std::string, eng::Button*> remove_links_;
  std::string pending_;
  double challenge_left_ = 0, refresh_left_ = REFRESH_S, confirm_left_ = 0;
  std::string confirm_name_;
  bool busy_ = false;
  int seq_ = 0;
  std::optional<nlohmann::json> last_;
  bool fake_ = false;
};

}  // namespace zp
