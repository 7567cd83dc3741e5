#include "options.hpp"

#include "redis.hpp"
#include "store.hpp"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace zp::server {

namespace {

struct OptionDef {
  const char* flag;
  const char* env;
};

// Every option also has an environment variable.
constexpr OptionDef OPTION_DEFS[] = {
    {"--listen", "ZANTO_LISTEN"},
    {"--data", "ZANTO_DATA"},
    {"--min-code", "ZANTO_MIN_CODE"},
    {"--latest-code", "ZANTO_LATEST_CODE"},
    {"--latest-name", "ZANTO_LATEST_NAME"},
    {"--download-url", "ZANTO_DOWNLOAD_URL"},
    {"--tls-cert", "ZANTO_TLS_CERT"},
    {"--tls-key", "ZANTO_TLS_KEY"},
    {"--threads", "ZANTO_THREADS"},
    {"--auth-ip-per-min", "ZANTO_AUTH_IP_PER_MIN"},
    {"--auth-account-per-min", "ZANTO_AUTH_ACCOUNT_PER_MIN"},
    {"--room-link", "ZANTO_ROOM_LINK"},
    {"--grace-ms", "ZANTO_GRACE_MS"},
    {"--robot-offer-ms", "ZANTO_ROBOT_OFFER_MS"},
    {"--rematch-ms", "ZANTO_REMATCH_MS"},
    {"--room-ttl-ms", "ZANTO_ROOM_TTL_MS"},
    {"--token-idle-days", "ZANTO_TOKEN_IDLE_DAYS"},
    {"--transcripts", "ZANTO_TRANSCRIPTS"},
    {"--max-conns-per-ip", "ZANTO_MAX_CONNS_PER_IP"},
    {"--login-queue", "ZANTO_LOGIN_QUEUE"},
    {"--db-delay-ms", "ZANTO_DB_DELAY_MS"},
    {"--match-timing-ms", "ZANTO_MATCH_TIMING_MS"},
    {"--log-format", "ZANTO_LOG_FORMAT"},
    {"--log-level", "ZANTO_LOG_LEVEL"},
    {"--drain-ms", "ZANTO_DRAIN_MS"},
    {"--db", "ZANTO_DB"},
    {"--db-pool", "ZANTO_DB_POOL"},
    {"--redis", "ZANTO_REDIS"},
    {"--node-id", "ZANTO_NODE_ID"},
    {"--lease-ms", "ZANTO_LEASE_MS"},
    {"--trusted-proxy", "ZANTO_TRUSTED_PROXY"},
    {"--redis-password-file", "ZANTO_REDIS_PASSWORD_FILE"},
};

int to_int(const std::string& flag, const std::string& v, int lo, int hi) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || p != v.data() + v.size() || n < lo || n > hi)
    throw std::invalid_argument(flag + " wants a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", not \"" + v + "\"");
  return n;
}

