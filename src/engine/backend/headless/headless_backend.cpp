/*
 * Stands in for a window and a graphics card in memory. Events come from a queue, time moves by a
 * fixed step per finished frame, and textures are kept as RGBA bytes. draw_2d() keeps a copy of
 * the latest list and, when rasterising is on, draws it in software into frame_. end_frame() swaps
 * that into finished_, which is what read_pixels() converts, so a frame can be read only once it
 * has ended.
 */
#include "engine/backend/headless/headless_backend.hpp"

#include <algorithm>
#include <cmath>

namespace zp::eng {

HeadlessBackend::HeadlessBackend(int width, int height) : w_(width), h_(height) {
  Tex white;
  white.img = {1, 1, {255, 255, 255, 255}};
  // Raster falls back to this opaque white texel for unknown texture ids, so the destroy and
  // retire calls below refuse to remove it.
  textures_[WHITE_TEXTURE] = std::move(white);
}

void HeadlessBackend::resize(int w, int h) {
  w_ = w;
  h_ = h;
  // The app learns the new size through the queue like any other event; the pixel buffer follows
  // at the next begin_frame().
  InputEvent e;
  e.type = EventType::Resized;
  e.width = w;
  e.height = h;
  push(e);
}

const Image* HeadlessBackend::texture(TextureId id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second.img;
}

bool HeadlessBackend::poll_event(InputEvent& out) {
  if (events_.empty()) return false;
  out = std::move(events_.front());
  events_.pop_front();
  return true;
}

void HeadlessBackend::begin_frame() {
  draw_calls_ = 0;
  if (!rasterise_) return;
  // After a swap the buffer holds an older frame, perhaps of another size, so it is resized and
  // every pixel is written again.
  frame_.resize(static_cast<std::size_t>(w_) * h_ * 4);
  for (std::size_t i = 0; i < frame_.size(); i += 4) {
    frame_[i] = clear_.r;
    frame_[i + 1] = clear_.g;
    frame_[i + 2] = clear_.b;
    frame_[i + 3] = 1.f;
  }
}

void HeadlessBackend::draw_2d(const DrawList& list) {
  last_.vertices.assign(list.vertices.begin(), list.vertices.end());
  last_.indices.assign(list.indices.begin(), list.indices.end());
  last_.cmds.assign(list.cmds.begin(), list.cmds.end());
  for (auto& c : list.cmds)
    if (c.index_count) ++draw_calls_;
  if (rasterise_) raster(list);
}

void HeadlessBackend::end_frame() {
  draw_calls_last_ = draw_calls_;
  ++presented_;
  // Retired textures go only now, because lists drawn earlier in the frame may still use them.
  for (TextureId id : retired_) destroy_texture(id);
  retired_.clear();
  now_ += step_;
  if (rasterise_) {
    finished_.swap(frame_);
    // The size is stored with the pixels, as a later resize() changes w_ and h_ but not the
    // finished frame.
    fin_w_ = w_;
    fin_h_ = h_;
  }
}

bool HeadlessBackend::read_pixels(Image& out) {
  if (!rasterise_ || finished_.empty()) return false;
  out.width = fin_w_;
  out.height = fin_h_;
  out.rgba.resize(finished_.size());
  for (std::size_t i = 0; i < finished_.size(); ++i)
    out.rgba[i] = static_cast<std::uint8_t>(std::lround(std::clamp(finished_[i], 0.f, 1.f) * 255.f));
  return true;
}

TextureId HeadlessBackend::create_texture(int w, int h, TextureFormat fmt, const std::uint8_t* pixels) {
  Tex t;
  t.alpha = fmt == TextureFormat::A8;
  t.img.width = w;
  t.img.height = h;
  // Starts out transparent black, which is what remains when `pixels` is null.
  t.img.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  const TextureId id = next_id_++;
  textures_[id] = std::move(t);
  if (pixels) update_texture(id, 0, 0, w, h, pixels);
  return id;
}

void HeadlessBackend::update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* pixels) {
  auto it = textures_.find(id);
  if (it == textures_.end() || !pixels) return;
  Tex& t = it->second;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const int tx = x + col, ty = y + row;
      // Parts of the rectangle outside the texture are skipped, while the source is still read
      // with rows of w pixels.
      if (tx < 0 || ty < 0 || tx >= t.img.width || ty >= t.img.height) continue;
      std::uint8_t* d = &t.img.rgba[(static_cast<std::size_t>(ty) * t.img.width + tx) * 4];
      if (t.alpha) {
        // Coverage goes into alpha over white, so both formats share one four-byte layout.
        d[0] = d[1] = d[2] = 255;
        d[3] = pixels[static_cast<std::size_t>(row) * w + col];
      } else {
        const std::uint8_t* s = &pixels[(static_cast<std::size_t>(row) * w + col) * 4];
        std::copy(s, s + 4, d);
      }
    }
}

