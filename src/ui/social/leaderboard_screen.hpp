#pragma once
// The ranking, global or among friends, with the player's own place below
// it. A row opens that player's statistics.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class Button;
class ButtonGroup;
class Label;
class ScrollContainer;
}  // namespace zp::eng

namespace zp {

class Lobby;
class RowList;

class LeaderboardScreen : public Screen {
 public:
  // Where scripted runs read what the screen showed.
  static inline std::function<void(const std::string&)> log;
  static constexpr std::array<std::string_view, 2> SCOPES{"global", "friends"};
  static constexpr float ROW_H = 112;

  static std::string me_text(const nlohmann::json& me);

  LeaderboardScreen();
  ~LeaderboardScreen() override;

  // Replaceable, so the screen runs without a server.
  std::function<Api::Call(const std::string& scope)> load_call;

  void show_scope(const std::string& scope);
  void show_board(const nlohmann::json& data);
  void open_row(const std::string& name);
  bool has_go_back() const override { return true; }
  void go_back() override;

  // What tests read.
  Lobby& lobby();
  const std::string& scope() const { return scope_; }
  bool status_visible() const;
  std::string status() const;
  Color status_color() const;
  std::string own_place() const;
  // Rows as drawn: "#rank name elo", with " (me)" on the player's own row.
  const std::vector<std::string>& rows() const { return rows_; }
  eng::Button* row_button(std::size_t i) const { return i < row_btns_.size() ? row_btns_[i] : nullptr; }
  eng::Button& chip(std::size_t i) { return *chips_[i]; }
  eng::ScrollContainer& scroll() { return *scroll_; }
  RowList& list() { return *list_; }

 protected:
  void on_ready() override;

 private:
  void build();
  eng::Task run_load(Api::Call call, int seq);
  void set_status(const std::string& text, Color color);
  nlohmann::json sample_board(const std::string& scope) const;

  Lobby* lobby_ = nullptr;
  std::array<eng::Button*, 2> chips_{};
  std::shared_ptr<eng::ButtonGroup> group_;
  eng::Label* status_ = nullptr;
  eng::ScrollContainer* scroll_ = nullptr;
  RowList* list_ = nullptr;
  eng::Label* me_ = nullptr;
  std::vector<std::string> rows_;
  std::vector<eng::Button*> row_btns_;
  std::string scope_ = "global";
  int seq_ = 0;
  bool fake_ = false;
};

}  // namespace zp
