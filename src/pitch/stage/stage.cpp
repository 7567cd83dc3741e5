/*
 * Builds the stadium scene in code from the tables in stage_layout and keeps the pieces that
 * change later within reach. The first time the stage enters the tree, build() makes the nodes in
 * a fixed order, lets the owner add the footballers, applies the graphics mode and only then
 * creates the camera. A deferred step followed by a countdown in process() raises stages_done
 * once. The setters for graphics and net movement may come before the build: they store a flag
 * that build() reads. Grass noise and the shadow material are shared by every stage in the
 * process.
 */
#include "pitch/stage/stage.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "common/data_path.hpp"
#include "engine/scene/scene_tree.hpp"

namespace zp {

using eng::Material;
using eng::MeshInstance3D;
using eng::Node3D;
namespace prim = eng::prim;

namespace stage_layout {

// z is the distance from the goal line into the pitch, so a side line is centred at half its
// length: 5.5 m long at z = 2.75 runs from the goal line to the front line. Boxes 0.01 thick
// centred at y = 0.005 rest on the grass and end at 0.01; the shadows at 0.011 and 0.012 have to
// stay above that.
std::vector<Box> markings() {
  const float y = 0.005f, t = 0.01f, w = 0.12f;
  std::vector<Box> m = {
      {"goal_line", {0, y, 0}, {70, t, w}},
      {"goal_area_front", {0, y, 5.5f}, {18.32f, t, w}},
      {"goal_area_left", {-9.16f, y, 2.75f}, {w, t, 5.5f}},
      {"goal_area_right", {9.16f, y, 2.75f}, {w, t, 5.5f}},
      {"penalty_area_front", {0, y, 16.5f}, {40.32f, t, w}},
      {"penalty_area_left", {-20.16f, y, 8.25f}, {w, t, 16.5f}},
      {"penalty_area_right", {20.16f, y, 8.25f}, {w, t, 16.5f}},
  };
  // The temporary vector lives until the loop ends, so its boxes can be moved out, names included.
  for (Box& b : arc_segments()) m.push_back(std::move(b));
  return m;
}

std::vector<Box> arc_segments() {
  std::vector<Box> out;
  for (int i = 0; i <= 20; ++i) {
    // 21 points from -53 to 53 degrees, 5.3 degrees apart, measured from the +z direction: i = 0
    // gives -53, i = 10 gives 0, i = 20 gives 53.
    const float deg = -53.0f + 106.0f * float(i) / 20.0f;
    const float a = glm::radians(deg);
    // A circle of radius 9.15 around the penalty spot at z = 11. At 0 degrees the point is (0,
    // 20.15) in x and z; at 53 degrees it is about (7.31, 16.507).
    const glm::vec3 c(9.15f * std::sin(a), 0.005f, 11.0f + 9.15f * std::cos(a));
    // The end points at ±53 degrees pass by only about 7 mm, so all 21 segments stay; a slightly
    // wider angle or a deeper penalty area would start dropping them.
    if (c.z <= 16.5f) continue;  // inside the penalty area: no arc there
    // Each box is long in x, and a yaw equal to its angle on the circle turns that side along the
    // tangent.
    out.push_back({"arc_" + std::to_string(i), c, {0.75f, 0.01f, 0.12f}, deg});
  }
  return out;
}

std::vector<Box> goal_frame() {
  // The axes lie one radius outside the goal mouth, so the inner faces fall exactly on its
  // measures: posts at x = ±3.72 leave 3.66 on each side, and a crossbar at 2.5 has its underside
  // at 2.44. The crossbar is 7.56 long and ends flush with the posts' outer faces at ±3.78.
  const float r = POST_RADIUS, x = GOAL_HALF_WIDTH + r, top = GOAL_HEIGHT + r;
  return {{"post_left", {-x, top / 2, 0}, {2 * r, top, 2 * r}},
          {"post_right", {x, top / 2, 0}, {2 * r, top, 2 * r}},
          {"crossbar", {0, top, 0}, {2 * GOAL_HALF_WIDTH + 4 * r, 2 * r, 2 * r}}};
}

// Sizes are given before rotation: the roof is tilted -90 degrees about x to lie flat, and a side
// panel's width of 1.8 becomes depth once turned about y. Back and roof carry the net layer flag
// so that a camera view can leave them out; the sides stay on layer 1.
std::vector<Panel> net_panels() {
  return {{"net_back", {0, 1.22f, -1.8f}, {7.32f, 2.44f}, {40, 14}, {0, 0, 0}, true},
          {"net_roof", {0, 2.44f, -0.9f}, {7.32f, 1.8f}, {40, 10}, {-90, 0, 0}, true},
          {"net_left", {-3.66f, 1.22f, -0.9f}, {1.8f, 2.44f}, {10, 14}, {0, 90, 0}, false},
          {"net_right", {3.66f, 1.22f, -0.9f}, {1.8f, 2.44f}, {10, 14}, {0, 90, 0}, false}};
}

}  // namespace stage_layout

namespace {

// Text that does not parse gives the fallback, white unless the caller names another, instead of
// failing.
Color hex(std::string_view s, Color fallback = {1, 1, 1, 1}) { return Color::parse(s).value_or(fallback); }
glm::vec3 rgb(Color c) { return {c.r, c.g, c.b}; }

MeshInstance3D* add_mesh(Node3D& parent, std::string name, eng::MeshPtr mesh, eng::MaterialPtr mat,
                         glm::vec3 pos = {0, 0, 0}, glm::vec3 rot_deg = {0, 0, 0}) {
  auto* m = parent.make_child<MeshInstance3D>(std::move(name), std::move(mesh), std::move(mat));
  m->position = pos;
  m->set_rotation_deg(rot_deg);
  return m;
}

eng::MaterialPtr shadow_material() {
  auto m = Material::custom("blob_shadow");
  m->blend = eng::BlendMode::Alpha;
  m->depth_write = false;
  m->set("strength", 0.62f);
  return m;
}

MeshInstance3D* add_shadow(Node3D& parent, std::string name, float size, glm::vec3 pos) {
  // One material for all shadows of all stages, made on the first call; setting a parameter on it
  // would change every shadow at once.
  static const eng::MaterialPtr mat = shadow_material();
  return add_mesh(parent, std::move(name), prim::quad(size, size), mat, pos, {-90, 0, 0});
}

// Tileable value noise for the grass, baked once: the shader reads two taps of it instead
// of computing four octaves per pixel. R: the blade scale (9 and 23 cells a metre over a
// 4 m tile); G: the patches (0.35 and 1.3 cells a metre over a 64 m tile).
eng::TexturePtr make_grass_noise() {
  constexpr int N = 256;
  auto hash = [](std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    // The shifts and the multiplication mix the high bits into the low 16, the only ones kept;
    // dividing by 65535 gives a value from 0 to 1, both ends included.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffu) / 65535.0f;
  };
  // Value noise of `cells` cells across the tile, at u, v in [0, 1).
  auto noise = [&](float u, float v, int cells, std::uint32_t seed) {
    const float x = u * float(cells), y = v * float(cells);
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    // Smoothstep weights have zero slope at both ends of a cell, so no creases show along the cell
    // borders.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int cx, int cy) {
      // Cell corners wrap around, which makes the tile seamless: with 36 cells, the corner to the
      // right of cell 35 is 36, which becomes 0, the same value the next tile starts with.
      return hash(std::uint32_t((cx % cells + cells) % cells), std::uint32_t((cy % cells + cells) % cells), seed);
    };
    const float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return a + (b - a) * sy;
  };
  auto t = std::make_shared<eng::Texture>();
  t->width = t->height = N;
  t->srgb = false;
  // Plain bilinear, as cheap as a tap gets on a software rasteriser; the blade noise fades
  // out with distance in the shader before it could shimmer.
  t->mipmaps = false;
  t->rgba.resize(std::size_t(N) * N * 4);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // Sampled at texel centres, so u and v stay strictly between 0 and 1: 0.5/256 for the first
      // texel, 255.5/256 for the last.
      const float u = (float(x) + 0.5f) / N, v = (float(y) + 0.5f) / N;
      // Cell counts are whole numbers so that the pattern closes on itself: 36 and 92 cells over 4
      // m give 9 and 23 a metre. The weights of each mix add up to 1, which keeps the result
      // within the byte range below; new weights must do the same.
      const float fine = noise(u, v, 36, 1) * 0.5f + noise(u, v, 92, 2) * 0.5f;
      const float patchy = noise(u, v, 22, 3) * 0.6f + noise(u, v, 83, 4) * 0.4f;
      std::uint8_t* px = &t->rgba[(std::size_t(y) * N + std::size_t(x)) * 4];
      px[0] = std::uint8_t(std::lround(fine * 255));
      px[1] = std::uint8_t(std::lround(patchy * 255));
      px[2] = 0;
      px[3] = 255;
    }
  return t;
}

