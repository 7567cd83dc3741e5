#pragma once
// The kit editor: shirt, number, flag, gloves and celebration, with a 3-D
// footballer wearing the kit turning at the top. Every accepted change shows
// at once and is saved shortly after (changes in quick succession go in one
// request); a failed save puts the last confirmed kit back, and nothing is
// lost when the player leaves or the app goes to the background.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"
#include "net/api.hpp"
#include "pitch/math/player_kit.hpp"
#include "ui/nav/screen.hpp"
#include "ui/profile/flag_search.hpp"

namespace zp::eng {
class Button;
class ButtonGroup;
class Label;
class LineEdit;
class Panel;
class ScrollContainer;
class VBox;
}  // namespace zp::eng

namespace zp {

class KitPreview;
class Lobby;
class RowList;

class ProfileScreen : public Screen {
 public:
  // Where scripted runs read what the screen showed.
  static inline std::function<void(const std::string&)> log;
  static constexpr float PREVIEW_H = 400;
  static constexpr double TURN_SPEED = 0.55;
  static constexpr double CELEB_LEN = 2.6;
  static constexpr float SWATCH = 84;

  static std::string celebration_text(std::string_view id);

  ProfileScreen();
  ~ProfileScreen() override;

  // Seams for tests: PATCH /api/me, the pause before a save (negative: no
  // timed saves), and whether a returned user is written to the session file.
  std::function<Api::Call(const nlohmann::json& fields)> patch_call;
  double save_delay = 0.8;
  bool persist = true;

  bool pick_shirt(const std::string& color);
  bool pick_gloves(const std::string& color);
  bool pick_celebration(const std::string& id);
  bool set_number(int n);
  bool step_number(int step);
  bool number_typed(const std::string& text);
  bool pick_flag(const std::optional<std::string>& code);
  void open_flags();
  void close_flags();
  std::vector<std::string> filter_flags(const std::string& text);
  void save_now();
  void leave();
  bool has_go_back() const override { return true; }
  void go_back() override;
  // The app goes to the background: what is unsaved is sent now.
  void app_backgrounded();

  // What tests read.
  const Kit& kit() const { return kit_; }
  const Kit& confirmed() const { return confirmed_; }
  bool saving() const { return saving_; }
  double save_timer() const { return save_timer_; }
  bool keeper_look() const { return keeper_look_; }
  double celebration_time() const { return celeb_t_; }
  double celebration_weight() const { return celeb_w_; }
  double turn() const { return turn_; }
  bool flags_open() const;
  std::string status() const;
  std::string number_field() const;
  std::string flag_row_text() const;
  Lobby& lobby();
  KitPreview* preview() const { return preview_; }
  eng::LineEdit& number_edit() { return *number_; }
  eng::LineEdit* flag_search() { return search_; }
  eng::ScrollContainer& scroll() { return *scroll_; }
  int rebuilds() const { return rebuilds_; }
  // The number of country rows made (0 until the picker first opens).
  std::size_t flag_rows() const { return flag_rows_.size(); }

 protected:
  void on_ready() override;
  void on_exit_tree() override;
  void process(double dt) override;

 private:
  struct FlagRow {
    std::string code;
    eng::Control* row;
  };
  void build();
  void build_content();
  void build_picker();
  void build_flag_rows();
  void rebuild();
  bool edit(const char* field, const nlohmann::json& value);
  void show_kit();
  void store_user(const nlohmann::json& user) const;
  void flush();
  void pose_preview(double dt);
  eng::Task run_save(Api::Call call, Kit sent);
  void apply_debug_args();
  void swatch_row(eng::VBox& list, const char* title, bool gloves);

  Lobby* lobby_ = nullptr;
  KitPreview* preview_ = nullptr;
  eng::Control* content_ = nullptr;
  eng::Control* picker_ = nullptr;
  eng::ScrollContainer* scroll_ = nullptr;
  eng::Label* status_ = nullptr;
  eng::LineEdit* number_ = nullptr;
  eng::Label* flag_name_ = nullptr;
  eng::Control* flag_slot_ = nullptr;
  std::vector<std::pair<std::string, eng::Button*>> shirts_, gloves_;
  std::vector<std::pair<std::string, eng::Button*>> celebrations_;
  std::shared_ptr<eng::ButtonGroup> celeb_group_;
  eng::LineEdit* search_ = nullptr;
  eng::ScrollContainer* flag_scroll_ = nullptr;
  RowList* flag_list_ = nullptr;
  std::vector<FlagRow> flag_rows_;
  std::vector<FlagSearch::Entry> entries_;

  Kit kit_, confirmed_;
  std::string username_;
  double save_timer_ = -1;
  bool saving_ = false, again_ = false, leave_after_save_ = false;
  std::optional<Kit> in_flight_;
  double clock_ = 0, turn_ = 0, celeb_t_ = -1, celeb_w_ = 0;
  bool keeper_look_ = false;
  bool frozen_turn_ = false, frozen_celeb_ = false;
  int tr_listener_ = 0, bg_listener_ = 0;
  bool listening_ = false;
  int rebuilds_ = 0;
};

}  // namespace zp
