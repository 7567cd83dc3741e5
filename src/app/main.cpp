// zanto: the game's program. Opens a portrait window; developer arguments
// of the form key=value put it into a state for inspection (gallery=1,
// shot=PATH, user_dir=DIR, size=WxH, shot_frames=N, fixed_step=1, gles=1).
#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "app/options.hpp"
#include "app/platform_check.hpp"
#include "app/screenshot.hpp"
#include "common/color.hpp"
#include "engine/device/device.hpp"
#include "engine/io/files.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "engine/text/font.hpp"

int main(int argc, char** argv) {
  zp::eng::Device device;
  device.set_args(argc, argv);
  std::string error;
  auto opts = zp::app::parse_options(device.args(), &error);
  if (!opts) {
    std::fprintf(stderr, "zanto: %s\n", error.c_str());
    return 2;
  }
  if (!opts->user_dir.empty()) zp::eng::io::set_user_dir(opts->user_dir);

  zp::eng::SdlBackendOptions bo;
  bo.width = opts->width;
  bo.height = opts->height;
  bo.force_gles = opts->gles;
  bo.vsync = opts->shot.empty();  // a shot wants its frames as fast as they come
  bo.keep_last_frame = !opts->shot.empty();
  auto backend = zp::eng::SdlBackend::create(bo, &error);
  if (!backend) {
    std::fprintf(stderr, "zanto: no window: %s\n", error.c_str());
    return 1;
  }
  device.set_gpu_name(backend->gl_renderer());
  device.set_open_urls_for_real(true);
  SDL_Log("zanto: %s, %s", backend->gl_version().c_str(), device.gpu_name().c_str());
  backend->set_clear_color(*zp::Color::parse("#0B1630"));

  zp::eng::FontCache fonts(*backend);
  zp::eng::DrawList list;
  double start = backend->now(), time = 0;
  int frame = 0;
  while (!device.quit_requested()) {
    zp::eng::InputEvent ev;
    while (backend->poll_event(ev)) {
      if (ev.type == zp::eng::EventType::Quit) device.quit();
      if (ev.type == zp::eng::EventType::Back) device.request_back();
      if (ev.type == zp::eng::EventType::Resumed) device.notify_resumed();
    }
    // Back on the only screen leaves the program.
    if (device.take_back_requests() > 0) device.quit();
    time = opts->fixed_step ? frame / 60.0 : backend->now() - start;

    backend->begin_frame();
    zp::app::draw_platform_check(list, fonts, backend->width(), backend->height(), time);
    backend->draw_2d(list);
    backend->end_frame();
    ++frame;

    if (!opts->shot.empty() && frame >= opts->settle_frames) {
      zp::eng::Image img;
      if (!backend->read_pixels(img) || !zp::app::save_png(opts->shot, img)) {
        std::fprintf(stderr, "zanto: cannot write %s\n", opts->shot.c_str());
        return 1;
      }
      std::printf("zanto: screenshot %s (%dx%d)\n", opts->shot.c_str(), img.width, img.height);
      break;
    }
  }
  return 0;
}
