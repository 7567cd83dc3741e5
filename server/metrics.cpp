#include "metrics.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zp::server::metrics {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

constexpr std::array<std::string_view, 28> TYPES = {"queue",         "cancel_queue",
                                                    "robot_accept",  "room_create",
                                                    "room_join",     "room_leave",
                                                    "challenge",     "choice",
                                                    "lock",          "rematch",
                                                    "leave_match",   "chat",
                                                    "hello",         "queued",
                                                    "robot_offer",   "match_start",
                                                    "kick_start",    "kick_result",
                                                    "match_end",     "opponent_away",
                                                    "opponent_back", "rematch_waiting",
                                                    "rematch_offer", "room_created",
                                                    "room_error",    "room_waiting_host",
                                                    "error",         "other"};
constexpr std::size_t OTHER = TYPES.size() - 1;

constexpr std::array<std::string_view, 19> ROUTES = {"/api/version",
                                                     "/api/auth/register",
                                                     "/api/auth/login",
                                                     "/api/auth/google",
                                                     "/api/auth/logout",
                                                     "/api/me",
                                                     "/api/me/username",
                                                     "/api/me/stats",
                                                     "/api/username-available",
                                                     "/api/friends",
                                                     "/api/friends/{name}",
                                                     "/api/friends/{name}/accept",
                                                     "/api/leaderboard",
                                                     "/api/users/{name}/stats",
                                                     "/ws",
                                                     "/healthz",
                                                     "/readyz",
                                                     "/metrics",
                                                     "other"};

// Upper bounds in seconds: fine below 10 ms, where the kicks should stay.
constexpr std::array<double, 14> BUCKETS = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                            0.025,  0.05,    0.1,    0.25,  0.5,    1.0,   5.0};

struct Histogram {
  std::array<std::atomic<std::uint64_t>, BUCKETS.size() + 1> counts{};  // last: above every bound
  std::atomic<std::uint64_t> sum_ns{0};

  void observe(double s) {
    if (!(s >= 0)) s = 0;
    std::size_t i = 0;
    while (i < BUCKETS.size() && s > BUCKETS[i]) ++i;
    counts[i].fetch_add(1, std::memory_order_relaxed);
    sum_ns.fetch_add(static_cast<std::uint64_t>(s * 1e9), std::memory_order_relaxed);
  }

  void render(std::string& out, const std::string& name, const std::string& labels) const {
    std::uint64_t cum = 0;
    const std::string sep = labels.empty() ? "" : labels + ",";
    for (std::size_t i = 0; i <= BUCKETS.size(); ++i) {
      cum += counts[i].load(std::memory_order_relaxed);
      const std::string le = i < BUCKETS.size() ? number(BUCKETS[i]) : "+Inf";
      out += name + "_bucket{" + sep + "le=\"" + le + "\"} " + std::to_string(cum) + "\n";
    }
    const std::string braces = labels.empty() ? "" : "{" + labels + "}";
    out += name + "_sum" + braces + " " + number(static_cast<double>(sum_ns.load(std::memory_order_relaxed)) / 1e9) +
           "\n";
    out += name + "_count" + braces + " " + std::to_string(cum) + "\n";
  }

  static std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
  }
};

struct Gauge {
  std::string help;
  std::function<double()> read;
};

constexpr std::size_t MAX_ERROR_CODES = 64;  // codes beyond these count as "other"

struct Registry {
  std::atomic<long> connections{0};
  std::array<std::array<std::atomic<std::uint64_t>, TYPES.size()>, 2> messages{};
  std::array<Histogram, ROUTES.size()> http;
  Histogram kick_lock, kick_deadline, db;

  std::mutex mu;  // errors and gauges: rare, or read at scrape time only
  std::map<std::string, std::uint64_t, std::less<>> errors;
  std::map<std::string, Gauge> gauges;
};

Registry& reg() {
  static Registry* r = new Registry;  // never destroyed: threads may count during exit
  return *r;
}

std::size_t type_index(std::string_view t) {
  for (std::size_t i = 0; i < OTHER; ++i)
    if (TYPES[i] == t) return i;
  return OTHER;
}

bool valid_code(std::string_view c) {
  if (c.empty() || c.size() > 32) return false;
  for (char ch : c)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

}  // namespace

void connection_opened() { reg().connections.fetch_add(1, std::memory_order_relaxed); }
void connection_closed() { reg().connections.fetch_sub(1, std::memory_order_relaxed); }
long connections() { return reg().connections.load(std::memory_order_relaxed); }

void message_in(std::string_view t) { reg().messages[0][type_index(t)].fetch_add(1, std::memory_order_relaxed); }
void message_out(std::string_view t) { reg().messages[1][type_index(t)].fetch_add(1, std::memory_order_relaxed); }

