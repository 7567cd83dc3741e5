#pragma once
// One player's statistics: the player's own, or those of a player picked on
// the leaderboard or in the friends list, with the rank tier.
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Label;
class VBox;
}  // namespace zp::eng

namespace zp {

class Lobby;

// A goal of 3 columns by 2 rows with one cell lit.
class GoalZones : public eng::Control {
 public:
  GoalZones();
  // Column 0..2 (left, centre, right) and row 0..1 (high, low); (-1, -1) lights none.
  std::pair<int, int> cell{-1, -1};

 protected:
  void draw(eng::Canvas& c) override;
};

class StatsScreen : public Screen {
 public:
  // Where scripted runs read what the screen showed.
  static inline std::function<void(const std::string&)> log;
  static std::string pct_text(const nlohmann::json& value);
  static std::string zone_text(const nlohmann::json& zone);
  static std::pair<int, int> zone_cell(const nlohmann::json& zone);
  static std::string rank_text(const nlohmann::json& rank_name, int elo);

  StatsScreen();
  ~StatsScreen() override;

  // Replaceable, so the screen runs without a server; the name is empty for
  // the player's own statistics.
  std::function<Api::Call(const std::string& username)> load_call;

  void reload();
  void show_stats(const nlohmann::json& data);
  bool has_go_back() const override { return true; }
  void go_back() override;

  // What tests read.
  Lobby& lobby();
  const std::string& username() const { return username_; }
  const std::string& return_to() const { return return_to_; }
  bool status_visible() const;
  std::string status() const;
  Color status_color() const;
  // The figures as drawn, by caption key ("stats.played", …, "name", "rank", "elo", "quick", "zone").
  std::string figure(const std::string& key) const;
  Color figure_color(const std::string& key) const;
  const GoalZones* zones() const { return zones_; }

 protected:
  void on_ready() override;

 private:
  eng::Task run_load(Api::Call call);
  void set_status(const std::string& text, Color color);

  Lobby* lobby_ = nullptr;
  std::string username_, return_to_;
  eng::Label* status_ = nullptr;
  eng::VBox* body_ = nullptr;
  GoalZones* zones_ = nullptr;
  std::vector<std::pair<std::string, eng::Label*>> figures_;
  bool fake_ = false;
};

}  // namespace zp
