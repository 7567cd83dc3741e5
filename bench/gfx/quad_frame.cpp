// The yardstick for the game's frame: one full-window textured quad per frame through
// the same window, context and swap as zanto, timed the same way. Prints
// "frames: N mean X ms p95 Y ms cpu Z ms" like zanto's frames=N.
//   zp_gfx_quad [frames=N] [size=WxH]
// With SDL_VIDEODRIVER=offscreen it needs no X server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "engine/sdl/sdl_backend.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto opts = zp::app::parse_options(args, &error);
  if (!opts) {
    std::fprintf(stderr, "zp_gfx_quad: %s\n", error.c_str());
    return 2;
  }
  const int frames = opts->frames > 0 ? opts->frames : 300;
  zp::eng::SdlBackendOptions o;
  o.width = opts->width;
  o.height = opts->height;
  o.vsync = false;
  o.finish_frames = true;  // as zanto's frames=N
  auto backend = zp::eng::SdlBackend::create(o, &error);
  if (!backend) {
    std::fprintf(stderr, "zp_gfx_quad: no window: %s\n", error.c_str());
    return 1;
  }
  std::printf("renderer: %s\n", backend->gl_renderer().c_str());
  // A checker with a gradient, so that every pixel samples a filtered texel.
  const int ts = 256;
  std::vector<std::uint8_t> px(std::size_t(ts) * ts * 4);
  for (int y = 0; y < ts; ++y)
    for (int x = 0; x < ts; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * ts + std::size_t(x)) * 4];
      const bool odd = ((x / 16) ^ (y / 16)) & 1;
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = odd ? 200 : 60;
      p[3] = 255;
    }
  const zp::eng::TextureId tex = backend->create_texture(ts, ts, zp::eng::TextureFormat::RGBA8, px.data());

  zp::eng::DrawList list;
  std::vector<double> ms;
  constexpr int WARMUP = 10;
  double cpu_at_warm = 0;
  for (int i = 0; i < WARMUP + frames; ++i) {
    if (i == WARMUP) cpu_at_warm = zp::app::process_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    zp::eng::InputEvent ev;
    while (backend->poll_event(ev)) {
    }
    const float w = float(backend->width()), h = float(backend->height());
    list.clear();
    const std::uint32_t white = 0xffffffffu;
    list.vertices = {{0, 0, 0, 0, white}, {w, 0, 1, 0, white}, {w, h, 1, 1, white}, {0, h, 0, 1, white}};
    list.indices = {0, 1, 2, 0, 2, 3};
    zp::eng::DrawCmd cmd;
    cmd.texture = tex;
    cmd.index_count = 6;
    list.cmds.push_back(cmd);
    backend->begin_frame();
    backend->draw_2d(list);
    backend->end_frame();
    const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (i >= WARMUP) ms.push_back(d);
  }
  const zp::app::FrameStats st = zp::app::frame_stats(ms);
  std::printf("frames: %d mean %.2f ms p95 %.2f ms cpu %.2f ms\n", st.count, st.mean_ms, st.p95_ms,
              (zp::app::process_cpu_ms() - cpu_at_warm) / st.count);
  return 0;
}