void error_sent(std::string_view code) {
  auto& r = reg();
  std::lock_guard lock(r.mu);
  auto it = r.errors.find(code);
  if (it == r.errors.end()) {
    const bool room = valid_code(code) && r.errors.size() < MAX_ERROR_CODES;
    it = r.errors.emplace(room ? std::string(code) : std::string("other"), 0).first;
  }
  it->second += 1;
}

void observe_kick_result(double seconds, bool by_deadline) {
  (by_deadline ? reg().kick_deadline : reg().kick_lock).observe(seconds);
}

void observe_http(std::string_view route, double seconds) {
  std::size_t i = 0;
  while (i + 1 < ROUTES.size() && ROUTES[i] != route) ++i;
  reg().http[i].observe(seconds);
}

void observe_db(double seconds) { reg().db.observe(seconds); }

std::string_view route_of(std::string_view path) {
  path = path.substr(0, path.find('?'));
  for (std::size_t i = 0; i + 1 < ROUTES.size(); ++i)
    if (ROUTES[i] == path) return ROUTES[i];
  // PREFIX<name>SUFFIX with one non-empty path segment as the name.
  auto named = [&](std::string_view prefix, std::string_view suffix) {
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix) return false;
    if (path.substr(path.size() - suffix.size()) != suffix) return false;
    auto name = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    return name.find('/') == std::string_view::npos;
  };
  if (named("/api/friends/", "/accept")) return "/api/friends/{name}/accept";
  if (named("/api/friends/", "")) return "/api/friends/{name}";
  if (named("/api/users/", "/stats")) return "/api/users/{name}/stats";
  return "other";
}

void set_gauge(const std::string& name, const std::string& help, std::function<double()> read) {
  auto& r = reg();
  std::lock_guard lock(r.mu);
  r.gauges[name] = Gauge{help, std::move(read)};
}

void clear_gauges() {
  auto& r = reg();
  std::lock_guard lock(r.mu);
  r.gauges.clear();
}

std::string render() {
  auto& r = reg();
  std::string out;
  out.reserve(16 * 1024);
  out += "# HELP zanto_connections Open game sockets.\n# TYPE zanto_connections gauge\n";
  out += "zanto_connections " + std::to_string(connections()) + "\n";
  std::map<std::string, Gauge> gauges;
  std::map<std::string, std::uint64_t, std::less<>> errors;
  {
    std::lock_guard lock(r.mu);
    gauges = r.gauges;
    errors = r.errors;
  }
  for (auto& [name, g] : gauges) {
    out += "# HELP " + name + " " + g.help + "\n# TYPE " + name + " gauge\n";
    out += name + " " + Histogram::number(g.read ? g.read() : 0.0) + "\n";
  }
  out +=
      "# HELP zanto_messages_total Game socket messages by type and direction.\n"
      "# TYPE zanto_messages_total counter\n";
  for (int d = 0; d < 2; ++d)
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
      const auto n = r.messages[static_cast<std::size_t>(d)][i].load(std::memory_order_relaxed);
      if (n == 0) continue;
      out += "zanto_messages_total{dir=\"" + std::string(d == 0 ? "in" : "out") + "\",t=\"" + std::string(TYPES[i]) +
             "\"} " + std::to_string(n) + "\n";
    }
  out += "# HELP zanto_errors_total Error codes sent to clients.\n# TYPE zanto_errors_total counter\n";
  for (auto& [code, n] : errors) out += "zanto_errors_total{code=\"" + code + "\"} " + std::to_string(n) + "\n";
  out +=
      "# HELP zanto_kick_result_seconds From the completing lock (or the deadline) to kick_result.\n"
      "# TYPE zanto_kick_result_seconds histogram\n";
  r.kick_lock.render(out, "zanto_kick_result_seconds", "by=\"lock\"");
  r.kick_deadline.render(out, "zanto_kick_result_seconds", "by=\"deadline\"");
  out +=
      "# HELP zanto_http_request_seconds HTTP requests from read to answer, by route.\n"
      "# TYPE zanto_http_request_seconds histogram\n";
  for (std::size_t i = 0; i < ROUTES.size(); ++i) {
    bool any = false;
    for (auto& c : r.http[i].counts) any = any || c.load(std::memory_order_relaxed) > 0;
    if (!any) continue;  // routes never asked for stay out of the page
    r.http[i].render(out, "zanto_http_request_seconds", "route=\"" + std::string(ROUTES[i]) + "\"");
  }
  out += "# HELP zanto_db_seconds Database statements.\n# TYPE zanto_db_seconds histogram\n";
  r.db.render(out, "zanto_db_seconds", "");
  return out;
}

}  // namespace zp::server::metrics
