// zanto-msdf FONT OUT_PNG OUT_METRICS: the shirt-print font as a multichannel
// distance-field atlas, made at build time.
#include <stb/stb_image_write.h>

#include <cstdio>
#include <fstream>

#include "msdf.hpp"

// Exit status is 2 for wrong usage and 1 for a failed build or write. The image is written before
// the metrics, so a metrics failure leaves the PNG behind.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zanto-msdf FONT OUT_PNG OUT_METRICS\n");
    return 2;
  }
  zp::msdf::Atlas atlas;
  std::string error;
  if (!zp::msdf::build(argv[1], zp::msdf::print_charset(), atlas, &error)) {
    std::fprintf(stderr, "zanto-msdf: %s\n", error.c_str());
    return 1;
  }
  if (!stbi_write_png(argv[2], atlas.width, atlas.height, 4, atlas.rgba.data(), atlas.width * 4)) {
    std::fprintf(stderr, "zanto-msdf: cannot write %s\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out << zp::msdf::metrics_json(atlas);
  // A failed open also ends up here, because the stream keeps its error state through the write.
  if (!out) {
    std::fprintf(stderr, "zanto-msdf: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("zanto-msdf: %zu glyphs in %dx%d\n", atlas.glyphs.size(), atlas.width, atlas.height);
  return 0;
}
