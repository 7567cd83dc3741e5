/*
 * Loads the shared player model and builds posable figures from it. load() gathers model, clips
 * and textures and ends in check(); shared() keeps one result for the whole process. A Footballer
 * copies the skeleton, creates mesh nodes that read its own palette_, and registers its modifiers
 * and a listener with the skeleton. In a frame, pose_clips() comes first, then process() calls
 * finish_pose(), which completes the pose and refills the palette; the listener records the
 * tracked bones and moves the back print.
 */
#include "pitch/players/footballer.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "common/data_path.hpp"
#include "engine/gfx/texture.hpp"

namespace zp {

// --- assets -------------------------------------------------------------------

const std::vector<std::string_view>& FootballerAssets::required_bones() {
  static const std::vector<std::string_view> bones = {
      "pelvis",     "spine_01",   "spine_02",   "spine_03",   "neck_01", "Head",   "thigh_l",
      "thigh_r",    "calf_l",     "calf_r",     "foot_l",     "foot_r",  "ball_l", "ball_r",
      "upperarm_l", "upperarm_r", "lowerarm_l", "lowerarm_r", "hand_l",  "hand_r"};
  return bones;
}

// Stops at the first fault, so one missing bone is named even if several are absent. The argument
// is moved from only when the checks pass.
FootballerAssets::Loaded FootballerAssets::check(FootballerAssets&& a) {
  for (std::string_view b : required_bones())
    if (a.model.skeleton.find_bone(b) < 0) return {nullptr, "no bone " + std::string(b)};
  if (!a.model.find_mesh("Body")) return {nullptr, "no mesh Body"};
  return {std::make_shared<const FootballerAssets>(std::move(a)), {}};
}

FootballerAssets::Loaded FootballerAssets::load(const std::string& root) {
  const auto at = [&](std::string_view rel) { return root + "/" + std::string(rel); };
  // The textures (decoded, their mipmap levels made) are most of the load: each on a
  // thread of its own while the model is read.
  const struct {
    std::string_view path;
    // False for the normal map, whose texels hold directions and not colours.
    bool srgb;
  } files[] = {{SKIN_ALBEDO, true}, {SKIN_NORMAL, false}, {HAIR_ALBEDO, true}, {EYE_ALBEDO, true}};
  std::future<eng::TexturePtr> decoded[4];
  // Each task owns its path string, so none refers to locals of this function. A future from
  // std::async waits in its destructor, so the early returns below still wait for the running
  // decodes.
  for (std::size_t i = 0; i < 4; ++i)
    decoded[i] = std::async(std::launch::async, [path = at(files[i].path), srgb = files[i].srgb] {
      return eng::Texture::load(path, srgb);
    });
  eng::GltfLoadResult model = eng::load_glb(at(MODEL));
  if (!model.ok) return {nullptr, at(MODEL) + ": " + model.error};
  eng::GltfLoadResult anims = eng::load_glb(at(ANIMS));
  if (!anims.ok) return {nullptr, at(ANIMS) + ": " + anims.error};
  FootballerAssets a;
  a.model = std::move(model.scene);
  a.clips = std::move(anims.scene.clips);
  // Same order as files[] above: the index alone ties a decoded texture to its field.
  eng::TexturePtr* into[4] = {&a.skin_albedo, &a.skin_normal, &a.hair_albedo, &a.eye_albedo};
  for (std::size_t i = 0; i < 4; ++i) {
    *into[i] = decoded[i].get();
    if (!*into[i]) return {nullptr, "cannot read " + at(files[i].path)};
  }
  for (const eng::MeshData& md : a.model.meshes) {
    auto m = std::make_shared<eng::Mesh>();
    m->positions = md.positions;
    m->normals = md.normals;
    m->uvs = md.uv0;
    m->joints.assign(md.joints.begin(), md.joints.end());
    m->weights = md.weights;
    m->extra_a = md.kit_mask_a;
    m->extra_b = md.kit_mask_b;
    m->indices = md.indices;
    a.meshes.emplace_back(md.name, std::move(m));
  }
  return check(std::move(a));
}

std::shared_ptr<const FootballerAssets> FootballerAssets::shared() {
  // The 3-D screens load in the background: the first use may be off the main loop.
  static std::once_flag once;
  static std::shared_ptr<const FootballerAssets> assets;
  // Callers that arrive during the load wait for it. A load that returns null uses up the flag as
  // well, so later calls get null without another try.
  std::call_once(once, [] {
    Loaded r = load(data_root());
    if (!r.assets) std::fprintf(stderr, "Footballer: %s\n", r.error.c_str());
    assets = std::move(r.assets);
  });
  return assets;
}

// --- footballer -------------------------------------------------------------------

namespace {

// Colours go to the shaders' vec3 parameters as the sRGB values of the kit.
glm::vec3 rgb(Color c) { return {c.r, c.g, c.b}; }

std::shared_ptr<const FootballerAssets> require(std::shared_ptr<const FootballerAssets> a) {
  // Runs in the constructor's initialiser list, before skeleton_ and poser_ read through assets_;
  // a later test would come after the null access.
  if (!a) throw std::invalid_argument("Footballer: no model");
  return a;
}

// The radius of a sphere around the mesh as the renderer takes it: from its box's centre.
float sphere_radius(const eng::Mesh& m) {
  glm::vec3 lo, hi;
  m.bounds(lo, hi);
  const glm::vec3 c = 0.5f * (lo + hi);
  float r = 0.0f;
  for (const glm::vec3& p : m.positions) r = std::max(r, glm::length(p - c));
  return r;
}

}  // namespace

glm::mat4 Footballer::model_transform() {
  // Has to agree with the rotation and scale the constructor gives model_. A model point (0, 0, 1)
  // lands at (0, 0, -1.02).
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 1, 0));
  return glm::scale(turn, glm::vec3(HEIGHT_SCALE));
}

