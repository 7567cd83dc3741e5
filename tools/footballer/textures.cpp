/*
 * Paints four images texel by texel from formulas and saves them as PNG files. Layered lattice
 * noise supplies the irregularity, and soft-edged masks blend colours over it in a fixed order, so
 * later layers cover earlier ones. No random state is kept: the same coordinates and seed give the
 * same texel on every run. The writer makes one image at a time and stops at the first that cannot
 * be saved.
 */
#include "textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <glm/glm.hpp>
#include <stb/stb_image_write.h>

namespace zp::footballer {
namespace {

float hash(int x, int y, int seed) {
  // Unsigned arithmetic is deliberate: the products overflow and wrap, which is well defined here
  // but would not be for int.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // The low 24 bits fit a float exactly, so the result covers 0 to 1 with both ends included.
  return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777215.0f;
}

// Tileable value noise with `period` cells across the unit square.
float vnoise(float u, float v, int period, int seed) {
  const float x = u * period, y = v * period;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  // Cell indices wrap at the period, which makes opposite edges meet. The second modulo handles
  // negatives: with period 8, cell -1 gives -1 + 8 = 7.
  auto h = [&](int i, int j) { return hash(((i % period) + period) % period, ((j % period) + period) % period, seed); };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  return glm::mix(glm::mix(h(x0, y0), h(x0 + 1, y0), sx), glm::mix(h(x0, y0 + 1), h(x0 + 1, y0 + 1), sx), sy);
}

float fbm(float u, float v, int period, int seed, int octaves = 4) {
  float s = 0, a = 0.5f, n = 0;
  for (int o = 0; o < octaves; ++o) {
    // Doubling the period keeps a whole number of cells in the square, so each octave still tiles;
    // the shifted seed gives it a lattice of its own.
    s += a * vnoise(u, v, period << o, seed + o);
    n += a;
    a *= 0.5f;
  }
  // Dividing by the summed weights (0.9375 for four octaves) brings the result back to 0 to 1.
  return s / n;
}

struct Image {
  int w, h;
  std::vector<std::uint8_t> px;
  Image(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_ * 4, 255) {}
  // Colour and alpha are clamped before rounding, but x and y are not checked: callers must stay
  // inside the image.
  void set(int x, int y, glm::vec3 c, float a = 1.0f) {
    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255));
    p[3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
  }
  bool write(const std::string& path) const { return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0; }
};

glm::vec3 hex(std::uint32_t c) { return glm::vec3((c >> 16) & 255, (c >> 8) & 255, c & 255) / 255.0f; }

// An elliptical mask with half-axes ru and rv, which must not be zero: 1 out to 0.6 of the way to
// the rim, then fading to 0 at the rim.
float blob(float du, float dv, float ru, float rv) {
  const float d = std::sqrt((du * du) / (ru * ru) + (dv * dv) / (rv * rv));
  return 1.0f - glm::smoothstep(0.6f, 1.0f, d);
}

// Skin layout (see the body's UVs): u = 0 faces forwards, 1 backwards (mirrored left/right);
// v 0..0.5 the body by height, 0.5..1 the head by height from y = 1.5 to 1.82.
Image skin_albedo() {
  Image img(512, 512);
  const glm::vec3 base = hex(0xdba47f), warm = hex(0xc9876a), lips = hex(0xb0605a);
  // Maps a height on the head to v: 1.5 gives 0.5, 1.82 gives 1, and the lips at 1.607 land near
  // 0.667.
  auto head_v = [](float y) { return 0.5f + 0.5f * (y - 1.5f) / 0.32f; };
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const float u = (x + 0.5f) / img.w, v = (y + 0.5f) / img.h;
      const float n = fbm(u, v, 8, 11);
      glm::vec3 c = glm::mix(base * 0.98f, base * 1.02f, n);
      c = glm::mix(c, warm, 0.15f * fbm(u, v, 4, 23, 2));
      if (v > 0.5f) {
        c = glm::mix(c, warm, 0.35f * blob(u - 0.26f, v - head_v(1.642f), 0.09f, 0.03f));        // cheeks
        // Centred on u = 0, the mirror line, so half an ellipse here becomes a whole mouth on the
        // model.
        c = glm::mix(c, lips, 0.85f * blob(u, v - head_v(1.607f), 0.075f, 0.012f));              // lips
        c = glm::mix(c, warm * 0.9f, 0.3f * blob(u - 0.12f, v - head_v(1.67f), 0.05f, 0.012f));  // under the eyes
      }
      img.set(x, y, c);
    }
  return img;
}

