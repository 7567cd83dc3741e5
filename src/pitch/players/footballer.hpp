#pragma once
// One animated player: the rigged model dressed in a kit, its clip poser, the three pose
// modifiers (kick, reach, celebration) and the world positions of a few bones after each
// finished pose. The renderer draws its skinned mesh nodes with the palette kept here.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "common/color.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/gfx/node3d.hpp"
#include "engine/skel/gltf.hpp"
#include "pitch/players/back_print.hpp"
#include "pitch/players/clip_poser.hpp"
#include "pitch/math/player_kit.hpp"
#include "pitch/players/pose_modifiers.hpp"

namespace zp {

// The model, its clips and textures, read once and shared by every footballer.
struct FootballerAssets {
  static constexpr std::string_view MODEL = "assets/players/footballer.glb";
  static constexpr std::string_view ANIMS = "assets/players/footballer_anims.glb";
  static constexpr std::string_view SKIN_ALBEDO = "assets/players/skin_albedo.png";
  static constexpr std::string_view SKIN_NORMAL = "assets/players/skin_normal.png";
  static constexpr std::string_view HAIR_ALBEDO = "assets/players/hair_albedo.png";
  static constexpr std::string_view EYE_ALBEDO = "assets/players/eye_albedo.png";
  // Every bone the modifiers and the tracking use.
  static const std::vector<std::string_view>& required_bones();

  eng::GltfScene model;
  std::vector<eng::Clip> clips;
  // The model's meshes for the renderer, by node name, in file order.
  std::vector<std::pair<std::string, eng::MeshPtr>> meshes;
  eng::TexturePtr skin_albedo, skin_normal, hair_albedo, eye_albedo;

  struct Loaded {
    std::shared_ptr<const FootballerAssets> assets;  // null on failure
    std::string error;
  };
  // Reads the model, clips and textures under a game data folder and checks the skeleton;
  // a missing bone is reported as "no bone <name>".
  static Loaded load(const std::string& data_root);
  static Loaded check(FootballerAssets&& a);
  // The game data's footballer, loaded on first use (any thread); null, with the fault
  // logged once, when it cannot be read.
  static std::shared_ptr<const FootballerAssets> shared();
};

// A footballer node: place it with its Node3D transform (an unturned footballer faces -z,
// towards the goal). Its child "Model" holds the model turned half a turn and scaled by
// HEIGHT_SCALE, with the skinned mesh nodes "Body" (with "BodyFar" as its far mesh),
// "HairParted", "HairBuzzed", "Eyebrows" and "Eyes", and the BackPrint.
class Footballer : public eng::Node3D {
 public:
  static constexpr float HEIGHT_SCALE = 1.02f;
  // The body's far mesh ("BodyFar") is drawn where its bounding sphere spans fewer pixels;
  // the head's pieces ("HairPartedFar", "EyesFar", ...) switch with it.
  static constexpr float FAR_BODY_BELOW_PX = 260.0f;
  static constexpr std::string_view DEFAULT_HAIR = "#2b1d14";
  static constexpr std::array<std::string_view, 8> TRACKED = {"pelvis", "Head",   "hand_l", "hand_r",
                                                              "foot_l", "foot_r", "ball_l", "ball_r"};
  enum class Tracked : unsigned char { Pelvis, Head, HandL, HandR, FootL, FootR, BallL, BallR };
  using KitOrColor = std::variant<Kit, Color>;

  // Throws std::invalid_argument for null assets.
  Footballer(std::shared_ptr<const FootballerAssets> assets, bool keeper, const KitOrColor& kit,
             Color hair = *Color::parse(DEFAULT_HAIR), Color skin_tint = Color{1, 1, 1, 1});
  ~Footballer() override;

  const bool is_keeper;

  // A colour dresses the default kit in that shirt.
  void set_kit(const Kit& kit);
  void set_kit(const Color& shirt);
  void set_kit(const KitOrColor& kit);
  const Kit& kit() const { return kit_; }
  Color shirt_color() const { return PlayerKit::shirt_color(kit_); }
  // The goalkeeper's outfit (gloves, long sleeves) on any footballer; the kit stays.
  void set_keeper_look(bool keeper);

  // Clip a at ta, blended towards clip b at tb by wb; false when a clip is unknown.
  bool pose_clips(std::string_view a, double ta, std::string_view b = {}, double tb = 0.0, double wb = 0.0);

  // World position of a tracked bone in the last finished pose; nothing for other names.
  std::optional<glm::vec3> bone_world(std::string_view name) const;
  glm::vec3 bone_world(Tracked bone) const;

  // Half a turn about the vertical, then HEIGHT_SCALE: the model's place in the footballer.
  static glm::mat4 model_transform();

  // Ends the frame's pose: the clips (again, when nobody posed this frame, so modifier
  // changes never pile up), the modifiers, the back print, the tracked bones and the
  // skinning palette. Runs in the node's process; owners set clips and modifier
  // parameters before it, in their own process.
  void finish_pose();
  const std::vector<glm::mat4>& palette() const { return palette_; }

  eng::Skeleton& skeleton() { return skeleton_; }
  const eng::Skeleton& skeleton() const { return skeleton_; }
  ClipPoser& poser() { return poser_; }
  const FootballerAssets& assets() const { return *assets_; }
  eng::Node3D* model() const { return model_; }

  KickModifier kick;
  ReachModifier body;
  CelebrationModifier celebration;

  const eng::MaterialPtr& body_mat() const { return body_mat_; }
  const eng::MaterialPtr& hair_mat() const { return hair_mat_; }
  const eng::MaterialPtr& eye_mat() const { return eye_mat_; }
  // Always the full meshes, however small the figure is on screen (a figure looked at closely).
  void keep_full_detail();
  // The model's mesh node of that name, nullptr when there is none.
  eng::MeshInstance3D* mesh(std::string_view name) const;
  // The shirt-back print, a child of the model carried by spine_03.
  BackPrint* back_print() const { return back_print_; }
  // spine_03's global pose in the last finished pose × its inverse rest pose (skeleton
  // frame): what carries the print, laid out on the rest-pose back, along with the back.
  const glm::mat4& back_transform() const { return back_transform_; }

 protected:
  void process(double dt) override;

 private:
  void on_pose_finished();

  std::shared_ptr<const FootballerAssets> assets_;
  eng::Skeleton skeleton_;
  ClipPoser poser_;
  Kit kit_;
  eng::MaterialPtr body_mat_, hair_mat_, eye_mat_;
  eng::Node3D* model_ = nullptr;
  BackPrint* back_print_ = nullptr;
  glm::mat4 back_transform_{1.0f};
  glm::mat4 spine_03_inv_rest_{1.0f};
  int spine_03_ = -1;
  std::array<int, TRACKED.size()> tracked_{};
  std::array<glm::vec3, TRACKED.size()> recorded_{};
  bool recorded_any_ = false;
  bool posed_since_finish_ = false;
  std::vector<glm::mat4> palette_;
  int listener_ = 0;
};

}  // namespace zp
