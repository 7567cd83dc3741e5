#pragma once
// The name and number on the back of the shirt: two distance-field labels laid out on the
// rest-pose back, carried along with spine_03 by the footballer.
#include <optional>
#include <string>
#include <string_view>

#include "common/color.hpp"
#include "engine/gfx/node3d.hpp"
#include "engine/gfx/sdf_text.hpp"
#include "pitch/math/back_print_rules.hpp"

namespace zp {

class BackPrint : public eng::Node3D {
 public:
  static constexpr std::string_view FONT = "fonts/Anton-Regular.ttf";
  static constexpr std::string_view MSDF_IMAGE = "fonts/Anton-msdf.png";
  static constexpr std::string_view MSDF_METRICS = "fonts/Anton-msdf.txt";

  // The labels use the shared print font (null: they show nothing).
  explicit BackPrint(eng::SdfFontPtr font = shared_font());

  // Called whenever the kit changes: the name (none prints none), the number (outside
  // 1..99 prints none) and the ink.
  void set_print(std::optional<std::string_view> name, int number, Color ink);

  static Point2 fit(double w, double max) { return BackPrintRules::fit(w, max); }
  static std::string name_text(std::optional<std::string_view> name) { return BackPrintRules::name_text(name); }
  static std::string number_text(int number) { return BackPrintRules::number_text(number); }
  // Printed widths in metres, after the squeeze; 0 when hidden.
  float name_width() const { return name_width_; }
  float number_width() const { return number_width_; }

  eng::Label3D* name_label = nullptr;
  eng::Label3D* number_label = nullptr;

  // The game data's print font, read once (any thread); null, logged once, when missing.
  static eng::SdfFontPtr shared_font();

 private:
  static float show(eng::Label3D& label, const std::string& text, double max_w, Color ink);
  float name_width_ = 0.0f;
  float number_width_ = 0.0f;
};

}  // namespace zp
