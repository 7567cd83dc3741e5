#include "log.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace zp::server::log {

namespace {

std::atomic<Format> g_format{Format::text};
std::atomic<int> g_min{static_cast<int>(Level::warn)};
std::mutex g_out;

const char* level_name(Level l) {
  switch (l) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    default: return "error";
  }
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
bool email_char(char c) { return token_char(c) || c == '.' || c == '+' || c == '%'; }

std::string iso_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

void scrub_values(nlohmann::json& j) {
  if (j.is_string()) {
    j = scrub(j.get_ref<const std::string&>());
  } else if (j.is_structured()) {
    for (auto& v : j) scrub_values(v);
  }
}

}  // namespace

void configure(Format format, Level min_level) {
  g_format = format;
  g_min = static_cast<int>(min_level);
}

bool enabled(Level level) { return static_cast<int>(level) >= g_min.load(std::memory_order_relaxed); }

std::string scrub(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Connection URLs (postgresql://user:password@host/…): the password goes.
    if (s.compare(i, 3, "://") == 0) {
      std::size_t r = i + 3, colon = std::string_view::npos;
      while (r < s.size() && s[r] != '@' && s[r] != '/' && s[r] != ' ' && s[r] != '"' && s[r] != '\'') {
        if (s[r] == ':' && colon == std::string_view::npos) colon = r;
        ++r;
      }
      if (r < s.size() && s[r] == '@' && colon != std::string_view::npos) {
        out.append(s.substr(i, colon + 1 - i));
        out += "<secret>@";
        i = r + 1;
        continue;
      }
    }
    // key=value connection strings and URL queries: password=…
    if ((s[i] == 'p' || s[i] == 'P') && (i == 0 || !token_char(s[i - 1])) && s.size() - i > 9) {
      std::string key(s.substr(i, 9));
      for (auto& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (key == "password=") {
        std::size_t r = i + 9;
        while (r < s.size() && s[r] != ' ' && s[r] != '&' && s[r] != ';' && s[r] != '"' && s[r] != '\'') ++r;
        out.append(s.substr(i, 9));
        out += "<secret>";
        i = r;
        continue;
      }
    }
    if (s[i] == '@') {
      // Local part already copied: take it back when a domain with a dot follows.
      std::size_t l = out.size();
      while (l > 0 && email_char(out[l - 1])) --l;
      std::size_t r = i + 1;
      bool dot = false;
      for (; r < s.size() && email_char(s[r]); ++r) dot = dot || s[r] == '.';
      if (l < out.size() && dot && r > i + 2) {
        out.resize(l);
        out += "<email>";
        i = r;
        continue;
      }
    }
    if (token_char(s[i])) {
      std::size_t r = i;
      while (r < s.size() && token_char(s[r])) ++r;
      if (r - i >= 32) out += "<secret>";
      else out.append(s.substr(i, r - i));
      i = r;
      continue;
    }
    out += s[i++];
  }
  return out;
}

namespace {

void emit(const char* level_text, bool to_stderr, std::string_view event, const nlohmann::json& fields,
          std::string_view text);

}  // namespace

void write(Level level, std::string_view event, const nlohmann::json& fields, std::string_view text) {
  if (!enabled(level)) return;
  emit(level_name(level), level >= Level::warn, event, fields, text);
}

void notice(std::string_view event, const nlohmann::json& fields, std::string_view text) {
  emit("notice", false, event, fields, text);
}

namespace {

void emit(const char* level_text, bool to_stderr, std::string_view event, const nlohmann::json& fields,
          std::string_view text) {
  std::string line;
  if (g_format.load() == Format::json) {
    nlohmann::json j{{"time", iso_now()}, {"level", level_text}, {"event", std::string(event)}};
    if (fields.is_object())
      for (auto& [k, v] : fields.items())
        if (k != "time" && k != "level" && k != "event") j[k] = v;
    scrub_values(j);
    line = zp::dump_json_lossy(j);
  } else {
    line = scrub(text);
  }
  line += '\n';
  std::FILE* to = g_format.load() == Format::text && to_stderr ? stderr : stdout;
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

}  // namespace

}  // namespace zp::server::log
