/*
 * Draws a flag from a texture that is fetched on the first draw, or a plain rounded tag when there
 * is none. The outcome is remembered in tex_ or missing_, so later draws do not look it up again.
 */
#include "ui/social/flag_view.hpp"

#include "common/data_path.hpp"
#include "engine/backend/backend.hpp"
#include "engine/ui/ui_context.hpp"
#include "pitch/math/player_kit.hpp"
#include "ui/kit/flag_image.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

FlagView::FlagView(std::string code, eng::Size2 size) : eng::Control("flag"), code_(std::move(code)) {
  set_min_size(size);
  set_mouse_filter(eng::MouseFilter::Ignore);
}

void FlagView::load() {
  if (loaded()) return;
  const eng::Image* img = flag_image(code_);
  // Without a UI context neither field is set for an existing image, so the next draw tries again.
  eng::UiContext* u = ui();
  if (!img) {
    missing_ = true;
  } else if (u) {
    tex_ = u->image_texture(*img);
    if (tex_ == 0) missing_ = true;  // no texture store (headless without one)
  }
}

void FlagView::draw(eng::Canvas& c) {
  load();
  const eng::Rect r = local_rect();
  if (tex_ == 0) {
    // The code on a small tag where the image is missing.
    c.rounded_rect(r, 8, UiKit::darken(UiKit::MUTED, 0.55f));
    return;
  }
  c.textured_quad(r, tex_, {0, 0, 1, 1}, {1, 1, 1, 1});
}

std::unique_ptr<eng::Control> flag_or_space(const std::string* code, eng::Size2 size) {
  // An unknown code gets a blank of the same size, which keeps the columns of a list aligned.
  if (code && PlayerKit::is_flag(*code)) return std::make_unique<FlagView>(*code, size);
  auto space = std::make_unique<eng::Control>("no_flag");
  space->set_min_size(size);
  space->set_mouse_filter(eng::MouseFilter::Ignore);
  return space;
}

}  // namespace zp
