/*
 * Loads the player model and its animation clips once for the whole process, then builds players
 * that dress and pose a skeleton of their own. The constructor caches bone indices, fills the
 * materials, picks the meshes and registers three pose modifiers. From then on pose_clips() sets a
 * frame's pose and process() closes it through finish_pose(), which applies the placement, lets
 * the skeleton finish and refreshes the skinning palette. The skeleton's callback records bone
 * positions along the way, and bone_world() and the back print work from those records.
 */
#include "pitch/footballer.hpp"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "common/data_path.hpp"
#include "pitch/back_print_rules.hpp"

namespace zp {

// --- assets -------------------------------------------------------------------

const std::vector<std::string_view>& FootballerAssets::required_bones() {
  static const std::vector<std::string_view> bones = {
      "pelvis",  "spine_01", "spine_02",   "spine_03",   "neck_01", "Head",   "thigh_l", "thigh_r",
      "calf_l",  "calf_r",   "foot_l",     "foot_r",     "ball_l",  "ball_r", "upperarm_l",
      "upperarm_r", "lowerarm_l", "lowerarm_r", "hand_l", "hand_r"};
  return bones;
}

// Gives a null pointer and the reason for the first missing bone in list order, or for a missing
// Body mesh. The argument is moved from only after both tests pass.
FootballerAssets::Loaded FootballerAssets::check(FootballerAssets&& a) {
  for (std::string_view b : required_bones())
    if (a.model.skeleton.find_bone(b) < 0) return {nullptr, "no bone " + std::string(b)};
  if (!a.model.find_mesh("Body")) return {nullptr, "no mesh Body"};
  return {std::make_shared<const FootballerAssets>(std::move(a)), {}};
}

FootballerAssets::Loaded FootballerAssets::load(const std::string& model_path, const std::string& anims_path) {
  eng::GltfLoadResult model = eng::load_glb(model_path);
  if (!model.ok) return {nullptr, model_path + ": " + model.error};
  eng::GltfLoadResult anims = eng::load_glb(anims_path);
  if (!anims.ok) return {nullptr, anims_path + ": " + anims.error};
  FootballerAssets a;
  a.model = std::move(model.scene);
  a.clips = std::move(anims.scene.clips);
  return check(std::move(a));
}

std::shared_ptr<const FootballerAssets> FootballerAssets::shared() {
  // The 3-D screens load in the background: the first use may be off the main loop.
  static std::once_flag once;
  static std::shared_ptr<const FootballerAssets> assets;
  // Concurrent callers wait here until the first load is done, so the pointer can be read below
  // without a lock. A failed load counts as done too: it is reported once and later calls get null
  // without another try.
  std::call_once(once, [] {
    Loaded r = load(data_path(MODEL), data_path(ANIMS));
    if (!r.assets) std::fprintf(stderr, "Footballer: %s\n", r.error.c_str());
    assets = std::move(r.assets);
  });
  return assets;
}

// --- material records -----------------------------------------------------------

void MaterialParams::set(std::string_view name, ShaderValue v) {
  params.insert_or_assign(std::string(name), v);
  // Rises on every write, even of an equal value, so a new revision means that something was
  // written, not that it differs.
  ++revision;
}

const ShaderValue* MaterialParams::get(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

std::optional<Color> MaterialParams::color(std::string_view name) const {
  const ShaderValue* v = get(name);
  if (const Color* c = v ? std::get_if<Color>(v) : nullptr) return *c;
  return std::nullopt;
}

std::optional<float> MaterialParams::number(std::string_view name) const {
  const ShaderValue* v = get(name);
  // A value stored under another type gives nothing, just like an absent name; a bool is not
  // converted to a float.
  if (const float* f = v ? std::get_if<float>(v) : nullptr) return *f;
  return std::nullopt;
}

std::optional<bool> MaterialParams::flag(std::string_view name) const {
  const ShaderValue* v = get(name);
  if (const bool* b = v ? std::get_if<bool>(v) : nullptr) return *b;
  return std::nullopt;
}

// --- footballer -------------------------------------------------------------------

namespace {

std::shared_ptr<const FootballerAssets> require(std::shared_ptr<const FootballerAssets> a) {
  // Has to run inside the assets_ initialiser, because the skeleton and poser initialisers
  // dereference that pointer.
  if (!a) throw std::invalid_argument("Footballer: no model");
  return a;
}

}  // namespace

glm::mat4 Footballer::model_transform() {
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 1, 0));
  // A point is scaled first and then turned half a circle about y, so (x, y, z) ends up at
  // HEIGHT_SCALE * (-x, y, -z).
  return glm::scale(turn, glm::vec3(HEIGHT_SCALE));
}