// Made once per process (any thread), shared by every stage.
const eng::TexturePtr& grass_noise_texture() {
  // A function-local static is initialised by one thread while others wait for it, so
  // prepare_shared() may run on a worker and a stage built meanwhile still gets the same finished
  // texture.
  static const eng::TexturePtr t = make_grass_noise();
  return t;
}

// A lamp head's face: rows of round lamps in a dark frame.
eng::TexturePtr lamp_texture() {
  auto t = std::make_shared<eng::Texture>();
  const int cols = 8, rows = 4, cell = 16;
  t->width = cols * cell;
  t->height = rows * cell;
  t->rgba.resize(std::size_t(t->width) * std::size_t(t->height) * 4);
  for (int y = 0; y < t->height; ++y)
    for (int x = 0; x < t->width; ++x) {
      // Offset from the middle of the 16-texel cell, -7.5 to 7.5 on each axis, so every cell draws
      // the same lamp.
      const float cx = float(x % cell) - (cell - 1) / 2.0f, cy = float(y % cell) - (cell - 1) / 2.0f;
      const float r = std::sqrt(cx * cx + cy * cy) / (cell / 2.0f);
      // Full brightness up to r = 0.65, dark from r = 0.8, a linear edge between: r = 0.725 gives
      // 0.5.
      const float lamp = std::clamp((0.8f - r) / 0.15f, 0.0f, 1.0f);
      const auto v = static_cast<std::uint8_t>(20 + lamp * 235);
      std::uint8_t* px = &t->rgba[(std::size_t(y) * std::size_t(t->width) + std::size_t(x)) * 4];
      px[0] = v;
      px[1] = v;
      // Added as int and capped before the cast: a lit texel of 255 + 6 = 261 would otherwise wrap
      // to 5.
      px[2] = static_cast<std::uint8_t>(std::min(255, v + 6));
      px[3] = 255;
    }
  return t;
}

}  // namespace

