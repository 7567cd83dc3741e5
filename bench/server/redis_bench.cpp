// The Redis client the nodes share state through, against a real redis-server on loopback
// (the tests' throw-away one): a blocking round trip, pipelined commands with callbacks,
// and one relayed frame (PUBLISH on one client, delivery on another's subscription), the
// hop a message takes between nodes.
#include "server/redis.hpp"
#include "support/services/service.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

namespace {

using namespace zp::server;

struct Redis {
  std::unique_ptr<zp::test::Service> svc;
  redis::Url url;
  std::string error;
};

Redis& service() {
  static Redis r = [] {
    Redis out;
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("zp-redis-bench-" + std::to_string(rd()));
    out.svc = std::make_unique<zp::test::Service>("redis.sh", dir / "redis");
    if (!out.svc->ok()) out.error = out.svc->error();
    out.url.port = out.svc->port();
    return out;
  }();
  return r;
}

void BM_RoundTrip(benchmark::State& state) {
  auto& r = service();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  redis::Client c(r.url);
  for (auto _ : state) benchmark::DoNotOptimize(c.call({"PING"}));
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

// `batch` commands in flight at once, each with its callback.
void BM_Pipelined(benchmark::State& state) {
  auto& r = service();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  redis::Client c(r.url);
  const int batch = static_cast<int>(state.range(0));
  const std::string payload(200, 'x');  // about a kick_result
  for (auto _ : state) {
    std::atomic<int> left{batch};
    std::mutex mu;
    std::condition_variable cv;
    for (int i = 0; i < batch; ++i)
      c.command({"PUBLISH", "zp:bench:nobody", payload}, [&](const redis::Reply&) {
        if (--left == 0) {
          std::lock_guard lock(mu);
          cv.notify_all();
        }
      });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return left.load() == 0; });
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_Pipelined)->Arg(1000)->UseRealTime();

// One frame from one node's client to another's subscription, and back: a relayed
// message and its answer.
void BM_RelayedFrame(benchmark::State& state) {
  auto& r = service();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  redis::Client a(r.url), b(r.url);
  std::mutex mu;
  std::condition_variable cv;
  int got = 0;
  b.subscribe("zp:bench:b", [&](const std::string&, const std::string& p) { b.command({"PUBLISH", "zp:bench:a", p}); });
  a.subscribe("zp:bench:a", [&](const std::string&, const std::string&) {
    std::lock_guard lock(mu);
    ++got;
    cv.notify_all();
  });
  // Both subscriptions on the wire before timing.
  while (a.call({"PUBSUB", "NUMSUB", "zp:bench:b"}).elements.size() < 2 ||
         a.call({"PUBSUB", "NUMSUB", "zp:bench:b"}).elements[1].integer < 1 ||
         a.call({"PUBSUB", "NUMSUB", "zp:bench:a"}).elements[1].integer < 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string payload = "msg|42|1|nodeb|{\"kick\":3,\"t\":\"lock\"}";
  for (auto _ : state) {
    const int want = got + 1;
    a.command({"PUBLISH", "zp:bench:b", payload});
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return got >= want; });
  }
}
BENCHMARK(BM_RelayedFrame)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
