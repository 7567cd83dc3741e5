#include "ops.hpp"

#include "metrics.hpp"

namespace zp::server {

bool Ops::serves(std::string_view path) { return path == "/healthz" || path == "/readyz" || path == "/metrics"; }

OpsAnswer Ops::handle(std::string_view method, std::string_view path) const {
  const std::string json = "application/json";
  if (method != "GET") return {405, R"({"error":"method_not_allowed"})", json};
  if (path == "/healthz") return {200, R"({"status":"ok"})", json};
  if (path == "/metrics") return {200, metrics::render(), "text/plain; version=0.0.4; charset=utf-8"};
  switch (state()) {
    case State::starting: return {503, R"({"status":"starting"})", json};
    case State::draining: return {503, R"({"status":"draining"})", json};
    case State::ready: break;
  }
  bool db = false;
  try {
    db = db_ping_ && db_ping_();
  } catch (...) {
    db = false;
  }
  if (!db) return {503, R"({"status":"database_unavailable"})", json};
  return {200, R"({"status":"ready"})", json};
}

}  // namespace zp::server
