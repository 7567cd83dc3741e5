// Raw bytes as game-socket frames from two signed-in players: the hub and the lobby, on
// a real database and a clock the input steps. The first byte of each line picks the sender
// (and sometimes advances the clock or drops and brings back a player).
#include "core/balance.hpp"
#include "server/hub.hpp"
#include "server/lobby.hpp"
#include "server/lobby_rig.hpp"
#include "server/store.hpp"

#include <string_view>

namespace {

struct World {
  zp::server::LobbyConfig cfg = [] {
    zp::server::LobbyConfig c;
    c.coin_ms = 5;
    c.choose_ms = 50;
    c.result_ms = 5;
    c.robot_offer_ms = 10;
    return c;
  }();
  zp::test::LobbyRig rig{cfg};
  std::int64_t ids[2];
  std::shared_ptr<zp::test::HeldConn> conn[2];
  World() {
    ids[0] = rig.account("fuzzera");
    ids[1] = rig.account("fuzzerb");
    conn[0] = rig.connect(ids[0]);
    conn[1] = rig.connect(ids[1]);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World w;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty()) continue;
    const unsigned char op = static_cast<unsigned char>(line[0]);
    line.remove_prefix(1);
    const int who = op & 1;
    switch (op >> 5) {
      case 0: w.rig.advance(20 * (op & 31)); break;
      case 1:
        w.rig.hub().detach(w.conn[who].get());
        w.conn[who] = w.rig.connect(w.ids[who]);
        break;
      default: w.rig.hub().dispatch(w.conn[who], line);
    }
    w.rig.run_jobs();
  }
  return 0;
}
