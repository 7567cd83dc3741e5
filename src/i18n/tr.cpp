/*
 * Holds one key-to-text table per language in tables_, filled from JSON files or by set_table, and
 * answers lookups from it. start loads the tables before it applies the stored language, so a
 * listener of changed already finds the new texts. t does the lookup and format fills the
 * placeholders; err and country build prefixed keys and go through has and t.
 */
#include "i18n/tr.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "common/data_path.hpp"
#include "common/json_text.hpp"

namespace zp {

TrValue::TrValue(double v) {
  // Whole numbers print without a fraction: 3.0 gives "3", 2.5 gives "2.5". The 1e15 bound keeps
  // the cast within long long; NaN and infinity fail the first test and go to to_chars.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    text = std::to_string(static_cast<long long>(v));
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so res.ptr marks the end of the text.
  text.assign(buf, res.ptr);
}

Tr& Tr::instance() {
  static Tr tr;
  return tr;
}

std::string Tr::lang_for_locale(std::string_view locale) {
  std::string low(locale);
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The language must stand alone or be followed by a separator: "ro_RO" gives "ro", while "ron"
  // gives "en".
  if (low == "ro" || low.starts_with("ro_") || low.starts_with("ro-")) return "ro";
  return "en";
}

std::string Tr::format(std::string text, const TrArgs& args) {
  for (const auto& [name, value] : args) {
    const std::string mark = "{" + name + "}";
    std::size_t at = 0;
    while ((at = text.find(mark, at)) != std::string::npos) {
      text.replace(at, mark.size(), value.text);
      // Skips the inserted value, so a value that contains its own mark cannot loop forever. A
      // later argument can still fill a mark that an earlier value brought in.
      at += value.text.size();
    }
  }
  return text;
}

bool Tr::parse_table(std::string_view json, Table& out, std::string& why) {
  out.clear();
  nlohmann::json doc = zp::parse_json(json);
  if (doc.is_discarded() || !doc.is_object()) {
    why = "is not a JSON object";
    return false;
  }
  // Values that are not strings are kept as their JSON text, so 5 becomes "5".
  for (auto it = doc.begin(); it != doc.end(); ++it)
    out[it.key()] = it->is_string() ? it->get<std::string>() : zp::dump_json(*it);
  return true;
}

const Tr::Table* Tr::find_table(std::string_view lang) const {
  auto it = tables_.find(lang);
  return it == tables_.end() ? nullptr : &it->second;
}

const Tr::Table* Tr::table(std::string_view lang) const { return find_table(lang); }

void Tr::set_table(std::string_view lang, Table table) { tables_[std::string(lang)] = std::move(table); }

static bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The two files fail independently: an unreadable one is reported and the other still fills out.
void Tr::load_into(std::string_view lang, Table& out) {
  auto report = [this](const std::string& msg) {
    if (log_error) log_error(msg);
    else std::fprintf(stderr, "ERROR: %s\n", msg.c_str());
  };
  const std::string rel = "i18n/" + std::string(lang) + ".json";
  const std::string path = dir_.empty() ? data_path(rel) : dir_ + "/" + rel;
  std::string text, why;
  out.clear();
  if (!read_file(path, text)) {
    report("Tr: cannot open " + path);
  } else if (!parse_table(text, out, why)) {
    report("Tr: " + path + " is not a JSON object");
    out.clear();
  }
  // Country names are generated at build time into a table of their own;
  // hand-written entries of the main table win.
  const std::string crel = "i18n/countries." + std::string(lang) + ".json";
  const std::string cpath = dir_.empty() ? data_path(crel) : dir_ + "/" + crel;
  Table countries;
  if (!read_file(cpath, text)) {
    report("Tr: cannot open " + cpath);
  } else if (!parse_table(text, countries, why)) {
    report("Tr: " + cpath + " is not a JSON object");
  } else {
    // merge moves over just the keys that out lacks.
    out.merge(countries);
  }
}

void Tr::reload() {
  for (auto lang : LANGS) {
    Table t;
    load_into(lang, t);
    // The old table is replaced even when loading failed, and changed is not raised here.
    tables_[std::string(lang)] = std::move(t);
  }
}

void Tr::start(std::string_view stored_lang) {
  reload();
  set_lang(stored_lang);
}

void Tr::set_lang(std::string_view new_lang) {
  bool known = false;
  for (auto l : LANGS) known = known || l == new_lang;
  if (!known || new_lang == lang_) return;
  // Set before the event, so listeners that call t get the new language.
  lang_ = std::string(new_lang);
  changed.emit();
}

bool Tr::has(std::string_view key) const {
  const Table* t = find_table(lang_);
  return t && t->find(key) != t->end();
}

std::string Tr::t(std::string_view key, const TrArgs& args) const {
  const std::string* text = nullptr;
  if (const Table* cur = find_table(lang_)) {
    auto it = cur->find(key);
    if (it != cur->end()) text = &it->second;
  }
  if (!text) {
    if (const Table* ro = find_table(LANGS[0])) {
      auto it = ro->find(key);
      if (it != ro->end()) text = &it->second;
    }
  }
  // The bare key is returned without filling placeholders.
  if (!text) return std::string(key);
  return format(*text, args);
}

std::string Tr::err(std::string_view code) const {
  std::string key = "err." + std::string(code);
  // has looks in the current language alone, so a code translated only in Romanian gives the
  // generic text.
  return has(key) ? t(key) : t("err.generic");
}

std::string Tr::country(std::string_view code) const {
  std::string key = "country." + std::string(code);
  return has(key) ? t(key) : std::string(code);
}

}  // namespace zp
