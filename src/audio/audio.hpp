#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/audio/mixer.hpp"

namespace zp {

// The process-wide sound service: effects on a pool of voices, the crowd bed
// with its stingers, and the menu music. Screens say what happens; the levels
// and fades are decided here. Main loop only.
class Audio {
 public:
  static constexpr int VOICES = 8;
  static constexpr float SILENT_DB = -80.0f;
  static constexpr float FADE_FLOOR_DB = SILENT_DB / 2;  // where fades start and end
  static constexpr float BED_IDLE_DB = -2.0f;
  static constexpr float BED_TENSE_DB = 4.0f;
  static constexpr float STINGER_DB = -4.0f;
  static constexpr float MUSIC_DB = -4.0f;
  static constexpr float STINGER_FADE = 0.15f;

  struct Volumes {
    double sfx = 1.0;
    double music = 0.6;
  };
  // Reads the volume settings (`sfx_volume`, `music_volume`).
  using VolumeSource = std::function<Volumes()>;
  // Finds `audio/<file>.ogg`: `sound` decodes it whole (effects, stingers),
  // `encoded` keeps the file's bytes for a stream (the looping bed and music).
  // Either gives nullptr when there is no such sound. Without `encoded`,
  // loops play decoded sounds too.
  struct Loader {
    std::function<eng::SoundPtr(const std::string& file)> sound;
    std::function<eng::EncodedPtr(const std::string& file)> encoded;
  };

  // Creates the "SFX" and "Music" buses when missing, the players, and applies
  // the volumes from `volumes` (the defaults when none is given).
  explicit Audio(eng::Mixer& mixer, VolumeSource volumes = {}, Loader loader = {});
  ~Audio();
  Audio(Audio&&) = delete;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // The process-wide instance, for the screens and widgets that play sounds;
  // null until the app sets it (tests without sound leave it so).
  static Audio* instance();
  static void set_instance(Audio* audio);

  // Starts an effect of the table; false for an unknown name or a missing sound.
  bool sfx(std::string_view name, float extra_db = 0.0f);
  // "idle", "tense", "cheer", "groan" or "off"; anything else is ignored.
  void crowd(std::string_view state, float extra_db = 0.0f);
  void music(bool on);
  bool is_music_on() const { return music_on_; }

  // 20·log10(v) for v > 0, else SILENT_DB.
  static float volume_db(double v);
  void apply_volumes(double sfx_volume, double music_volume);
  void apply_volumes();  // from the volume source
  void set_volume_source(VolumeSource volumes) { volumes_ = std::move(volumes); }
  // Hook for the settings' `changed` event.
  void on_setting_changed(std::string_view key);

  const std::string& crowd_state() const { return crowd_state_; }
  std::uint64_t sfx_count() const { return sfx_count_; }

  // Loads every sound up front so that the first use does not decode on the frame.
  void preload();
  // Advances the fades (and playback when no device runs); once a frame with
  // the real delta: the hit stop's time scale must not stretch the crowd.
  void update(float dt) { mixer_.update(dt); }

  // Seams for tests and tools.
  eng::Mixer& mixer() { return mixer_; }
  eng::BusId sfx_bus() const { return sfx_bus_; }
  eng::BusId music_bus() const { return music_bus_; }
  eng::PlayerId voice(int i) const { return voices_[static_cast<std::size_t>(i)]; }
  int next_voice() const { return next_voice_; }
  eng::PlayerId bed_player() const { return bed_; }
  eng::PlayerId stinger_player() const { return stinger_; }
  eng::PlayerId music_player() const { return music_player_; }

  // Effect name → file and level offset.
  struct Effect {
    std::string_view name;
    std::string_view file;
    float offset_db;
  };
  static const std::array<Effect, 8>& effects();

 private:
  eng::SoundPtr sound(std::string_view file);
  // Starts a looping use on `player`: a fresh stream of the file when it can,
  // else the decoded sound.
  void play_loop(eng::PlayerId player, std::string_view file);

  eng::Mixer& mixer_;
  VolumeSource volumes_;
  Loader loader_;
  eng::BusId sfx_bus_ = -1;
  eng::BusId music_bus_ = -1;
  std::array<eng::PlayerId, VOICES> voices_{};
  eng::PlayerId bed_ = -1;
  eng::PlayerId stinger_ = -1;
  eng::PlayerId music_player_ = -1;
  int next_voice_ = 0;
  std::string crowd_state_ = "off";
  bool music_on_ = false;
  std::uint64_t sfx_count_ = 0;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A missing sound is cached as null, so each file is looked up once.
  std::unordered_map<std::string, eng::SoundPtr, NameHash, std::equal_to<>> cache_;
  // The bytes of the looping uses, under "<file>:loop".
  std::unordered_map<std::string, eng::EncodedPtr, NameHash, std::equal_to<>> loops_;
};

}  // namespace zp