// --- the stage -----------------------------------------------------------

void Stage::prepare_shared() { grass_noise_texture(); }

Stage::Stage() : Node3D("Stage") {}
Stage::~Stage() = default;

// Null when the child found is not a Node3D, or when there is none.
Node3D* Stage::group(std::string_view name) const { return dynamic_cast<Node3D*>(find_child(name)); }

void Stage::on_enter_tree() {
  // Coming back into the tree keeps the nodes already built; only the countdown may start again,
  // as long as stages_done was never raised.
  if (!built_) build();
  // Deferred to the end of this frame, then three frames until everything was drawn.
  if (!done_raised_ && tree()) {
    // Every entry and exit takes a new number, so a deferred call belongs to one stay in the tree.
    // Enter (1), leave (2), enter again (3): the first call still holds 1 and does nothing, the
    // second holds 3 and starts the count.
    const auto gen = ++build_generation_;
    const eng::Liveness life = liveness();
    tree()->call_deferred([this, gen, life] {
      // The liveness test must come first: the stage may be gone by the time this runs, and the
      // other two tests read its members.
      if (!life.alive() || gen != build_generation_ || !inside_tree()) return;
      mark("stage:all");
      frames_to_done_ = 3;
    });
  }
}

void Stage::on_exit_tree() {
  // Giving up silently: the count starts again only if the stage comes back.
  frames_to_done_ = -1;
  // Makes any deferred call still waiting from this stay out of date.
  ++build_generation_;
}

void Stage::process(double /*dt*/) {
  // Set to 3, it goes 2, 1, 0 and fires on the third call; the first test keeps the idle -1 from
  // being decremented.
  if (frames_to_done_ > 0 && --frames_to_done_ == 0) {
    frames_to_done_ = -1;
    // Set before the signal, so a listener that takes the stage out and puts it back does not
    // start a second count.
    done_raised_ = true;
    mark("drawn:all");
    stages_done.emit();
  }
}

