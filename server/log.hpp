#pragma once
// The server's log: free text for a terminal, or one JSON object per line
// ({"time","level","event",...fields}) for a collector. Every string that goes out is
// scrubbed of e-mail addresses and token-like secrets first.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace zp::server::log {

enum class Format { text, json };
enum class Level { debug = 0, info = 1, warn = 2, error = 3 };

// Until configured: text, warnings and above (quiet in tests that embed the server).
void configure(Format format, Level min_level);
bool enabled(Level level);

// `text` is the line a person reads in text format; JSON carries `event` and `fields`
// (an object) instead. Warnings and errors go to stderr in text format; JSON lines all
// go to stdout, one stream for the collector.
void write(Level level, std::string_view event, const nlohmann::json& fields, std::string_view text);

// The process's own life (listening, stopping, stopped): printed whatever the level, on
// stdout, as "notice" in JSON. Scripts wait for the "listening on" line.
void notice(std::string_view event, const nlohmann::json& fields, std::string_view text);

// E-mail addresses become "<email>", runs of 32 or more token characters "<secret>",
// and so do the passwords of connection URLs (scheme://user:<secret>@host) and of
// password=… settings.
std::string scrub(std::string_view s);

}  // namespace zp::server::log
