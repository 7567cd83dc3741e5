#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/listeners.hpp"

namespace zp {

// A value for a placeholder, turned into text when it is made.
struct TrValue {
  std::string text;
  TrValue(std::string s) : text(std::move(s)) {}
  TrValue(std::string_view s) : text(s) {}
  TrValue(const char* s) : text(s ? s : "") {}
  TrValue(int v) : text(std::to_string(v)) {}
  TrValue(long v) : text(std::to_string(v)) {}
  TrValue(long long v) : text(std::to_string(v)) {}
  TrValue(unsigned v) : text(std::to_string(v)) {}
  TrValue(unsigned long v) : text(std::to_string(v)) {}
  TrValue(double v);
};

// Named placeholders in the order the caller gives them.
using TrArgs = std::vector<std::pair<std::string, TrValue>>;

// Every text the player sees, looked up by key in the current language,
// falling back to Romanian and then to the key itself.
class Tr {
 public:
  static constexpr std::array<std::string_view, 2> LANGS{"ro", "en"};
  using Table = std::map<std::string, std::string, std::less<>>;

  // The process-wide instance.
  static Tr& instance();

  // Text of the key with its placeholders filled.
  std::string t(std::string_view key, const TrArgs& args = {}) const;
  std::string err(std::string_view code) const;
  std::string country(std::string_view code) const;
  bool has(std::string_view key) const;

  void set_lang(std::string_view new_lang);
  const std::string& lang() const { return lang_; }

  // Loads both tables from the game data folder (or `dir` when given).
  void reload();
  void set_dir(std::string dir) { dir_ = std::move(dir); }
  // Start of the service: load, then take the stored language.
  void start(std::string_view stored_lang);

  // Replaces a table in memory (tests, tools).
  void set_table(std::string_view lang, Table table);
  const Table* table(std::string_view lang) const;

  // The default language for a device locale.
  static std::string lang_for_locale(std::string_view locale);
  // Fills "{name}" placeholders of a text.
  static std::string format(std::string text, const TrArgs& args);
  // Parses one table; false with a reason when it is not a JSON object.
  static bool parse_table(std::string_view json, Table& out, std::string& why);

  // Raised after the current language changed.
  Listeners<> changed;

  // Where load errors go (the platform log by default: stderr).
  std::function<void(const std::string&)> log_error;

 private:
  const Table* find_table(std::string_view lang) const;
  void load_into(std::string_view lang, Table& out);

  std::map<std::string, Table, std::less<>> tables_;
  std::string lang_ = "ro";
  std::string dir_;
};

// Short form for screens: tr("menu.play").
inline std::string tr(std::string_view key, const TrArgs& args = {}) { return Tr::instance().t(key, args); }

}  // namespace zp
