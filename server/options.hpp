#pragma once
#include "api.hpp"
#include "lobby.hpp"
#include "log.hpp"
#include "server.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zp::server {

struct Options {
  ListenOptions listen;
  std::string data_dir = "./zanto-data";
  // Empty: SQLite in data_dir. Otherwise a postgresql:// URL: a secret (it may hold the
  // password), never printed.
  std::string db;
  int db_pool = 8;  // PostgreSQL connections per node
  ApiConfig api;
  LobbyConfig lobby;
  log::Format log_format = log::Format::text;
  log::Level log_level = log::Level::info;
  int drain_ms = 8000;    // SIGTERM: how long open sockets get to close before the exit
  int db_delay_ms = 0;    // testing only: a slow disk
  std::string redis_url;  // with it, one node of many sharing the game through Redis
  std::string node_id;    // this node's name among them (default: a random one)
  // How long a node may stay silent before another takes its running matches over.
  int lease_ms = 3000;
  std::string redis_password_file;  // the Redis password, kept out of the URL
  bool help = false;
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// `zanto-server admin ACTION USERNAME --data DIR`: prints what it did; the exit status
// is 0 done, 1 no such player, 2 a usage error, 3 the database failed.
int run_admin(const std::vector<std::string>& args, const EnvLookup& env, std::string& out);

// Command line over environment over defaults. Throws std::invalid_argument with a
// message for the operator on a bad value or an unknown option.
Options parse_options(const std::vector<std::string>& args, const EnvLookup& env);
std::string usage();

}  // namespace zp::server
