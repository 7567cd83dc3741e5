// The Footballer: dressing, material records, placement, tracked bones and the frame.
#include "pitch/players/footballer.hpp"

#include <algorithm>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/scene_tree.hpp"
#include "kick_driver.hpp"
#include "players_fixture.hpp"

namespace zp {
namespace {

using test::near_vec;
using test::pos_of;

Color hex(const char* s) { return *Color::parse(s); }
glm::vec3 rgb(const char* s) {
  const Color c = hex(s);
  return {c.r, c.g, c.b};
}
template <class T>
std::optional<T> param(const eng::Material& m, const char* name) {
  const eng::ShaderParam* p = m.get(name);
  if (const T* v = p ? std::get_if<T>(p) : nullptr) return *v;
  return std::nullopt;
}

TEST(Footballer, DressesShooterAndKeeper) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer shooter(a, false, hex("#C6FF3D"));
  Footballer keeper(a, true, hex("#FF5A4E"), hex("#1a1310"), hex("#e9d2c0"));
  EXPECT_EQ(shooter.name(), "Shooter");
  EXPECT_EQ(keeper.name(), "Keeper");

  const eng::Material& body = *keeper.body_mat();
  EXPECT_EQ(body.shading, eng::Shading::Custom);
  EXPECT_EQ(body.shader, "footballer");
  EXPECT_EQ(body.textures.at("skin_tex"), a->skin_albedo);
  EXPECT_EQ(body.textures.at("normal_tex"), a->skin_normal);
  EXPECT_FALSE(a->skin_normal->srgb);
  EXPECT_EQ(param<bool>(body, "keeper"), true);
  EXPECT_EQ(param<bool>(*shooter.body_mat(), "keeper"), false);
  EXPECT_EQ(param<glm::vec3>(body, "skin_tint"), rgb("#e9d2c0"));
  EXPECT_EQ(param<glm::vec3>(*shooter.body_mat(), "skin_tint"), glm::vec3(1.0f));
  EXPECT_EQ(param<glm::vec3>(body, "kit_color"), rgb("#FF5A4E"));
  EXPECT_EQ(param<glm::vec3>(body, "glove_color"), rgb("#F5F5F5"));

  EXPECT_EQ(keeper.hair_mat()->shader, "footballer_hair");
  EXPECT_EQ(keeper.hair_mat()->textures.at("tex"), a->hair_albedo);
  EXPECT_EQ(param<glm::vec3>(*keeper.hair_mat(), "tint"), rgb("#1a1310"));
  EXPECT_EQ(param<glm::vec3>(*shooter.hair_mat(), "tint"), rgb("#2b1d14"));
  EXPECT_EQ(param<float>(*shooter.hair_mat(), "roughness"), 0.8f);
  EXPECT_EQ(shooter.eye_mat()->textures.at("tex"), a->eye_albedo);
  EXPECT_EQ(param<glm::vec3>(*shooter.eye_mat(), "tint"), glm::vec3(1.0f));
  EXPECT_EQ(param<float>(*shooter.eye_mat(), "roughness"), 0.3f);

