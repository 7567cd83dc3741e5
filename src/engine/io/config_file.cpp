/*
 * Reads and writes a small text format of [section] headers and key = value lines, held in memory
 * as sections and entries in the order they first appeared. A value's spelling decides its type,
 * and the writer keeps to spellings that the parser turns back into the same type. Both set and
 * parse accept only names that can be written without quoting. Loading parses into a separate
 * object and replaces the current one only on success; comments in the file are not kept.
 */
#include "engine/io/config_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zp::eng::io {

namespace {

// Handles code points up to U+FFFF, all that four hex digits can give. U+00E9 becomes the bytes C3
// A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Writes the escapes that unquote undoes. A raw line break would end the entry, and a raw NUL
// would make parse reject the file. Bytes from 0x80 up pass unchanged, so UTF-8 text stays
// readable.
void quote(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void format_real(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that round-trips
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  out += s;
  // Without a point or exponent the number would read back as a whole number: to_chars gives 3 for
  // 3.0, so it is written as 3.0.
  if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// A carriage return is dropped at the end only, which takes care of files with CRLF line ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a quoted text that fills the whole of s.
bool unquote(std::string_view s, std::string& out, std::string& why) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    why = "unterminated text";
    return false;
  }
  s = s.substr(1, s.size() - 2);
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Catches input such as "a" "b", whose outer quotes look right.
    if (c == '"') {
      why = "unescaped quote in text";
      return false;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= s.size()) {
      why = "dangling escape";
      return false;
    }
    switch (s[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'u': {
        // i is at the u, so the last digit is at i + 4 and must still be inside s.
        if (i + 4 >= s.size()) {
          why = "short \\u escape";
          return false;
        }
        char32_t cp = 0;
        for (int k = 1; k <= 4; ++k) {
          int d = hex_digit(s[i + k]);
          if (d < 0) {
            why = "bad \\u escape";
            return false;
          }
          cp = cp * 16 + static_cast<char32_t>(d);
        }
        // Surrogates have no UTF-8 form. Characters above U+FFFF need no escape, since quote
        // writes their bytes as they are.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          why = "surrogate in \\u escape";
          return false;
        }
        append_utf8(out, cp);
        i += 4;
        break;
      }
      default: why = "unknown escape"; return false;
    }
  }
  return true;
}

// Tries text, then the fixed words, then numbers. A number without point or exponent is whole, so
// 5 gives an int64 and 5.0 or 5e0 a double. On failure out is untouched and why says what was
// wrong.
bool parse_value(std::string_view s, ConfigValue& out, std::string& why) {
  if (s.empty()) {
    why = "missing value";
    return false;
  }
  if (s.front() == '"') {
    std::string text;
    if (!unquote(s, text, why)) return false;
    out = std::move(text);
    return true;
  }
  if (s == "true" || s == "false") {
    out = (s == "true");
    return true;
  }
  if (s == "nan") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (s == "inf" || s == "+inf" || s == "-inf") {
    out = s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  std::string_view num = s;
  // from_chars does not accept a leading plus.
  if (num.front() == '+') num.remove_prefix(1);
  const char* end = num.data() + num.size();
  if (num.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t v = 0;
    auto res = std::from_chars(num.data(), end, v);
    // The whole input must be used up, or 12abc would pass as 12.
    if (res.ec == std::errc() && res.ptr == end) {
      out = v;
      return true;
    }
    // A whole number too big for 64 bits is an error, not a quiet change to a rounded double.
    why = res.ec == std::errc::result_out_of_range ? "whole number out of range" : "bad value";
    return false;
  }
  double d = 0;
  auto res = std::from_chars(num.data(), end, d);
  if (res.ec == std::errc() && res.ptr == end) {
    out = d;
    return true;
  }
  why = "bad value";
  return false;
}

}  // namespace

// Leaves out =, ], blanks and the comment signs, so a name can stand bare in the file. Letters are
// ASCII only, and case counts in lookups.
bool is_valid_config_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

