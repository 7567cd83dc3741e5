/*
 * Leaves a trail in a small text file so that the next start can tell where the last one died.
 * begin() starts the file afresh, mark() adds a line per step, and finish() adds the closing mark.
 * crashed_at() reads the last line back, so it must be called before begin() wipes it.
 */
#include "diag/crumbs.hpp"

#include <cstdio>
#include <string>

#include "engine/io/files.hpp"

namespace zp {

namespace {
std::string& path_slot() {
  static std::string p;
  return p;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Takes over f and closes it; the caller must not use it afterwards.
void write_line(std::FILE* f, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  // Flushed at once: the point is to survive the process dying next.
  std::fflush(f);
  std::fclose(f);
}
}  // namespace

void Crumbs::set_default_path(std::string path) { path_slot() = std::move(path); }
std::string Crumbs::default_path() { return path_slot().empty() ? eng::io::user_path(FILE_NAME) : path_slot(); }

void Crumbs::begin(std::string_view run, const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) write_line(f, run);
}

void Crumbs::mark(std::string_view step, const std::string& path) {
  // "r+b" keeps the contents but fails on a missing file, hence the second attempt, which creates
  // it.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  // The file opens at its start, where writing would overwrite the first line.
  std::fseek(f, 0, SEEK_END);
  write_line(f, step);
}

void Crumbs::finish(const std::string& path) { mark(DONE, path); }

std::string Crumbs::crashed_at(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  // Stripping first keeps the final newline from producing an empty last line.
  std::string_view all = strip(text);
  if (all.empty()) return {};
  auto nl = all.rfind('\n');
  std::string_view last = strip(nl == std::string_view::npos ? all : all.substr(nl + 1));
  // A trail of "run", "load" returns "load"; with "#done" after it the result is empty, the same
  // as for no file.
  if (last == DONE) return {};
  return std::string(last);
}

void Crumbs::clear(const std::string& path) { std::remove(path.c_str()); }

}  // namespace zp
