#pragma once
// A backend without window, GPU or sound card, for tests and tools: events
// are queued by the caller, the clock moves by a fixed step per frame, and
// the 2-D draw list is rasterised on the CPU so that screenshots work.
#include <deque>
#include <map>
#include <vector>

#include "common/color.hpp"
#include "engine/backend/backend.hpp"

namespace zp::eng {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int width = 540, int height = 960);

  // Test controls.
  void push(InputEvent e) { events_.push_back(std::move(e)); }
  void resize(int w, int h);  // also queues a Resized event
  void set_frame_step(double s) { step_ = s; }
  void set_rasterise(bool on) { rasterise_ = on; }
  void set_clear_color(Color c) { clear_ = c; }
  bool text_input_active() const { return text_input_; }
  KeyboardKind keyboard_kind() const { return keyboard_; }
  const DrawList& last_list() const { return last_; }
  int frames_presented() const { return presented_; }
  std::size_t texture_count() const { return textures_.size(); }
  // Pixels of a texture, or nullptr.
  const Image* texture(TextureId id) const;

  // Backend
  bool poll_event(InputEvent& out) override;
  int width() const override { return w_; }
  int height() const override { return h_; }
  double now() const override { return now_; }
  void begin_frame() override;
  void draw_2d(const DrawList& list) override;
  void end_frame() override;
  void skip_frame() override { now_ += step_; }
  bool read_pixels(Image& out) override;
  void start_text_input(KeyboardKind kind = KeyboardKind::text) override {
    text_input_ = true;
    keyboard_ = kind;
  }
  void stop_text_input() override { text_input_ = false; }
  int draw_calls_last_frame() const override { return draw_calls_last_; }

  // TextureStore
  TextureId create_texture(int w, int h, TextureFormat fmt, const std::uint8_t* pixels) override;
  void update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* pixels) override;
  void destroy_texture(TextureId id) override;
  void retire_texture(TextureId id) override;

 private:
  struct Tex {
    Image img;  // RGBA8; A8 textures are widened to white with coverage in alpha
    bool alpha = false;
  };
  void raster(const DrawList& list);

  int w_, h_;
  double now_ = 0, step_ = 1.0 / 60.0;
  std::deque<InputEvent> events_;
  bool text_input_ = false;
  KeyboardKind keyboard_ = KeyboardKind::text;
  bool rasterise_ = true;
  Color clear_{0, 0, 0, 1};
  DrawList last_;
  int draw_calls_ = 0, draw_calls_last_ = 0, presented_ = 0;
  std::map<TextureId, Tex> textures_;
  std::vector<TextureId> retired_;  // destroyed at end_frame
  TextureId next_id_ = 1;
  std::vector<float> frame_, finished_;  // RGBA floats, top row first
  int fin_w_ = 0, fin_h_ = 0;
};

}  // namespace zp::eng