  // Who wears which hair; brows, eyes and body on both, all skinned by the palette.
  struct Case {
    const char* mesh;
    const eng::Material* shooter_mat;
    bool shooter, keeper;
  } cases[] = {{"Body", shooter.body_mat().get(), true, true},
               {"HairParted", shooter.hair_mat().get(), true, false},
               {"HairBuzzed", shooter.hair_mat().get(), false, true},
               {"Eyebrows", shooter.hair_mat().get(), true, true},
               {"Eyes", shooter.eye_mat().get(), true, true}};
  for (const Case& c : cases) {
    const eng::MeshInstance3D* s = shooter.mesh(c.mesh);
    const eng::MeshInstance3D* k = keeper.mesh(c.mesh);
    ASSERT_TRUE(s && k) << c.mesh;
    EXPECT_EQ(s->material.get(), c.shooter_mat) << c.mesh;
    EXPECT_EQ(s->visible, c.shooter) << c.mesh;
    EXPECT_EQ(k->visible, c.keeper) << c.mesh;
    EXPECT_EQ(s->palette, &shooter.palette()) << c.mesh;
    EXPECT_GT(s->mesh->triangle_count(), 0u) << c.mesh;
  }
  EXPECT_FALSE(shooter.mesh("Model"));
  // The body's far mesh: the same skinning and kit masks on a third of the triangles, and
  // not a node of its own.
  const eng::MeshInstance3D* body_node = shooter.mesh("Body");
  ASSERT_TRUE(body_node->far_mesh);
  EXPECT_EQ(body_node->far_below_px, Footballer::FAR_BODY_BELOW_PX);
  EXPECT_LT(body_node->far_mesh->triangle_count() * 2, body_node->mesh->triangle_count());
  EXPECT_EQ(body_node->far_mesh->joints.size(), body_node->far_mesh->positions.size());
  EXPECT_EQ(body_node->far_mesh->extra_b.size(), body_node->far_mesh->positions.size());
  EXPECT_FALSE(shooter.mesh("BodyFar"));
  // The head's pieces have far meshes too, and switch with the body: each one's pixel limit
  // is the body's, scaled by its sphere against the body's.
  auto radius = [](const eng::Mesh& m) {
    glm::vec3 lo, hi;
    m.bounds(lo, hi);
    float r = 0.0f;
    for (const glm::vec3& p : m.positions) r = std::max(r, glm::length(p - 0.5f * (lo + hi)));
    return r;
  };
  const float body_r = radius(*body_node->mesh);
  for (const char* piece : {"HairParted", "HairBuzzed", "Eyebrows", "Eyes"}) {
    const eng::MeshInstance3D* n = keeper.mesh(piece);
    ASSERT_TRUE(n && n->far_mesh) << piece;
    EXPECT_LT(n->far_mesh->triangle_count() * 2, n->mesh->triangle_count()) << piece;
    EXPECT_EQ(n->far_mesh->joints.size(), n->far_mesh->positions.size()) << piece;
    EXPECT_NEAR(n->far_below_px, Footballer::FAR_BODY_BELOW_PX * radius(*n->mesh) / body_r, 1e-3f) << piece;
    EXPECT_LT(n->far_below_px, Footballer::FAR_BODY_BELOW_PX / 4) << piece;
    EXPECT_FALSE(keeper.mesh(std::string(piece) + "Far")) << piece;
  }
  // A figure looked at closely keeps every full mesh.
  keeper.keep_full_detail();
  for (const char* piece : {"Body", "HairParted", "HairBuzzed", "Eyebrows", "Eyes"})
    EXPECT_EQ(keeper.mesh(piece)->far_below_px, 0.0f) << piece;
  EXPECT_EQ(keeper.skeleton().modifiers().size(), 3u);
  EXPECT_EQ(keeper.skeleton().modifiers()[0]->name(), "Kick");
  EXPECT_EQ(keeper.skeleton().modifiers()[1]->name(), "Reach");
  EXPECT_EQ(keeper.skeleton().modifiers()[2]->name(), "Celebration");
  EXPECT_THROW(Footballer(nullptr, false, hex("#C6FF3D")), std::invalid_argument);
}

TEST(Footballer, KitsColoursAndTheBackPrint) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer f(a, false, hex("#1B1F2E"));
  // A bare colour: the default kit in that shirt.
  Kit want = PlayerKit::default_kit();
  want.shirt = "#1B1F2E";
  EXPECT_EQ(f.kit(), want);
  EXPECT_EQ(f.shirt_color(), hex("#1B1F2E"));
  const BackPrint& print = *f.back_print();
  EXPECT_EQ(print.number_label->text(), "10");
  EXPECT_TRUE(print.number_label->visible);
  EXPECT_FALSE(print.name_label->visible);
  EXPECT_EQ(param<glm::vec3>(*print.number_label->material, "color"), rgb("#FFFFFF"));  // light ink on a dark shirt

  Kit k;
  k.shirt = "#FFD23D";
  k.gloves = "#3DA5FF";
  k.number = 100;
  k.name = "  popescu-ionescu junior ";
  f.set_kit(k);
  EXPECT_EQ(f.kit(), k);
  EXPECT_EQ(param<glm::vec3>(*f.body_mat(), "kit_color"), rgb("#FFD23D"));
  EXPECT_EQ(param<glm::vec3>(*f.body_mat(), "glove_color"), rgb("#3DA5FF"));
  EXPECT_EQ(print.name_label->text(), "POPESCU-IONESCU ");  // the first 16 characters
  EXPECT_TRUE(print.name_label->visible);
  EXPECT_FALSE(print.number_label->visible);  // outside 1..99
  EXPECT_EQ(param<glm::vec3>(*print.name_label->material, "color"), rgb("#141826"));
  // Sixteen capitals are wider than the back: squeezed to its width.
  EXPECT_NEAR(print.name_width(), BackPrintRules::NAME_MAX_W, 1e-4);
  EXPECT_LT(print.name_label->scale.x, 1.0f);

  k.number = 0;
  k.name.reset();
  f.set_kit(Footballer::KitOrColor(k));
  EXPECT_FALSE(print.number_label->visible);
  EXPECT_FALSE(print.name_label->visible);
  EXPECT_EQ(print.name_width(), 0.0f);

