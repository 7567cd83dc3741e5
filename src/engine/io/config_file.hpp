#pragma once
// Sectioned key-value files with typed values:
//
//   [settings]
//   lang = "ro"          text, double-quoted with \" \\ \n \t \r \uXXXX escapes
//   sfx_volume = 1.0     real: always has '.', an exponent, inf or nan
//   dismissed_update = 12   whole number (64-bit)
//   vibration = true     boolean
//
// Lines starting with ';' or '#' are comments. Sections and keys keep the
// order in which they were first set, so a saved file reads back the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/io/files.hpp"

namespace zp::eng::io {

using ConfigValue = std::variant<bool, std::int64_t, double, std::string>;

class ConfigFile {
 public:
  // False (and nothing stored) for a section or key name outside the grammar.
  bool set(std::string_view section, std::string_view key, ConfigValue value);
  // Exact overloads so a literal keeps its type (1.0 stays real, 1 whole).
  bool set(std::string_view s, std::string_view k, const char* v) { return set(s, k, ConfigValue(std::string(v))); }
  bool set(std::string_view s, std::string_view k, std::string v) { return set(s, k, ConfigValue(std::move(v))); }
  bool set(std::string_view s, std::string_view k, bool v) { return set(s, k, ConfigValue(v)); }
  bool set(std::string_view s, std::string_view k, int v) { return set(s, k, ConfigValue(std::int64_t{v})); }
  bool set(std::string_view s, std::string_view k, std::int64_t v) { return set(s, k, ConfigValue(v)); }
  bool set(std::string_view s, std::string_view k, double v) { return set(s, k, ConfigValue(v)); }
  // nullptr when the section or key is absent.
  const ConfigValue* get(std::string_view section, std::string_view key) const;
  // Typed reads: nullopt when absent or of another type. get_number takes
  // whole numbers too.
  std::optional<std::string> get_text(std::string_view section, std::string_view key) const;
  std::optional<double> get_number(std::string_view section, std::string_view key) const;
  std::optional<std::int64_t> get_int(std::string_view section, std::string_view key) const;
  std::optional<bool> get_bool(std::string_view section, std::string_view key) const;

  bool has_section(std::string_view section) const;
  bool erase(std::string_view section, std::string_view key);
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;
  void clear() { sections_.clear(); }

  // The textual form; parse(to_text()) gives an equal file.
  std::string to_text() const;
  // nullopt with *error ("line 3: ...") when the text is not a valid file.
  static std::optional<ConfigFile> parse(std::string_view text, std::string* error = nullptr);

  // Replaces the contents with the file's; on failure the contents stay.
  IoResult load(const std::string& path);
  IoResult save(const std::string& path) const;  // atomic

  friend bool operator==(const ConfigFile&, const ConfigFile&) = default;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, ConfigValue>> entries;
    friend bool operator==(const Section&, const Section&) = default;
  };
  Section* find(std::string_view name);
  const Section* find(std::string_view name) const;
  std::vector<Section> sections_;
};

// Section and key names: letters, digits, '_', '-', '.'; not empty.
bool is_valid_config_name(std::string_view name);

}  // namespace zp::eng::io
