// What opening the session file costs at start (Argon2id at the default
// costs), and the settings file's parse and write.
#include <benchmark/benchmark.h>

#include "engine/io/config_file.hpp"
#include "engine/io/encrypted_file.hpp"

using namespace zp::eng::io;

// The key-derivation costs come from the benchmark's two arguments, and encryption happens once
// before the loop, so only decrypt_bytes, which gets the same secret string, is timed.
static void BM_DecryptSession(benchmark::State& state) {
  const std::string plain = R"({"token":"0123456789abcdef0123456789abcdef","user":{"username":"Ștefan","elo":1012}})";
  KdfParams kdf{static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1))};
  std::string file = encrypt_bytes(plain, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", kdf);
  for (auto _ : state) benchmark::DoNotOptimize(decrypt_bytes(file, "0f1e2d3c4b5a69788796a5b4c3d2e1f0").text);
}
// Both runs keep the first cost at 2 and raise the second from 16384 to 65536, so the gap between
// them is what the second cost adds.
BENCHMARK(BM_DecryptSession)->Args({2, 16 * 1024})->Args({2, 64 * 1024})->Unit(benchmark::kMillisecond);

// The text comes from to_text over string, number and boolean values, so the parser reads the
// writer's own form; building it stays outside the timed loop.
static void BM_SettingsParse(benchmark::State& state) {
  ConfigFile c;
  c.set("settings", "lang", "ro");
  c.set("settings", "sfx_volume", 1.0);
  c.set("settings", "music_volume", 0.6);
  c.set("settings", "vibration", true);
  c.set("settings", "graphics", "auto");
  c.set("settings", "hide_opp_chat", false);
  c.set("settings", "tutorial_done", false);
  c.set("settings", "dismissed_update", 0);
  const std::string text = c.to_text();
  for (auto _ : state) benchmark::DoNotOptimize(ConfigFile::parse(text));
}
BENCHMARK(BM_SettingsParse);

BENCHMARK_MAIN();