  // The preview's keeper look shows the gloves; the kit stays as it is.
  f.set_keeper_look(true);
  EXPECT_EQ(param<bool>(*f.body_mat(), "keeper"), true);
  EXPECT_EQ(f.kit(), k);
  EXPECT_FALSE(f.is_keeper);
}

TEST(Footballer, PlacedHalfTurnedAndScaled) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer f(a, false, hex("#C6FF3D"));
  const eng::Skeleton& rest = a->model.skeleton;
  // Before any finished pose: the current (rest) pose, turned and scaled.
  const glm::vec3 head = test::rest_pos(rest, "Head");
  EXPECT_TRUE(near_vec(*f.bone_world("Head"), glm::vec3(-head.x, head.y, -head.z) * Footballer::HEIGHT_SCALE));
  // An unturned footballer faces -z: its left hand is at -x.
  EXPECT_LT(f.bone_world(Footballer::Tracked::HandL).x, -0.3f);
  EXPECT_FALSE(f.bone_world("spine_02"));
  EXPECT_FALSE(f.bone_world(""));

  // Placed inside a parent, as on the pitch.
  eng::Node3D pitch("Pitch");
  pitch.position = {0.0f, 0.0f, -0.5f};
  auto* fp = pitch.make_child<Footballer>(a, false, hex("#C6FF3D"));
  fp->position = {-0.19f, 0.0f, 11.24f};
  fp->rotation = glm::angleAxis(glm::radians(-20.0f), glm::vec3(0, 1, 0));
  const glm::mat4 place = glm::translate(glm::mat4(1.0f), glm::vec3(-0.19f, 0.0f, 10.74f)) *
                          glm::rotate(glm::mat4(1.0f), glm::radians(-20.0f), glm::vec3(0, 1, 0));
  const glm::vec3 before = *fp->bone_world("pelvis");
  EXPECT_TRUE(near_vec(
      before, glm::vec3(place * Footballer::model_transform() * glm::vec4(test::rest_pos(rest, "pelvis"), 1.0f)),
      1e-5f));
  Footballer& g = *fp;
  g.pose_clips("Idle_Loop", 0.5);
  g.finish_pose();
  for (std::size_t i = 0; i < Footballer::TRACKED.size(); ++i) {
    const char* n = Footballer::TRACKED[i].data();
    const glm::vec3 want = glm::vec3(place * Footballer::model_transform() * glm::vec4(pos_of(g.skeleton(), n), 1.0f));
    EXPECT_TRUE(near_vec(*g.bone_world(n), want, 1e-5f)) << n;
  }
  // The last finished pose, even once the node has moved on.
  const glm::vec3 last = *g.bone_world("Head");
  g.position.x += 1.0f;
  EXPECT_TRUE(near_vec(*g.bone_world("Head"), last, 0.0f));
  EXPECT_EQ(g.palette().size(), static_cast<std::size_t>(g.skeleton().bone_count()));
}

TEST(Footballer, TrackedBonesKeepTheModifiedPoseAndNothingPilesUp) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer f(a, false, hex("#C6FF3D"));
  f.kick.phase = 0.0;
  f.pose_clips("Idle_Loop", 0.2, "Jog_Fwd_Loop", 0.4, 0.5);
  f.finish_pose();
  const float rest_foot = test::rest_pos(a->model.skeleton, "foot_l").y * Footballer::HEIGHT_SCALE;
  EXPECT_NEAR(f.bone_world(Footballer::Tracked::FootL).y, rest_foot, 1e-5);
  const glm::vec3 pelvis = f.bone_world(Footballer::Tracked::Pelvis);
  // The owner forgets to pose for a few frames: the pelvis shift must not add up.
  for (int i = 0; i < 3; ++i) f.finish_pose();
  EXPECT_TRUE(near_vec(f.bone_world(Footballer::Tracked::Pelvis), pelvis, 1e-6f));

  // The next pose starts from the clips again.
  f.kick.phase = -10.0;
  f.pose_clips("Idle_Loop", 0.2, "Jog_Fwd_Loop", 0.4, 0.5);
  eng::Skeleton plain = a->model.skeleton;
  ClipPoser(plain, a->clips).pose("Idle_Loop", 0.2, "Jog_Fwd_Loop", 0.4, 0.5);
  f.finish_pose();
  EXPECT_TRUE(near_vec(pos_of(f.skeleton(), "pelvis"), pos_of(plain, "pelvis"), 0.0f));
}

