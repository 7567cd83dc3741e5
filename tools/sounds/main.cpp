// Writes every game sound as audio/<name>.ogg: zp_sounds <out_dir> [name...]
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ogg_writer.hpp"
#include "sounds.hpp"

namespace {

struct Entry {
  const char* name;
  zp::snd::Buf (*make)();
};

// Row position matters: main derives the Ogg serial as 1001 plus the index, so kick gets 1001 and
// menu_music 1012. A row inserted in the middle changes the serials, and so the files, of the
// sounds after it.
const Entry SOUNDS[] = {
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
  // Each sound has its own generator state, so they are made side by side;
  // the files come out the same whatever the order.
  constexpr std::size_t count = std::size(SOUNDS);
  // One slot per table row, sized before a thread starts, so each worker writes its own element
  // without a lock.
  std::vector<std::string> errors(count);
  std::vector<std::thread> workers;
  for (std::size_t k = 0; k < count; ++k) {
    const Entry& e = SOUNDS[k];
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || std::string_view(argv[i]) == e.name;
    if (!wanted) continue;
    const int serial = 1001 + static_cast<int>(k);
    const std::string path = (dir / (std::string(e.name) + ".ogg")).string();
    // k, serial and path are copied because they end with this iteration; e refers to the static
    // table and errors outlives the joins.
    workers.emplace_back([&errors, &e, k, serial, path] {
      const zp::snd::Buf buf = e.make();
      // An empty slot means success to the report loop below, so a failure without a message still
      // gets some text.
      if (!zp::snd::write_ogg(path, buf, 0.5f, serial, errors[k])) errors[k] = errors[k].empty() ? "failed" : errors[k];
    });
  }
  // Joining comes before errors is read; destroying a thread that is still joinable would also
  // terminate the program.
  for (auto& w : workers) w.join();
  if (workers.empty()) {
    std::fprintf(stderr, "zp_sounds: no such sound\n");
    return 2;
  }
  int status = 0;
  for (const std::string& err : errors) {
    if (err.empty()) continue;
    std::fprintf(stderr, "zp_sounds: %s\n", err.c_str());
    status = 1;
  }
  return status;
}
