#include "pitch/pitch3d/pitch3d.hpp"

#include <algorithm>
#include <cmath>
#include <future>

#include <glm/gtc/quaternion.hpp>

#include "engine/gfx/renderer3d.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/gfx/sdf_text.hpp"
#include "pitch/players/back_print.hpp"
#include "pitch/players/footballer.hpp"
#include "pitch/stage/stage.hpp"
#include "settings/settings.hpp"

namespace zp {

namespace {

Pitch3D* g_live = nullptr;

glm::vec3 gv(Vec3 v) { return {float(v.x), float(v.y), float(v.z)}; }
Vec3 pv(glm::vec3 v) { return {v.x, v.y, v.z}; }

const glm::quat SHOOTER_TURN = glm::angleAxis(glm::radians(-20.0f), glm::vec3(0, 1, 0));
const glm::quat HALF_TURN = glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0));

}  // namespace

// Runs after both footballers in each frame, so the shadows sit under this frame's pelvis.
class Pitch3D::ShadowFollower : public eng::Node {
 public:
  explicit ShadowFollower(Pitch3D& p) : eng::Node("shadow_follower"), pitch_(p) {}

 protected:
  void process(double) override { pitch_.place_shadows(); }

 private:
  Pitch3D& pitch_;
};

Pitch3D::Pitch3D() {
  stage_ = make_child<Stage>();
  // The stage's deferred build and three frames make stages_done, and its marks the crumbs.
  stage_reports_done_ = true;
  stage_->crumb = [this](std::string_view what) {
    if (crumb) crumb(what);
  };
  stage_->stages_done.connect([this] { stages_done.emit(); });
  // The footballers, posed by the kick's timelines, stand under the stage's "players"
  // group, made with it when the pitch enters the scene; the shadows follow after them.
  stage_->place_players = [this](eng::Node3D& players) {
    if (auto assets = FootballerAssets::shared()) {
      shooter_ = players.make_child<Footballer>(assets, false, shooter_kit_data());
      shooter_->celebration.set_id(shooter_kit_data().celebration);
      keeper_ = players.make_child<Footballer>(assets, true, keeper_kit_data(), *Color::parse("#1a1310"),
                                               *Color::parse("#e9d2c0"));
      keeper_->visible = keeper_visible();
    }
    if (stage_->keeper_shadow) stage_->keeper_shadow->visible = keeper_visible();
    players.make_child<ShadowFollower>(*this);
  };
  economic = [this] { return economic_; };
  reset_for_kick();
}

Pitch3D::~Pitch3D() {
  if (settings_listener_) Settings::instance().changed.remove(settings_listener_);
  if (g_live == this) g_live = nullptr;
}

Pitch3D* Pitch3D::live() { return g_live; }

void Pitch3D::prepare_shared() {
  // The footballer's model and textures on a thread of their own while the stage's share
  // is made here.
  auto footballer = std::async(std::launch::async, [] { FootballerAssets::shared(); });
  Stage::prepare_shared();
  // The print's font opened; its glyphs render as names and numbers need them (each one
  // costs a distance field: rendering them all ahead would hold the load up).
  BackPrint::shared_font();
  footballer.get();
}

void Pitch3D::on_enter_tree() {
  Pitch::on_enter_tree();
  set_economic(Settings::instance().is_economic());
  // The graphics setting is followed live: a change in the settings re-applies the mode.
  if (!settings_listener_)
    settings_listener_ = Settings::instance().changed.add([this](const std::string& key) {
      if (key == "graphics") set_economic(Settings::instance().is_economic());
    });
  g_live = this;
}

void Pitch3D::on_exit_tree() {
  if (settings_listener_) Settings::instance().changed.remove(settings_listener_);
  settings_listener_ = 0;
  Pitch::on_exit_tree();
  if (g_live == this) g_live = nullptr;
}

void Pitch3D::set_economic(bool on) {
  economic_ = on;
  stage_->apply_graphics(on);
}

void Pitch3D::set_kits(const Kit& shooter, const Kit& keeper) {
  Pitch::set_kits(shooter, keeper);
  if (shooter_) {
    shooter_->set_kit(shooter);
    shooter_->celebration.set_id(shooter.celebration);
  }
  if (keeper_) keeper_->set_kit(keeper);
}