Footballer::Footballer(std::shared_ptr<const FootballerAssets> assets, bool keeper, const KitOrColor& kit,
                       Color hair, Color skin_tint)
    : eng::Node(keeper ? "Keeper" : "Shooter"),
      is_keeper(keeper),
      assets_(require(std::move(assets))),
      skeleton_(assets_->model.skeleton),
      poser_(skeleton_, assets_->clips) {
  body_mat_.shader = "footballer";
  body_mat_.textures = {{"skin_tex", std::string(FootballerAssets::SKIN_ALBEDO)},
                        {"normal_tex", std::string(FootballerAssets::SKIN_NORMAL)}};
  body_mat_.set("keeper", keeper);
  body_mat_.set("skin_tint", skin_tint);

  spine_03_ = skeleton_.find_bone("spine_03");
  // Kept so that on_pose_finished() can cancel the rest pose; the product is the identity while
  // the bone rests.
  spine_03_inv_rest_ = glm::inverse(skeleton_.bone_global_rest(spine_03_));
  for (std::size_t i = 0; i < TRACKED.size(); ++i) tracked_[i] = skeleton_.find_bone(TRACKED[i]);

  set_kit(kit);

  hair_mat_.shader = "footballer_hair";
  hair_mat_.textures = {{"tex", std::string(FootballerAssets::HAIR_ALBEDO)}};
  hair_mat_.set("tint", hair);
  hair_mat_.set("roughness", 0.8f);
  eye_mat_.shader = "footballer_hair";
  eye_mat_.textures = {{"tex", std::string(FootballerAssets::EYE_ALBEDO)}};
  eye_mat_.set("tint", Color{1, 1, 1, 1});
  eye_mat_.set("roughness", 0.3f);

  for (const eng::MeshData& m : assets_->model.meshes) {
    FootballerMesh fm;
    fm.name = m.name;
    // Points into the shared assets, which assets_ keeps alive for as long as this player exists.
    fm.data = &m;
    if (m.name == "Body") {
      fm.material = FootballerMaterial::Body;
    } else if (m.name == "Eyes") {
      fm.material = FootballerMaterial::Eyes;
    } else if (m.name == "HairParted" || m.name == "HairBuzzed" || m.name == "Eyebrows") {
      fm.material = FootballerMaterial::Hair;
      // Keepers wear it short, outfield players parted.
      if (m.name == "HairParted") fm.visible = !keeper;
      if (m.name == "HairBuzzed") fm.visible = keeper;
    } else {
      continue;  // not a part of the player we dress
    }
    meshes_.push_back(std::move(fm));
  }

  // The callback captures this, so the destructor has to disconnect it.
  listener_ = skeleton_.on_pose_finished([this](const eng::Skeleton&) { on_pose_finished(); });
  skeleton_.add_modifier(&kick);
  skeleton_.add_modifier(&body);
  skeleton_.add_modifier(&celebration);
  skeleton_.set_world_transform(placement_ * model_transform());
  // Fills the palette from the initial pose, so it holds valid matrices before the first
  // finish_pose().
  skeleton_.skinning_palette_into(palette_);
}