Footballer::Footballer(std::shared_ptr<const FootballerAssets> assets, bool keeper, const KitOrColor& kit, Color hair,
                       Color skin_tint)
    : eng::Node3D(keeper ? "Keeper" : "Shooter"),
      is_keeper(keeper),
      assets_(require(std::move(assets))),
      skeleton_(assets_->model.skeleton),
      poser_(skeleton_, assets_->clips) {
  model_ = make_child<eng::Node3D>("Model");
  model_->rotation = glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0));
  model_->scale = glm::vec3(HEIGHT_SCALE);

  body_mat_ = eng::Material::custom("footballer");
  body_mat_->textures = {{"skin_tex", assets_->skin_albedo}, {"normal_tex", assets_->skin_normal}};
  body_mat_->set("keeper", keeper);
  body_mat_->set("skin_tint", rgb(skin_tint));

  back_print_ = model_->make_child<BackPrint>();
  // spine_03 and the names in TRACKED are all in required_bones(), so assets that passed check()
  // give valid indices here.
  spine_03_ = skeleton_.find_bone("spine_03");
  spine_03_inv_rest_ = glm::inverse(skeleton_.bone_global_rest(spine_03_));
  for (std::size_t i = 0; i < TRACKED.size(); ++i) tracked_[i] = skeleton_.find_bone(TRACKED[i]);

  // Needs body_mat_ and back_print_, since it writes to both.
  set_kit(kit);

  hair_mat_ = eng::Material::custom("footballer_hair");
  hair_mat_->textures = {{"tex", assets_->hair_albedo}};
  hair_mat_->set("tint", rgb(hair));
  hair_mat_->set("roughness", 0.8f);
  // The eyes use the hair shader with a white tint, which leaves their texture's colours as they
  // are, and a lower roughness.
  eye_mat_ = eng::Material::custom("footballer_hair");
  eye_mat_->textures = {{"tex", assets_->eye_albedo}};
  eye_mat_->set("tint", glm::vec3(1.0f));
  eye_mat_->set("roughness", 0.3f);

  for (const auto& [name, mesh] : assets_->meshes) {
    eng::MaterialPtr mat;
    bool shown = true;
    if (name == "Body") {
      mat = body_mat_;
    } else if (name == "Eyes") {
      mat = eye_mat_;
    } else if (name == "HairParted" || name == "HairBuzzed" || name == "Eyebrows") {
      mat = hair_mat_;
      // Keepers wear it short, outfield players parted.
      if (name == "HairParted") shown = !keeper;
      if (name == "HairBuzzed") shown = keeper;
    } else {
      // Far meshes such as "BodyFar" end here too; the second loop attaches them to the nodes made
      // in this one.
      continue;  // not a part of the player we dress
    }
    auto* node = model_->make_child<eng::MeshInstance3D>(name, mesh, mat);
    // The node keeps the address of the member, so each refill of palette_ reaches it without
    // another call.
    node->palette = &palette_;
    node->visible = shown;
  }
  // Small on screen (the far player of a kick) the figure draws about a third of the
  // triangles: on a software rasteriser a figure's cost is its triangles, and at that size
  // their edges are a pixel or two. The head's pieces change with the body: their pixel
  // limits are the body's, scaled by their spheres.
  const eng::MeshInstance3D* body_node = mesh("Body");
  const float body_r = body_node ? sphere_radius(*body_node->mesh) : 0.0f;
  for (const auto& [far_name, far] : assets_->meshes) {
    constexpr std::string_view FAR = "Far";
    // The name must be longer than the suffix, so a mesh called just "Far" is passed over.
    // "BodyFar" has 7 letters: the last 3 match and "Body" is left as the near mesh's name.
    if (far_name.size() <= FAR.size() || far_name.compare(far_name.size() - FAR.size(), FAR.size(), FAR) != 0) continue;
    eng::MeshInstance3D* node = mesh(std::string_view(far_name).substr(0, far_name.size() - FAR.size()));
    if (!node || body_r <= 0.0f) continue;
    node->far_mesh = far;
    // With a body radius of 1.0 and a hair radius of 0.1 the hair's limit is 260 * 0.1 / 1.0 = 26
    // pixels, reached at about the distance where the body spans 260.
    node->far_below_px = FAR_BODY_BELOW_PX * sphere_radius(*node->mesh) / body_r;
  }

  // The listener captures this and the skeleton is given the addresses of member modifiers, so a
  // Footballer must stay at the address where it was built.
  listener_ = skeleton_.on_pose_finished([this](const eng::Skeleton&) { on_pose_finished(); });
  skeleton_.add_modifier(&kick);
  skeleton_.add_modifier(&body);
  skeleton_.add_modifier(&celebration);
  skeleton_.set_world_transform(model_->global_matrix());
  // Gives the mesh nodes matrices to draw with before the first finish_pose().
  skeleton_.skinning_palette_into(palette_);
}

