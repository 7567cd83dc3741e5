// Text lookups happen when screens build and when the HUD rewrites a line
// (the away seconds, the countdown), so they should stay far below a frame.
#include <benchmark/benchmark.h>

#include "i18n/tr.hpp"

namespace {

zp::Tr& loaded() {
  static zp::Tr tr = [] {
    zp::Tr t;
    t.reload();
    t.set_lang("en");
    return t;
  }();
  return tr;
}

void BM_PlainKey(benchmark::State& st) {
  zp::Tr& tr = loaded();
  for (auto _ : st) benchmark::DoNotOptimize(tr.t("menu.play"));
}
BENCHMARK(BM_PlainKey);

void BM_TwoPlaceholders(benchmark::State& st) {
  zp::Tr& tr = loaded();
  int n = 0;
  for (auto _ : st) benchmark::DoNotOptimize(tr.t("tutorial.step", {{"n", ++n % 6 + 1}, {"total", 6}}));
}
BENCHMARK(BM_TwoPlaceholders);

void BM_FallbackToRomanian(benchmark::State& st) {
  zp::Tr& tr = loaded();
  for (auto _ : st) benchmark::DoNotOptimize(tr.err("no_such_code"));
}
BENCHMARK(BM_FallbackToRomanian);

void BM_ReloadBothTables(benchmark::State& st) {
  zp::Tr tr;
  for (auto _ : st) tr.reload();
}
BENCHMARK(BM_ReloadBothTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
