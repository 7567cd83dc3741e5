#pragma once
// The one place where the look of the UI is decided: palette, fonts and the
// standard widgets. Screens take every colour, font and widget from here.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/color.hpp"
#include "engine/backend/backend.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"

namespace zp {

namespace kit_detail {
constexpr Color hex(unsigned rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.f, static_cast<float>((rgb >> 8) & 0xFF) / 255.f,
          static_cast<float>(rgb & 0xFF) / 255.f, 1.f};
}
}  // namespace kit_detail

// A slider whose handle is the kit's cached dot image.
class KitSlider : public eng::Slider {
 protected:
  void draw(eng::Canvas& c) override;
};

class UiKit {
 public:
  UiKit() = delete;

  static constexpr Color LIME = kit_detail::hex(0xC6FF3D);
  static constexpr Color CORAL = kit_detail::hex(0xFF5A4E);
  static constexpr Color NIGHT = kit_detail::hex(0x0B1630);
  static constexpr Color NIGHT_2 = kit_detail::hex(0x13224A);
  static constexpr Color WHITE = kit_detail::hex(0xFFF8EC);
  static constexpr Color MUTED = kit_detail::hex(0x9AA6C8);

  // Towards white / black by k (0..1); alpha kept.
  static Color lighten(Color c, float k);
  static Color darken(Color c, float k);
  static Color mix(Color a, Color b, float k);

  // Font files (the FontCache loads each once per size and keeps it).
  static std::string display_font();
  static std::string body_font(int weight = 800);

  // The "click" effect of every kit button; the audio service plugs in here.
  static void set_click_sound(std::function<void()> play);
  static void play_click();

  static std::unique_ptr<eng::Label> label(std::string text, float size, Color color = WHITE, bool display = false);
  static std::unique_ptr<eng::Label> paragraph(std::string text, float size, Color color = MUTED);
  static std::unique_ptr<eng::Button> button(std::string text, float size, Color background, Color text_color,
                                             float min_height = 96, float radius = 28);
  static std::unique_ptr<eng::Button> ghost_button(std::string text, float size = 40, Color text_color = WHITE,
                                                   float min_height = 96, float radius = 40);
  static std::unique_ptr<eng::Button> chip(std::string text, bool selected);
  static std::unique_ptr<eng::Button> link_button(std::string text, float size = 30, Color color = MUTED);
  static std::unique_ptr<eng::Panel> panel(Color background = NIGHT, float radius = 36);
  static std::unique_ptr<eng::LineEdit> line_edit(std::string placeholder, bool secret = false, int max_length = 0);
  static std::unique_ptr<KitSlider> slider(float value);
  // Fills the parent with the screen background; lets touches through.
  static eng::Control* backdrop(eng::Node& parent);
  static eng::VBox* column(eng::Node& parent, float top_margin = 110, float bottom_margin = 70, float spacing = 18);
  static std::unique_ptr<eng::Control> spacer(float min_height = 0, bool grows = true);
  static void set_enabled(eng::Button& button, bool enabled);

  // The handle dot: a square image twice the radius wide, opacity = radius
  // minus the distance from the centre, clamped. Made once per radius and
  // colour; the image stays valid for the whole run.
  static const eng::Image& dot_image(int radius, Color color);

  // The program's own arguments (key=value), set once at start-up.
  static void set_args(std::vector<std::string> args);
  // The rest of the first argument that begins with key followed by "=";
  // empty when there is none.
  // Puts a rebuilt list back at scroll position y: at once, and once more
  // when the new content has its size.
  static void keep_scroll(eng::ScrollContainer& scroll, float y);

  static std::string debug_arg(std::string_view key);
  static std::string debug_arg(const std::vector<std::string>& args, std::string_view key);
  // Whether a whole argument is present (keeper=1, nofps, ...).
  static bool has_arg(std::string_view whole);
};

}  // namespace zp
