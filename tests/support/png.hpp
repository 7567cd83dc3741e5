#pragma once
// The one reader of the screenshots the tests check: a PNG as RGBA rows, and
// counts of its pixels by colour.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace zp::test {

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // RGBA, row by row

  bool empty() const { return px.empty(); }
  // The pixel's RGBA; a point outside is taken at the nearest edge.
  const unsigned char* at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return &px[(static_cast<size_t>(y) * w + x) * 4];
  }
  unsigned rgb(int x, int y) const {
    const unsigned char* p = at(x, y);
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  }
  // Pixels in [x0,x1) x [y0,y1), cut to the image, for which is(rgba) holds.
  template <class Is>
  int count_if(int x0, int y0, int x1, int y1, Is&& is) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += is(at(x, y)) ? 1 : 0;
    return n;
  }
  // Pixels of exactly one colour within rows [y0, y1) in pixels.
  int count_rows(unsigned rgb_value, int y0, int y1) const {
    return count_if(0, y0, w, y1, [&](const unsigned char* p) {
      return ((unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]) == rgb_value;
    });
  }
  // Pixels of exactly one colour within rows y0..y1 as fractions of the height.
  int count(unsigned rgb_value, double y0 = 0, double y1 = 1) const {
    return count_rows(rgb_value, static_cast<int>(y0 * h), static_cast<int>(y1 * h));
  }
  // Pixels whose every channel is at least `min`, within rows y0..y1 (fractions):
  // lit white surfaces of the drawn pitch have no single colour.
  int count_white(int min, double y0, double y1) const {
    return count_if(0, static_cast<int>(y0 * h), w, static_cast<int>(y1 * h),
                    [&](const unsigned char* p) { return p[0] >= min && p[1] >= min && p[2] >= min; });
  }
  // Pixels within tol of a colour in every channel, inside a box of pixels.
  int count_near(unsigned rgb_value, int x0, int y0, int x1, int y1, int tol = 24) const {
    return count_if(x0, y0, x1, y1, [&](const unsigned char* p) {
      return std::abs(p[0] - int(rgb_value >> 16)) <= tol && std::abs(p[1] - int((rgb_value >> 8) & 255u)) <= tol &&
             std::abs(p[2] - int(rgb_value & 255u)) <= tol;
    });
  }
};

// The PNG at path; an empty Png when there is none or it does not decode.
inline Png load_png(const std::string& path) {
  Png out;
  int n = 0;
  if (unsigned char* data = stbi_load(path.c_str(), &out.w, &out.h, &n, 4)) {
    out.px.assign(data, data + static_cast<size_t>(out.w) * out.h * 4);
    stbi_image_free(data);
  } else {
    out.w = out.h = 0;
  }
  return out;
}

}  // namespace zp::test
