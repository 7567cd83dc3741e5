// The hot messages written by hand must be the very bytes nlohmann would dump for them:
// clients and transcripts compare and parse them as before.
#include "server/wire.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using nlohmann::json;
namespace wire = zp::server::wire;

namespace {

// Doubles where nlohmann's form is easy to miss: whole numbers, tiny and huge ones, signed zero.
const double AWKWARD[] = {0.0,    -0.0,          1.0,  0.1, -0.75, 1e-7,
                          5e-324, 123456789.125, 1e21, 3.3, -6.0,  std::numeric_limits<double>::quiet_NaN()};

// nlohmann's json keeps object keys sorted, so the expected bytes run deadline, kick, role,
// seedCommit, serverNow, t, however the initializer lists them. The hand-written message has to
// use that same order.
TEST(ServerWire, KickStartIsTheBytesNlohmannDumps) {
  for (const char* role : {"shooter", "keeper"}) {
    const json j{{"t", "kick_start"},    {"kick", 7},
                 {"role", role},         {"deadline", 1767000000123},
                 {"seedCommit", "ab12"}, {"serverNow", 1767000000001}};
    // 1767000000123 does not fit in 32 bits, so the two times also check that 64-bit values are
    // written whole.
    EXPECT_EQ(wire::kick_start(7, role, 1767000000123, "ab12", 1767000000001), j.dump());
  }
}

TEST(ServerWire, KickResultIsTheBytesNlohmannDumpsForAwkwardNumbers) {
  std::vector<zp::KickRecord> kicks{{zp::Side::A, true}, {zp::Side::B, false}};
  for (const double d : AWKWARD) {
    // With false, endZ stays as ShotResult creates it; with true it holds d, so both forms are
    // compared for each number.
    for (const bool end_z : {false, true}) {
      zp::ShotResult r;
      r.outcome = zp::Outcome::SaveParry;
      r.ballX = d;
      r.ballY = -d;
      r.speed = 21.5;
      // Dividing by three turns a short number such as 1.0 into 0.3333333333333333, which tests
      // the long digit strings as well.
      r.curve = d / 3;
      r.flightTime = 0.62;
      r.keeperX = 1.0;
      r.keeperY = d * 1e10;
      if (end_z) r.endZ = d;
      const zp::ShotChoice shot{d, 0.6, 1.0, -d};
      const zp::KeeperChoice keep{"left_high", d};
      const zp::Score score{3, 2};
      json j{{"t", "kick_result"}, {"kick", 4},      {"result", r},     {"score", score}, {"kicks", kicks},
             {"seed", -42},        {"salt", "00ff"}, {"serverNow", 17}, {"shot", shot},   {"keeper", keep}};
      EXPECT_EQ(wire::kick_result(4, r, score, kicks, -42, "00ff", shot, keep, 17), j.dump()) << d;
    }
  }
  // The empty case: a kicks vector without entries must come out as [], not null, and default-made
  // structs must still give the fields nlohmann writes for them.
  EXPECT_EQ(wire::kick_result(0, {}, {}, {}, 0, "", {}, {}, 0), (json{{"t", "kick_result"},
                                                                      {"kick", 0},
                                                                      {"result", zp::ShotResult{}},
                                                                      {"score", zp::Score{}},
                                                                      {"kicks", json::array()},
                                                                      {"seed", 0},
                                                                      {"salt", ""},
                                                                      {"serverNow", 0},
                                                                      {"shot", zp::ShotChoice{}},
                                                                      {"keeper", zp::KeeperChoice{}}})
                                                                    .dump());
}

TEST(ServerWire, TextIsEscapedAsNlohmannEscapesIt) {
  const std::string odd = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f e\xc3\xa9");
  std::string out;
  wire::Writer(out).value(odd);
  EXPECT_EQ(out, json(odd).dump());
}

}  // namespace