Footballer::~Footballer() { skeleton_.disconnect(listener_); }

void Footballer::set_kit(const Kit& kit) {
  kit_ = kit;
  const Color shirt = PlayerKit::shirt_color(kit_);
  body_mat_.set("kit_color", shirt);
  body_mat_.set("glove_color", PlayerKit::gloves_color(kit_));
  // The print texts are cleaned here once per kit change, and the ink follows from the shirt's
  // luminance, so a new shirt colour must come through this method.
  back_print_.name = BackPrintRules::name_text(kit_.name);
  back_print_.number = BackPrintRules::number_text(kit_.number);
  back_print_.ink = PlayerKit::ink_for(shirt);
}

void Footballer::set_kit(const Color& shirt) { set_kit(PlayerKit::from_color(shirt)); }

void Footballer::set_kit(const KitOrColor& kit) {
  // Each alternative of the variant picks its own exact overload; a plain colour takes one more
  // step through from_color().
  std::visit([this](const auto& k) { set_kit(k); }, kit);
}

// Switches the shader flag alone; is_keeper and the hair meshes keep what the constructor chose.
void Footballer::set_keeper_look(bool keeper) { body_mat_.set("keeper", keeper); }

bool Footballer::pose_clips(std::string_view a, double ta, std::string_view b, double tb, double wb) {
  posed_since_finish_ = true;
  return poser_.pose(a, ta, b, tb, wb);
}

std::optional<glm::vec3> Footballer::bone_world(std::string_view name) const {
  // Names outside TRACKED give nothing, even if the skeleton has such a bone.
  for (std::size_t i = 0; i < TRACKED.size(); ++i)
    if (TRACKED[i] == name) return bone_world(static_cast<Tracked>(i));
  return std::nullopt;
}

glm::vec3 Footballer::bone_world(Tracked bone) const {
  const auto i = static_cast<std::size_t>(bone);
  // Until a first pose has finished there are no records, so the position is read from the
  // skeleton directly. Column 3 of the bone matrix is its translation.
  const glm::vec3 p = recorded_any_ ? recorded_[i] : glm::vec3(skeleton_.bone_global_pose(tracked_[i])[3]);
  return glm::vec3(skeleton_.world_transform() * glm::vec4(p, 1.0f));
}

void Footballer::finish_pose() {
  // A frame without a pose_clips() call goes through repose() instead; the flag is then cleared so
  // that the next frame has to pose again.
  if (!posed_since_finish_) poser_.repose();
  posed_since_finish_ = false;
  // Set before the skeleton finishes, so whatever reads the world transform during that step sees
  // this frame's placement. The palette comes last because it needs the finished bones.
  skeleton_.set_world_transform(placement_ * model_transform());
  skeleton_.finish_pose();
  skeleton_.skinning_palette_into(palette_);
}

void Footballer::on_pose_finished() {
  // Undoes the bone's rest transform and applies its current one, so points laid out on the
  // resting model follow the upper back.
  back_print_.transform = skeleton_.bone_global_pose(spine_03_) * spine_03_inv_rest_;
  for (std::size_t i = 0; i < TRACKED.size(); ++i) recorded_[i] = glm::vec3(skeleton_.bone_global_pose(tracked_[i])[3]);
  recorded_any_ = true;
}

const MaterialParams& Footballer::material(FootballerMaterial m) const {
  switch (m) {
    case FootballerMaterial::Hair: return hair_mat_;
    case FootballerMaterial::Eyes: return eye_mat_;
    case FootballerMaterial::Body: break;
  }
  // Body, and a value outside the enum, end here, so a reference is returned in every case.
  return body_mat_;
}

const FootballerMesh* Footballer::mesh(std::string_view name) const {
  for (const FootballerMesh& m : meshes_)
    if (m.name == name) return &m;
  return nullptr;
}

void Footballer::process(double) { finish_pose(); }

}  // namespace zp
