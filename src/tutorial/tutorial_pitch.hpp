#pragma once
// What the tutorial asks of the pitch: the operations of the match pitch it
// uses, so that the screen runs on the 3-D pitch or on the flat stand-in.
#include <functional>
#include <optional>
#include <string_view>

#include "core/records.hpp"
#include "engine/ui/control.hpp"
#include "input/swipe_capture.hpp"

namespace zp {

struct WorldPoint {
  double x = 0, y = 0, z = 0;
};

class TutorialPitch {
 public:
  virtual ~TutorialPitch() = default;
  virtual void reset_for_kick() = 0;
  virtual void set_role_view(std::string_view role, bool instant) = 0;
  virtual void play_shot(const ShotResult& r) = 0;
  virtual Point2 ball_screen_pos() const = 0;     // window pixels
  virtual ScreenRect goal_screen_rect() const = 0;  // window pixels
  virtual void set_keeper_visible(bool on) = 0;
  virtual void set_dummy(std::optional<WorldPoint> at) = 0;
  virtual std::string_view role_view() const = 0;

  // Raised once per kick with its outcome, and once when the stadium is drawn.
  std::function<void(std::string_view outcome)> on_shot_finished;
  std::function<void()> on_stages_done;
};

// A flat pitch seen from behind the spot (or the goal line for the keeper):
// grass, goal frame, ball, keeper and dummy, enough to play and judge every
// task where the 3-D pitch is not there.
class FlatPitch : public eng::Control, public TutorialPitch {
 public:
  static constexpr double RUNUP = 0.45;
  static constexpr double AFTER_TIME = 0.8;

  FlatPitch();

  void reset_for_kick() override;
  void set_role_view(std::string_view role, bool instant) override;
  void play_shot(const ShotResult& r) override;
  Point2 ball_screen_pos() const override;
  ScreenRect goal_screen_rect() const override;
  void set_keeper_visible(bool on) override { keeper_visible_ = on; }
  void set_dummy(std::optional<WorldPoint> at) override { dummy_ = at; }
  std::string_view role_view() const override { return role_; }

  bool keeper_visible() const { return keeper_visible_; }
  const std::optional<WorldPoint>& dummy() const { return dummy_; }
  bool playing() const { return playing_; }
  const std::optional<ShotResult>& current_result() const { return result_; }
  static double total_duration(const ShotResult& r) { return RUNUP + r.flightTime + AFTER_TIME; }

 protected:
  void process(double dt) override;
  void draw(eng::Canvas& c) override;

 private:
  // Goal frame metres to local pixels.
  eng::Vec2 to_local(double x, double y) const;
  eng::Rect goal_local() const;

  std::string role_ = "shooter";
  bool keeper_visible_ = true;
  std::optional<WorldPoint> dummy_;
  std::optional<ShotResult> result_;
  bool playing_ = false;
  double t_ = 0;
  int frames_ = 0;
  bool stages_reported_ = false;
};

}  // namespace zp
