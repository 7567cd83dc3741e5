/*
 * Plays one resolved kick as a function of shot time: play_shot stores the result and its cues,
 * process advances the time, and pose_at derives both players, the ball and the net ripple from
 * it. Cues fire in order as the time passes them, and the finish is signalled once. Frozen, active
 * and idle are checked in that order each frame, and reset_for_kick returns to idle. The hit stop
 * slows the whole tree but is timed by the wall clock.
 */
#include "pitch/play/pitch.hpp"

#include <cmath>
#include <numbers>

#include "audio/audio.hpp"
#include "engine/scene/scene_tree.hpp"

namespace zp {

namespace {

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Text that does not parse gives white.
Color colour_of(std::string_view hex) { return Color::parse(hex).value_or(Color(1, 1, 1, 1)); }

}  // namespace

Pitch::Pitch() : eng::Node("pitch") {
  shooter_kit_ = PlayerKit::from_color(colour_of(LIME));
  keeper_kit_ = PlayerKit::from_color(colour_of(CORAL));
  shooter_colour_ = colour_of(LIME);
  keeper_colour_ = colour_of(CORAL);
  // A kick has two cues, so refilling the list for later kicks needs no allocation.
  cues_.reserve(4);
  // During construction the virtual hooks resolve to this class's empty ones, so a derived pitch
  // is not called before it exists.
  reset_for_kick();
}

Pitch::~Pitch() = default;

void Pitch::on_enter_tree() {}

// A pitch removed in the middle of a hit stop would otherwise leave the tree running at the slowed
// scale.
void Pitch::on_exit_tree() { end_hit_stop(); }

double Pitch::now_wall() const {
  if (wall_clock) return wall_clock();
  return tree() ? tree()->wall_time() : 0.0;
}

// ---- kits ----

void Pitch::set_kits(const Kit& shooter, const Kit& keeper) {
  shooter_kit_ = shooter;
  keeper_kit_ = keeper;
  shooter_colour_ = PlayerKit::shirt_color(shooter);
  keeper_colour_ = PlayerKit::shirt_color(keeper);
}

void Pitch::set_kits(const Color& shooter, const Color& keeper) {
  set_kits(PlayerKit::from_color(shooter), PlayerKit::from_color(keeper));
  // The kit overload has just derived these from the kits. Writing them afterwards keeps the exact
  // colours that were passed in.
  shooter_colour_ = shooter;
  keeper_colour_ = keeper;
}

// ---- playback ----

void Pitch::reset_for_kick() {
  end_hit_stop();
  freeze_ = -1.0;
  playing_ = active_ = false;
  t_ = 0.0;
  ripple_time_ = -1.0;
  ripple_shown_ = -1.0;
  confetti_t_ = -1.0;
  ball_ = ShotPlayer::SPOT;
  pose_idle();
  on_reset();
}

void Pitch::play_shot(const ShotResult& result) {
  // The reset comes first because it clears the ripple time and the playing flags set below.
  reset_for_kick();
  result_ = result;
  hand_target_ = ShotPlayer::keeper_hand_target(result);
  reported_ = false;
  shot_cues_into(result, cues_);
  cue_index_ = 0;
  playing_ = active_ = true;
  if (result.outcome == Outcome::Goal) ripple_time_ = impact_time_of(result);
  pose_at(0.0);
}

void Pitch::freeze_at(double t) {
  if (!result_) return;
  pose_at(t);
  playing_ = false;
  freeze_ = t;
  const double arrive = RUNUP + result_->flightTime;
  // Freezing fires no cues, so the confetti time is set here to the same moment the net cue would
  // have given.
  if (result_->outcome == Outcome::Goal && t >= arrive && !(economic && economic())) confetti_t_ = arrive;
}

void Pitch::start_hit_stop() {
  // Wall time is needed because the tree's own delta is slowed too: 0.06 s at scale 0.05 moves the
  // shot by only about 0.003 s.
  hit_stop_end_ = now_wall() + HIT_STOP_SEC;
  if (tree()) tree()->set_time_scale(HIT_STOP_SCALE);
}

void Pitch::end_hit_stop() {
  // The time scale is restored only if a hit stop was running, so calling this at other times
  // leaves a scale set elsewhere alone.
  const bool was = hit_stop_end_ > 0.0;
  hit_stop_end_ = 0.0;
  if (was && tree()) tree()->set_time_scale(1.0);
}

void Pitch::process(double dt) {
  if (!stage_reports_done_ && !stages_reported_ && ++frames_seen_ >= 2) {
    // Nothing to build here: the stadium counts as drawn after its first frame.
    stages_reported_ = true;
    stages_done.emit();
  }
  if (hit_stop_end_ > 0.0 && now_wall() >= hit_stop_end_) end_hit_stop();
  dt *= playback_rate;
  frame_dt_ = dt;
  clock_ += dt;

  // The camera runs on the scaled delta like everything else.
  rig_.advance(dt);

  if (freeze_ >= 0.0) {
    pose_at(freeze_);
    return;
  }
  if (!active_) {
    pose_idle();
    return;
  }
  // active_ stays true after the finish, so time and poses run on until the next reset.
  t_ += dt;
  pose_at(t_);
  // A long frame can pass several cues, and each still fires once, in list order.
  while (playing_ && cue_index_ < cues_.size() && cues_[cue_index_].t <= t_) {
    const ShotCue& c = cues_[cue_index_++];
    Audio* audio = Audio::instance();
    if (!c.sound.empty() && audio) audio->sfx(c.sound, static_cast<float>(cue_db));
    if (!c.crowd.empty() && audio) audio->crowd(c.crowd, static_cast<float>(cue_db));
    if (c.sound == "kick") start_hit_stop();
    if (c.sound == "net" && !(economic && economic())) {
      confetti_t_ = c.t;
      on_goal_cue();
    }
  }
  if (playing_ && !reported_ && result_ && t_ >= total_duration(*result_)) {
    // Both flags change before the signal, so a listener that starts another kick does not have
    // its new state overwritten.
    reported_ = true;
    playing_ = false;
    shot_finished.emit(to_string(result_->outcome));
  }
}

void Pitch::pose_at(double t) {
  if (!result_) {
    pose_idle();
    return;
  }
  const ShotResult& r = *result_;
  PlayerMotion::shooter_into(r, t, shooter_, shooter_kit_.celebration);
  // The keeper must be posed before the ball, since a caught ball is raised to the height of the
  // feet when they are above it.
  PlayerMotion::keeper_into(r, t, keeper_, keeper_scratch_);
  const double ft = t - RUNUP;
  if (ft < 0.0) {
    ball_ = ShotPlayer::SPOT;
  } else if (r.outcome == Outcome::SaveCatch && ft >= r.flightTime) {
    // Held in the keeper's hands: at the hand target, a little in front.
    ball_ = {hand_target_.x, hand_target_.y, ShotPlayer::KEEPER_Z + 0.2};
    if (keeper_.feet.y > ball_.y) ball_.y = keeper_.feet.y;
  } else {
    ball_ = ShotPlayer::ball_position(r, ft);
  }
  if (ripple_time_ >= 0.0) {
    const double age = t - ripple_time_;
    // With a flight of 0.5 s the ripple starts at 0.45 + 0.5 + 0.05 = 1.0. At t = 1.5 its age is
    // 0.5, and from t = 3.2 it is -1 again.
    ripple_shown_ = (age >= 0.0 && age < RIPPLE_LEN) ? age : -1.0;
  }
  on_pose(t);
}

void Pitch::pose_idle() {
  shooter_ = ShooterFrame{};
  shooter_.pos = PlayerMotion::SHOOTER_START;
  keeper_ = KeeperFrame{};
  keeper_.feet = PlayerMotion::KEEPER_START;
  keeper_.ready = 1.0;
  ball_ = ShotPlayer::SPOT;
  // -1 tells the hook that no shot time applies.
  on_pose(-1.0);
}

// ---- cues ----

std::vector<ShotCue> Pitch::shot_cues(const ShotResult& r) {
  std::vector<ShotCue> out;
  shot_cues_into(r, out);
  return out;
}

// Cues must be in time order, because process stops at the first one still ahead. A goal with a
// flight of 0.5 s gives the kick at 0.45 and the net at 0.95.
void Pitch::shot_cues_into(const ShotResult& r, std::vector<ShotCue>& out) {
  out.clear();
  out.push_back({RUNUP, "kick", ""});
  const double at = RUNUP + r.flightTime;
  switch (r.outcome) {
    case Outcome::Goal: out.push_back({at, "net", "cheer"}); break;
    case Outcome::Post: out.push_back({at, "post", "groan"}); break;
    case Outcome::SaveCatch: out.push_back({at, "save_catch", "groan"}); break;
    case Outcome::SaveParry: out.push_back({at, "save_parry", "groan"}); break;
    case Outcome::Blocked: out.push_back({at, "save_parry", "groan"}); break;
    case Outcome::Miss: out.push_back({at, "", "groan"}); break;
  }
}

Vec3 Pitch::impact_pos_of(const ShotResult& r) {
  const Vec3 e = ShotPlayer::end_point(r);
  // Pulls the end point inwards and keeps it within the net's back plane: x = 3.66 becomes 3.477
  // and is clamped to 3.36, while y = 2.44 becomes 1.952.
  return {std::clamp(0.95 * e.x, -3.36, 3.36), std::clamp(0.8 * e.y, 0.3, 2.19), -NET_DEPTH};
}

// ---- projection ----

std::array<int, 2> Pitch::viewport() const {
  if (vp_w_ > 0 && vp_h_ > 0) return {vp_w_, vp_h_};
  if (tree()) return {tree()->window_width, tree()->window_height};
  return {540, 960};
}

std::optional<Point2> Pitch::project(Vec3 p) const {
  const auto [w, h] = viewport();
  const CameraState& c = rig_.state();
  const Vec3 f = normalized(c.look_at - c.position);
  const Vec3 r = normalized(cross(f, {0, 1, 0}));
  const Vec3 u = cross(r, f);
  // The shake moves the eye but not the direction f, so the picture slides sideways without
  // turning.
  const Vec3 d = p - (c.position + r * c.offset);
  const double z = dot(d, f);
  // Points behind or almost at the eye are dropped before the division by z.
  if (z < 0.01) return std::nullopt;
  // The field of view is horizontal, so half the width sets the focal length: 540 pixels at 31
  // degrees give about 974. Height uses the same value, which keeps proportions.
  const double focal = (w * 0.5) / std::tan(c.fov_deg * std::numbers::pi / 360.0);
  return Point2{w * 0.5 + dot(d, r) / z * focal, h * 0.5 - dot(d, u) / z * focal};
}

// Projects the spot the kick is taken from, so the result does not follow the ball in flight.
Point2 Pitch::ball_screen_pos() const { return project(ShotPlayer::SPOT).value_or(Point2{}); }

ScreenRect Pitch::goal_screen_rect() const {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (Vec3 c : {Vec3{-GOAL_W, 0, 0}, Vec3{GOAL_W, 0, 0}, Vec3{-GOAL_W, GOAL_H, 0}, Vec3{GOAL_W, GOAL_H, 0}}) {
    const auto p = project(c);
    if (!p) continue;
    x0 = std::min(x0, p->x), x1 = std::max(x1, p->x);
    y0 = std::min(y0, p->y), y1 = std::max(y1, p->y);
  }
  // The bounds stay inverted only when no corner could be projected, and the result is then an
  // empty rectangle.
  if (x1 < x0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace zp
