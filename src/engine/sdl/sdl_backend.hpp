#pragma once
// The real platform: an SDL window with an OpenGL 3.3 core context (or
// OpenGL ES 3.0 where core is not offered), one shader for the 2-D draw list.
#include <deque>
#include <memory>
#include <string>

#include "common/color.hpp"
#include "engine/backend/backend.hpp"

namespace zp::eng {

struct SdlBackendOptions {
  std::string title = "Zanto Pellar";
  int width = 540, height = 960;  // portrait, window units
  bool resizable = true;
  bool vsync = true;
  bool hidden = false;      // for tests: render without showing
  bool force_gles = false;  // skip the core profile attempt
  // Keep a copy of every finished frame so read_pixels can return it after
  // the swap (the back buffer is undefined then). Costs a read-back a frame.
  bool keep_last_frame = false;
  // Wait for the GPU at each end of frame, so that timing a frame counts its drawing: a
  // software rasteriser behind an offscreen surface otherwise defers (or drops) it.
  bool finish_frames = false;
};

class SdlBackend final : public Backend {
 public:
  // nullptr with *error set when no window or context could be made.
  static std::unique_ptr<SdlBackend> create(const SdlBackendOptions& opts, std::string* error = nullptr);
  ~SdlBackend() override;

  bool poll_event(InputEvent& out) override;
  int width() const override;
  int height() const override;
  double now() const override;
  void begin_frame() override;
  void draw_2d(const DrawList& list) override;
  void end_frame() override;
  void skip_frame() override;
  bool read_pixels(Image& out) override;
  void start_text_input(KeyboardKind kind = KeyboardKind::text) override;
  void stop_text_input() override;
  int draw_calls_last_frame() const override;

  TextureId create_texture(int w, int h, TextureFormat fmt, const std::uint8_t* pixels) override;
  void update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* pixels) override;
  void destroy_texture(TextureId id) override;
  void retire_texture(TextureId id) override;

  void set_clear_color(Color c);
  // Resizes the window (window units); a Resized event follows.
  void set_window_size(int w, int h);
  void set_keep_last_frame(bool keep);
  // now() then advances by step at every end_frame instead of with the wall
  // clock: repeatable screenshots and scripted runs. 0 returns to the clock.
  void set_fixed_step(double step);
  // Events queued ahead of the platform's own (scripted input for tests).
  void inject(const InputEvent& ev);

  bool is_gles() const;
  // OpenGL errors seen at the ends of frames so far (the first is logged).
  int gl_errors() const;
  std::string gl_renderer() const;  // the graphics adapter, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string gl_version() const;

  struct Impl;

 private:
  explicit SdlBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp::eng
