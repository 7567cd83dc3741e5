/*
 * Keeps the player's preferences in memory and in a config file, and pushes the language to the
 * server. Outside values take one path: clean() turns raw input into the field's exact type or
 * into null, then store() writes it and tells whether anything changed. Only set_value() goes on
 * to save and raise the change event; loading and the run language do neither. While a run
 * language is set, readers see it in values_.lang and the file gets saved_lang_. Load the file
 * before setting a run language, because loading drops it.
 */
#include "settings/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/io/config_file.hpp"
#include "engine/io/files.hpp"
#include "i18n/tr.hpp"
#include "settings/lang_sync.hpp"

namespace zp {

namespace {

Settings* g_instance = nullptr;

bool is_number(const SettingValue& v) {
  return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
}
double as_real(const SettingValue& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::get<double>(v);
}
bool text_in(const SettingValue& v, std::initializer_list<std::string_view> allowed) {
  auto* s = std::get_if<std::string>(&v);
  return s && std::find(allowed.begin(), allowed.end(), *s) != allowed.end();
}

}  // namespace

// values_ is declared after device_locale and so is built later; it must read the member, as the
// locale parameter has been moved from by then. The file is not read here.
Settings::Settings(std::string locale, std::string file_path)
    : path(file_path.empty() ? eng::io::user_path(FILE_NAME) : std::move(file_path)),
      device_locale(std::move(locale)),
      values_(defaults(device_locale)) {}

Settings& Settings::instance() {
  static Settings fallback;
  return g_instance ? *g_instance : fallback;
}
void Settings::set_instance(Settings* s) { g_instance = s; }

Settings::Values Settings::defaults(std::string_view locale) {
  Values v;
  v.lang = Tr::lang_for_locale(locale);
  return v;
}

// Null means refused, and an unknown key is refused too. A new key has to be added here and in
// KEYS, get_value(), store() and save_file() alike.
SettingValue Settings::clean(std::string_view key, const SettingValue& value) {
  if (key == "lang") return text_in(value, {"ro", "en"}) ? value : SettingValue{};
  if (key == "sfx_volume" || key == "music_volume") {
    if (!is_number(value)) return {};
    double r = as_real(value);
    if (std::isnan(r)) return {};
    // Volumes out of range are pulled in, not refused: 1.7 becomes 1.0. A whole 1 becomes the real
    // 1.0, the type store() asks for. NaN is refused above because clamping would let it through.
    return std::clamp(r, 0.0, 1.0);
  }
  if (key == "vibration" || key == "hide_opp_chat" || key == "tutorial_done")
    return std::holds_alternative<bool>(value) ? value : SettingValue{};
  if (key == "dismissed_update") {
    if (auto* i = std::get_if<std::int64_t>(&value)) return *i >= 0 ? value : SettingValue{};
    // A whole number may arrive as a real: 12.0 is kept as 12, while 12.5 and negative numbers are
    // refused.
    if (auto* d = std::get_if<double>(&value)) {
      // Beyond 2^53 a real cannot be told from its floor; refuse rather than round.
      if (std::isfinite(*d) && *d >= 0 && *d == std::floor(*d) && *d < 9007199254740992.0)
        return static_cast<std::int64_t>(*d);
    }
    return {};
  }
  if (key == "graphics") return text_in(value, {"auto", "economic"}) ? value : SettingValue{};
  return {};
}

SettingValue Settings::get_value(std::string_view key) const {
  const Values& v = values_;
  if (key == "lang") return v.lang;
  if (key == "sfx_volume") return v.sfx_volume;
  if (key == "music_volume") return v.music_volume;
  if (key == "vibration") return v.vibration;
  if (key == "graphics") return v.graphics;
  if (key == "hide_opp_chat") return v.hide_opp_chat;
  if (key == "tutorial_done") return v.tutorial_done;
  if (key == "dismissed_update") return v.dismissed_update;
  return {};
}

namespace {
// Stores an already cleaned value; false when it equals the current one.
bool store(Settings::Values& v, std::string_view key, const SettingValue& c) {
  // The std::get calls below throw on a wrong type, so c must come from clean() for the same key.
  // Comparing first lets set_value() skip the save and the event when nothing changes.
  auto put = [](auto& field, auto value) {
    if (field == value) return false;
    field = value;
    return true;
  };
  if (key == "lang") return put(v.lang, std::get<std::string>(c));
  if (key == "sfx_volume") return put(v.sfx_volume, std::get<double>(c));
  if (key == "music_volume") return put(v.music_volume, std::get<double>(c));
  if (key == "vibration") return put(v.vibration, std::get<bool>(c));
  if (key == "graphics") return put(v.graphics, std::get<std::string>(c));
  if (key == "hide_opp_chat") return put(v.hide_opp_chat, std::get<bool>(c));
  if (key == "tutorial_done") return put(v.tutorial_done, std::get<bool>(c));
  if (key == "dismissed_update") return put(v.dismissed_update, std::get<std::int64_t>(c));
  return false;
}
}  // namespace

void Settings::set_run_lang(std::string_view lang) {
  SettingValue c = clean("lang", std::string(lang));
  if (is_null(c)) return;
  // Taken on the first call only; a second call would otherwise put the earlier run language into
  // the file.
  if (!run_lang_) saved_lang_ = values_.lang;
  run_lang_ = true;
  values_.lang = std::get<std::string>(c);
}

void Settings::set_value(std::string_view key, const SettingValue& value) {
  SettingValue c = clean(key, value);
  if (is_null(c)) return;
  if (key == "lang" && run_lang_) {
    // The player's own pick ends the run language and is kept.
    run_lang_ = false;
    // store() would report no change here and the save would be lost. Say the file has ro, the run
    // language is en and the player picks en: the file must now get en, but listeners have nothing
    // to update.
    if (std::get<std::string>(c) == values_.lang) {
      if (autosave) save_file();
      return;
    }
  }
  if (!store(values_, key, c)) return;
  if (autosave) save_file();
  changed.emit(std::string(key));
}

// Starts over from the defaults, so a missing file, an absent key or a refused value leaves the
// default in place.
void Settings::load_file() {
  values_ = defaults(device_locale);
  run_lang_ = false;
  eng::io::ConfigFile file;
  if (!file.load(path)) return;
  for (auto key : KEYS) {
    const eng::io::ConfigValue* v = file.get("settings", key);
    if (!v) continue;
    SettingValue in = std::visit([](const auto& x) { return SettingValue(x); }, *v);
    SettingValue c = clean(key, in);
    if (!is_null(c)) store(values_, key, c);
  }
}

bool Settings::save_file() {
  eng::io::ConfigFile file;
  file.set("settings", "lang", run_lang_ ? saved_lang_ : values_.lang);
  file.set("settings", "sfx_volume", values_.sfx_volume);
  file.set("settings", "music_volume", values_.music_volume);
  file.set("settings", "vibration", values_.vibration);
  file.set("settings", "graphics", values_.graphics);
  file.set("settings", "hide_opp_chat", values_.hide_opp_chat);
  file.set("settings", "tutorial_done", values_.tutorial_done);
  file.set("settings", "dismissed_update", values_.dismissed_update);
  // An empty path becomes an ordinary failure and ends in the same warning. set_value() ignores
  // the result, so its change stays in memory even when the write fails.
  eng::io::IoResult res = path.empty() ? eng::io::IoResult::failure(ENOENT, "no path") : file.save(path);
  if (!res) {
    char msg[1024];
    std::snprintf(msg, sizeof msg, "Settings: cannot write %s (error %d)", path.c_str(), res.error);
    if (log_warning) log_warning(msg);
    else std::fprintf(stderr, "WARNING: %s\n", msg);
    return false;
  }
  return true;
}

// Tells whether the player allows vibration, not whether the device did anything.
bool Settings::vibrate(int ms) {
  if (!values_.vibration) return false;
  if (device_vibrate) device_vibrate(ms);
  return true;
}

namespace {
std::function<std::string()>& version_source() {
  static std::function<std::string()> f;
  return f;
}
}  // namespace

std::string Settings::app_version() { return version_source() ? version_source()() : std::string("0.0.0"); }
void Settings::set_app_version_source(std::function<std::string()> source) { version_source() = std::move(source); }

bool Settings::needs_lang_sync(bool logged_in, const std::string& user_lang, std::string_view lang) {
  return logged_in && user_lang != lang;
}

void Settings::sync_lang_to_server() {
  LangSyncPort* port = lang_sync;
  if (!port) return;
  const nlohmann::json& user = port->user();
  // Stays empty when the record has no lang text, which counts as different and leads to a sync.
  std::string user_lang;
  if (user.is_object()) {
    auto it = user.find("lang");
    if (it != user.end() && it->is_string()) user_lang = it->get<std::string>();
  }
  if (!needs_lang_sync(port->logged_in(), user_lang, values_.lang)) return;
  // The answer comes after this function has returned, so the callback holds the port, which must
  // still exist then, and not this object. A failed request leaves the user record as it was, so
  // the next call finds the same difference and tries again.
  port->patch_lang(values_.lang, [port](bool ok, const nlohmann::json& data) {
    if (!ok || !data.is_object()) return;
    auto it = data.find("user");
    if (it == data.end() || !it->is_object()) return;
    // A log-out may have happened while we waited.
    if (!port->logged_in()) return;
    port->store_user(*it);
  });
}

}  // namespace zp
