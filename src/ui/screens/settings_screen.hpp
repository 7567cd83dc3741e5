#pragma once
// The local settings (language, volumes, vibration, graphics), the tutorial
// again, the account (name, log-out, deletion behind two questions), the
// legal pages and the version. Every change is stored at once.
#include <functional>
#include <string>
#include <string_view>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Control;
class Label;
class Panel;
class ScrollContainer;
class VBox;
}  // namespace zp::eng

namespace zp {

class Lobby;
class KitSlider;

class SettingsScreen : public Screen {
 public:
  static std::string privacy_url(std::string_view lang);
  static std::string terms_url(std::string_view lang);
  static constexpr int VIBRATE_MS = 40;

  SettingsScreen();
  ~SettingsScreen() override;

  // Replaceable, so the screen runs without a server or a browser.
  std::function<Api::Call()> delete_call;
  std::function<void()> logout_call;  // the log-out request, not awaited
  std::function<void(const std::string&)> open_url;
  std::function<void()> disconnect_socket;

  void replay_tutorial();
  void change_name();
  void logout();
  Lobby* lobby() const { return lobby_; }
  bool has_go_back() const override { return true; }
  void go_back() override;

  // The delete questions: 0 none, 1 the first, 2 the second.
  int dialog() const { return dialog_; }
  void open_dialog(int which);
  void close_dialog();
  void confirm_dialog();
  bool deleting() const { return deleting_; }
  std::string dialog_error() const;
  eng::Button* dialog_confirm() const { return confirm_; }

  // What tests read and press.
  eng::ScrollContainer& scroll() { return *scroll_; }
  // The first shown button with that text.
  eng::Button* find_button(std::string_view text) const;
  KitSlider* sfx_slider() const { return sfx_; }
  KitSlider* music_slider() const { return music_; }
  bool has_account_section() const { return account_ != nullptr; }
  std::string version_text() const;
  int rebuilds() const { return rebuilds_; }

 protected:
  void on_ready() override;
  void on_exit_tree() override;

 private:
  void build_content();
  void rebuild();
  eng::Task run_delete(Api::Call call);
  void end_session();

  Lobby* lobby_ = nullptr;
  eng::Control* content_ = nullptr;
  eng::ScrollContainer* scroll_ = nullptr;
  KitSlider* sfx_ = nullptr;
  KitSlider* music_ = nullptr;
  eng::Control* account_ = nullptr;
  eng::Label* version_ = nullptr;
  eng::Control* dim_ = nullptr;
  eng::Label* error_ = nullptr;
  eng::Button* confirm_ = nullptr;
  int dialog_ = 0;
  bool deleting_ = false;
  int tr_listener_ = 0;
  bool listening_ = false;
  int rebuilds_ = 0;
};

}  // namespace zp