Image skin_normal() {
  Image img(512, 512);
  // Soft, fine bumps: the skin should read as skin, not as a texture.
  const float e = 1.0f / 512, s = 0.35f;
  auto hgt = [](float u, float v) { return fbm(u, v, 24, 5, 3); };
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const float u = (x + 0.5f) / img.w, v = (y + 0.5f) / img.h;
      // The central difference over two texels is rescaled to height change per texel. Samples
      // beyond the border are fine because the noise wraps, so the normals tile too.
      const float du = (hgt(u + e, v) - hgt(u - e, v)) / (2 * e) / 512;
      const float dv = (hgt(u, v + e) - hgt(u, v - e)) / (2 * e) / 512;
      const glm::vec3 n = glm::normalize(glm::vec3(-du * s * 8, -dv * s * 8, 1.0f));
      // Packs components from -1..1 into 0..1; a level spot is stored as bytes 128, 128, 255.
      img.set(x, y, n * 0.5f + 0.5f);
    }
  return img;
}

// Light strands along v, tinted by the material.
Image hair_albedo() {
  Image img(256, 256);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const float u = (x + 0.5f) / img.w, v = (y + 0.5f) / img.h;
      // Squeezing v stretches the cells into strands: the first layer has 96 cells across u but
      // only 4.8 along v.
      const float strand = vnoise(u, v * 0.05f, 96, 3) * 0.6f + vnoise(u, v * 0.1f, 40, 4) * 0.4f;
      const float g = 0.55f + 0.45f * strand;
      img.set(x, y, glm::vec3(g));
    }
  return img;
}

Image eye_albedo() {
  Image img(128, 128);
  const glm::vec3 sclera = hex(0xf1ece6), iris_in = hex(0x8a5f3a), iris_out = hex(0x4a2f1c);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const float u = (x + 0.5f) / img.w - 0.5f, v = (y + 0.5f) / img.h - 0.5f;
      const float r = std::sqrt(u * u + v * v) * 2.0f;  // 1 at the edge of the square
      const float ang = std::atan2(v, u);
      glm::vec3 c = glm::mix(sclera, sclera * 0.85f, glm::smoothstep(0.5f, 0.95f, r));
      const float iris = 1.0f - glm::smoothstep(0.40f, 0.43f, r);
      // The angle becomes 0 to 1 around the circle, so the wrapping noise hides the seam where
      // atan2 jumps from pi to -pi.
      const float streak = 0.85f + 0.15f * vnoise(ang / (2 * std::numbers::pi_v<float>)+0.5f, r, 24, 9);
      const glm::vec3 ic = glm::mix(iris_in, iris_out, glm::smoothstep(0.15f, 0.42f, r)) * streak;
      c = glm::mix(c, ic, iris);
      // The pupil goes over the iris, and the off-centre highlight goes on last so that neither
      // darkens it.
      c = glm::mix(c, hex(0x0c0806), 1.0f - glm::smoothstep(0.15f, 0.18f, r));
      const float hl = std::sqrt((u + 0.09f) * (u + 0.09f) + (v + 0.09f) * (v + 0.09f));
      c = glm::mix(c, glm::vec3(1), 1.0f - glm::smoothstep(0.025f, 0.04f, hl));
      img.set(x, y, c);
    }
  return img;
}

}  // namespace

bool write_textures(const std::string& dir, std::string& err) {
  const struct {
    const char* name;
    Image (*make)();
  } all[] = {{"skin_albedo.png", skin_albedo},
             {"skin_normal.png", skin_normal},
             {"hair_albedo.png", hair_albedo},
             {"eye_albedo.png", eye_albedo}};
  for (const auto& t : all) {
    const std::string path = dir + "/" + t.name;
    // Files written before a failure stay on disk, and err is set only on failure.
    if (!t.make().write(path)) {
      err = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace zp::footballer
