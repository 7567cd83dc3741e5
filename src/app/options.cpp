/*
 * Turns key=value strings into an Options value and measures run time. parse_options walks the
 * arguments once, checks each known key's value as it meets it, and tests combinations of keys
 * after the walk, so keys that depend on each other may come in any order. The first bad value
 * ends parsing with an error text and no Options. frame_stats and process_cpu_ms share no state
 * with the parser.
 */
#include "app/options.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace zp::app {

namespace {

// Accepts s only when the whole string is a number within lo..hi, so "12x", "+5" and an empty
// string fail. out is written on success alone, which leaves the default in Options untouched
// otherwise.
bool to_int(const std::string& s, int lo, int hi, int& out) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* error) {
  Options o;
  auto fail = [&](const std::string& why) -> std::optional<Options> {
    if (error) *error = why;
    return std::nullopt;
  };
  // The first occurrence of a key counts, as for every developer argument.
  std::vector<std::string> taken;
  for (const auto& a : args) {
    size_t eq = a.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' splits, so shot_after=a=b gives the value "a=b".
    std::string key = a.substr(0, eq), value = a.substr(eq + 1);
    bool first = true;
    for (const auto& k : taken)
      if (k == key) first = false;
    // A repeated key is dropped before its value is checked, so a bad second value raises no
    // error.
    if (!first) continue;
    taken.push_back(key);
    if (key == "gallery") {
      o.gallery = value == "1" || value == "true";
    } else if (key == "shot") {
      if (value.empty()) return fail("shot= needs a file name");
      o.shot = value;
    } else if (key == "shot_frames") {
      if (!to_int(value, 1, 100000, o.settle_frames)) return fail("shot_frames= takes 1..100000");
    } else if (key == "shot_at") {
      // Comma-separated frames, each later than the one before.
      for (size_t at = 0; at <= value.size();) {
        // find gives npos after the last comma, and min turns that into the end of the text. For
        // "10,20" at goes 0, 3, 6 and the loop ends; for "10," it stops at 3, equal to the size,
        // so an empty piece is read and refused.
        size_t comma = std::min(value.find(',', at), value.size());
        int f = 0;
        if (!to_int(value.substr(at, comma - at), 1, 100000, f) || (!o.shot_at.empty() && f <= o.shot_at.back()))
          return fail("shot_at= takes rising frames 1..100000, comma-separated");
        o.shot_at.push_back(f);
        at = comma + 1;
      }
    } else if (key == "net_log") {
      if (value.empty()) return fail("net_log= needs a file");
      o.net_log = value;
    } else if (key == "shot_after") {
      if (value.empty()) return fail("shot_after= needs a text");
      o.shot_after = value;
    } else if (key == "shot_also") {
      // Texts separated by "|".
      for (size_t at = 0; at <= value.size();) {
        size_t bar = std::min(value.find('|', at), value.size());
        // Refuses an empty text, also one left by a leading or trailing bar or by an empty value.
        if (bar == at) return fail("shot_also= takes texts separated by |");
        o.shot_also.push_back(value.substr(at, bar - at));
        at = bar + 1;
      }
    } else if (key == "shot_after_count") {
      if (!to_int(value, 1, 100000, o.shot_after_count)) return fail("shot_after_count= takes 1..100000");
    } else if (key == "shot_delay") {
      if (!to_int(value, 0, 100000, o.shot_delay)) return fail("shot_delay= takes 0..100000");
    } else if (key == "user_dir") {
      if (value.empty()) return fail("user_dir= needs a folder");
      o.user_dir = value;
    } else if (key == "size") {
      size_t x = value.find('x');
      if (x == std::string::npos || !to_int(value.substr(0, x), 64, 8192, o.width) ||
          !to_int(value.substr(x + 1), 64, 8192, o.height))
        return fail("size= takes WIDTHxHEIGHT, 64..8192 each");
    } else if (key == "input") {
      if (value.empty()) return fail("input= needs a script file");
      o.input_script = value;
    } else if (key == "fixed_step") {
      o.fixed_step = value == "1" || value == "true";
    } else if (key == "frames") {
      if (!to_int(value, 1, 1000000, o.frames)) return fail("frames= takes 1..1000000");
    } else if (key == "draw_every") {
      if (!to_int(value, 1, 60, o.draw_every)) return fail("draw_every= takes 1..60");
    } else if (key == "gles") {
      o.gles = value == "1" || value == "true";
    }
  }
  if (!o.shot_at.empty() && o.shot.empty()) return fail("shot_at= goes with shot=PATH");
  if (o.draw_every > 1 && o.frames > 0) return fail("draw_every= does not go with frames=: timed frames are drawn");
  if ((!o.shot_after.empty() || !o.shot_also.empty()) && o.shot.empty())
    return fail("shot_after= and shot_also= go with shot=PATH");
  return o;
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

FrameStats frame_stats(std::vector<double> ms) {
  FrameStats s;
  s.count = static_cast<int>(ms.size());
  // An empty run keeps the zero defaults; the division and back() below need at least one time.
  if (ms.empty()) return s;
  double sum = 0;
  for (double v : ms) sum += v;
  s.mean_ms = sum / double(ms.size());
  // ms is this function's own copy, so sorting leaves the caller's frame order alone.
  std::sort(ms.begin(), ms.end());
  s.max_ms = ms.back();
  // Nearest rank: the smallest time that at least 95 % of the frames do not exceed.
  const std::size_t rank = (ms.size() * 95 + 99) / 100;
  // The rank counts from 1, hence the minus one: 30 frames give 2949 / 100 = 29, so index 28 is
  // read.
  s.p95_ms = ms[std::max<std::size_t>(rank, 1) - 1];
  return s;
}

}  // namespace zp::app
