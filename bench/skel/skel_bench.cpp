// One footballer's frame on the CPU: sample the clips onto the skeleton, finish the pose,
// fill the skinning palette. Uses the generator's rig and clips (no files needed).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "clips.hpp"
#include "engine/skel/skeleton.hpp"
#include "rig.hpp"

namespace {

using namespace zp;

// Track-to-bone maps built once, as the clip poser does.
struct Bound {
  std::vector<int> rot_bone, pos_bone, other_rot;
};

Bound bind(const eng::Skeleton& sk, const eng::Clip& c, const eng::Clip& other) {
  Bound b;
  for (const auto& t : c.rotations) {
    b.rot_bone.push_back(sk.find_bone(t.bone));
    b.other_rot.push_back(other.rotation_track(t.bone));
  }
  for (const auto& t : c.positions) b.pos_bone.push_back(sk.find_bone(t.bone));
  return b;
}

// A modifier that turns a few bones by their current globals, like the pose modifiers do.
struct Bend : eng::SkeletonModifier {
  std::vector<int> bones;
  void process(eng::Skeleton& s) override {
    for (int b : bones) {
      const glm::quat g = glm::quat_cast(glm::mat3(s.bone_global_pose(b)));
      const int p = s.bone_parent(b);
      const glm::quat pg = p >= 0 ? glm::quat_cast(glm::mat3(s.bone_global_pose(p))) : glm::quat(1, 0, 0, 0);
      s.set_bone_rotation(b, glm::normalize(glm::inverse(pg) * glm::angleAxis(0.1f, glm::vec3(1, 0, 0)) * g));
    }
  }
};

void BM_PoseClipBlendAndPalette(benchmark::State& state) {
  eng::Skeleton sk = footballer::build_skeleton();
  const std::vector<eng::Clip> clips = footballer::build_clips();
  const eng::Clip &a = clips[0], &b = clips[1];
  const Bound ba = bind(sk, a, b);
  Bend bend;
  for (const char* n : {"thigh_r", "calf_r", "foot_r", "spine_02", "spine_03", "upperarm_l", "lowerarm_l", "Head"})
    bend.bones.push_back(sk.find_bone(n));
  if (state.range(0)) sk.add_modifier(&bend);
  std::vector<glm::mat4> palette;
  sk.skinning_palette_into(palette);
  float t = 0;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    // Blend idle towards jog by one half, as the pitch does for a walking shooter.
    for (std::size_t i = 0; i < a.rotations.size(); ++i) {
      const int bone = ba.rot_bone[i];
      glm::quat q = eng::sample(a.rotations[i], std::fmod(t, a.length));
      const int j = ba.other_rot[i];
      if (j >= 0) q = glm::slerp(q, eng::sample(b.rotations[j], std::fmod(t, b.length)), 0.5f);
      sk.set_bone_rotation(bone, q);
    }
    sk.set_bone_position(ba.pos_bone[0], glm::mix(eng::sample(a.positions[0], std::fmod(t, a.length)),
                                                  eng::sample(b.positions[0], std::fmod(t, b.length)), 0.5f));
    sk.finish_pose();
    sk.skinning_palette_into(palette);
    benchmark::DoNotOptimize(palette.data());
  }
  state.SetLabel(state.range(0) ? "with a modifier" : "clips only");
}
BENCHMARK(BM_PoseClipBlendAndPalette)->Arg(0)->Arg(1);

void BM_PaletteOnly(benchmark::State& state) {
  eng::Skeleton sk = footballer::build_skeleton();
  std::vector<glm::mat4> palette;
  const int head = sk.find_bone("pelvis");
  for (auto _ : state) {
    sk.set_bone_rotation(head, glm::angleAxis(0.01f, glm::vec3(0, 1, 0)));  // everything dirty
    sk.skinning_palette_into(palette);
    benchmark::DoNotOptimize(palette.data());
  }
}
BENCHMARK(BM_PaletteOnly);

}  // namespace

BENCHMARK_MAIN();
