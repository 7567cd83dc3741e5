/*
 * Builds a pitch scene from developer arguments and hands it to the app in two steps. create
 * checks the arguments, stores the wanted state in Impl and builds the node tree; a bad value
 * returns null before any scene exists. install then moves the tree into the app, applies the
 * stored state to the pitch and hooks up its drawing. It has to follow a successful create and run
 * once, because it gives the scene away.
 */
#include "app/pitch_view.hpp"

#include <cstdio>
#include <sstream>

#include "engine/gfx/renderer3d.hpp"
#include "engine/ui/widgets.hpp"
#include "pitch/pitch3d/pitch3d.hpp"
#include "pitch/stage/stage.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp::app {

namespace {

// Looks for key=value first and for the bare key second, so a bare key yields an empty string and
// nullopt means the key is absent. Among several key=value entries the first wins, and a key=value
// beats a bare key wherever it stands.
std::optional<std::string> arg(const std::vector<std::string>& args, const std::string& key) {
  for (const std::string& a : args)
    if (a.rfind(key + "=", 0) == 0) return a.substr(key.size() + 1);
  for (const std::string& a : args)
    if (a == key) return std::string();
  return std::nullopt;
}

// Reads comma-separated floats. An empty string gives an empty list rather than nullopt, so
// callers check the size as well. "1,,2" fails because stof throws on the empty part.
std::optional<std::vector<float>> numbers(const std::string& s) {
  std::vector<float> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) {
    try {
      std::size_t used = 0;
      out.push_back(std::stof(part, &used));
      // stof stops at the first character it cannot use: "1.5x" uses 3 of 4 characters and is
      // refused here.
      if (used != part.size()) return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  }
  return out;
}

// Frame rate over the last half second.
class FpsLabel : public eng::Label {
 public:
  using eng::Label::Label;

 protected:
  void process(double dt) override {
    acc_ += dt;
    ++frames_;
    // Divides by the time really gathered, not by 0.5, so a late frame does not skew the figure:
    // 30 calls over 0.6 s show 50 fps.
    if (acc_ >= 0.5) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f fps", frames_ / acc_);
      set_text(buf);
      acc_ = 0;
      frames_ = 0;
    }
  }

 private:
  double acc_ = 0;
  int frames_ = 0;
};

}  // namespace

// Holds the parsed arguments between create and install. An empty optional means the argument was
// not given, and install then leaves that part of the pitch alone.
struct PitchView::Impl {
  std::unique_ptr<eng::Node> scene;
  std::optional<ShotResult> demo;
  double demo_t = 0.0;
  std::optional<glm::vec3> cam_pos, cam_look;
  std::optional<float> cam_fov, cine_k;
  bool keeper_view = false;
  std::optional<double> confetti_age;
  std::optional<float> ripple_age;
  bool economic = false;
  Color confetti_color{0.776f, 1.0f, 0.239f, 1.0f};
};

// Defined here, where Impl is complete, because unique_ptr must see the whole type to delete it.
PitchView::~PitchView() = default;

std::unique_ptr<PitchView> PitchView::create(const std::vector<std::string>& args, std::string* error) {
  auto fail = [&](std::string what) {
    if (error) *error = std::move(what);
    return std::unique_ptr<PitchView>();
  };
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<PitchView> v(new PitchView());
  v->impl_ = std::make_unique<Impl>();
  Impl& m = *v->impl_;
  Color shooter_colour = *Color::parse(Pitch::LIME), keeper_colour = *Color::parse(Pitch::CORAL);
  if (auto k = arg(args, "kit_shooter")) {
    if (!Color::parse(*k)) return fail("kit_shooter: want #RRGGBB, got \"" + *k + "\"");
    shooter_colour = *Color::parse(*k);
    // The confetti takes the shooter's kit colour; without kit_shooter it keeps the default in
    // Impl.
    m.confetti_color = shooter_colour;
  }
  if (auto k = arg(args, "kit_keeper")) {
    if (!Color::parse(*k)) return fail("kit_keeper: want #RRGGBB, got \"" + *k + "\"");
    keeper_colour = *Color::parse(*k);
  }
  if (auto d = arg(args, "demo")) {
    const auto at = d->find('@');
    const auto outcome = parse_outcome(d->substr(0, at));
    auto t = at == std::string::npos ? std::optional<std::vector<float>>(std::vector<float>{})
                                     : numbers(d->substr(at + 1));
    if (!outcome || !t || t->size() > 1)
      return fail("demo: OUTCOME[@SHOT_TIME] (goal, miss, post, save_catch, save_parry, blocked), got \"" + *d + "\"");
    m.demo = sample_kick(*outcome);
    m.demo_t = t->empty() ? -1.0 : (*t)[0];
  }
  if (auto view = arg(args, "view")) {
    if (*view != "keeper" && *view != "shooter") return fail("view: keeper or shooter, got \"" + *view + "\"");
    m.keeper_view = *view == "keeper";
  }
  if (auto g = arg(args, "graphics")) {
    if (*g != "economic" && *g != "auto") return fail("graphics: auto or economic, got \"" + *g + "\"");
    m.economic = *g == "economic";
  }
  if (auto c = arg(args, "confetti")) {
    auto n = numbers(*c);
    if (!n || n->size() != 1) return fail("confetti: an age in seconds, got \"" + *c + "\"");
    m.confetti_age = (*n)[0];
  }
  if (auto r = arg(args, "ripple")) {
    auto n = numbers(*r);
    if (!n || n->size() != 1) return fail("ripple: an age in seconds, got \"" + *r + "\"");
    m.ripple_age = (*n)[0];
  }
  if (auto c = arg(args, "cam")) {
    // The cine: form is tested first because numbers would refuse its prefix. One cam argument
    // fills either cine_k or the position and target, not both.
    if (c->rfind("cine:", 0) == 0) {
      auto n = numbers(c->substr(5));
      if (!n || n->size() != 1) return fail("cam=cine:K wants one number");
      m.cine_k = (*n)[0];
    } else {
      auto n = numbers(*c);
      if (!n || (n->size() != 6 && n->size() != 7)) return fail("cam: X,Y,Z,LX,LY,LZ[,FOV] or cine:K");
      m.cam_pos = glm::vec3((*n)[0], (*n)[1], (*n)[2]);
      m.cam_look = glm::vec3((*n)[3], (*n)[4], (*n)[5]);
      if (n->size() == 7) m.cam_fov = (*n)[6];
    }
  }
  auto root = std::make_unique<eng::Node>("pitch_view");
  // pitch_ is a borrowed pointer: the node tree owns the pitch, first through Impl and after
  // install through the app. It must not be used once that scene is gone.
  v->pitch_ = root->make_child<Pitch3D>();
  v->pitch_->set_kits(shooter_colour, keeper_colour);
  // Any form of the key hides the label, even nofps=0, since only its presence is tested.
  if (!arg(args, "nofps")) {
    auto* overlay = root->make_child<eng::Control>("overlay");
    overlay->set_preset(eng::Preset::FullRect);
    overlay->set_mouse_filter(eng::MouseFilter::Ignore);
    eng::TextStyle st = UiKit::label("", 28)->style();
    auto* fps = overlay->make_child<FpsLabel>("-- fps", st);
    fps->set_name("fps");
    fps->set_color(Color{1, 1, 1, 0.7f});
    fps->set_position({24, 24});
    fps->set_size({300, 40});
  }
  m.scene = std::move(root);
  return v;
}

