// What the online match costs per frame and per message on the client.
#include <benchmark/benchmark.h>

#include "match/net_match_controller.hpp"
#include "net/protocol.hpp"

namespace {

using nlohmann::json;

const char* KICK_RESULT =
    R"({"t":"kick_result","kick":7,"serverNow":1798609282753,"result":{"outcome":"save_catch","ballX":0.14,"ballY":0.72,)"
    R"("speed":17.2,"curve":0.0,"flightTime":0.64,"keeperX":0.0,"keeperY":1.0},"score":{"A":3,"B":2},"kicks":[)"
    R"({"side":"A","scored":true},{"side":"B","scored":false},{"side":"A","scored":true},{"side":"B","scored":true},)"
    R"({"side":"A","scored":true},{"side":"B","scored":true},{"side":"A","scored":false},{"side":"B","scored":false}]})";

void BM_DecodeKickResultFrame(benchmark::State& st) {
  for (auto _ : st) {
    auto in = zp::proto::decode_text(KICK_RESULT);
    benchmark::DoNotOptimize(in);
  }
}
BENCHMARK(BM_DecodeKickResultFrame);

// The match screen's frame: tick, then read the state into a kept record.
void BM_FrameTickAndState(benchmark::State& st) {
  zp::NetMatchController c;
  c.feed(json{{"t", "match_start"}, {"you", "B"}, {"first", "A"}, {"serverNow", 1000}});
  c.tick(1.5);
  c.feed(json::parse(KICK_RESULT));
  zp::MatchState s;
  c.state_into(s);
  for (auto _ : st) {
    c.tick(1.0 / 60.0);
    c.state_into(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FrameTickAndState);

}  // namespace
BENCHMARK_MAIN();
