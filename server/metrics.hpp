#pragma once
// Process-wide counters for /metrics. Every call here is cheap and lock-free on the
// message path (relaxed atomics), so the lobby and the transport can call it anywhere.
#include <functional>
#include <string>
#include <string_view>

namespace zp::server::metrics {

void connection_opened();
void connection_closed();
long connections();

// Game socket messages by type: "in" from clients, "out" to them.
void message_in(std::string_view t);
void message_out(std::string_view t);
// Error codes sent to clients (socket `error`/`room_error` and REST `error`).
void error_sent(std::string_view code);

// Seconds from the lock that completes a kick to its kick_result leaving ("lock"),
// or from a deadline to the kick it closes ("deadline").
// Seconds on the steady clock, for durations fed to the histograms.
double steady_seconds();
void observe_kick_result(double seconds, bool by_deadline = false);
void observe_http(std::string_view route, double seconds);
void observe_db(double seconds);

// The route label of a request path: fixed paths as they are, names in paths as {name},
// anything unknown as "other" (so labels stay few whatever clients send).
std::string_view route_of(std::string_view path);

// Gauges read at scrape time (queue length, running matches); replaces one of the same name.
void set_gauge(const std::string& name, const std::string& help, std::function<double()> read);
void clear_gauges();

// Everything in the Prometheus text exposition format (version 0.0.4).
std::string render();

}  // namespace zp::server::metrics
