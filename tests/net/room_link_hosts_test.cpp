// The server writes room links on the same web host the game accepts: a
// link the server makes always opens the room in the game.
#include <gtest/gtest.h>

#include "net/deep_link.hpp"
#include "server/lobby.hpp"
#include "server/options.hpp"

namespace zp {
namespace {

TEST(RoomLinkHosts, TheServersDefaultLinksAreAcceptedByTheGame) {
  const std::string base = server::LobbyConfig{}.room_link_base;
  EXPECT_EQ(DeepLink::code_from_url(base + "?cod=ABC234"), "ABC234") << base;
  const auto opts = server::parse_options({}, [](const char*) { return std::optional<std::string>(); });
  EXPECT_EQ(opts.lobby.room_link_base, base);
  // Both forms of the host are the game's.
  EXPECT_NE(base.find("://" + DeepLink::hosts()[1] + "/"), std::string::npos) << base;
}

}  // namespace
}  // namespace zp
