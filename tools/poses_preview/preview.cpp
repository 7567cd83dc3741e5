// Draws footballers posed as the pitch poses them (run-up and strike, the keeper's stance,
// dive and landing, a central jump, the goal celebrations) in the stadium, through the game's
// own 3-D renderer, and saves PNG strips of four panels, for judging the poses by eye.
// Usage: zp_poses_preview <game data folder> <output folder>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "engine/gfx/renderer3d.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "pitch/players/footballer.hpp"
#include "pitch/players/kick_driver.hpp"
#include "pitch/stage/stage.hpp"

namespace {

using namespace zp;

constexpr int PW = 360, PH = 560, PANELS = 4;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "poses_preview: %s\n", what.c_str());
  std::exit(1);
}

class Strips {
 public:
  Strips(eng::SceneTree& tree, Stage& stage, eng::SdlBackend& backend, std::string out)
      : tree_(tree), stage_(stage), backend_(backend), out_(std::move(out)) {
    camera_ = stage_.make_child<eng::Camera3D>("PreviewCamera");
    camera_->fov_deg = 24.0f;
  }

  // pose(i) sets the players for panel i and returns where to look from and at.
  void strip(const std::string& file, const std::function<std::pair<glm::vec3, glm::vec3>(int)>& pose) {
    std::vector<unsigned char> px(std::size_t(PW) * PANELS * PH * 4);
    for (int i = 0; i < PANELS; ++i) {
      const auto [eye, target] = pose(i);
      camera_->position = eye;
      camera_->look_at(target);
      tree_.frame(0.0);  // the footballers finish their poses in their process
      backend_.begin_frame();
      renderer_.render(stage_, *camera_, stage_.environment, PW, PH, tree_.game_time());
      backend_.end_frame();
      eng::Image img;
      if (!backend_.read_pixels(img) || img.width != PW || img.height != PH) fail("cannot read the frame back");
      if (!renderer_.error().empty()) fail(renderer_.error());
      for (int y = 0; y < PH; ++y)
        std::copy_n(&img.rgba[std::size_t(y) * PW * 4], PW * 4,
                    &px[(std::size_t(y) * PW * PANELS + std::size_t(i) * PW) * 4]);
    }
    const std::string path = out_ + "/" + file;
    if (!stbi_write_png(path.c_str(), PW * PANELS, PH, 4, px.data(), PW * PANELS * 4)) fail("cannot write " + path);
    std::printf("poses_preview: %s\n", path.c_str());
  }

 private:
  eng::SceneTree& tree_;
  Stage& stage_;
  eng::SdlBackend& backend_;
  std::string out_;
  eng::Renderer3D renderer_;
  eng::Camera3D* camera_ = nullptr;
};

// A point beside a player's hips, at chest height.
glm::vec3 hips(const Footballer& f) {
  const glm::vec3 p = f.bone_world(Footballer::Tracked::Pelvis);
  return {p.x, 0.95f, p.z};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <game data folder> <output folder>\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1], out = argv[2];
  setenv("ZANTO_DATA_DIR", data.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto assets = FootballerAssets::shared();
  if (!assets) fail("no footballer in " + data);

  eng::SdlBackendOptions o;
  o.width = PW;
  o.height = PH;
  o.hidden = true;
  o.vsync = false;
  o.keep_last_frame = true;
  std::string err;
  auto backend = eng::SdlBackend::create(o, &err);
  if (!backend) fail(err);

  eng::SceneTree tree;
  auto* stage = static_cast<Stage*>(tree.change_scene(std::make_unique<Stage>()));
  auto* shooter = stage->make_child<Footballer>(assets, false, *Color::parse("#C6FF3D"));
  auto* keeper = stage->make_child<Footballer>(assets, true, *Color::parse("#FF5A4E"), *Color::parse("#1a1310"),
                                               *Color::parse("#e9d2c0"));
  Kit kit = PlayerKit::default_kit();
  kit.name = "Pellar";
  kit.number = 7;
  shooter->set_kit(kit);
  for (int i = 0; i < 4; ++i) tree.frame(1.0 / 60.0);  // lights come on after the build
  Strips strips(tree, *stage, *backend, out);
  test::KickDriver drive;
  const ShotResult goal = test::goal(), parry = test::parry();
  shooter->visible = true;
  keeper->visible = false;

  // The strike from the shooter's right, then from behind: wind-up, loaded, contact,
  // follow-through.
  const double phases[] = {-0.28, -0.13, 0.0, 0.22};
  strips.strip("kick_side.png", [&](int i) {
    const double t = PlayerMotion::RUNUP + phases[i];
    drive.shooter_frame(*shooter, goal, t, t);
    return std::pair{hips(*shooter) + glm::vec3(4.4f, 0.2f, 0.8f), hips(*shooter)};
  });
  strips.strip("kick_back.png", [&](int i) {
    const double t = PlayerMotion::RUNUP + phases[i];
    drive.shooter_frame(*shooter, goal, t, t);
    return std::pair{hips(*shooter) + glm::vec3(1.0f, 0.5f, 4.4f), hips(*shooter)};
  });
  // The four celebrations, from the front.
  const Celebration cels[] = {Celebration::ArmsUp, Celebration::FistPump, Celebration::KneeSlide,
                              Celebration::Airplane};
  strips.strip("celebrations.png", [&](int i) {
    drive.celebration = cels[i];
    drive.shooter_frame(*shooter, goal, 2.0, 2.0);
    return std::pair{hips(*shooter) + glm::vec3(0.6f, 0.4f, -4.8f), hips(*shooter)};
  });

  shooter->visible = false;
  keeper->visible = true;
  // The ready stance from four sides.
  const glm::vec3 sides[] = {{0.0f, 0.2f, 4.6f}, {4.6f, 0.2f, 0.0f}, {3.3f, 0.8f, 3.3f}, {0.0f, 0.4f, -4.6f}};
  strips.strip("keeper_stance.png", [&](int i) {
    drive.keeper_frame(*keeper, parry, 0.2, 0.2);
    return std::pair{hips(*keeper) + sides[i], hips(*keeper)};
  });
  // A parry low to the keeper's right, seen from the spot: set, take-off, reach, lying.
  const double dive[] = {0.52, 0.65, 0.8, 1.5};
  strips.strip("keeper_dive.png", [&](int i) {
    drive.keeper_frame(*keeper, parry, dive[i], dive[i]);
    return std::pair{glm::vec3(-1.0f, 1.3f, 7.5f), glm::vec3(-1.0f, 0.7f, 0.3f)};
  });
  // A central high shot: tucked jump, star jump, landing, head down after the goal.
  ShotResult centre = goal;
  centre.ballX = 0.1;
  centre.ballY = 2.1;
  centre.keeperX = 0.0;
  centre.keeperY = 1.8;
  const double jump[] = {0.65, 0.8, 0.95, 2.2};
  strips.strip("keeper_centre.png", [&](int i) {
    drive.keeper_frame(*keeper, centre, jump[i], jump[i]);
    return std::pair{glm::vec3(0.0f, 1.3f, 6.5f), glm::vec3(0.0f, 1.0f, 0.3f)};
  });
  return 0;
}
