#include "server/options.hpp"

#include <gtest/gtest.h>

#include <map>

using zp::server::parse_options;

namespace {

zp::server::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* k) -> std::optional<std::string> {
    auto it = vars.find(k);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServerOptions, DefaultsServeALocalGame) {
  auto o = parse_options({}, env_of({}));
  EXPECT_EQ(o.listen.host, "127.0.0.1");
  EXPECT_EQ(o.listen.port, 8787);
  EXPECT_EQ(o.data_dir, "./zanto-data");
  EXPECT_TRUE(o.listen.tls_cert.empty());
  EXPECT_EQ(o.api.min_code, 0);
}

TEST(ServerOptions, CommandLineBeatsEnvironment) {
  auto o = parse_options({"--listen", "0.0.0.0:9000", "--min-code=4", "--latest-name", "2.0 beta"},
                         env_of({{"ZANTO_LISTEN", "127.0.0.1:1"},
                                 {"ZANTO_MIN_CODE", "9"},
                                 {"ZANTO_LATEST_CODE", "6"},
                                 {"ZANTO_DATA", "/srv/zp"}}));
  EXPECT_EQ(o.listen.host, "0.0.0.0");
  EXPECT_EQ(o.listen.port, 9000);
  EXPECT_EQ(o.api.min_code, 4);
  EXPECT_EQ(o.api.latest_code, 6);
  EXPECT_EQ(o.api.latest_name, "2.0 beta");
  EXPECT_EQ(o.data_dir, "/srv/zp");
}

TEST(ServerOptions, LobbySettings) {
  auto d = parse_options({}, env_of({}));
  EXPECT_EQ(d.lobby.grace_ms, 20000);
  EXPECT_EQ(d.lobby.rematch_ms, 15000);
  EXPECT_EQ(d.lobby.room_link_base, std::string("https://") + zp::build_settings::WEB_HOST + "/zantopellar");
  EXPECT_EQ(d.lobby.room_ttl_ms, 10 * 60 * 1000);
  auto o = parse_options({"--grace-ms=5000", "--rematch-ms", "40000", "--room-link", "https://play.example/zantopellar",
                          "--room-ttl-ms=1500"},
                         env_of({{"ZANTO_ROBOT_OFFER_MS", "3000"}}));
  EXPECT_EQ(o.lobby.room_ttl_ms, 1500);
  EXPECT_THROW(parse_options({"--room-ttl-ms=0"}, env_of({})), std::invalid_argument);
  EXPECT_EQ(o.lobby.grace_ms, 5000);
  EXPECT_EQ(o.lobby.rematch_ms, 40000);
  EXPECT_EQ(o.lobby.robot_offer_ms, 3000);
  EXPECT_EQ(o.lobby.room_link_base, "https://play.example/zantopellar");
}

TEST(ServerOptions, ListenForms) {
  EXPECT_EQ(parse_options({"--listen", "[::1]:8080"}, env_of({})).listen.host, "::1");
  EXPECT_EQ(parse_options({"--listen", "[::1]:8080"}, env_of({})).listen.port, 8080);
  auto port_only = parse_options({"--listen", "9999"}, env_of({}));
  EXPECT_EQ(port_only.listen.host, "127.0.0.1");
  EXPECT_EQ(port_only.listen.port, 9999);
}

TEST(ServerOptions, BadValuesAreRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "host:"},
      {"--listen", ":80"},
      {"--listen", "h:70000"},
      {"--threads", "0"},
      {"--min-code", "-1"},
      {"--min-code", "2.5"},
      {"--tls-key", "k.pem"},
      {"--data", ""},
      {"--what"},
      {"--latest-code"},
      {"--room-link", "zantopellar.ro"},
      {"--grace-ms", "-5"},
      {"--rematch-ms", "soon"},
      {"--db", "mysql://x"},
      {"--db-pool", "0"},
  };
  for (const auto& args : bad) EXPECT_THROW(parse_options(args, env_of({})), std::invalid_argument) << args[0];
  EXPECT_THROW(parse_options({}, env_of({{"ZANTO_THREADS", "many"}})), std::invalid_argument);
}

TEST(ServerOptions, PostgresIsChosenByUrlAndItsPasswordStaysOutOfErrors) {
  auto d = parse_options({}, env_of({}));
  EXPECT_TRUE(d.db.empty()) << "SQLite in the data folder by default";
  EXPECT_EQ(d.db_pool, 8);
  auto o = parse_options({"--db-pool=3"}, env_of({{"ZANTO_DB", "postgresql://zp:pw@db.internal:5432/zanto"}}));
  EXPECT_EQ(o.db, "postgresql://zp:pw@db.internal:5432/zanto");
  EXPECT_EQ(o.db_pool, 3);
  EXPECT_EQ(parse_options({"--db", "postgres://h/zanto"}, env_of({})).db, "postgres://h/zanto");
  try {
    parse_options({"--db", "pgsql://zp:Hunter2Secret@h/zanto"}, env_of({}));
    ADD_FAILURE() << "a non-PostgreSQL URL was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).find("Hunter2Secret"), std::string::npos) << e.what();
  }
}

}  // namespace

TEST(ServerOptions, ClusterSettings) {
  auto o = parse_options(
      {"--redis", "redis://:pw@10.0.0.5:6380/1", "--node-id", "eu-1", "--trusted-proxy", "10.0.0.9,::1"}, env_of({}));
  EXPECT_EQ(o.redis_url, "redis://:pw@10.0.0.5:6380/1");
  EXPECT_EQ(o.node_id, "eu-1");
  EXPECT_EQ(o.listen.trusted_proxies, (std::vector<std::string>{"10.0.0.9", "::1"}));
  EXPECT_EQ(o.lease_ms, 3000);
  EXPECT_EQ(parse_options({"--lease-ms", "0"}, env_of({})).lease_ms, 0) << "0: matches not kept";
  EXPECT_EQ(parse_options({}, env_of({{"ZANTO_LEASE_MS", "1500"}})).lease_ms, 1500);
  // Without --redis the node is alone, as it always was.
  EXPECT_TRUE(parse_options({}, env_of({})).redis_url.empty());
  for (std::vector<std::string> bad : {std::vector<std::string>{"--redis", "127.0.0.1:6379"},
                                       {"--redis", "redis://h:99999"},
                                       {"--node-id", "a b"},
                                       {"--node-id", ""},
                                       {"--trusted-proxy", "10.0.0.9,"},
                                       {"--trusted-proxy", "proxy.local"},
                                       {"--lease-ms", "299"},
                                       {"--lease-ms", "60001"}})
    EXPECT_THROW(parse_options(bad, env_of({})), std::invalid_argument) << bad[0] << " " << bad[1];
}
