#include "pitch/players/back_print.hpp"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/data_path.hpp"

namespace zp {
namespace {

glm::vec3 as_glm(const Vec3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// Text running towards -x (it reads from behind), up (0, cos, -sin), facing out of the back
// (0, -sin, -cos): the label's +x, +y and +z.
glm::quat on_back(float tilt) {
  const glm::vec3 x(-1, 0, 0), y(0, std::cos(tilt), -std::sin(tilt)), z(0, -std::sin(tilt), -std::cos(tilt));
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

void set_up(eng::Label3D& label, const eng::SdfFontPtr& font, double cap) {
  label.set_font(font);
  label.set_cap_height(float(cap));
  label.set_centred_vertically(true);
  label.material->cull_back = true;  // from behind only: the print never shows through the chest
  label.visible = false;
}

}  // namespace

eng::SdfFontPtr BackPrint::shared_font() {
  static std::once_flag once;
  static eng::SdfFontPtr font;
  std::call_once(once, [] {
    std::string error;
    // The atlas made at build time; the outline font itself only if it is missing.
    font = eng::SdfFont::load_msdf(data_path(MSDF_IMAGE), data_path(MSDF_METRICS), &error);
    if (font) return;
    std::fprintf(stderr, "BackPrint: %s\n", error.c_str());
    font = eng::SdfFont::load(data_path(FONT), &error);
    if (!font) std::fprintf(stderr, "BackPrint: %s: %s\n", data_path(FONT).c_str(), error.c_str());
  });
  return font;
}

BackPrint::BackPrint(eng::SdfFontPtr font) : eng::Node3D("BackPrint") {
  name_label = make_child<eng::Label3D>("Name");
  number_label = make_child<eng::Label3D>("Number");
  set_up(*name_label, font, BackPrintRules::NAME_CAP);
  set_up(*number_label, font, BackPrintRules::NUMBER_CAP);
  name_label->position = as_glm(BackPrintRules::NAME_CENTER);
  name_label->rotation = on_back(0.0f);
  number_label->position = as_glm(BackPrintRules::NUMBER_CENTER);
  number_label->rotation = on_back(float(BackPrintRules::NUMBER_TILT));
}

float BackPrint::show(eng::Label3D& label, const std::string& text, double max_w, Color ink) {
  label.set_text(text);
  label.set_color(ink);
  const float natural = label.width();
  label.visible = !text.empty() && natural > 0.0f;
  const Point2 s = fit(natural, max_w);
  label.scale = glm::vec3(float(s.x), float(s.y), 1.0f);
  return label.visible ? natural * float(s.x) : 0.0f;
}

void BackPrint::set_print(std::optional<std::string_view> name, int number, Color ink) {
  name_width_ = show(*name_label, name_text(name), BackPrintRules::NAME_MAX_W, ink);
  number_width_ = show(*number_label, number_text(number), BackPrintRules::NUMBER_MAX_W, ink);
}

}  // namespace zp
