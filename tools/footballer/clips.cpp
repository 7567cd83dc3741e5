#include "clips.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "rig.hpp"

namespace zp::footballer {
namespace {

constexpr int FPS = 30;

glm::quat rx(float a) { return glm::angleAxis(a, glm::vec3(1, 0, 0)); }
glm::quat ry(float a) { return glm::angleAxis(a, glm::vec3(0, 1, 0)); }
glm::quat rz(float a) { return glm::angleAxis(a, glm::vec3(0, 0, 1)); }
// The same turn on the other side of the body (mirror through x = 0).
glm::quat mirror(const glm::quat& q) { return glm::quat(q.w, q.x, -q.y, -q.z); }

float smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

// Eased key curve: each segment blends its two keys by smoothstep.
float keys(const std::vector<float>& t, const std::vector<float>& v, float x) {
  if (x <= t.front()) return v.front();
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (x <= t[i + 1]) return glm::mix(v[i], v[i + 1], smooth((x - t[i]) / (t[i + 1] - t[i])));
  return v.back();
}

struct Pose {
  std::map<std::string, glm::quat> rot;
  glm::vec3 pelvis{0};  // offset from the rest position
};

// Arm hanging at `lower` radians below the rest line, swung forwards by `swing`, elbow `bend`.
void arms(Pose& p, float lower_l, float swing_l, float bend_l, float lower_r, float swing_r, float bend_r) {
  p.rot["upperarm_l"] = rx(-swing_l) * rz(-lower_l);
  p.rot["lowerarm_l"] = ry(-bend_l);
  p.rot["upperarm_r"] = mirror(rx(-swing_r) * rz(-lower_r));
  p.rot["lowerarm_r"] = mirror(ry(-bend_r));
}

// Leg angles as in the pose rules: hip > 0 swings back, knee > 0 bends, ankle > 0 points the toes.
void leg(Pose& p, const std::string& sf, float hip, float knee, float ankle, float spread = 0.0f) {
  const float s = sf == "_l" ? 1.0f : -1.0f;
  p.rot["thigh" + sf] = rz(s * spread) * rx(hip);
  p.rot["calf" + sf] = rx(knee);
  p.rot["foot" + sf] = rx(ankle) * rz(-s * spread);
}

Pose idle(float t) {
  Pose p;
  const float wb = 2 * PI_F * 0.5f * t, ws = 2 * PI_F * 0.25f * t;  // breath, sway
  const float breath = std::sin(wb), sway = std::sin(ws);
  p.pelvis = {0.012f * sway, -0.006f + 0.0025f * breath, 0.0f};
  const float roll = 0.03f * sway;
  p.rot["pelvis"] = rz(roll) * ry(0.03f * std::sin(ws + 0.6f));
  p.rot["spine_01"] = rz(-0.6f * roll) * rx(0.02f);
  p.rot["spine_02"] = rz(-0.3f * roll) * rx(0.015f + 0.01f * breath);
  p.rot["spine_03"] = rx(-0.02f - 0.016f * breath);
  p.rot["neck_01"] = rx(0.06f);
  p.rot["Head"] = ry(0.06f * std::sin(ws + 1.3f)) * rx(-0.03f + 0.01f * breath);
  arms(p, 1.30f + 0.025f * breath, 0.06f + 0.02f * sway, 0.32f, 1.30f + 0.025f * breath, 0.06f - 0.02f * sway, 0.3f);
  p.rot["hand_l"] = rx(0.05f) * rz(0.08f);
  p.rot["hand_r"] = mirror(rx(0.05f) * rz(0.08f));
  // Weight shift: the legs lean against the pelvis's sway so the feet stay put.
  const float shift = p.pelvis.x / (THIGH + SHIN);
  for (const char* sf : {"_l", "_r"}) {
    const float s = std::string(sf) == "_l" ? 1.0f : -1.0f;
    const float load = 0.5f + 0.5f * s * sway;  // 1 when this leg carries the weight
    const float knee = 0.04f + 0.08f * (1 - load);
    p.rot[std::string("thigh") + sf] = rz(-roll - shift + s * 0.035f) * rx(-0.5f * knee);
    p.rot[std::string("calf") + sf] = rx(knee);
    p.rot[std::string("foot") + sf] = rx(-0.5f * knee) * rz(-s * 0.035f + roll * 0.5f);
  }
  // Relaxed hands: each finger curls a little more than the one before it.
  const char* fingers[4] = {"index", "middle", "ring", "pinky"};
  for (int f = 0; f < 4; ++f)
    for (int k = 1; k <= 3; ++k) {
      const float c = (0.22f + 0.07f * f) * (k == 1 ? 1.0f : k == 2 ? 1.3f : 0.9f);
      const std::string n = std::string(fingers[f]) + "_0" + std::to_string(k);
      p.rot[n + "_l"] = rz(-c);
      p.rot[n + "_r"] = mirror(rz(-c));
    }
  for (int k = 1; k <= 3; ++k) {
    // The thumb folds in along the index finger.
    const glm::quat q = k == 1 ? ry(0.5f) * rz(-0.2f) : rz(-0.25f);
    p.rot["thumb_0" + std::to_string(k) + "_l"] = q;
    p.rot["thumb_0" + std::to_string(k) + "_r"] = mirror(q);
  }
  return p;
}

constexpr float JOG_PERIOD = 0.72f;

Pose jog(float t) {
  Pose p;
  const float ph = 2 * PI_F * t / JOG_PERIOD;
  // Lowest at mid-stance (phase 0 and pi), highest in flight.
  p.pelvis = {0.0f, 0.02f - 0.016f * std::cos(2 * ph), 0.0f};
  p.rot["pelvis"] = ry(0.09f * std::sin(ph)) * rx(0.06f);
  p.rot["spine_01"] = rx(0.05f);
  p.rot["spine_02"] = ry(-0.07f * std::sin(ph)) * rx(0.04f);
  p.rot["spine_03"] = ry(-0.05f * std::sin(ph)) * rx(0.02f + 0.015f * std::cos(2 * ph));
  p.rot["neck_01"] = rx(-0.03f);
  p.rot["Head"] = ry(0.03f * std::sin(ph)) * rx(-0.08f);
  const float swing = 0.55f * std::sin(ph);
  arms(p, 1.28f, -swing, 1.35f + 0.15f * std::sin(ph), 1.28f, swing, 1.35f - 0.15f * std::sin(ph));
  for (const char* sf : {"_l", "_r"}) {
    const float q = ph + (std::string(sf) == "_l" ? 0.0f : PI_F);
    const float hip = -0.5f * std::sin(q) - 0.1f;
    const float knee = 0.25f +
                       1.0f * smooth(std::cos(q - 0.5f) * 0.5f + 0.5f) * smooth(std::cos(q - 0.5f) * 2.0f + 0.6f);
    const float ankle = 0.15f + 0.25f * std::sin(q + 0.8f);
    leg(p, sf, hip, knee, ankle - 0.4f * std::max(0.0f, -std::sin(q)) * 0.5f);
  }
  return p;
}

Pose jump(float t) {
  Pose p;
  const std::vector<float> T = {0.0f, 0.28f, 0.42f, 0.58f, 0.78f, 0.98f, 1.2f};
  const float y = keys(T, {0.0f, -0.14f, 0.03f, 0.24f, 0.2f, -0.1f, 0.0f}, t);
  const float hip = keys(T, {0.0f, -0.8f, -0.25f, -0.15f, -0.55f, -0.65f, 0.0f}, t);
  const float knee = keys(T, {0.0f, 1.45f, 0.35f, 0.25f, 0.95f, 1.15f, 0.0f}, t);
  const float point = keys(T, {0.0f, 0.0f, 0.25f, 0.45f, 0.25f, 0.0f, 0.0f}, t);
  const float lean = keys(T, {0.0f, 0.4f, 0.1f, -0.05f, 0.1f, 0.3f, 0.0f}, t);
  // Arms hang, swing back in the crouch, then forwards and up over the head in the air.
  const float lower = keys(T, {1.3f, 1.25f, 1.2f, 1.05f, 1.15f, 1.25f, 1.3f}, t);
  const float swing = keys(T, {0.06f, -0.75f, 1.1f, 2.5f, 1.7f, 0.3f, 0.06f}, t);
  const float bend = keys(T, {0.3f, 0.5f, 0.6f, 0.35f, 0.5f, 0.5f, 0.3f}, t);
  p.pelvis = {0.0f, y, 0.0f};
  p.rot["pelvis"] = rx(0.5f * lean);
  p.rot["spine_01"] = rx(0.3f * lean);
  p.rot["spine_02"] = rx(0.2f * lean);
  p.rot["spine_03"] = rx(0.1f * lean);
  p.rot["Head"] = rx(-0.8f * lean);
  arms(p, lower, swing, bend, lower, swing, bend);
  for (const char* sf : {"_l", "_r"}) {
    // Flat feet on the ground, toes pointed in the air.
    const float pelvis_tilt = 0.5f * lean;
    leg(p, sf, hip - pelvis_tilt, knee, -(hip + knee) + point, 0.03f);
  }
  return p;
}

eng::Clip sample(const std::string& name, float length, const std::function<Pose(float)>& curve, bool fingers) {
  eng::Clip clip;
  clip.name = name;
  clip.length = length;
  clip.loop = true;
  const int n = static_cast<int>(std::lround(length * FPS));
  std::vector<Pose> poses;
  std::vector<float> times;
  for (int k = 0; k <= n; ++k) {
    times.push_back(length * k / n);
    poses.push_back(curve(k == n ? 0.0f : times.back()));  // the last key closes the loop
  }
  const glm::vec3 pelvis_rest = rig_bones()[0].head;
  for (const RigBone& b : rig_bones()) {
    const bool finger = b.name.rfind("index", 0) == 0 || b.name.rfind("middle", 0) == 0 ||
                        b.name.rfind("ring", 0) == 0 || b.name.rfind("pinky", 0) == 0 || b.name.rfind("thumb", 0) == 0;
    if (finger && !fingers) continue;
    eng::RotationTrack tr;
    tr.bone = b.name;
    tr.times = finger ? std::vector<float>{0.0f, length} : times;
    for (std::size_t k = 0; k < tr.times.size(); ++k) {
      const Pose& p = finger ? poses[0] : poses[k];
      auto it = p.rot.find(b.name);
      glm::quat q = it == p.rot.end() ? glm::quat(1, 0, 0, 0) : glm::normalize(it->second);
      if (!tr.values.empty() && glm::dot(tr.values.back(), q) < 0) q = -q;  // keep neighbours on one hemisphere
      tr.values.push_back(q);
    }
    clip.rotations.push_back(std::move(tr));
  }
  eng::PositionTrack pos;
  pos.bone = "pelvis";
  pos.times = times;
  for (const Pose& p : poses) pos.values.push_back(pelvis_rest + p.pelvis);
  clip.positions.push_back(std::move(pos));
  return clip;
}

}  // namespace

std::vector<eng::Clip> build_clips() {
  return {sample("Idle_Loop", 4.0f, idle, true), sample("Jog_Fwd_Loop", JOG_PERIOD, jog, false),
          sample("Jump_Loop", 1.2f, jump, false)};
}

}  // namespace zp::footballer