void apply(Options& o, const std::string& flag, const std::string& v) {
  if (flag == "--listen") {
    // HOST:PORT, [v6]:PORT or just PORT.
    std::string host = o.listen.host, port = v;
    if (!v.empty() && v.front() == '[') {
      auto close = v.find(']');
      if (close == std::string::npos || close + 1 >= v.size() || v[close + 1] != ':')
        throw std::invalid_argument("--listen wants HOST:PORT, not \"" + v + "\"");
      host = v.substr(1, close - 1);
      port = v.substr(close + 2);
    } else if (auto c = v.rfind(':'); c != std::string::npos) {
      host = v.substr(0, c);
      port = v.substr(c + 1);
    }
    if (host.empty()) throw std::invalid_argument("--listen wants HOST:PORT, not \"" + v + "\"");
    o.listen.host = host;
    o.listen.port = static_cast<std::uint16_t>(to_int(flag, port, 0, 65535));
  } else if (flag == "--data") {
    if (v.empty()) throw std::invalid_argument("--data wants a folder");
    o.data_dir = v;
  } else if (flag == "--db") {
    // The value is not repeated in the message: it may carry a password.
    if (!is_postgres_url(v)) throw std::invalid_argument("--db wants a postgresql:// URL");
    o.db = v;
  } else if (flag == "--db-pool") {
    o.db_pool = to_int(flag, v, 1, 256);
  } else if (flag == "--min-code") {
    o.api.min_code = to_int(flag, v, 0, 1'000'000'000);
  } else if (flag == "--latest-code") {
    o.api.latest_code = to_int(flag, v, 0, 1'000'000'000);
  } else if (flag == "--latest-name") {
    o.api.latest_name = v;
  } else if (flag == "--download-url") {
    o.api.download_url = v;
  } else if (flag == "--tls-cert") {
    o.listen.tls_cert = v;
  } else if (flag == "--tls-key") {
    o.listen.tls_key = v;
  } else if (flag == "--threads") {
    o.listen.threads = to_int(flag, v, 1, 256);
  } else if (flag == "--auth-ip-per-min") {
    o.api.auth_per_ip_per_min = to_int(flag, v, 0, 1'000'000);
  } else if (flag == "--auth-account-per-min") {
    o.api.auth_per_account_per_min = to_int(flag, v, 0, 1'000'000);
  } else if (flag == "--room-link") {
    if (v.rfind("https://", 0) != 0 && v.rfind("http://", 0) != 0)
      throw std::invalid_argument("--room-link wants an http(s) URL, not \"" + v + "\"");
    o.lobby.room_link_base = v;
  } else if (flag == "--grace-ms") {
    o.lobby.grace_ms = to_int(flag, v, 0, 10 * 60 * 1000);
  } else if (flag == "--robot-offer-ms") {
    o.lobby.robot_offer_ms = to_int(flag, v, 0, 10 * 60 * 1000);
  } else if (flag == "--rematch-ms") {
    o.lobby.rematch_ms = to_int(flag, v, 0, 10 * 60 * 1000);
  } else if (flag == "--token-idle-days") {
    o.api.token_idle_ms = to_int(flag, v, 1, 3650) * 24LL * 3600 * 1000;
  } else if (flag == "--transcripts") {
    if (v.empty()) throw std::invalid_argument("--transcripts wants a folder");
    o.lobby.transcripts_dir = v;
  } else if (flag == "--max-conns-per-ip") {
    o.listen.max_conns_per_ip = to_int(flag, v, 0, 1'000'000);
  } else if (flag == "--login-queue") {
    o.listen.max_login_queue = to_int(flag, v, 0, 1'000'000);
  } else if (flag == "--db-delay-ms") {
    o.db_delay_ms = to_int(flag, v, 0, 60'000);
  } else if (flag == "--match-timing-ms") {
    // COIN,CHOOSE,RESULT: short matches for load tests.
    const auto a = v.find(','), b = a == std::string::npos ? a : v.find(',', a + 1);
    if (b == std::string::npos) throw std::invalid_argument("--match-timing-ms wants COIN,CHOOSE,RESULT");
    o.lobby.coin_ms = to_int(flag, v.substr(0, a), 0, 60'000);
    o.lobby.choose_ms = to_int(flag, v.substr(a + 1, b - a - 1), 50, 60'000);
    o.lobby.result_ms = to_int(flag, v.substr(b + 1), 0, 60'000);
  } else if (flag == "--room-ttl-ms") {
    o.lobby.room_ttl_ms = to_int(flag, v, 100, 7 * 24 * 60 * 60 * 1000);
  } else if (flag == "--log-format") {
    if (v == "text") o.log_format = log::Format::text;
    else if (v == "json") o.log_format = log::Format::json;
    else throw std::invalid_argument("--log-format wants text or json, not \"" + v + "\"");
  } else if (flag == "--log-level") {
    if (v == "debug") o.log_level = log::Level::debug;
    else if (v == "info") o.log_level = log::Level::info;
    else if (v == "warn") o.log_level = log::Level::warn;
    else if (v == "error") o.log_level = log::Level::error;
    else throw std::invalid_argument("--log-level wants debug, info, warn or error, not \"" + v + "\"");
  } else if (flag == "--redis") {
    if (!redis::parse_url(v)) throw std::invalid_argument("--redis wants redis://[:PASSWORD@]HOST[:PORT][/DB]");
    o.redis_url = v;
  } else if (flag == "--redis-password-file") {
    if (v.empty()) throw std::invalid_argument("--redis-password-file wants a file");
    o.redis_password_file = v;
  } else if (flag == "--trusted-proxy") {
    // ADDR[,ADDR...]: the proxies' own addresses as the server sees them.
    o.listen.trusted_proxies.clear();
    std::size_t start = 0;
    while (start <= v.size()) {
      auto comma = v.find(',', start);
      std::string a = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (a.empty() || a.size() > 64 || a.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos)
        throw std::invalid_argument("--trusted-proxy wants IP addresses separated by commas, not \"" + v + "\"");
      o.listen.trusted_proxies.push_back(a);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (flag == "--node-id") {
    bool ok = !v.empty() && v.size() <= 64;
    for (char c : v) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.');
    if (!ok) throw std::invalid_argument("--node-id wants 1 to 64 letters, digits, '-', '_' or '.', not \"" + v + "\"");
    o.node_id = v;
  } else if (flag == "--lease-ms") {
    o.lease_ms = to_int(flag, v, 0, 60'000);
    if (o.lease_ms > 0 && o.lease_ms < 300) throw std::invalid_argument("--lease-ms wants 0 (off) or 300 to 60000");
  } else if (flag == "--drain-ms") {
    // systemd's stop timeout is 10 s by default (TimeoutStopSec): stay below it.
    o.drain_ms = to_int(flag, v, 0, 9000);
  }
}

}  // namespace

Options parse_options(const std::vector<std::string>& args, const EnvLookup& env) {
  Options o;
  for (const auto& s : OPTION_DEFS)
    if (auto v = env(s.env); v && !v->empty()) apply(o, s.flag, *v);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    std::string value;
    bool inline_value = false;
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_value = true;
    }
    bool known = false;
    for (const auto& s : OPTION_DEFS) known = known || a == s.flag;
    if (!known) throw std::invalid_argument("unknown option \"" + a + "\" (see --help)");
    if (!inline_value) {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      value = args[++i];
    }
    apply(o, a, value);
  }
  if (o.listen.tls_cert.empty() != o.listen.tls_key.empty())
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  return o;
}

std::string usage() {
  return "usage: zanto-server [options]   (each also as an environment variable)\n"
         "  --listen HOST:PORT        ZANTO_LISTEN       default 127.0.0.1:8787\n"
         "  --data DIR                ZANTO_DATA         database folder, default ./zanto-data\n"
         "  --db URL                  ZANTO_DB           postgresql://USER:PASSWORD@HOST:PORT/DB instead of SQLite\n"
         "                                               (prefer the variable or ~/.pgpass: arguments are public)\n"
         "  --db-pool N               ZANTO_DB_POOL      PostgreSQL connections per node (8)\n"
         "  --min-code N              ZANTO_MIN_CODE     builds below are refused (socket 4426)\n"
         "  --latest-code N           ZANTO_LATEST_CODE  newest build's code\n"
         "  --latest-name TEXT        ZANTO_LATEST_NAME  newest build's name\n"
         "  --download-url URL        ZANTO_DOWNLOAD_URL where to get the newest build\n"
         "  --tls-cert FILE           ZANTO_TLS_CERT     PEM chain; with --tls-key turns TLS on\n"
         "  --tls-key FILE            ZANTO_TLS_KEY      PEM private key\n"
         "  --threads N               ZANTO_THREADS      network threads, default 2\n"
         "  --auth-ip-per-min N       ZANTO_AUTH_IP_PER_MIN       login/register attempts per address (0: off)\n"
         "  --auth-account-per-min N  ZANTO_AUTH_ACCOUNT_PER_MIN  login attempts per e-mail (0: off)\n"
         "  --room-link URL           ZANTO_ROOM_LINK    room share links: URL?cod=CODE\n"
         "  --grace-ms N              ZANTO_GRACE_MS     time a dropped player has to come back (20000)\n"
         "  --robot-offer-ms N        ZANTO_ROBOT_OFFER_MS  queue wait before a robot is offered (8000)\n"
         "  --rematch-ms N            ZANTO_REMATCH_MS   how long after the end a rematch can be asked for (15000)\n"
         "  --token-idle-days N       ZANTO_TOKEN_IDLE_DAYS  a token unused this long is void (90)\n"
         "  --transcripts DIR         ZANTO_TRANSCRIPTS  keep one JSON-lines transcript per match\n"
         "  --max-conns-per-ip N      ZANTO_MAX_CONNS_PER_IP  open connections per address (64; 0: no cap)\n"
         "  --login-queue N           ZANTO_LOGIN_QUEUE  logins waiting to be checked; past it 429 (64)\n"
         "  --db-delay-ms N           ZANTO_DB_DELAY_MS  testing only: every database call sleeps N ms\n"
         "  --match-timing-ms C,K,R   ZANTO_MATCH_TIMING_MS  testing only: coin, choosing and result times\n"
         "  --room-ttl-ms N           ZANTO_ROOM_TTL_MS  how long a room lives (600000)\n"
         "  --log-format text|json    ZANTO_LOG_FORMAT   json: one object per line (time, level, event, fields)\n"
         "  --log-level LEVEL         ZANTO_LOG_LEVEL    debug, info (default), warn or error\n"
         "  --drain-ms N              ZANTO_DRAIN_MS     SIGTERM: wait for sockets to close, at most 9000 (8000)\n"
         "  --redis URL               ZANTO_REDIS        one node of many: shared state on "
         "redis://[:PASSWORD@]HOST[:PORT][/DB]\n"
         "  --node-id ID              ZANTO_NODE_ID      this node's name in the cluster (default: random)\n"
         "  --lease-ms N              ZANTO_LEASE_MS     with Redis: a node silent this long loses its matches (3000; "
         "0: not kept)\n"
         "  --redis-password-file F   ZANTO_REDIS_PASSWORD_FILE  the Redis password (first line), not in the URL\n"
         "  --trusted-proxy A[,B]     ZANTO_TRUSTED_PROXY  proxies whose X-Forwarded-For names the client\n"
         "  (ZANTO_DATA_DIR: the game data folder holding data/balance.json)\n"
         "\n"
         "       zanto-server admin ban|unban|delete USERNAME --data DIR | --db URL\n"
         "  bans (revoking every token), lifts a ban, or deletes an account; safe while the\n"
         "  server runs on the same folder, whose sockets of the account close within seconds.\n";
}

}  // namespace zp::server
