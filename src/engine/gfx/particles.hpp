#pragma once
// CPU particles: a one-shot or looping burst simulated on the main loop, the
// pieces living in world coordinates. Pure CPU; Particles3D draws them as
// flat camera-facing quads that spin about the view axis.
#include <cstdint>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "common/color.hpp"
#include "engine/gfx/node3d.hpp"

namespace zp::eng {

struct ParticleParams {
  int amount = 16;
  double lifetime = 1.0;
  float explosiveness = 0.0f;  // 0: emitted evenly over the lifetime; 1: all at once
  bool one_shot = true;
  glm::vec3 box_extents{0.0f};  // half sizes of the emission box
  glm::vec3 direction{0, 1, 0};
  float spread_deg = 45.0f;
  float speed_min = 1.0f, speed_max = 1.0f;
  glm::vec3 gravity{0, -9.8f, 0};
  float damping_min = 0.0f, damping_max = 0.0f;  // speed lost per second, m/s^2
  float angle_min_deg = 0.0f, angle_max_deg = 0.0f;
  float spin_min_deg = 0.0f, spin_max_deg = 0.0f;  // degrees per second
  float scale_min = 1.0f, scale_max = 1.0f;
  float shrink_from = 1.0f;  // fraction of the lifetime after which the size falls linearly to 0
  glm::vec2 quad_size{0.1f, 0.1f};
};

// A stepwise colour ramp: each piece picks its colour at a uniform random offset.
struct ColorRamp {
  std::vector<float> offsets{0.0f};
  std::vector<Color> colors{Color{1, 1, 1, 1}};
  Color pick(float u) const;
};

struct Particle {
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
  float angle = 0.0f;  // radians
  float spin = 0.0f;   // radians per second
  float scale = 1.0f;  // the random size factor
  float damping = 0.0f;
  Color color{1, 1, 1, 1};
  double age = 0.0;
  double life = 1.0;  // this piece's span: a one-shot cycle ends for all pieces at once
  bool alive = false;

  // The size factor at this age (the shrink runs over the piece's own span).
  float size(const ParticleParams& p) const;
};

class ParticleSystem {
 public:
  ParticleParams params;
  ColorRamp ramp;

  // Clears the pieces and starts a new cycle at the emitter placed by `emitter`.
  void restart(const glm::mat4& emitter);
  void set_emitting(bool on) { emitting_ = on; }
  bool emitting() const { return emitting_; }
  // Advances by dt of the system's own time (already multiplied by its rate).
  void step(double dt, const glm::mat4& emitter);
  // The same in fixed steps of at most 1/60 s, for a pre-run.
  void advance(double seconds, const glm::mat4& emitter);
  const std::vector<Particle>& particles() const { return particles_; }
  int alive_count() const;
  double time() const { return time_; }
  // A one-shot cycle is over: every piece emitted and dead.
  bool finished() const;
  void seed(std::uint32_t s) { rng_.seed(s); }

 private:
  void emit(Particle& p, const glm::mat4& emitter);
  float uni(float a, float b);

  std::vector<Particle> particles_;
  std::vector<double> birth_;  // emission time of each slot within the cycle
  double time_ = 0.0;
  int emitted_ = 0;
  bool emitting_ = false;
  std::mt19937 rng_{0x5eed};
};

// The node: runs the system in process(dt x speed_scale) unless frozen.
class Particles3D : public Node3D {
 public:
  explicit Particles3D(std::string name = {}) : Node3D(std::move(name)) {}
  ParticleSystem system;
  float speed_scale = 1.0f;  // local time rate
  bool frozen = false;       // hold: keep the pieces as they are
  std::uint32_t layers = layer_bit(1);
  MaterialPtr material;  // unlit, coloured by the piece's colour, both sides

  void restart() { system.restart(global_matrix()); }
  void prerun(double seconds) { system.advance(seconds, global_matrix()); }

 protected:
  void process(double dt) override;
};

}  // namespace zp::eng
