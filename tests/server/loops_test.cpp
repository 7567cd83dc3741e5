// The network loops: a match's strand runs on whichever loop posted to it, so what runs
// there must still run one task at a time and in order, its timers included, and every
// player must get the match's messages in the order the match sent them.
#include "server/exec.hpp"
#include "server/player.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using nlohmann::json;
using zp::test::Player;
using zp::test::quick_lobby;
using zp::test::TestServer;

namespace {

TestServer server_with_loops(int n) {
  zp::server::ListenOptions listen;
  listen.threads = n;
  return TestServer(zp::test::fast_config(), {}, listen, quick_lobby());
}

template <class F>
bool wait_for(F done, double secs = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(ServerLoops, AStrandRunsOneTaskAtATimeInTheOrderEachPosterPostedThem) {
  auto s = server_with_loops(4);
  auto& sched = s.scheduler();
  auto target = sched.make_strand();
  constexpr int POSTERS = 8;
  constexpr std::size_t EACH = 2000;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::vector<std::size_t>> seen(POSTERS);  // touched by the target's tasks only
  std::atomic<int> finished{0};
  auto post_all = [&](int poster) {
    for (std::size_t i = 0; i < EACH; ++i)
      target->post([&, poster, i] {
        if (inside.fetch_add(1) != 0) overlap = true;
        seen[static_cast<std::size_t>(poster)].push_back(i);
        if (i + 1 == EACH) finished.fetch_add(1);
        inside.fetch_sub(1);
      });
  };
  // Half post from tasks of other strands, on the loops (as a socket's handler does), half
  // from plain threads (as the database thread does).
  std::vector<std::shared_ptr<zp::server::Strand>> feeders;
  for (int p = 0; p < POSTERS / 2; ++p) {
    feeders.push_back(sched.make_strand());
    feeders.back()->post([&post_all, p] { post_all(p); });
  }
  std::vector<std::thread> threads;
  for (int p = POSTERS / 2; p < POSTERS; ++p) threads.emplace_back(post_all, p);
  for (auto& t : threads) t.join();
  ASSERT_TRUE(wait_for([&] { return finished.load() == POSTERS; }, 30));
  EXPECT_FALSE(overlap.load());
  for (int p = 0; p < POSTERS; ++p) {
    const auto& got = seen[static_cast<std::size_t>(p)];
    ASSERT_EQ(got.size(), EACH) << "poster " << p;
    std::size_t out_of_order = 0;
    for (std::size_t i = 0; i < EACH; ++i) out_of_order += got[i] != i;
    EXPECT_EQ(out_of_order, 0u) << "poster " << p;
  }
}

TEST(ServerLoops, ATimerRunsItsLatestArmingOnTheStrandAndNotOnceCancelled) {
  auto s = server_with_loops(4);
  auto& sched = s.scheduler();
  auto strand = sched.make_strand();
  auto timer = strand->make_timer();     // waits on the strand's home loop
  auto elsewhere = sched.make_strand();  // the next loop
  std::atomic<bool> busy{false};
  std::atomic<int> first{0}, second{0}, cancelled{0};
  std::atomic<bool> ran_while_busy{false};
  // Posted from another loop, the task runs there, away from the timer's loop.
  elsewhere->post([&] {
    strand->post([&] {
      const auto now = sched.now_ms();
      timer->arm(now + 40, [&] { first.fetch_add(1); });
      timer->arm(now + 10, [&] {  // replaces the one above
        if (busy) ran_while_busy = true;
        second.fetch_add(1);
      });
      // The strand is still busy when the deadline passes: the timer's task waits its turn.
      busy = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      busy = false;
    });
  });
  ASSERT_TRUE(wait_for([&] { return second.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 1);
  EXPECT_FALSE(ran_while_busy.load());

  std::atomic<bool> armed{false};
  strand->post([&] {
    timer->arm(sched.now_ms() + 10, [&] { cancelled.fetch_add(1); });
    timer->cancel();
    armed = true;
  });
  ASSERT_TRUE(wait_for([&] { return armed.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(cancelled.load(), 0);
}

// Many matches' timers expiring in the same millisecond on one loop (every kick of a burst
// opening at once) all run, and work the loop is handed meanwhile, as a socket's message
// would be, runs before the last of them rather than after all.
TEST(ServerLoops, TimersExpiringTogetherLeaveRoomForOtherWorkBetweenThem) {
  auto s = server_with_loops(1);
  auto& sched = s.scheduler();
  constexpr int N = 2000;
  std::vector<std::shared_ptr<zp::server::Strand>> strands;
  std::vector<std::unique_ptr<zp::server::Timer>> timers;
  for (int i = 0; i < N; ++i) {
    strands.push_back(sched.make_strand());
    timers.push_back(strands.back()->make_timer());
  }
  auto other = sched.make_strand();
  std::atomic<int> ran{0}, armed{0}, ran_at_other{-1};
  const auto at = sched.now_ms() + 300;
  for (int i = 0; i < N; ++i)
    strands[static_cast<std::size_t>(i)]->post([&, i] {
      timers[static_cast<std::size_t>(i)]->arm(at, [&] {
        if (ran.fetch_add(1) == 0) other->post([&] { ran_at_other = ran.load(); });
      });
      armed.fetch_add(1);
    });
  ASSERT_TRUE(wait_for([&] { return armed.load() == N; }));
  ASSERT_LT(sched.now_ms(), at) << "the machine is too slow to arm them all in time";
  // The loop is busy across the deadline, so that all of them have expired when it looks.
  other->post([&] {
    while (sched.now_ms() < at + 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(wait_for([&] { return ran.load() == N && ran_at_other.load() >= 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ran.load(), N) << "each timer runs once";
  EXPECT_LT(ran_at_other.load(), N / 2);
}

// Both choices at once, as soon as a kick opens.
void answer_at_once(Player& p, const json& kick_start) {
  const int kick = kick_start["kick"];
  if (kick_start["role"] == "shooter")
    p.send({{"t", "choice"}, {"kick", kick}, {"shot", {{"aimX", 1.0}, {"aimY", 0.5}, {"power", 0.7}, {"curve", 0.0}}}});
  else p.send({{"t", "choice"}, {"kick", kick}, {"keeper", {{"zone", "left_low"}, {"intensity", 0.6}}}});
  p.send({{"t", "lock"}, {"kick", kick}});
}

TEST(ServerLoops, EveryPlayerOfManyMatchesGetsItsMatchMessagesInOrder) {
  auto s = server_with_loops(4);
  constexpr std::size_t PAIRS = 6;
  std::vector<std::unique_ptr<Player>> players;
  for (std::size_t i = 0; i < 2 * PAIRS; ++i)
    players.push_back(std::make_unique<Player>(s, "order" + std::to_string(i)));
  // Sockets go to the loops in turn, so most pairs sit on two loops.
  for (std::size_t p = 0; p < PAIRS; ++p) {
    auto& host = *players[2 * p];
    auto& joiner = *players[2 * p + 1];
    host.send({{"t", "room_create"}});
    auto created = host.expect("room_created");
    joiner.send({{"t", "room_join"}, {"code", created["code"]}});
    host.expect("match_start");
    joiner.expect("match_start");
  }
  std::vector<std::vector<json>> log(players.size());
  std::vector<bool> ended(players.size(), false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::find(ended.begin(), ended.end(), false) != ended.end() && std::chrono::steady_clock::now() < until)
    for (std::size_t i = 0; i < players.size(); ++i) {
      if (ended[i]) continue;
      auto m = players[i]->next_any({"kick_start", "kick_result", "match_end", "error"}, 0.002);
      if (!m) continue;
      log[i].push_back(*m);
      if ((*m)["t"] == "kick_start") answer_at_once(*players[i], *m);
      if ((*m)["t"] == "match_end") ended[i] = true;
    }
  for (std::size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE(players[i]->name());
    ASSERT_TRUE(ended[i]);
    // kick_start 0, kick_result 0, kick_start 1, ... kick_result n, match_end; the clock never goes back.
    const auto& got = log[i];
    ASSERT_GE(got.size(), 13u);
    std::int64_t last_now = 0;
    for (std::size_t k = 0; k + 1 < got.size(); ++k) {
      EXPECT_EQ(got[k]["t"], k % 2 == 0 ? "kick_start" : "kick_result") << got[k].dump();
      EXPECT_EQ(got[k]["kick"], static_cast<int>(k / 2)) << got[k].dump();
      EXPECT_GE(got[k]["serverNow"].get<std::int64_t>(), last_now);
      last_now = got[k]["serverNow"].get<std::int64_t>();
    }
    EXPECT_EQ(got.back()["t"], "match_end");
    EXPECT_EQ(got.size() % 2, 1u);
  }
}

// Each match brings its players' sockets onto one loop. A socket moved while other threads
// write to it and it is moved again and again gets every message, each sender's in order,
// and still reads afterwards.
TEST(ServerLoops, ASocketMovedBetweenLoopsMidStreamGetsEveryMessageInOrder) {
  auto s = server_with_loops(2);
  Player p(s, "mover");
  auto conn = s.hub().find(p.id());
  ASSERT_TRUE(conn);
  auto& sched = s.scheduler();
  auto a = sched.make_strand();  // the loops in turn: one each
  auto b = sched.make_strand();
  ASSERT_NE(a->loop(), b->loop());

  constexpr int SENDERS = 2;
  constexpr int EACH = 1500;
  std::atomic<bool> sending{true};
  std::vector<std::thread> threads;
  for (int k = 0; k < SENDERS; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < EACH; ++i) {
        conn->send_text(json{{"t", "seq"}, {"from", k}, {"n", i}}.dump());
        if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a reader, not a flood
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; sending; ++i) {
      conn->move_to_loop((i % 2 ? b : a)->loop());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  std::vector<std::vector<int>> got(SENDERS);
  std::size_t total = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (total < SENDERS * EACH && std::chrono::steady_clock::now() < until) {
    auto m = p.next("seq", 0.05);
    if (!m) continue;
    got[(*m)["from"].get<std::size_t>()].push_back((*m)["n"].get<int>());
    ++total;
  }
  sending = false;
  for (auto& t : threads) t.join();
  EXPECT_GT(s.transport().sockets_moved(), 10u);
  for (int k = 0; k < SENDERS; ++k) {
    const auto& seq = got[static_cast<std::size_t>(k)];
    ASSERT_EQ(seq.size(), static_cast<std::size_t>(EACH)) << "sender " << k << ", closed with " << p.ws().close_code();
    int out_of_order = 0;
    for (int i = 0; i < EACH; ++i) out_of_order += seq[static_cast<std::size_t>(i)] != i;
    EXPECT_EQ(out_of_order, 0) << "sender " << k;
  }
  // Still read where it ended up.
  p.send({{"t", "room_create"}});
  p.expect("room_created");
}

// Moved sockets in a match play on, and a drain still closes both with 1012.
TEST(ServerLoops, PlayersMovedTogetherStillCloseWithRestartOnDrain) {
  auto s = server_with_loops(2);
  Player host(s, "drain_host");
  Player guest(s, "drain_guest");  // the next loop
  host.send({{"t", "room_create"}});
  auto created = host.expect("room_created");
  guest.send({{"t", "room_join"}, {"code", created["code"]}});
  host.expect("match_start");
  guest.expect("match_start");
  // Whichever loops they sat on, both move at least once: to one loop, then the other.
  auto& sched = s.scheduler();
  auto a = sched.make_strand();
  auto b = sched.make_strand();
  const auto moved_before = s.transport().sockets_moved();
  for (auto* to : {&a, &b})
    for (auto* pl : {&host, &guest}) s.hub().find(pl->id())->move_to_loop((*to)->loop());
  EXPECT_TRUE(wait_for([&] { return s.transport().sockets_moved() >= moved_before + 2; }));
  // Both read and write on after the moves: a kick is played to its result.
  auto k0 = host.expect("kick_start", 10);
  answer_at_once(host, k0);
  answer_at_once(guest, guest.expect("kick_start", 10));
  EXPECT_EQ(host.expect("kick_result", 10)["kick"], 0);
  EXPECT_EQ(guest.expect("kick_result", 10)["kick"], 0);

  EXPECT_EQ(s.transport().drain(zp::server::CLOSE_RESTART, std::chrono::seconds(5)), 0u);
  for (auto* pl : {&host, &guest}) {
    SCOPED_TRACE(pl->name());
    EXPECT_TRUE(
        zp::test::poll_until(pl->ws(), [&] { return pl->ws().state() == zp::eng::WebSocketClient::State::closed; }));
    EXPECT_EQ(pl->ws().close_code(), 1012);
  }
}

}  // namespace
