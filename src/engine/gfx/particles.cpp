/*
 * Simulates a pool of pieces whose slots are filled in order of birth time. A restart sizes the
 * pool and lays out the births; each step then moves living pieces, emits the slots that fall due
 * and, when looping, wraps the clock. Slots are filled only while the emitting flag is on, which a
 * restart leaves as it was.
 */
#include "engine/gfx/particles.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace zp::eng {

// Offsets must ascend, since the last one not above u wins: with offsets 0 and 0.5, u = 0.7 takes
// the second colour. An empty colour list gives white.
Color ColorRamp::pick(float u) const {
  Color c = colors.empty() ? Color{1, 1, 1, 1} : colors[0];
  for (std::size_t i = 0; i < offsets.size() && i < colors.size(); ++i)
    if (u >= offsets[i]) c = colors[i];
  return c;
}

float Particle::size(const ParticleParams& p) const {
  const double f = life > 0 ? age / life : 1.0;
  if (f <= p.shrink_from) return scale;
  // With shrink_from 0.75, a piece at 0.9 of its life keeps 1 - 0.15 / 0.25 = 0.4 of its scale.
  const double k = 1.0 - (f - p.shrink_from) / std::max(1e-6, 1.0 - double(p.shrink_from));
  return scale * float(std::clamp(k, 0.0, 1.0));
}

float ParticleSystem::uni(float a, float b) {
  return a + (b - a) * std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_);
}

void ParticleSystem::restart(const glm::mat4& /*emitter*/) {
  const int n = std::max(params.amount, 0);
  particles_.assign(static_cast<std::size_t>(n), Particle{});
  birth_.resize(static_cast<std::size_t>(n));
  // Even intervals within the emission window.
  const double window = params.lifetime * (1.0 - std::clamp(double(params.explosiveness), 0.0, 1.0));
  // Four pieces over a 1 s window are born at 0, 0.25, 0.5 and 0.75; step() relies on this rising
  // order.
  for (int i = 0; i < n; ++i) birth_[static_cast<std::size_t>(i)] = n > 0 ? window * i / n : 0.0;
  time_ = 0.0;
  emitted_ = 0;
}

void ParticleSystem::emit(Particle& p, const glm::mat4& emitter) {
  const glm::vec3 e = params.box_extents;
  const glm::vec3 local(uni(-e.x, e.x), uni(-e.y, e.y), uni(-e.z, e.z));
  p.position = glm::vec3(emitter * glm::vec4(local, 1.0f));
  // A direction within the spread cone around the main one.
  glm::vec3 d = glm::length(params.direction) > 0 ? glm::normalize(params.direction) : glm::vec3(0, 1, 0);
  const float spread = glm::radians(params.spread_deg);
  // Drawing the cosine evenly, not the angle, spreads directions evenly over the cone's cap
  // instead of crowding them at its axis.
  const float cos_t = 1.0f - uni(0.0f, 1.0f) * (1.0f - std::cos(spread));
  const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
  const float phi = uni(0.0f, 6.2831853f);
  const glm::vec3 helper = std::abs(d.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 t1 = glm::normalize(glm::cross(d, helper)), t2 = glm::cross(d, t1);
  glm::vec3 dir = d * cos_t + (t1 * std::cos(phi) + t2 * std::sin(phi)) * sin_t;
  dir = glm::normalize(glm::vec3(emitter * glm::vec4(dir, 0.0f)));
  p.velocity = dir * uni(params.speed_min, params.speed_max);
  p.angle = glm::radians(uni(params.angle_min_deg, params.angle_max_deg));
  p.spin = glm::radians(uni(params.spin_min_deg, params.spin_max_deg));
  p.scale = uni(params.scale_min, params.scale_max);
  p.damping = uni(params.damping_min, params.damping_max);
  p.color = ramp.pick(uni(0.0f, 1.0f));
  p.age = 0.0;
  p.alive = true;
}

void ParticleSystem::step(double dt, const glm::mat4& emitter) {
  if (dt <= 0 || particles_.empty()) return;
  const double t0 = time_, t1 = time_ + dt;
  const float fdt = float(dt);
  for (Particle& p : particles_) {
    if (!p.alive) continue;
    p.age += dt;
    if (p.age >= p.life) {
      p.alive = false;
      continue;
    }
    p.velocity += params.gravity * fdt;
    const float speed = glm::length(p.velocity);
    // Clamped at zero so that strong damping stops a piece rather than reversing it.
    if (p.damping > 0 && speed > 0) p.velocity *= std::max(0.0f, speed - p.damping * fdt) / speed;
    p.position += p.velocity * fdt;
    p.angle += p.spin * fdt;
  }
  if (emitting_) {
    const auto n = static_cast<int>(particles_.size());
    while (emitted_ < n && birth_[static_cast<std::size_t>(emitted_)] < t1) {
      Particle& p = particles_[static_cast<std::size_t>(emitted_)];
      emit(p, emitter);
      const double born = birth_[static_cast<std::size_t>(emitted_)];
      p.life = params.one_shot ? std::max(1e-3, params.lifetime - born) : params.lifetime;
      // Born part-way through the step: advance it by the remainder.
      const double late = t1 - std::max(t0, born);
      p.age = late;
      p.velocity += params.gravity * float(late);
      p.position += p.velocity * float(late);
      p.angle += p.spin * float(late);
      ++emitted_;
    }
    // The overshoot carries into the next cycle: 1.01 s of a 1 s lifetime becomes 0.01. Living
    // pieces stay in their slots across the wrap.
    if (emitted_ >= n && !params.one_shot && t1 >= params.lifetime) {
      time_ = t1 - params.lifetime;
      emitted_ = 0;
      for (int i = 0; i < n; ++i)
        birth_[static_cast<std::size_t>(i)] = params.lifetime * (1.0 - params.explosiveness) * i / n;
      return;
    }
  }
  time_ = t1;
}

void ParticleSystem::advance(double seconds, const glm::mat4& emitter) {
  while (seconds > 1e-9) {
    const double d = std::min(seconds, 1.0 / 60.0);
    step(d, emitter);
    seconds -= d;
  }
}

int ParticleSystem::alive_count() const {
  return static_cast<int>(
      std::count_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.alive; }));
}

// Right after a restart nothing is alive yet, so the emitted count has to be tested too. An empty
// pool counts as finished.
bool ParticleSystem::finished() const { return emitted_ >= static_cast<int>(particles_.size()) && alive_count() == 0; }

// Time skipped while frozen or hidden is not made up later; the pieces resume where they stopped.
void Particles3D::process(double dt) {
  if (frozen || !visible) return;
  system.step(dt * speed_scale, global_matrix());
}

}  // namespace zp::eng