void Stage::build() {
  using namespace stage_layout;
  mark("pitch:build");
  // Must be true before apply_graphics() is called further down, which otherwise returns without
  // touching the scene.
  built_ = true;

  // 2. Ground and markings.
  auto* ground = make_child<Node3D>("ground");
  auto grass = Material::custom("grass_stripes");
  grass->set("stripe_width", 5.5f);
  grass->set("pool_center", glm::vec3(0, 0, 8));
  grass->textures = {{"noise_tex", grass_noise_texture()}};
  // Cells of 2.8 m: the grass takes its light and fog at the vertices, and the sheen near the
  // camera bends too fast for coarser ones.
  add_mesh(*ground, "grass", prim::quad(90, 90, 32, 32), grass, {0, 0, 10}, {-90, 0, 0});
  auto line_mat = Material::custom("marking");
  line_mat->albedo = {0.95f, 0.96f, 0.92f, 1};
  line_mat->blend = eng::BlendMode::Alpha;
  line_mat->priority = -1;  // on the grass, before the other blended pieces
  for (const Box& b : markings())
    add_mesh(*ground, b.name, prim::box(b.size.x, b.size.y, b.size.z), line_mat, b.center, {0, b.yaw_deg, 0});
  add_mesh(*ground, "penalty_spot", prim::disc(0.12f, 24), line_mat, {0, 0.006f, 11});

  // 3-4. Goal frame and net.
  auto* goal = make_child<Node3D>("goal_net");
  auto frame_mat = Material::lit({0.97f, 0.97f, 0.97f, 1}, 0.4f);
  frame_mat->emission = {0.25f, 0.25f, 0.25f, 1};
  // Used by position: 0 and 1 are the posts, 2 the crossbar. The cylinders stand upright, hence
  // the height as a post's length, and the crossbar's x size with a 90 degree roll.
  const auto frame = goal_frame();
  for (int i = 0; i < 2; ++i)
    add_mesh(*goal, frame[std::size_t(i)].name,
             prim::cylinder(POST_RADIUS, POST_RADIUS, frame[std::size_t(i)].size.y, 20), frame_mat,
             frame[std::size_t(i)].center);
  add_mesh(*goal, "crossbar", prim::cylinder(POST_RADIUS, POST_RADIUS, frame[2].size.x, 20), frame_mat, frame[2].center,
           {0, 0, 90});
  net_material = Material::custom("net");
  net_material->blend = eng::BlendMode::Alpha;
  net_material->cull_back = false;
  net_material->depth_write = false;
  net_material->albedo = {0.93f, 0.94f, 0.96f, 0.8f};
  net_material->set("impact_time", -1.0f);
  net_material->set("impact_pos", glm::vec3(0, 1.22f, -1.8f));
  net_material->set("cell", 0.13f);
  net_material->set("cord", 0.013f);
  net_panels_.clear();
  for (const Panel& p : net_panels()) {
    // Both meshes are made here, so starting or stopping a ripple only swaps pointers. The one
    // shown first follows net_moving_, which may have been set before the build.
    NetPanel panel{nullptr, prim::quad(p.size.x, p.size.y, p.subdiv.x, p.subdiv.y), prim::quad(p.size.x, p.size.y)};
    panel.node = add_mesh(*goal, p.name, net_moving_ ? panel.fine : panel.flat, net_material, p.center, p.rotation_deg);
    panel.node->layers = p.net_layer ? eng::layer_bit(CameraRig::NET_LAYER) : eng::layer_bit(1);
    net_panels_.push_back(std::move(panel));
  }
  // 5. Confetti above the crossbar.
  confetti = goal->make_child<Confetti>();
  confetti->position = CONFETTI_AT;

  // 6. Stands and the advertising board.
  auto* stands = make_child<Node3D>("stands_crowd");
  // A material per stand, since size and seed differ; the size passed has to match the quad's.
  auto crowd = [](glm::vec2 size, float seed) {
    auto m = Material::custom("crowd");
    m->set("stand_size", size);
    m->set("seed", seed);
    return m;
  };
  add_mesh(*stands, "stand_goal", prim::quad(90, 11), crowd({90, 11}, 1), {0, 5.2f, -20}, {-28, 0, 0});
  add_mesh(*stands, "stand_left", prim::quad(60, 16), crowd({60, 16}, 2), {-30, 9, 12}, {-28, 90, 0});
  add_mesh(*stands, "stand_right", prim::quad(60, 16), crowd({60, 16}, 3), {30, 9, 12}, {-28, -90, 0});
  add_mesh(*stands, "stand_shooter", prim::quad(80, 16), crowd({80, 16}, 4), {0, 9, 40}, {-28, 180, 0});
  add_mesh(*stands, "ad_board", prim::box(60, 0.9f, 0.1f), Material::unlit(hex("#13224a")), {0, 0.45f, -5.5f});
  // 0.11 deep against the board's 0.1, so the stripe stands 5 mm proud on both faces and does not
  // flicker against it.
  add_mesh(*stands, "ad_stripe", prim::box(60, 0.08f, 0.11f), Material::unlit(hex("#C6FF3D")), {0, 0.8f, -5.5f});

  // 7. Floodlights.
  auto* lights = make_child<Node3D>("floodlights_halo");
  auto mast_mat = Material::unlit(hex("#0d1530"));
  auto lamp_mat = Material::lit({1, 1, 1, 1}, 0.5f);
  lamp_mat->emission = hex("#fff1d0");
  lamp_mat->emission_energy = 3.0f;
  lamp_mat->texture = lamp_texture();
  auto halo_mat = Material::custom("halo");
  halo_mat->blend = eng::BlendMode::Additive;
  halo_mat->depth_write = false;
  halo_mat->cull_back = false;
  halo_mat->fog = false;
  halo_mat->set("color", rgb(hex("#fff1d0")));
  halo_mat->set("energy", 1.6f);
  auto mast = prim::cylinder(0.4f, 0.25f, 15, 16);
  auto lamp = prim::box(4.5f, 2.2f, 0.4f);
  auto halo = prim::quad(16, 16);
  int i = 0;
  for (const glm::vec3& f : FLOODLIGHTS) {
    auto* fl = lights->make_child<Node3D>("floodlight_" + std::to_string(i++));
    fl->position = f;
    add_mesh(*fl, "mast", mast, mast_mat, {0, 7.5f, 0});
    auto* head = add_mesh(*fl, "lamp", lamp, lamp_mat, {0, 15.5f, 0});
    // Aimed at the same point as the grass's pool_center.
    head->look_at({0, 0, 8});
    add_mesh(*fl, "halo", halo, halo_mat, {0, 15.5f, 0.6f});
  }

  // 8. Ball and its shadow.
  auto* ball_group = make_child<Node3D>("ball");
  auto ball_mat = Material::lit({0.98f, 0.98f, 0.98f, 1}, 0.35f);
  ball_mat->emission = {0.2f, 0.2f, 0.2f, 1};
  // SPOT's height equals the ball's radius, so the ball rests on the ground.
  ball = add_mesh(*ball_group, "ball", prim::sphere(BALL_RADIUS, 24, 12), ball_mat, SPOT);
  ball_shadow = add_shadow(*ball_group, "ball_shadow", 0.45f, {SPOT.x, 0.012f, SPOT.z});

  // 9. Footballers.
  auto* players = make_child<Node3D>("players");
  // The footballers are the owner's (the pitch poses them); their shadows are the stage's.
  shooter_shadow = add_shadow(*players, "shooter_shadow", 1.0f, {-0.45f, 0.011f, 13.2f});
  keeper_shadow = add_shadow(*players, "keeper_shadow", 1.0f, {0, 0.011f, 0.3f});
  // Called only here, once per stage, so the owner has to set it before the stage first enters the
  // tree.
  if (place_players) place_players(*players);

  // 10. Environment and the two lights, built hidden.
  environment.background = hex("#0B1630");
  environment.ambient = hex("#3a4a78");
  environment.ambient_energy = 0.55f;
  environment.tonemap = eng::ToneMap::Filmic;
  environment.glow = true;
  environment.glow_intensity = 0.9f;
  environment.glow_bloom = 0.15f;
  environment.glow_hdr_threshold = 0.9f;
  environment.fog = true;
  environment.fog_color = hex("#101c3c");
  environment.fog_density = 0.004f;
  sun = make_child<eng::DirectionalLight3D>("Sun");
  sun->color = hex("#ffe2b8");
  sun->energy = 1.15f;
  sun->set_rotation_deg({-55, -30, 0});
  // Both lights stay hidden until the end of the build, after the camera is placed.
  sun->visible = false;
  fill = make_child<eng::DirectionalLight3D>("Fill");
  fill->color = hex("#9fb4ff");
  fill->energy = 0.35f;
  fill->set_rotation_deg({-40, 150, 0});
  fill->visible = false;

  // 11-12. Graphics mode, then the camera in the shooter's view.
  apply_graphics(economic_);
  // show_view() does nothing without a camera, so it has to exist before the first view is set.
  camera = make_child<eng::Camera3D>("Camera");
  camera->near_plane = float(CameraRig::NEAR_PLANE);
  camera->far_plane = float(CameraRig::FAR_PLANE);
  camera->cull_mask = eng::ALL_LAYERS;
  show_view(CameraRig::SHOOTER_VIEW);
  mark("pitch:built");
  // 14. The lights come on with the environment.
  sun->visible = true;
  fill->visible = true;
}

