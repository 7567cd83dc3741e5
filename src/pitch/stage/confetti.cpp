#include "pitch/stage/confetti.hpp"

namespace zp {

namespace {
Color blend(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}
}  // namespace

Confetti::Confetti() : eng::Particles3D("Confetti") {
  eng::ParticleParams& p = system.params;
  p.amount = AMOUNT;
  p.lifetime = LIFETIME;
  p.explosiveness = 0.85f;  // all pieces out within the first 15% of the lifetime
  p.one_shot = true;
  p.box_extents = {3.2f, 0.1f, 0.4f};
  p.direction = {0.0f, 1.0f, 0.45f};
  p.spread_deg = 38.0f;
  p.speed_min = 4.0f;
  p.speed_max = 7.5f;
  p.gravity = {0.0f, -6.5f, 0.0f};
  p.damping_min = 1.5f;
  p.damping_max = 3.0f;
  p.angle_min_deg = 0.0f;
  p.angle_max_deg = 360.0f;
  p.spin_min_deg = -540.0f;
  p.spin_max_deg = 540.0f;
  p.scale_min = 0.7f;
  p.scale_max = 1.3f;
  p.shrink_from = 0.75f;
  p.quad_size = {0.09f, 0.055f};
  system.ramp.offsets = {0.0f};
  system.ramp.colors = {Color{1, 1, 1, 1}};
}

void Confetti::set_colors(Color c) {
  c.a = 1.0f;
  system.ramp.offsets = {0.0f, 0.35f, 0.5f, 0.75f};
  system.ramp.colors = {c, blend(c, {1, 1, 1, 1}, 0.3f), Color{1, 1, 1, 1}, blend(c, {0, 0, 0, 1}, 0.25f)};
}

void Confetti::burst(Color c, float speed) {
  set_colors(c);
  speed_scale = speed;
  frozen = false;
  restart();
  system.set_emitting(true);
}

void Confetti::hold_at(Color c, double age) {
  set_colors(c);
  speed_scale = 1.0f;
  frozen = false;
  restart();
  system.set_emitting(true);
  prerun(age > 0 ? age : 0.0);
  // The pre-run already put the pieces where they are at that age: hold them there.
  frozen = true;
}

void Confetti::set_enabled(bool on) {
  visible = on;
  if (!on) {
    system.set_emitting(false);
    restart();  // no piece left hanging in the air
  }
}

}  // namespace zp
