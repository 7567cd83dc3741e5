#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/scene/scene_tree.hpp"
#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Label;
class LineEdit;
}  // namespace zp::eng

namespace zp {

// Lets a player without a username choose one, checking availability while
// they type; in change mode it renames the player and returns to settings.
class UsernameScreen : public Screen {
 public:
  static constexpr std::array<std::string_view, 6> ERROR_CODES{"length",         "chars",    "name_banned",
                                                               "username_taken", "too_soon", "network"};
  static constexpr double DEBOUNCE_S = 0.4;
  static constexpr int NAME_MIN = 3;
  static constexpr int NAME_MAX_LEN = 16;  // NAME_MAX is taken by a POSIX macro

  // Set by the settings screen before it routes here; taken when the screen opens.
  static inline bool change_mode = false;

  static std::string validate_local(std::string_view name);
  static std::string error_text(std::string_view code);
  static std::string route_after_save(bool change);

  UsernameScreen();
  ~UsernameScreen() override;

  // Replaceable calls, so the screen runs without a server.
  std::function<Api::Call(const std::string& name)> load_call;    // availability
  std::function<Api::Call(const std::string& name)> action_call;  // save
  std::function<void()> logout_call;

  bool in_change_mode() const { return change_; }
  bool saving() const { return saving_; }
  const std::string& approved() const { return approved_; }
  const std::string& asked() const { return asked_; }
  bool timer_pending() const;

  void done();
  void log_out();
  bool has_go_back() const override { return true; }
  void go_back() override;

  eng::LineEdit& name_field() { return *name_; }
  eng::Label& status_line() { return *status_; }
  eng::Button& done_button() { return *done_; }
  eng::Button& bottom_link() { return *link_; }
  eng::Label& title() { return *title_; }

 protected:
  void on_ready() override;

 private:
  void text_changed(const std::string& text);
  void check();
  eng::Task await_check(Api::Call call, std::string name);
  eng::Task await_save(Api::Call call);
  void set_status(const std::string& text, bool error);
  void lost_session();

  bool change_ = false;
  bool saving_ = false;
  std::string approved_, asked_;
  eng::TimerId timer_ = 0;
  eng::Label* title_ = nullptr;
  eng::LineEdit* name_ = nullptr;
  eng::Label* status_ = nullptr;
  eng::Button* done_ = nullptr;
  eng::Button* link_ = nullptr;
};

}  // namespace zp
