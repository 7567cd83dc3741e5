// Counts the pixels of a PNG within a box whose channels lie in given
// ranges: the end-to-end scripts check colours on their screenshots with it.
//   png_probe FILE X0 Y0 X1 Y1 RMIN RMAX GMIN GMAX BMIN BMAX
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 12) {
    std::fprintf(stderr, "usage: png_probe FILE X0 Y0 X1 Y1 RMIN RMAX GMIN GMAX BMIN BMAX\n");
    return 2;
  }
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(argv[1], &w, &h, &n, 4);
  if (!px) {
    std::fprintf(stderr, "png_probe: cannot read %s\n", argv[1]);
    return 2;
  }
  int v[10];
  for (int i = 0; i < 10; ++i) v[i] = std::atoi(argv[2 + i]);
  long count = 0;
  for (int y = v[1] < 0 ? 0 : v[1]; y < v[3] && y < h; ++y)
    for (int x = v[0] < 0 ? 0 : v[0]; x < v[2] && x < w; ++x) {
      const unsigned char* p = px + (static_cast<long>(y) * w + x) * 4;
      count += p[0] >= v[4] && p[0] <= v[5] && p[1] >= v[6] && p[1] <= v[7] && p[2] >= v[8] && p[2] <= v[9];
    }
  stbi_image_free(px);
  std::printf("%ld\n", count);
  return 0;
}
