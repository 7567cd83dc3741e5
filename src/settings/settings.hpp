#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "i18n/listeners.hpp"
#include "settings/value.hpp"

namespace zp {

class LangSyncPort;

// The player's local preferences: eight typed keys, validated on the way
// in, written to a small file after every change.
class Settings {
 public:
  static constexpr std::array<std::string_view, 8> KEYS{"lang",          "sfx_volume",      "music_volume",
                                                        "vibration",     "graphics",        "hide_opp_chat",
                                                        "tutorial_done", "dismissed_update"};
  static constexpr std::array<std::string_view, 2> GRAPHICS{"auto", "economic"};
  static constexpr const char* FILE_NAME = "settings.cfg";

  struct Values {
    std::string lang = "en";
    double sfx_volume = 1.0;
    double music_volume = 0.6;
    bool vibration = true;
    std::string graphics = "auto";
    bool hide_opp_chat = false;
    bool tutorial_done = false;
    std::int64_t dismissed_update = 0;
    bool operator==(const Values&) const = default;
  };

  explicit Settings(std::string device_locale = "", std::string path = "");

  // The process-wide instance (made by the services at start).
  static Settings& instance();
  static void set_instance(Settings* s);

  static Values defaults(std::string_view locale);
  // The accepted form of a value, or null when refused.
  static SettingValue clean(std::string_view key, const SettingValue& value);

  SettingValue get_value(std::string_view key) const;
  void set_value(std::string_view key, const SettingValue& value);

  void load_file();
  bool save_file();

  // The developer argument lang=: the language for this run, never saved.
  // A later pick of the player's own is stored as usual.
  void set_run_lang(std::string_view lang);
  bool has_run_lang() const { return run_lang_; }

  bool vibrate(int ms);
  bool is_economic() const { return values_.graphics == "economic"; }

  // The build's version name for the settings screen. The version gate owns
  // the version file and plugs its current_name() in; "0.0.0" until then.
  static std::string app_version();
  static void set_app_version_source(std::function<std::string()> source);

  static bool needs_lang_sync(bool logged_in, const std::string& user_lang, std::string_view lang);
  // Sends the local language to the server when it differs there.
  void sync_lang_to_server();

  // Typed reads.
  const Values& values() const { return values_; }
  const std::string& lang() const { return values_.lang; }
  double sfx_volume() const { return values_.sfx_volume; }
  double music_volume() const { return values_.music_volume; }
  bool vibration() const { return values_.vibration; }
  const std::string& graphics() const { return values_.graphics; }
  bool hide_opp_chat() const { return values_.hide_opp_chat; }
  bool tutorial_done() const { return values_.tutorial_done; }
  std::int64_t dismissed_update() const { return values_.dismissed_update; }

  // Replaceable before use.
  std::string path;
  bool autosave = true;
  std::string device_locale;
  std::function<void(int ms)> device_vibrate;           // the device's vibration
  std::function<void(const std::string&)> log_warning;  // the platform log
  LangSyncPort* lang_sync = nullptr;

  // Raised with the key after each effective change.
  Listeners<const std::string&> changed;

 private:
  Values values_;
  bool run_lang_ = false;
  std::string saved_lang_;  // what the file keeps while a run language is set
};

}  // namespace zp
