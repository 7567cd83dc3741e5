/*
 * Finds the server's base URL and its matching socket URL and caches both in file-level variables.
 * The first base_url or ws_url call resolves them from the sources; later calls return the cached
 * strings by reference, and those references end with reset. Arguments set after that first call
 * have no effect until a reset.
 */
#include "net/net_config.hpp"

#include "engine/io/config_file.hpp"
#include "engine/io/files.hpp"

#include <cstdlib>
#include <optional>

namespace zp {

const char* const Net::DEFAULT_BASE_URL = ZP_DEFAULT_BASE_URL;

namespace {
std::vector<std::string> g_args;
std::optional<std::string> g_base, g_ws;

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

std::string Net::normalize_base(std::string_view raw) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!raw.empty() && ws(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && ws(raw.back())) raw.remove_suffix(1);
  std::string s;
  if (starts_with(raw, "wss://"))
    s = "https://" + std::string(raw.substr(6));
  else if (starts_with(raw, "ws://"))
    s = "http://" + std::string(raw.substr(5));
  else
    s = std::string(raw);
  while (!s.empty() && s.back() == '/') s.pop_back();
  // The size check comes first because size() - 3 would wrap around on a shorter text.
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, "/ws") == 0) s.resize(s.size() - 3);
  return s;
}

std::string Net::ws_url_for(std::string_view base) {
  if (starts_with(base, "https://")) return "wss://" + std::string(base.substr(8)) + "/ws";
  if (starts_with(base, "http://")) return "ws://" + std::string(base.substr(7)) + "/ws";
  return std::string(base) + "/ws";
}

std::string Net::resolve_base_url(const std::string& env_value, const std::vector<std::string>& args,
                                  const std::string& dev_cfg_path) {
  std::string raw = env_value;
  if (raw.empty()) {
    // The loop runs on, so of several "--server=" arguments the last with a value wins; 9 is the
    // prefix's length.
    for (const auto& a : args)
      if (starts_with(a, "--server=") && a.size() > 9) raw = a.substr(9);
  }
  if (raw.empty() && eng::io::file_exists(dev_cfg_path)) {
    eng::io::ConfigFile cfg;
    if (cfg.load(dev_cfg_path)) raw = cfg.get_text("net", "base_url").value_or("");
  }
  if (raw.empty()) raw = DEFAULT_BASE_URL;
  return normalize_base(raw);
}

std::string Net::resolve_base_url() {
  const char* env = std::getenv(ENV_OVERRIDE);
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return resolve_base_url(env ? env : "", g_args, eng::io::user_path(DEV_CFG));
}

const std::string& Net::base_url() {
  if (!g_base) {
    g_base = resolve_base_url();
    g_ws = ws_url_for(*g_base);
  }
  return *g_base;
}

const std::string& Net::ws_url() {
  // Called for its side effect: it fills g_ws together with g_base, so the dereference below has a
  // value.
  base_url();
  return *g_ws;
}

void Net::set_args(std::vector<std::string> args) { g_args = std::move(args); }

void Net::reset() {
  g_base.reset();
  g_ws.reset();
}

}  // namespace zp
