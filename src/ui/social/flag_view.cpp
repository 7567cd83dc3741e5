#include "ui/social/flag_view.hpp"

#include <stb/stb_image.h>

#include <map>

#include "common/data_path.hpp"
#include "engine/backend/backend.hpp"
#include "engine/ui/ui_context.hpp"
#include "pitch/player_kit.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {
namespace {

int g_decoded = 0;

const eng::Image* image_for(std::string_view code) {
  static std::map<std::string, std::unique_ptr<eng::Image>, std::less<>> cache;
  auto it = cache.find(code);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<eng::Image> img;
  if (auto rel = PlayerKit::flag_path(code)) {
    int w = 0, h = 0, n = 0;
    const std::string path = data_path(*rel);
    if (unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4)) {
      img = std::make_unique<eng::Image>();
      img->width = w;
      img->height = h;
      img->rgba.assign(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      stbi_image_free(px);
      ++g_decoded;
    }
  }
  const eng::Image* raw = img.get();
  cache.emplace(std::string(code), std::move(img));
  return raw;
}

}  // namespace

int decoded_flag_images() { return g_decoded; }

FlagView::FlagView(std::string code, eng::Size2 size) : eng::Control("flag"), code_(std::move(code)) {
  set_min_size(size);
  set_mouse_filter(eng::MouseFilter::Ignore);
}

void FlagView::load() {
  if (loaded()) return;
  const eng::Image* img = image_for(code_);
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
  if (code && PlayerKit::is_flag(*code)) return std::make_unique<FlagView>(*code, size);
  auto space = std::make_unique<eng::Control>("no_flag");
  space->set_min_size(size);
  space->set_mouse_filter(eng::MouseFilter::Ignore);
  return space;
}

}  // namespace zp
