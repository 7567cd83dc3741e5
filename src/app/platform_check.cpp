#include "app/platform_check.hpp"

#include <algorithm>
#include <cmath>

#include "common/color.hpp"
#include "engine/text/fonts.hpp"
#include "engine/text/utf8.hpp"

namespace zp::app {

namespace {

using eng::DrawCmd;
using eng::DrawList;

std::uint32_t hex(const char* h, float a = 1.f) { return Color::parse(h)->with_alpha(a).to_rgba8(); }

void push_cmd(DrawList& l, eng::TextureId tex, bool alpha, std::uint32_t first) {
  if (!l.cmds.empty() && l.cmds.back().texture == tex && l.cmds.back().alpha_texture == alpha) {
    l.cmds.back().index_count = static_cast<std::uint32_t>(l.indices.size()) - l.cmds.back().first_index;
    return;
  }
  DrawCmd c;
  c.texture = tex;
  c.alpha_texture = alpha;
  c.first_index = first;
  c.index_count = static_cast<std::uint32_t>(l.indices.size()) - first;
  l.cmds.push_back(c);
}

void quad(DrawList& l, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          std::uint32_t rgba, eng::TextureId tex, bool alpha) {
  auto first = static_cast<std::uint32_t>(l.indices.size());
  auto b = static_cast<std::uint32_t>(l.vertices.size());
  l.vertices.push_back({x0, y0, u0, v0, rgba});
  l.vertices.push_back({x1, y0, u1, v0, rgba});
  l.vertices.push_back({x1, y1, u1, v1, rgba});
  l.vertices.push_back({x0, y1, u0, v1, rgba});
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) l.indices.push_back(b + i);
  push_cmd(l, tex, alpha, first);
}

void rect(DrawList& l, float x, float y, float w, float h, std::uint32_t rgba) {
  quad(l, x, y, x + w, y + h, 0, 0, 1, 1, rgba, eng::kWhiteTexture, false);
}

// Text centred on cx with its baseline at y; pen snapped to whole pixels.
void text(DrawList& l, eng::Font& f, float cx, float y, std::string_view s, std::uint32_t rgba) {
  float pen = std::round(cx - f.measure(s).width / 2.f);
  y = std::round(y);
  char32_t prev = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = eng::utf8_next(s, i);
    if (prev) pen += f.kerning(prev, cp);
    eng::GlyphQuad q{};
    float adv = 0;
    if (f.glyph(cp, q, adv))
      quad(l, pen + q.x0, y + q.y0, pen + q.x1, y + q.y1, q.u0, q.v0, q.u1, q.v1, rgba, f.atlas(), true);
    pen += adv;
    prev = cp;
  }
}

}  // namespace

void draw_platform_check(DrawList& l, eng::FontCache& fonts, int width, int height, double time) {
  l.clear();
  const float s = std::min(width / 1080.f, height / 1920.f);
  const float ox = (width - 1080.f * s) / 2.f, oy = (height - 1920.f * s) / 2.f;
  auto X = [&](float v) { return ox + v * s; };
  auto Y = [&](float v) { return oy + v * s; };
  eng::Font* display = fonts.get(eng::kDisplayFontFile, 120 * s);
  eng::Font* body = fonts.get(eng::kBody800File, 44 * s);
  eng::Font* heavy = fonts.get(eng::kBody900File, 44 * s);
  eng::Font* button = fonts.get(eng::kDisplayFontFile, 56 * s);
  if (!display || !body || !heavy || !button) return;

  if (display) text(l, *display, X(540), Y(260), "ZANTO PELLAR", hex("#C6FF3D"));
  rect(l, X(56), Y(340), 968 * s, 560 * s, hex("#13224a"));
  text(l, *body, X(540), Y(450), "Nunito 800: Șut în poartă, țintă!", hex("#FFF8EC"));
  text(l, *heavy, X(540), Y(540), "Nunito 900: ĂÂÎȘȚ ăâîșț", hex("#FFF8EC"));
  text(l, *body, X(540), Y(630), "cedilla: Ş ş Ţ ţ", hex("#9AA6C8"));
  text(l, *display, X(540), Y(820), "ȘUT ÎN POARTĂ", hex("#FFF8EC"));

  rect(l, X(56), Y(960), 968 * s, 120 * s, hex("#C6FF3D"));
  text(l, *button, X(540), Y(1040), "JOACĂ", hex("#0B1630"));
  rect(l, X(56), Y(1110), 968 * s, 120 * s, hex("#9AA6C8", 0.7f));
  rect(l, X(60), Y(1114), 960 * s, 112 * s, hex("#13224a"));
  text(l, *button, X(540), Y(1190), "SETĂRI", hex("#FFF8EC"));
  rect(l, X(56), Y(1260), 968 * s, 120 * s, hex("#FF5A4E"));
  text(l, *button, X(540), Y(1340), "IEȘIRE", hex("#0B1630"));

  // A turning bar of squares: shows the frames advance.
  for (int i = 0; i < 12; ++i) {
    float a = static_cast<float>(i) / 12.f * 6.2831853f + static_cast<float>(time) * 5.65f;
    float cx = X(540) + std::cos(a) * 90 * s, cy = Y(1600) + std::sin(a) * 90 * s;
    rect(l, cx - 10 * s, cy - 10 * s, 20 * s, 20 * s, hex("#C6FF3D", 0.3f + 0.7f * static_cast<float>(i) / 11.f));
  }
}

}  // namespace zp::app
