#pragma once
// A plain screen drawn straight into the draw list: proves the renderer,
// the fonts and the palette until the kit's widget gallery takes over.
#include "engine/gfx/draw_list.hpp"
#include "engine/text/font.hpp"

namespace zp::app {

void draw_platform_check(eng::DrawList& list, eng::FontCache& fonts, int width, int height, double time);

}  // namespace zp::app
