#pragma once
// The home screen: who the player is, the brand, and every way into the
// game. One notice panel carries the offline notice, the replaced-connection
// notice and the quit question.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class ButtonGroup;
class Label;
class Panel;
class VBox;
}  // namespace zp::eng

namespace zp {

class Lobby;

class MainMenu : public Screen {
 public:
  static constexpr std::array<std::string_view, 3> LEVELS{"easy", "medium", "hard"};
  static std::string_view level_text(std::string_view level);
  // The badge's text: n, or "99+" from 100 on.
  static std::string badge_text(int n);
  // The name as the card shows it: upper case, diacritics included.
  static std::string upper(std::string_view name);

  MainMenu();
  ~MainMenu() override;

  // The platform log of scripted runs: the rating the card shows, the socket's state.
  static inline std::function<void(const std::string&)> log;

  // Replaceable, so the screen runs without a server or a real exit.
  std::function<Api::Call()> me_call;
  std::function<Api::Call()> friends_call;
  std::function<void()> logout_call;  // sends the log-out request, not awaited
  std::function<std::string()> socket_state;
  std::function<void()> reconnect;
  std::function<void(const std::string&)> open_url;
  bool quit_requested = false;

  void press_quick_play();
  void press_friends();
  void press_friend_list();
  void press_leaderboard();
  void press_stats();
  void press_profile();
  void press_settings();
  void press_how_to_play();
  void start_training();
  void toggle_profile_menu();
  void logout();

  bool has_go_back() const override { return true; }
  void go_back() override;
  void ask_quit();
  void stay();
  void confirm_quit();

  void set_badge(int n);
  int badge_count() const { return badge_; }

  // The socket's state as the lobby reports it.
  void on_connection(const std::string& state);

  // What tests read.
  enum class Notice { Hidden, Offline, Replaced, Quit };
  Notice notice() const;
  bool quit_asked() const { return quit_asked_; }
  bool dropdown_open() const;
  bool brand_visible() const;
  bool badge_visible() const;
  std::string badge_label() const;
  std::string elo_text() const;
  std::string name_text() const;
  std::string rank_text() const;
  Color rank_color() const;
  bool has_crash_report() const { return crash_ != nullptr; }
  std::string crash_text() const;
  bool has_banner() const { return banner_ != nullptr; }
  std::string banner_text() const;
  eng::Button& play_button() { return *play_; }
  eng::Button& notice_action() { return *notice_action_; }
  eng::Button& stay_button() { return *stay_btn_; }
  eng::Button& level_chip(int i) { return *chips_[static_cast<std::size_t>(i)]; }
  eng::Button* banner_later() { return banner_later_; }
  eng::Button* banner_get() { return banner_get_; }
  eng::Label& notice_title() { return *notice_title_; }
  eng::Label& notice_text() { return *notice_text_; }
  eng::Control& profile_card();
  Lobby* lobby() const { return lobby_; }

 protected:
  void on_ready() override;

 private:
  void build();
  void build_crash_report(eng::VBox& col);
  void build_banner(eng::VBox& col);
  void build_profile_card(eng::VBox& col);
  void show_user(const nlohmann::json& user);
  void show_elo(int elo);
  void show_notice(std::string_view title, std::string_view text, std::string_view action_text,
                   std::function<void()> action);
  void show_offline_notice();
  void hide_notice();
  void update_brand();
  void refresh();
  eng::Task refresh_user(Api::Call call);
  eng::Task refresh_badge(Api::Call call);
  void apply_debug_args();

  Lobby* lobby_ = nullptr;
  eng::VBox* col_ = nullptr;
  eng::Panel* crash_ = nullptr;
  eng::Label* crash_label_ = nullptr;
  eng::Panel* banner_ = nullptr;
  eng::Label* banner_label_ = nullptr;
  eng::Button* banner_get_ = nullptr;
  eng::Button* banner_later_ = nullptr;
  eng::Panel* card_ = nullptr;
  eng::Control* flag_slot_ = nullptr;
  eng::Label* name_ = nullptr;
  eng::Label* rank_ = nullptr;
  eng::Label* elo_ = nullptr;
  eng::Panel* dropdown_ = nullptr;
  eng::Control* brand_ = nullptr;
  eng::Panel* notice_ = nullptr;
  eng::Label* notice_title_ = nullptr;
  eng::Label* notice_text_ = nullptr;
  eng::Button* notice_action_ = nullptr;
  eng::Button* stay_btn_ = nullptr;
  std::function<void()> notice_fn_;
  Notice notice_kind_ = Notice::Hidden;
  eng::Button* play_ = nullptr;
  eng::Panel* badge_pill_ = nullptr;
  eng::Label* badge_label_ = nullptr;
  std::array<eng::Button*, 3> chips_{};
  std::shared_ptr<eng::ButtonGroup> level_group_;
  bool quit_asked_ = false;
  int badge_ = 0;
  int elo_value_ = 1000;
};

}  // namespace zp
