#include <benchmark/benchmark.h>

#include "audio/audio.hpp"
#include "common/data_path.hpp"
#include "engine/audio/device.hpp"

namespace {

// One device block with a busy match: eight effects, the crowd bed and the
// music (both streamed), and a stinger.
void BM_MixBusyBlock(benchmark::State& state) {
  zp::eng::Mixer mixer(48000);
  zp::Audio audio(mixer);
  audio.preload();
  for (const auto& e : zp::Audio::effects()) audio.sfx(e.name);
  audio.crowd("cheer");
  audio.music(true);
  const int frames = static_cast<int>(state.range(0));
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  mixer.set_device_driven(true);
  for (auto _ : state) {
    mixer.mix(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_MixBusyBlock)->Arg(512)->Arg(1024);

// The main-thread cost of starting an effect and of a frame's fade update.
void BM_SfxAndUpdate(benchmark::State& state) {
  zp::eng::Mixer mixer(48000);
  zp::Audio audio(mixer);
  audio.preload();
  audio.crowd("tense");
  for (auto _ : state) {
    benchmark::DoNotOptimize(audio.sfx("kick"));
    audio.update(1.0f / 60.0f);
  }
}
BENCHMARK(BM_SfxAndUpdate);

// Starting the menu music as a stream, which is what music(true) does.
void BM_OpenMusicStream(benchmark::State& state) {
  const auto bytes = zp::eng::read_encoded(zp::data_path("audio/menu_music.ogg"));
  for (auto _ : state) benchmark::DoNotOptimize(zp::eng::Stream::open(bytes));
}
BENCHMARK(BM_OpenMusicStream)->Unit(benchmark::kMicrosecond);

// Decoding the largest file whole, for comparison.
void BM_DecodeMenuMusic(benchmark::State& state) {
  const std::string path = zp::data_path("audio/menu_music.ogg");
  for (auto _ : state) benchmark::DoNotOptimize(zp::eng::load_ogg(path, 48000));
}
BENCHMARK(BM_DecodeMenuMusic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
