// Clients that misbehave on purpose: the server stays up and keeps serving the others.
#include "server/player.hpp"
#include "server/raw_ws.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using zp::test::Player;
using zp::test::RawSocket;
using zp::test::TestServer;

namespace {

// Frames that each earn a reply (an error: there is no match), sent in one write.
std::string burst(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += RawSocket::frame(R"({"t":"choice","kick":0})");
  return out;
}

TEST(ServerAbuse, ABurstThenACloseWithoutReadingLeavesTheServerServing) {
  TestServer s(zp::test::fast_config(), {}, {}, zp::test::quick_lobby());
  Player watcher(s, "watcher");
  const auto tok = s.signup("burst@example.com");
  for (int round = 0; round < 40; ++round) {
    RawSocket raw;
    ASSERT_TRUE(raw.connect(s.port()));
    ASSERT_TRUE(raw.upgrade("/ws?v=0", tok)) << "round " << round;
    ASSERT_TRUE(raw.write_all(burst(200)));
    // Half the rounds end with a FIN, half with a reset; neither reads a byte.
    if (round % 2) raw.close_reset();
    else raw.close_fin();
  }
  // Everyone else is still served, and the abuser can come back normally.
  watcher.send({{"t", "choice"}, {"kick", 0}});
  EXPECT_EQ(watcher.expect("error")["code"], "invalid");
  Player late(s, "latecomer");
  late.send({{"t", "choice"}, {"kick", 0}});
  EXPECT_EQ(late.expect("error")["code"], "invalid");
  EXPECT_TRUE(zp::test::poll_until(watcher.ws(), [&] { return s.hub().size() == 2; }))
      << "the abuser's sockets are all gone from the hub";
}

}  // namespace