TEST(Footballer, BackPrintFollowsTheUpperBack) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer f(a, true, hex("#FF5A4E"));
  f.pose_clips("Idle_Loop", 0.0);
  f.finish_pose();
  f.body.head_down = 1.0;
  f.body.stance = 1.0;
  f.pose_clips("Idle_Loop", 0.0);
  f.finish_pose();
  const eng::Skeleton& s = f.skeleton();
  const int spine = s.find_bone("spine_03");
  // A point of the print laid out on the rest back moves as that spot of the back does.
  const glm::vec4 on_back(0.0f, 1.285f, -0.15f, 1.0f);
  const glm::vec4 in_bone = glm::inverse(s.bone_global_rest(spine)) * on_back;
  const glm::vec3 want = glm::vec3(s.bone_global_pose(spine) * in_bone);
  EXPECT_TRUE(near_vec(glm::vec3(f.back_transform() * on_back), want, 1e-5f));
  EXPECT_TRUE(near_vec(glm::vec3(f.back_print()->local_matrix() * on_back), want, 1e-5f));
  EXPECT_EQ(f.back_print()->parent(), f.model());
  EXPECT_GT(glm::length(want - glm::vec3(on_back)), 0.05f);  // the crouch moved it
}

TEST(Footballer, TheSceneFrameFinishesThePose) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  eng::SceneTree tree;
  auto* f = tree.root().make_child<Footballer>(a, true, hex("#FF5A4E"));
  f->body.stance = 1.0;
  f->pose_clips("Idle_Loop", 0.0);
  tree.frame(1.0 / 60.0);
  const float rest_foot = test::rest_pos(a->model.skeleton, "foot_l").y * Footballer::HEIGHT_SCALE;
  EXPECT_NEAR(std::min(f->bone_world(Footballer::Tracked::FootL).y, f->bone_world(Footballer::Tracked::FootR).y),
              rest_foot, 1e-5);
  EXPECT_LT(f->bone_world(Footballer::Tracked::Pelvis).y, 0.95f * Footballer::HEIGHT_SCALE);
}

// Driven as on the pitch, the poses meet the kick's geometry: the strike reaches the ball on
// the spot with the standing foot planted beside it, and the diving keeper's hands arrive at
// the hand target when the dive completes.
TEST(FootballerOnThePitch, TheStrikeMeetsTheBallAndTheHandsMeetTheTarget) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer shooter(a, false, hex("#C6FF3D"));
  Footballer keeper(a, true, hex("#FF5A4E"));
  test::KickDriver drive;
  const glm::vec3 ball(0.0f, 0.11f, 11.0f);
  drive.shooter_frame(shooter, test::goal(), PlayerMotion::RUNUP, PlayerMotion::RUNUP);
  EXPECT_LT(glm::length(shooter.bone_world(Footballer::Tracked::FootR) - ball), 0.15f);
  const glm::vec3 plant = shooter.bone_world(Footballer::Tracked::FootL);
  EXPECT_NEAR(plant.y, 0.095f * Footballer::HEIGHT_SCALE, 0.005f);
  EXPECT_LT(plant.x, ball.x - 0.15f);  // beside the ball, on the player's left
  EXPECT_NEAR(plant.z, ball.z, 0.25f);

  for (const ShotResult& r : {test::parry(), test::goal()}) {
    const double done = PlayerMotion::RUNUP + PlayerMotion::KEEPER_REACT * r.flightTime + PlayerMotion::KEEPER_DIVE;
    drive.keeper_frame(keeper, r, done, done);
    const Point2 h = ShotPlayer::keeper_hand_target(r);
    const glm::vec3 target(float(h.x), float(h.y), float(ShotPlayer::KEEPER_Z));
    const glm::vec3 l = keeper.bone_world(Footballer::Tracked::HandL),
                    rr = keeper.bone_world(Footballer::Tracked::HandR);
    EXPECT_LT(glm::length(l - target), 0.2f) << h.x;
    EXPECT_LT(glm::length(rr - target), 0.2f) << h.x;
    EXPECT_LT(glm::length(0.5f * (l + rr) - target), 0.1f) << h.x;
  }
}

TEST(FootballerAssetsCheck, AModelWithoutABoneIsRefused) {
  FootballerAssets broken;
  broken.model.skeleton.add_bone("pelvis", -1, eng::BonePose{});
  const FootballerAssets::Loaded r = FootballerAssets::check(std::move(broken));
  EXPECT_FALSE(r.assets);
  EXPECT_EQ(r.error, "no bone spine_01");
  const FootballerAssets::Loaded missing = FootballerAssets::load("no/such/folder");
  EXPECT_FALSE(missing.assets);
  EXPECT_NE(missing.error.find("no/such/folder/assets/players/footballer.glb"), std::string::npos);
}

}  // namespace
}  // namespace zp