void Pitch3D::set_keeper_visible(bool on) {
  Pitch::set_keeper_visible(on);
  if (keeper_) keeper_->visible = on;
  if (stage_->keeper_shadow) stage_->keeper_shadow->visible = on;
}

void Pitch3D::set_dummy(std::optional<Vec3> at) {
  Pitch::set_dummy(at);
  if (at) stage_->set_dummy(gv(*at));
  else stage_->set_dummy(std::nullopt);
}

void Pitch3D::draw(int w, int h) {
  if (!stage_->built() || !stage_->camera) return;
  // Made on the first draw: it owns GL objects, and a pitch without a window has none.
  if (!renderer_) renderer_ = std::make_unique<eng::Renderer3D>();
  renderer_->settings.resolution_scale = stage_->resolution_scale();
  renderer_->settings.fxaa = !stage_->is_economic();  // economic: the variant without edge smoothing
  if (!gpu_ready_ && hold_drawing && hold_drawing()) {
    gpu_ready_ = renderer_->warm_up(*stage_, *stage_->camera, stage_->environment, w, h, warm_up_budget_ms);
    return;
  }
  gpu_ready_ = true;
  renderer_->render(*stage_, *stage_->camera, stage_->environment, w, h, tree() ? tree()->game_time() : clock());
}

int Pitch3D::draw_calls() const { return renderer_ ? renderer_->stats().draw_calls : 0; }

void Pitch3D::process(double dt) {
  Pitch::process(dt);
  // A frozen goal after the arrival shows the burst as it stands at that instant.
  if (frozen() && stage_->confetti && held_confetti_at_ != shot_time()) {
    held_confetti_at_ = shot_time();
    Confetti& c = *stage_->confetti;
    if (confetti_time() >= 0.0 && shot_time() >= confetti_time()) {
      c.hold_at(shooter_kit(), (shot_time() - confetti_time()) * playback_rate);
    } else {  // held before the goal: no pieces yet
      c.system.set_emitting(false);
      c.frozen = false;
      c.restart();
      c.system.set_emitting(false);
    }
  }
  sync_camera();
}

void Pitch3D::sync_camera() {
  // The camera hangs from the stage at the origin: its own transform is the world one.
  stage_->show_view(camera());
}

void Pitch3D::write_ripple(float age) {
  if (age == ripple_written_ || !stage_->net_material) return;
  ripple_written_ = age;
  stage_->set_net_moving(age >= 0.0f);
  // In place: the parameter exists from the build, and a lookup by view allocates nothing.
  auto& params = stage_->net_material->params;
  if (auto it = params.find(std::string_view("impact_time")); it != params.end()) it->second = age;
  else stage_->net_material->set("impact_time", age);
}

void Pitch3D::hold_ripple(double age, Vec3 pos) {
  held_ripple_ = float(age);
  if (stage_->net_material) stage_->net_material->set("impact_pos", gv(pos));
  write_ripple(held_ripple_);
}

void Pitch3D::on_reset() {
  held_ripple_ = -1.0f;
  write_ripple(-1.0f);
  held_confetti_at_ = -1.0;
  spin_ = 0.0;
  if (shooter_) shooter_->celebration.weight = 0.0;
  if (keeper_) keeper_->celebration.weight = 0.0;
  if (Confetti* c = stage_->confetti) {
    c->system.set_emitting(false);
    c->frozen = false;
    c->restart();
    c->system.set_emitting(false);
    c->speed_scale = 1.0f;
  }
  if (stage_->ball) stage_->ball->rotation = glm::quat(1, 0, 0, 0);
  impact_set_ = false;
}

void Pitch3D::on_goal_cue() {
  if (Confetti* c = stage_->confetti) c->burst(shooter_kit(), float(playback_rate));
}

