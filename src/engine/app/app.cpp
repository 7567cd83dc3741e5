/*
 * Runs the frame loop over a backend, a scene tree and the UI. Each step takes input, advances the
 * tree, lays out again and then draws or skips the frame. A quit seen during a step does not cut
 * it short: the remaining events and the frame are still handled, and step() then returns false.
 */
#include "engine/app/app.hpp"

#include <algorithm>

#include "engine/text/font.hpp"

namespace zp::eng {

Font* FontCacheSource::font(std::string_view path, float pixel_size) { return cache_->get(path, pixel_size); }

// ui_ and canvas_ are built on tree_ and list_, so those must stay declared ahead of them.
App::App(Backend& backend, FontSource* fonts) : backend_(&backend), ui_(tree_, fonts, &backend), canvas_(list_) {
  ui_.set_window_size(backend.width(), backend.height());
  ui_.text_input = [this](bool on, KeyboardKind kind) {
    if (on) backend_->start_text_input(kind);
    else backend_->stop_text_input();
  };
}

App::~App() {
  // Screens go before the UI context they point at.
  tree_.change_scene(nullptr);
  while (tree_.root().child_count()) tree_.root().remove_child(tree_.root().child(tree_.root().child_count() - 1));
}

bool App::step(bool draw) {
  if (quit_) return false;
  const double now = backend_->now();
  // The first step has no earlier time and advances by 0. A clock that runs backwards also gives
  // 0, and a long stall gives max_delta_.
  double dt = last_time_ < 0 ? 0.0 : now - last_time_;
  last_time_ = now;
  dt = std::clamp(dt, 0.0, max_delta_);

  ui_.update();  // hit tests see what was drawn
  while (backend_->poll_event(ev_)) {
    switch (ev_.type) {
      case EventType::Quit:
        quit_requested.emit();
        quit_ = true;
        break;
      case EventType::Back: back_requested.emit(); break;
      case EventType::Resumed: resumed.emit(); break;
      case EventType::Backgrounded: backgrounded.emit(); break;
      case EventType::Resized: ui_.input(ev_); break;
      default:
        if (!ui_.input(ev_)) unhandled_input.emit(ev_);
        break;
    }
  }
  // Picks up a new size even when no event announced it.
  if (ui_.window_width() != backend_->width() || ui_.window_height() != backend_->height())
    ui_.set_window_size(backend_->width(), backend_->height());

  tree_.frame(dt);

  ui_.update();
  if (!draw) {
    backend_->skip_frame();
    return !quit_;
  }
  canvas_.reset();
  ui_.draw(canvas_);
  canvas_.finish();
  backend_->begin_frame();
  // The 3-D world goes first so that the 2-D list lies over it.
  if (draw_3d) draw_3d();
  backend_->draw_2d(list_);
  backend_->end_frame();
  return !quit_;
}

int App::run(int max_frames) {
  int n = 0;
  while ((max_frames < 0 || n < max_frames) && step()) ++n;
  return n;
}

}  // namespace zp::eng