void Stage::show_view(const CameraState& c) {
  if (!camera) return;
  camera->position = glm::vec3(c.position.x, c.position.y, c.position.z);
  camera->look_at(glm::vec3(c.look_at.x, c.look_at.y, c.look_at.z));
  camera->fov_deg = float(c.fov_deg);
  camera->h_offset = float(c.offset);
  const std::uint32_t net = eng::layer_bit(CameraRig::NET_LAYER);
  // Only the net's bit changes; the other layers keep whatever the mask had.
  camera->cull_mask = c.net_drawn ? (camera->cull_mask | net) : (camera->cull_mask & ~net);
}

void Stage::set_net_moving(bool moving) {
  if (moving == net_moving_) return;
  net_moving_ = moving;
  // The nodes stay and only their mesh changes, so material, layer and placement are kept. Before
  // the build the list is empty and just the flag is stored.
  for (NetPanel& p : net_panels_) p.node->mesh = moving ? p.fine : p.flat;
}

void Stage::apply_graphics(bool economic) {
  economic_ = economic;
  // Before the build only the choice is kept; build() calls this again after it has switched glow
  // and fog on, so that an economic mode chosen early still wins. The 3-D scale is not applied
  // here: resolution_scale() derives it from the flag.
  if (!built_) return;
  environment.glow = !economic;
  environment.fog = !economic;
  if (confetti) confetti->set_enabled(!economic);
}