void PitchView::install(eng::App& app) {
  Impl& m = *impl_;
  Pitch3D* pitch = pitch_;
  Stage* stage = &pitch->stage();
  app.tree().change_scene(std::move(m.scene));
  pitch->set_economic(m.economic);
  if (m.keeper_view) pitch->set_role_view("keeper", true);
  if (m.cine_k) pitch->cinematic(*m.cine_k, {0, 1.2, 0});
  if (m.cam_pos) {
    // Starts from the current camera so that whatever the argument leaves out, such as the field
    // of view in the six-number form, keeps its value.
    CameraState c = pitch->save_camera();
    c.position = {m.cam_pos->x, m.cam_pos->y, m.cam_pos->z};
    c.look_at = {m.cam_look->x, m.cam_look->y, m.cam_look->z};
    if (m.cam_fov) c.fov_deg = *m.cam_fov;
    pitch->restore_camera(c);
  }
  if (m.demo) {
    pitch->play_shot(*m.demo);
    if (m.demo_t >= 0.0) pitch->freeze_at(m.demo_t);
  }
  if (m.confetti_age && stage->confetti->enabled()) stage->confetti->hold_at(m.confetti_color, *m.confetti_age);
  if (m.ripple_age) pitch->hold_ripple(*m.ripple_age, {1.6, 1.3, -1.8});
  eng::App* a = &app;
  // The callback holds plain pointers, so it must not run after the pitch or the app is destroyed.
  // The size is read on every draw, so a resized backend is followed.
  app.draw_3d = [pitch, a] { pitch->draw(a->backend().width(), a->backend().height()); };
}

int PitchView::draw_calls_last_frame() const { return pitch_ ? pitch_->draw_calls() : 0; }

ShotResult PitchView::sample_kick(Outcome o) {
  // Curled kicks the keeper reads, or misreads, in the way each outcome wants.
  ShotResult r;
  r.outcome = o;
  r.speed = 23.0;
  r.flightTime = 0.55;
  // In the two saves and the block the keeper ends within 0.2 of the ball sideways; for a goal,
  // post or miss the gap is 1.2 or more, as with 2.5 against 1.3 for the goal.
  switch (o) {
    case Outcome::Goal: r.ballX = 2.5, r.ballY = 1.75, r.curve = 0.55, r.keeperX = 1.3, r.keeperY = 1.2; break;
    case Outcome::SaveCatch: r.ballX = -1.7, r.ballY = 1.2, r.curve = -0.3, r.keeperX = -1.6, r.keeperY = 1.15; break;
    case Outcome::SaveParry: r.ballX = -2.3, r.ballY = 0.8, r.curve = -0.4, r.keeperX = -2.1, r.keeperY = 0.8; break;
    case Outcome::Blocked: r.ballX = 0.4, r.ballY = 0.6, r.curve = 0.1, r.keeperX = 0.3, r.keeperY = 0.6; break;
    case Outcome::Post: r.ballX = 3.66, r.ballY = 1.5, r.curve = 0.5, r.keeperX = 1.6, r.keeperY = 1.0; break;
    case Outcome::Miss:
      r.ballX = 4.6, r.ballY = 2.9, r.curve = 0.3, r.keeperX = 1.2, r.keeperY = 1.1, r.flightTime = 0.6;
      break;
  }
  return r;
}

}  // namespace zp::app
