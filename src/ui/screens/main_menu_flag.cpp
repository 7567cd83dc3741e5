/*
 * Makes the control that shows a player's flag: a picture where one exists, otherwise a panel with
 * the code as text, and nothing for an unknown code.
 */
#include "ui/screens/main_menu_flag.hpp"

#include <map>
#include <string>

#include "common/data_path.hpp"
#include "engine/backend/backend.hpp"
#include "engine/ui/ui_context.hpp"
#include "engine/ui/widgets.hpp"
#include "pitch/math/player_kit.hpp"
#include "ui/kit/flag_image.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {
namespace {

class FlagImage : public eng::TextureRect {
 public:
  // Keeps only a pointer, so the image must outlive the control.
  explicit FlagImage(const eng::Image* img) : img_(img) { set_stretch(eng::Stretch::Scale); }

 protected:
  void on_enter_tree() override {
    eng::TextureRect::on_enter_tree();
    // The texture comes from the UI context, which the constructor does not have, so it is set on
    // entering the tree.
    if (eng::UiContext* u = ui()) set_texture(u->image_texture(*img_), {float(img_->width), float(img_->height)});
  }

 private:
  const eng::Image* img_;
};

}  // namespace

bool flag_image_exists(std::string_view code) { return PlayerKit::is_flag(code) && flag_image(code) != nullptr; }

std::unique_ptr<eng::Control> make_flag(std::string_view code, eng::Size2 size) {
  if (!PlayerKit::is_flag(code)) return nullptr;
  if (const eng::Image* img = flag_image(code)) {
    auto f = std::make_unique<FlagImage>(img);
    f->set_min_size(size);
    f->set_name("flag");
    return f;
  }
  eng::PanelStyle st;
  st.background = UiKit::darken(UiKit::MUTED, 0.55f);
  st.radius = 10;
  auto tag = std::make_unique<eng::Panel>(st, "flag");
  tag->set_min_size(size);
  // Text at half the height: a 96 by 64 flag gets size 32.
  tag->add(UiKit::label(std::string(code), size.h * 0.5f, UiKit::WHITE, true));
  return tag;
}

}  // namespace zp
