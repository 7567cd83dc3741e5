/*
 * Chooses the server address once and derives the socket URL from it. base_url and ws_url both go
 * through decide, which resolves and stores the pair on first use. Arguments must therefore be set
 * before that; later ones count only after reset, which also ends the references handed out
 * earlier.
 */
#include "net/net.hpp"

#include <cstdlib>
#include <optional>

#include "engine/io/config_file.hpp"
#include "engine/io/files.hpp"

#ifndef ZP_DEFAULT_BASE_URL
#error "ZP_DEFAULT_BASE_URL must be set by the build"
#endif

namespace zp {
namespace {

struct State {
  std::vector<std::string> args;
  std::optional<std::string> base, ws;
};
State& state() {
  static State s;
  return s;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  // Text of blanks only must return here, since substr with npos as its start would throw.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

void decide() {
  State& s = state();
  if (s.base) return;
  s.base = Net::resolve_base_url();
  s.ws = Net::ws_url_for(*s.base);
}

}  // namespace

const char* Net::default_base_url() { return ZP_DEFAULT_BASE_URL; }

// The first non-empty source wins: environment, arguments, developer file, build default.
std::string Net::resolve_base_url(const Sources& from) {
  std::string raw = from.env;
  if (raw.empty()) {
    // There is no break, so the last "--server=" with a value wins; a bare "--server=" is passed
    // over.
    for (const auto& a : from.args)
      if (a.starts_with(ARG_PREFIX) && a.size() > std::string_view(ARG_PREFIX).size())
        raw = a.substr(std::string_view(ARG_PREFIX).size());
  }
  if (raw.empty() && !from.dev_cfg_path.empty() && eng::io::file_exists(from.dev_cfg_path)) {
    eng::io::ConfigFile cfg;
    if (cfg.load(from.dev_cfg_path)) raw = cfg.get_text("net", "base_url").value_or("");
  }
  if (raw.empty()) raw = default_base_url();
  return normalize_base(raw);
}

std::string Net::resolve_base_url() {
  Sources s;
  if (const char* v = std::getenv(ENV_VAR)) s.env = v;
  s.args = state().args;
  s.dev_cfg_path = eng::io::user_path(DEV_CFG);
  return resolve_base_url(s);
}

std::string Net::normalize_base(std::string_view raw) {
  std::string s(trim(raw));
  if (s.starts_with("wss://")) s = "https://" + s.substr(6);
  else if (s.starts_with("ws://")) s = "http://" + s.substr(5);
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.ends_with("/ws")) s.resize(s.size() - 3);
  return s;
}

std::string Net::ws_url_for(std::string_view base) {
  if (base.starts_with("https://")) return "wss://" + std::string(base.substr(8)) + "/ws";
  if (base.starts_with("http://")) return "ws://" + std::string(base.substr(7)) + "/ws";
  return std::string(base) + "/ws";
}

const std::string& Net::base_url() {
  decide();
  return *state().base;
}

const std::string& Net::ws_url() {
  decide();
  return *state().ws;
}

void Net::set_args(std::vector<std::string> args) { state().args = std::move(args); }

// The arguments stay, so the next decision sees them again.
void Net::reset() {
  state().base.reset();
  state().ws.reset();
}

}  // namespace zp
