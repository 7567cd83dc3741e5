/*
 * Builds one screen that exercises canvas drawing, text, panels and buttons together.
 * make_platform_check lays a full-size Shapes backdrop under a column of widgets and returns the
 * root, which owns all of them. Shapes animates itself by gathering time in process and reading it
 * in draw; the rest is set up once.
 */
#include "app/platform_check.hpp"

#include <cmath>

#include "common/color.hpp"
#include "engine/text/fonts.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"

namespace zp::app {

namespace {

using namespace zp::eng;

// These optionals are dereferenced unchecked during static initialisation, so every literal here
// must be one that Color::parse accepts.
const Color kLime = *Color::parse("#C6FF3D");
const Color kCoral = *Color::parse("#FF5A4E");
const Color kNight = *Color::parse("#0B1630");
const Color kNight2 = *Color::parse("#13224a");
const Color kWhite = *Color::parse("#FFF8EC");
const Color kMuted = *Color::parse("#9AA6C8");

// The backdrop and a row of canvas shapes under the widgets.
class Shapes : public Control {
 public:
  Shapes() : Control("shapes") { set_mouse_filter(MouseFilter::Ignore); }
  // Adds 0.9 of a full turn per second, in radians, so the speed does not depend on the frame
  // rate.
  void process(double dt) override { turn_ += static_cast<float>(dt) * 0.9f * 6.2831853f; }

 protected:
  void draw(Canvas& c) override {
    const Size2 s = size();
    c.rect({0, 0, s.w, s.h}, kNight);
    c.radial_gradient({s.w * 0.5f, s.h * 0.22f}, s.h * 0.6f, *Color::parse("#1b2f66"), kNight);
    // Centres the row 250 above the bottom edge, inside the 420 that the widget column leaves
    // free.
    const float y = s.h - 250;
    // The loading ring: 72 % of a turn.
    c.arc({200, y}, 64, turn_, turn_ + 0.72f * 6.2831853f, kLime, 13, true);
    c.disc({400, y}, 50, kCoral);
    c.circle({580, y}, 48, kMuted, 6);
    Vec2 star[10];
    for (int i = 0; i < 10; ++i) {
      // Ten points, 36 degrees apart, start straight up and alternate between radius 62 and 26,
      // which makes a five-pointed star. Point 0 lies at (760, y - 62).
      float a = -1.5707963f + static_cast<float>(i) * 0.6283185f;
      float r = i % 2 ? 26.f : 62.f;
      star[i] = {760 + std::cos(a) * r, y + std::sin(a) * r};
    }
    c.polygon(star, kLime);
    const Vec2 zig[] = {{860, y + 40}, {900, y - 40}, {940, y + 40}, {980, y - 40}};
    c.polyline(zig, kWhite, 8);
  }

 private:
  float turn_ = 0;
};

// The parent owns the button; the returned pointer only lets the caller restyle it, as the second
// button below does.
Button* filled(Control& parent, const std::string& text, Color bg, Color fg) {
  auto* b = parent.make_child<Button>(text, std::string(kDisplayFontFile), 56);
  ButtonStyle st{bg, {0, 0, 0, 0}, 0, 28, fg};
  b->set_all_styles(st);
  b->set_min_size({0, 120});
  return b;
}

}  // namespace

std::unique_ptr<Node> make_platform_check() {
  auto root = std::make_unique<Control>("platform_check");
  root->set_preset(Preset::FullRect);
  // Added before the column so that the backdrop lies beneath the widgets.
  auto* shapes = root->make_child<Shapes>();
  shapes->set_preset(Preset::FullRect);

  auto* col = root->make_child<VBox>("column");
  col->set_preset(Preset::FullRect);
  col->set_offsets(56, 110, -56, -420);
  col->set_spacing(28);

  col->make_child<Label>("ZANTO PELLAR", TextStyle{std::string(kDisplayFontFile), 130, kLime});

  PanelStyle ps;
  ps.background = kNight2;
  ps.radius = 36;
  ps.padding[0] = ps.padding[1] = ps.padding[2] = ps.padding[3] = 40;
  auto* panel = col->make_child<Panel>(ps);
  auto* inner = panel->make_child<VBox>();
  inner->set_spacing(18);
  inner->make_child<Label>("Nunito 800: Șut în poartă, țintă!", TextStyle{std::string(kBody800File), 46, kWhite});
  inner->make_child<Label>("Nunito 900: ĂÂÎȘȚ ăâîșț", TextStyle{std::string(kBody900File), 46, kWhite});
  // These letters carry a cedilla and are different code points from the comma-below ones above,
  // so the font needs glyphs for both sets.
  inner->make_child<Label>("cu sedilă: Ş ş Ţ ţ", TextStyle{std::string(kBody800File), 40, kMuted});
  inner->make_child<Label>("ȘUT ÎN POARTĂ", TextStyle{std::string(kDisplayFontFile), 110, kWhite});

  filled(*col, "JOACĂ", kLime, kNight);
  auto* ghost = filled(*col, "SETĂRI", kNight2, kWhite);
  ButtonStyle gs{kNight2, kMuted.with_alpha(0.7f), 2, 40, kWhite};
  // Replaces every style that filled has just set, while the font and minimum height stay.
  ghost->set_all_styles(gs);
  filled(*col, "IEȘIRE", kCoral, kNight);
  return root;
}

}  // namespace zp::app