void Pitch3D::on_pose(double t) {
  const bool idle = t < 0.0;
  const ShooterFrame& s = shooter_frame();
  const KeeperFrame& k = keeper_frame();
  if (shooter_) {
    Footballer& f = *shooter_;
    f.position = gv(s.pos);
    f.position.y += float(s.hop);
    f.rotation = SHOOTER_TURN;
    f.body.clear_weights();
    if (idle) {
      f.pose_clips("Idle_Loop", clock());
      f.kick.phase = -10.0;
      f.celebration.weight = 0.0;
    } else {
      f.pose_clips("Idle_Loop", clock(), "Jog_Fwd_Loop", s.jog_time, s.jog);
      f.kick.phase = s.kick_phase;
      f.body.arms_v = s.arms_v;
      f.body.head_down = s.head_down;
      f.celebration.t = s.celeb_t;
      f.celebration.weight = s.celeb;
    }
  }
  if (keeper_) {
    Footballer& f = *keeper_;
    f.position = gv(k.feet);
    f.rotation = HALF_TURN * glm::angleAxis(float(k.rot_z), glm::vec3(0, 0, 1));
    f.body.clear_weights();
    if (idle) {
      f.pose_clips("Idle_Loop", clock() + KEEPER_IDLE_OFFSET);
      f.body.stance = 1.0;
    } else {
      f.pose_clips("Idle_Loop", clock() + KEEPER_IDLE_OFFSET, "Jump_Loop", 0.4, k.tuck);
      const Point2 h = ShotPlayer::keeper_hand_target(*current_result());
      f.body.hands_target = {float(h.x), float(h.y), float(ShotPlayer::KEEPER_Z)};
      f.body.spread = k.spread;
      f.body.stance = k.ready;
      f.body.set_ = k.set;
      f.body.reach = k.reach;
      f.body.tuck = k.tuck;
      f.body.arms_v = k.arms_v;
      f.body.head_down = k.head_down;
    }
  }

  // The ball: on the spot, held, or in flight and spinning.
  bool held = false;
  if (!idle) {
    const ShotResult& r = *current_result();
    if (!impact_set_ && r.outcome == Outcome::Goal && stage_->net_material) {
      stage_->net_material->set("impact_pos", gv(impact_pos_of(r)));
      impact_set_ = true;
    }
    if (r.outcome == Outcome::SaveCatch && t - RUNUP >= r.flightTime && keeper_) {
      const glm::vec3 hl = keeper_->bone_world(Footballer::Tracked::HandL);
      const glm::vec3 hr = keeper_->bone_world(Footballer::Tracked::HandR);
      const glm::vec3 mid = 0.5f * (hl + hr);
      glm::vec3 f = mid - keeper_->bone_world(Footballer::Tracked::Pelvis);
      const float len = glm::length(f);
      f = len > 1e-5f ? f / len : glm::vec3(0.0f);
      set_ball_world(pv(mid + 0.12f * f + glm::vec3(0.0f, 0.0f, 0.08f)));
      held = true;
    } else if (t >= RUNUP && !frozen()) {
      spin_ += -0.8 * r.speed * frame_delta();
    }
  }
  if (eng::Node3D* ball = stage_->ball) {
    ball->position = gv(ball_world());
    if (!held) ball->rotation = glm::angleAxis(float(spin_), glm::vec3(1, 0, 0));
  }
  write_ripple(ripple_age() >= 0.0 ? float(ripple_age()) : held_ripple_);
  if (t < 0.0 || frozen() || !inside_tree()) place_shadows();  // else after the footballers' own pose
}

void Pitch3D::place_shadows() {
  if (stage_->shooter_shadow && shooter_) {
    const glm::vec3 p = shooter_->bone_world(Footballer::Tracked::Pelvis);
    stage_->shooter_shadow->position = {p.x, 0.011f, p.z};
  }
  if (stage_->keeper_shadow && keeper_) {
    const glm::vec3 p = keeper_->bone_world(Footballer::Tracked::Pelvis);
    stage_->keeper_shadow->position = {p.x, 0.011f, p.z};
  }
  if (eng::Node3D* sh = stage_->ball_shadow) {
    const Vec3 b = ball_world();
    const float across = std::clamp(1.0f - 0.2f * float(b.y), 0.4f, 1.0f);
    sh->position = {float(b.x), 0.012f, float(b.z)};
    sh->scale = {across, across, 1.0f};  // a flat quad: its local x and y lie on the ground
  }
}

}  // namespace zp
