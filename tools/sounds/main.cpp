// Writes every game sound as audio/<name>.ogg: zp_sounds <out_dir> [name...]
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "ogg_writer.hpp"
#include "sounds.hpp"

namespace {

struct Entry {
  const char* name;
  zp::snd::Buf (*make)();
};

const Entry kSounds[] = {
    {"kick", zp::snd::make_kick},
    {"net", zp::snd::make_net},
    {"post", zp::snd::make_post},
    {"save_catch", zp::snd::make_save_catch},
    {"save_parry", zp::snd::make_save_parry},
    {"whistle_start", zp::snd::make_whistle_start},
    {"whistle_end", zp::snd::make_whistle_end},
    {"click", zp::snd::make_click},
    {"crowd_idle", zp::snd::make_crowd_idle},
    {"crowd_cheer", zp::snd::make_crowd_cheer},
    {"crowd_ooh", zp::snd::make_crowd_ooh},
    {"menu_music", zp::snd::make_menu_music},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <out_dir> [name...]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "zp_sounds: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return 1;
  }
  int serial = 1000;
  int made = 0;
  for (const Entry& e : kSounds) {
    ++serial;
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || std::string_view(argv[i]) == e.name;
    if (!wanted) continue;
    const zp::snd::Buf buf = e.make();
    std::string error;
    const std::string path = (dir / (std::string(e.name) + ".ogg")).string();
    if (!zp::snd::write_ogg(path, buf, 0.5f, serial, error)) {
      std::fprintf(stderr, "zp_sounds: %s\n", error.c_str());
      return 1;
    }
    ++made;
  }
  if (made == 0) {
    std::fprintf(stderr, "zp_sounds: no such sound\n");
    return 2;
  }
  return 0;
}