// Linear search in stored order; names must match exactly. Treat the pointer as good only until
// sections_ changes.
ConfigFile::Section* ConfigFile::find(std::string_view name) {
  for (auto& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

const ConfigFile::Section* ConfigFile::find(std::string_view name) const {
  for (const auto& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

bool ConfigFile::set(std::string_view section, std::string_view key, ConfigValue value) {
  // Names outside the grammar would not read back; refusing them keeps the file sound.
  if (!is_valid_config_name(section) || !is_valid_config_name(key)) return false;
  Section* s = find(section);
  if (!s) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (auto& [k, v] : s->entries) {
    if (k == key) {
      v = std::move(value);
      return true;
    }
  }
  s->entries.emplace_back(std::string(key), std::move(value));
  return true;
}

const ConfigValue* ConfigFile::get(std::string_view section, std::string_view key) const {
  const Section* s = find(section);
  if (!s) return nullptr;
  for (const auto& [k, v] : s->entries)
    if (k == key) return &v;
  return nullptr;
}

// No conversion: a number or bool under this key also gives nullopt.
std::optional<std::string> ConfigFile::get_text(std::string_view section, std::string_view key) const {
  const ConfigValue* v = get(section, key);
  if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
  return std::nullopt;
}

// Whole numbers are accepted too, so volume = 1 reads as 1.0; above 2^53 the conversion may round.
std::optional<double> ConfigFile::get_number(std::string_view section, std::string_view key) const {
  const ConfigValue* v = get(section, key);
  if (!v) return std::nullopt;
  if (auto* d = std::get_if<double>(v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  return std::nullopt;
}

// Strict the other way: a stored 3.0 is a double and gives nullopt.
std::optional<std::int64_t> ConfigFile::get_int(std::string_view section, std::string_view key) const {
  const ConfigValue* v = get(section, key);
  if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
  return std::nullopt;
}

std::optional<bool> ConfigFile::get_bool(std::string_view section, std::string_view key) const {
  const ConfigValue* v = get(section, key);
  if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
  return std::nullopt;
}

bool ConfigFile::has_section(std::string_view section) const { return find(section) != nullptr; }

// Removing the last key leaves the section in place, and has_section stays true.
bool ConfigFile::erase(std::string_view section, std::string_view key) {
  Section* s = find(section);
  if (!s) return false;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (it->first == key) {
      s->entries.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> ConfigFile::sections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

// An unknown section and an empty one both give an empty list; has_section tells them apart.
std::vector<std::string> ConfigFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = find(section))
    for (const auto& e : s->entries) out.push_back(e.first);
  return out;
}

// Sections are parted by a blank line. One without keys is still written as a header, so it
// survives a reload.
std::string ConfigFile::to_text() const {
  std::string out;
  for (const auto& s : sections_) {
    if (!out.empty()) out.push_back('\n');
    out += "[" + s.name + "]\n";
    for (const auto& [k, v] : s.entries) {
      out += k;
      out += " = ";
      if (auto* b = std::get_if<bool>(&v)) out += *b ? "true" : "false";
      else if (auto* i = std::get_if<std::int64_t>(&v)) out += std::to_string(*i);
      else if (auto* d = std::get_if<double>(&v)) format_real(out, *d);
      else quote(out, std::get<std::string>(v));
      out.push_back('\n');
    }
  }
  return out;
}

// Goes line by line and stops at the first error, returning nothing of what was read so far.
// current is the section that takes the next keys.
std::optional<ConfigFile> ConfigFile::parse(std::string_view text, std::string* error) {
  ConfigFile out;
  Section* current = nullptr;
  int line_no = 0;
  auto fail = [&](const std::string& why) -> std::optional<ConfigFile> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + why;
    return std::nullopt;
  };
  if (text.find('\0') != std::string_view::npos) {
    line_no = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(text.find('\0')), '\n'));
    return fail("binary data");
  }
  // Skips a UTF-8 byte order mark, which would otherwise stick to the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    ++line_no;
    // Comments count only at the start of a line; in a = 1 ; x the rest belongs to the value and
    // fails.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A lone [ fails here too, so size() - 2 below cannot wrap.
      if (line.back() != ']') return fail("unterminated section header");
      std::string_view name = trim(line.substr(1, line.size() - 2));
      if (!is_valid_config_name(name)) return fail("bad section name");
      // A repeated header goes on with the earlier section.
      current = out.find(name);
      if (!current) {
        out.sections_.push_back(Section{std::string(name), {}});
        current = &out.sections_.back();
      }
      continue;
    }
    // Splits at the first =, so a text value may contain more.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected key = value");
    std::string_view key = trim(line.substr(0, eq));
    if (!is_valid_config_name(key)) return fail("bad key");
    if (!current) return fail("key outside a section");
    ConfigValue value;
    std::string why;
    if (!parse_value(trim(line.substr(eq + 1)), value, why)) return fail(why);
    bool replaced = false;
    for (auto& [k, v] : current->entries) {
      if (k == key) {
        v = std::move(value);  // a repeated key: the last one wins
        replaced = true;
        break;
      }
    }
    if (!replaced) current->entries.emplace_back(std::string(key), std::move(value));
  }
  return out;
}

IoResult ConfigFile::load(const std::string& path) {
  int err = 0;
  auto bytes = read_file(path, &err);
  if (!bytes) return IoResult::failure(err, "cannot read " + path);
  std::string why;
  auto parsed = parse(*bytes, &why);
  // A syntax error is reported as EINVAL, a read error with the code from read_file.
  if (!parsed) return IoResult::failure(EINVAL, path + ": " + why);
  *this = std::move(*parsed);
  return IoResult::success();
}

IoResult ConfigFile::save(const std::string& path) const { return write_file_atomic(path, to_text()); }

}  // namespace zp::eng::io