void Stage::set_dummy(std::optional<glm::vec3> at) {
  if (!at) {
    // Hidden, not destroyed, so the next point shows the same node again; without a dummy there is
    // nothing to do.
    if (dummy) dummy->visible = false;
    return;
  }
  if (!dummy) {
    auto* players = group("players");
    // Before the build there is no "players" group, and the dummy then hangs from the stage itself
    // and stays there.
    Node3D& parent = players ? *players : *this;
    dummy = parent.make_child<Node3D>("dummy");
    auto dark = Material::lit(hex("#2a2f45"), 0.7f);
    auto yellow = Material::lit(hex("#F2B33D"), 0.6f);
    add_mesh(*dummy, "post", prim::cylinder(0.04f, 0.04f, 0.6f, 12), dark, {0, 0.3f, 0});
    add_mesh(*dummy, "base", prim::cylinder(0.32f, 0.28f, 0.06f, 24), dark, {0, 0.03f, 0});
    add_mesh(*dummy, "body", prim::capsule(0.27f, 1.15f, 24, 8), yellow, {0, 1.13f, 0});
    // Radius 0.275 against the body's 0.27: the band lies just outside the body and stays visible.
    add_mesh(*dummy, "band", prim::cylinder(0.275f, 0.275f, 0.12f, 24), dark, {0, 1.05f, 0});
    add_mesh(*dummy, "head", prim::sphere(0.15f, 20, 10), yellow, {0, 1.84f, 0});
    add_shadow(*dummy, "shadow", 0.9f, {0, 0.011f, 0});
  }
  dummy->position = *at;
  dummy->visible = true;
}

}  // namespace zp