Footballer::~Footballer() { skeleton_.disconnect(listener_); }

void Footballer::set_kit(const Kit& kit) {
  kit_ = kit;
  const Color shirt = PlayerKit::shirt_color(kit_);
  body_mat_->set("kit_color", rgb(shirt));
  body_mat_->set("glove_color", rgb(PlayerKit::gloves_color(kit_)));
  back_print_->set_print(kit_.name, kit_.number, PlayerKit::ink_for(shirt));
}

void Footballer::set_kit(const Color& shirt) { set_kit(PlayerKit::from_color(shirt)); }

void Footballer::set_kit(const KitOrColor& kit) {
  // Kit and Color each match their own overload exactly, so the visit does not come back to this
  // one.
  std::visit([this](const auto& k) { set_kit(k); }, kit);
}

void Footballer::keep_full_detail() {
  // No size on screen is below 0 pixels, so the far mesh is never chosen.
  for (const auto& c : model_->children())
    if (auto* mi = dynamic_cast<eng::MeshInstance3D*>(c.get())) mi->far_below_px = 0.0f;
}

// Changes the material only: is_keeper, the stored kit and the choice of hair mesh stay as they
// were.
void Footballer::set_keeper_look(bool keeper) { body_mat_->set("keeper", keeper); }

bool Footballer::pose_clips(std::string_view a, double ta, std::string_view b, double tb, double wb) {
  // Set even if a clip is unknown, because the poser writes a pose in that case too.
  posed_since_finish_ = true;
  return poser_.pose(a, ta, b, tb, wb);
}

std::optional<glm::vec3> Footballer::bone_world(std::string_view name) const {
  for (std::size_t i = 0; i < TRACKED.size(); ++i)
    if (TRACKED[i] == name) return bone_world(static_cast<Tracked>(i));
  return std::nullopt;
}

glm::vec3 Footballer::bone_world(Tracked bone) const {
  const auto i = static_cast<std::size_t>(bone);
  if (!recorded_any_)  // nothing finished yet: the current pose where the node is now
    return glm::vec3(model_->global_matrix() * skeleton_.bone_global_pose(tracked_[i])[3]);
  // Recorded positions are in the skeleton's frame and go through the transform it was last given.
  // Moving the node therefore shows here only after the next finish_pose().
  return glm::vec3(skeleton_.world_transform() * glm::vec4(recorded_[i], 1.0f));
}

void Footballer::finish_pose() {
  // Modifiers turn bones from where they are. Without fresh clip rotations a head turn of 0.4 rad
  // would stand at 0.8 after a second frame.
  if (!posed_since_finish_) poser_.repose();
  posed_since_finish_ = false;
  // Must come before the skeleton finishes: ReachModifier inverts this transform to bring its
  // world target into the skeleton's frame.
  skeleton_.set_world_transform(model_->global_matrix());
  skeleton_.finish_pose();
  skeleton_.skinning_palette_into(palette_);
}

void Footballer::on_pose_finished() {
  // The inverse rest takes a point on the rest-pose back into the bone's frame, and the current
  // pose takes it out again. In the rest pose the product is the identity and the print stays
  // where it was laid out.
  back_transform_ = skeleton_.bone_global_pose(spine_03_) * spine_03_inv_rest_;
  back_print_->position = glm::vec3(back_transform_[3]);
  back_print_->rotation = glm::normalize(glm::quat_cast(glm::mat3(back_transform_)));
  for (std::size_t i = 0; i < TRACKED.size(); ++i) recorded_[i] = glm::vec3(skeleton_.bone_global_pose(tracked_[i])[3]);
  recorded_any_ = true;
}

eng::MeshInstance3D* Footballer::mesh(std::string_view name) const {
  return dynamic_cast<eng::MeshInstance3D*>(model_->find_child(name));
}

void Footballer::process(double) { finish_pose(); }

}  // namespace zp
