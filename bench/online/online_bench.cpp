// What the online match costs per frame and per message on the client.
#include <benchmark/benchmark.h>

#include "lobby/lobby.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/protocol.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "common/json_text.hpp"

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
  c.feed(zp::parse_json_or_throw(KICK_RESULT));
  zp::MatchState s;
  c.state_into(s);
  for (auto _ : st) {
    c.tick(1.0 / 60.0);
    c.state_into(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FrameTickAndState);

// What the client does every frame around an online match: the socket's step
// (no frames waiting), the lobby's popup tick, the controller's tick and state,
// and the outbox flush (empty), in choosing.
void BM_LobbyAndControllerFrame(benchmark::State& st) {
  zp::Session session;
  zp::Socket socket(session);
  zp::Lobby lobby(socket, session);
  lobby.enter();
  zp::NetMatchController c;
  c.feed(json{{"t", "match_start"},
              {"you", "A"},
              {"first", "A"},
              {"serverNow", 1000},
              {"matchId", "m"},
              {"opponent", {{"username", "goalkeeper_number_one"}}},
              {"kind", "quick"}});
  c.tick(1.5);
  c.feed(json{{"t", "kick_start"}, {"kick", 0}, {"role", "shooter"}, {"deadline", 1e12}, {"serverNow", 2500}});
  zp::MatchState s;
  s.kicks.reserve(32);
  c.state_into(s);
  for (auto _ : st) {
    socket.step(1.0 / 60.0);
    lobby.tick_popup(1.0 / 60.0);
    c.tick(1.0 / 60.0);
    c.state_into(s);
    while (!c.outbox.empty() && socket.send(c.outbox.front()) == zp::Socket::SendResult::ok)
      c.outbox.erase(c.outbox.begin());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LobbyAndControllerFrame);

// A frame with one message in it: the lobby hands a match start to a new
// controller (the frame in which a match begins).
void BM_LobbyEntersAMatch(benchmark::State& st) {
  zp::Session session;
  zp::Socket socket(session);
  const json start{
      {"t", "match_start"}, {"you", "B"},
      {"first", "A"},       {"serverNow", 1000},
      {"matchId", "m"},     {"opponent", {{"username", "goalkeeper_number_one"}, {"kit", {{"shirt", "#3DA5FF"}}}}},
      {"kind", "quick"}};
  for (auto _ : st) {
    zp::Lobby lobby(socket, session);
    lobby.auto_navigate = false;
    lobby.handle(start);
    benchmark::DoNotOptimize(lobby.entering_controller());
  }
}
BENCHMARK(BM_LobbyEntersAMatch);

}  // namespace
BENCHMARK_MAIN();
