// Counts the pixels of a PNG within a box whose channels lie in given
// ranges: the end-to-end scripts check colours on their screenshots with it.
//   png_probe FILE X0 Y0 X1 Y1 RMIN RMAX GMIN GMAX BMIN BMAX
#include <cstdio>
#include <cstdlib>

#include "support/png.hpp"

int main(int argc, char** argv) {
  if (argc != 12) {
    std::fprintf(stderr, "usage: png_probe FILE X0 Y0 X1 Y1 RMIN RMAX GMIN GMAX BMIN BMAX\n");
    return 2;
  }
  const zp::test::Png img = zp::test::load_png(argv[1]);
  if (img.empty()) {
    std::fprintf(stderr, "png_probe: cannot read %s\n", argv[1]);
    return 2;
  }
  int v[10];
  for (int i = 0; i < 10; ++i) v[i] = std::atoi(argv[2 + i]);
  const int count = img.count_if(v[0], v[1], v[2], v[3], [&](const unsigned char* p) {
    return p[0] >= v[4] && p[0] <= v[5] && p[1] >= v[6] && p[1] <= v[7] && p[2] >= v[8] && p[2] <= v[9];
  });
  std::printf("%d\n", count);
  return 0;
}
