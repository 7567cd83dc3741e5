#pragma once
// Quick play: puts the player in the server's queue and waits for an
// opponent, showing how long the wait has lasted. The server may offer a
// robot meanwhile; the match itself starts through the screen's lobby.
#include <functional>
#include <string>
#include <string_view>

#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class Label;
class Panel;
}  // namespace zp::eng

namespace zp {

class Lobby;

class SearchScreen : public Screen {
 public:
  static constexpr std::string_view SCENE_PATH = "scenes/ui/search";
  // "search.level_easy", "search.level_hard", else "search.level_medium".
  static std::string_view level_name(std::string_view level);
  // 0..3: the dots after the title, one more every half second.
  static int dots_for(double elapsed);

  SearchScreen();
  ~SearchScreen() override;

  // Scripted runs: "search: robot offer LEVEL" when the offer shows.
  static inline std::function<void(const std::string&)> log;

  void show_robot_offer(const std::string& level);
  bool accept_robot();
  void keep_looking();
  bool cancel();

  bool has_go_back() const override { return true; }
  void go_back() override { cancel(); }

  // What tests read.
  Lobby* lobby() const { return lobby_; }
  double elapsed() const { return elapsed_; }
  std::string title_text() const;
  std::string elapsed_text() const;
  std::string status_text() const;
  bool offer_visible() const;
  std::string offer_text() const;
  eng::Button& accept_button() { return *robot_play_; }
  eng::Button& keep_button() { return *keep_; }
  eng::Button& cancel_button() { return *cancel_; }

 protected:
  void on_ready() override;
  void process(double dt) override;

 private:
  void build();
  void send_queue();
  void set_status(const std::string& text);
  void on_connection(const std::string& state);
  void refresh_clock(bool force);

  Lobby* lobby_ = nullptr;
  eng::Label* title_ = nullptr;
  eng::Label* seconds_ = nullptr;
  eng::Label* status_ = nullptr;
  eng::Panel* card_ = nullptr;
  eng::Label* card_text_ = nullptr;
  eng::Button* robot_play_ = nullptr;
  eng::Button* keep_ = nullptr;
  eng::Button* cancel_ = nullptr;
  double elapsed_ = 0;
  int shown_seconds_ = -1;
  int shown_dots_ = -1;
};

}  // namespace zp