void HeadlessBackend::destroy_texture(TextureId id) {
  if (id != WHITE_TEXTURE) textures_.erase(id);
}

void HeadlessBackend::retire_texture(TextureId id) {
  if (id != WHITE_TEXTURE) retired_.push_back(id);
}

void HeadlessBackend::raster(const DrawList& list) {
  const auto& V = list.vertices;
  const auto& I = list.indices;
  for (const DrawCmd& cmd : list.cmds) {
    auto it = textures_.find(cmd.texture);
    const Tex* tex = it == textures_.end() ? &textures_[WHITE_TEXTURE] : &it->second;
    const float cx0 = std::max(0.f, cmd.clip.x), cy0 = std::max(0.f, cmd.clip.y);
    const float cx1 = std::min(static_cast<float>(w_), cmd.clip.x + cmd.clip.w);
    const float cy1 = std::min(static_cast<float>(h_), cmd.clip.y + cmd.clip.h);
    // Capped to the indices that exist; the loop also drops an incomplete last triangle.
    const std::size_t end = std::min<std::size_t>(std::size_t{cmd.first_index} + cmd.index_count, I.size());
    for (std::size_t k = cmd.first_index; k + 3 <= end; k += 3) {
      const Vertex2D& a = V[I[k]];
      const Vertex2D& b = V[I[k + 1]];
      const Vertex2D& c = V[I[k + 2]];
      // Twice the signed area. Dividing by it with its sign makes the weights inside positive for
      // either winding, so nothing is culled. Triangles with almost no area are skipped to avoid
      // dividing by zero.
      const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      if (std::fabs(area) < 1e-12f) continue;
      // The box is rounded outwards and clipped to the frame; the pixel-centre test below settles
      // the border. With a clip starting at x = 2.6, column 2 is visited but its centre 2.5 is
      // rejected.
      const int x0 = static_cast<int>(std::floor(std::max(cx0, std::min({a.x, b.x, c.x}))));
      const int x1 = static_cast<int>(std::ceil(std::min(cx1, std::max({a.x, b.x, c.x}))));
      const int y0 = static_cast<int>(std::floor(std::max(cy0, std::min({a.y, b.y, c.y}))));
      const int y1 = static_cast<int>(std::ceil(std::min(cy1, std::max({a.y, b.y, c.y}))));
      auto chan = [](std::uint32_t rgba, int s) { return static_cast<float>((rgba >> s) & 0xFF) / 255.f; };
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
          if (px < cx0 || px >= cx1 || py < cy0 || py >= cy1) continue;
          // Each weight is the share of the triangle opposite its corner. For (0,0), (4,0), (0,4)
          // the pixel at (1,1) has centre (1.5,1.5) and weights 0.25, 0.375 and 0.375.
          float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
          float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
          float w2 = 1.f - w0 - w1;
          // Top-left-ish rule: include edges once by a small bias.
          if (w0 < -1e-6f || w1 < -1e-6f || w2 < -1e-6f) continue;
          float col[4];
          for (int ch = 0; ch < 4; ++ch)
            col[ch] = w0 * chan(a.rgba, ch * 8) + w1 * chan(b.rgba, ch * 8) + w2 * chan(c.rgba, ch * 8);
          const float u = w0 * a.u + w1 * b.u + w2 * c.u, v = w0 * a.v + w1 * b.v + w2 * c.v;
          // Nearest texel, no filtering. The clamp matters at u = 1, where a width of 64 would
          // give column 64 instead of 63.
          const int tx = std::clamp(static_cast<int>(u * static_cast<float>(tex->img.width)), 0, tex->img.width - 1);
          const int ty = std::clamp(static_cast<int>(v * static_cast<float>(tex->img.height)), 0, tex->img.height - 1);
          const std::uint8_t* t = &tex->img.rgba[(static_cast<std::size_t>(ty) * tex->img.width + tx) * 4];
          float sa;
          if (cmd.alpha_texture || tex->alpha) {
            // Here the colour comes from the vertices alone and the texture only scales the
            // opacity.
            sa = col[3] * t[3] / 255.f;
          } else {
            col[0] *= t[0] / 255.f;
            col[1] *= t[1] / 255.f;
            col[2] *= t[2] / 255.f;
            sa = col[3] * t[3] / 255.f;
          }
          float* d = &frame_[(static_cast<std::size_t>(y) * w_ + x) * 4];
          // Ordinary blending with colour not premultiplied by alpha: an opacity of 0.25 keeps
          // three quarters of what was there. The frame's own alpha stays at the 1 set by
          // begin_frame().
          for (int ch = 0; ch < 3; ++ch) d[ch] = col[ch] * sa + d[ch] * (1.f - sa);
        }
      }
    }
  }
}

}  // namespace zp::eng
