/*
 * Turns named game events into mixer calls: effects rotate over a pool of voices, the crowd is a
 * looping bed with one-shot stingers over it, and the menu music plays on a bus of its own.
 * One-shots use decoded sounds from a cache, while loops open a stream over cached file bytes when
 * the loader supplies them. Volume settings act on the two buses, so they never disturb the levels
 * and fades set on single players.
 */
#include "audio/audio.hpp"

#include <cmath>

#include "common/data_path.hpp"

namespace zp {

const std::array<Audio::Effect, 8>& Audio::effects() {
  static const std::array<Effect, 8> table = {{
      {"kick", "kick", 0.0f},
      {"net", "net", -1.0f},
      {"post", "post", 0.0f},
      {"save_catch", "save_catch", 0.0f},
      {"save_parry", "save_parry", 0.0f},
      {"whistle_start", "whistle_start", -4.0f},
      {"whistle_end", "whistle_end", -4.0f},
      {"click", "click", -2.0f},
  }};
  return table;
}

Audio::Audio(eng::Mixer& mixer, VolumeSource volumes, Loader loader)
    : mixer_(mixer), volumes_(std::move(volumes)), loader_(std::move(loader)) {
  // The defaults go in only when both functions are missing. A loader with `sound` alone stays as
  // given, which sends loops down the decoded path.
  if (!loader_.sound && !loader_.encoded) {
    const int rate = mixer_.rate();
    loader_.sound = [rate](const std::string& file) {
      return eng::load_ogg(data_path("audio/" + file + ".ogg"), rate);
    };
    loader_.encoded = [](const std::string& file) { return eng::read_encoded(data_path("audio/" + file + ".ogg")); };
  }
  sfx_bus_ = mixer_.add_bus("SFX", "Master");
  music_bus_ = mixer_.add_bus("Music", "Master");
  for (auto& v : voices_) v = mixer_.add_player(sfx_bus_);
  bed_ = mixer_.add_player(sfx_bus_);
  stinger_ = mixer_.add_player(sfx_bus_);
  music_player_ = mixer_.add_player(music_bus_);
  apply_volumes();
}

namespace {
Audio* g_instance = nullptr;
}  // namespace

Audio::~Audio() {
  // Clears the pointer only if it is this object, so destroying a second instance leaves the
  // registered one in place.
  if (g_instance == this) g_instance = nullptr;
}

Audio* Audio::instance() { return g_instance; }
void Audio::set_instance(Audio* audio) { g_instance = audio; }

float Audio::volume_db(double v) {
  // 1.0 gives 0 dB, 0.5 about -6 dB and 0.1 gives -20 dB. Zero and negative values must not reach
  // the logarithm.
  if (v > 0.0) return static_cast<float>(20.0 * std::log10(v));
  return SILENT_DB;
}

void Audio::apply_volumes(double sfx_volume, double music_volume) {
  // NaN fails `v > 0` and so counts as silence, like 0.
  const auto set = [this](eng::BusId bus, double v) {
    mixer_.set_bus_level_db(bus, volume_db(v));
    // The mute is needed for true silence, since -80 dB is still a small non-zero gain.
    mixer_.set_bus_mute(bus, !(v > 0.0));
  };
  set(sfx_bus_, sfx_volume);
  set(music_bus_, music_volume);
}

void Audio::apply_volumes() {
  const Volumes v = volumes_ ? volumes_() : Volumes{};
  apply_volumes(v.sfx, v.music);
}

void Audio::on_setting_changed(std::string_view key) {
  if (key == "sfx_volume" || key == "music_volume") apply_volumes();
}

eng::SoundPtr Audio::sound(std::string_view file) {
  if (auto it = cache_.find(file); it != cache_.end()) return it->second;
  std::string key(file);
  eng::SoundPtr s = loader_.sound ? loader_.sound(key) : nullptr;
  cache_.emplace(std::move(key), s);
  return s;
}

void Audio::play_loop(eng::PlayerId player, std::string_view file) {
  if (loader_.encoded) {
    std::string key = std::string(file) + ":loop";
    auto it = loops_.find(key);
    // Only the bytes are kept, a null included; each start opens a stream of its own over them.
    if (it == loops_.end()) it = loops_.emplace(key, loader_.encoded(std::string(file))).first;
    if (!it->second) {  // no such file: silence
      mixer_.play(player, nullptr, true);
      return;
    }
    // If the stream cannot be played, control falls through to the decoded sound.
    if (mixer_.play_stream(player, eng::Stream::open(it->second), true)) return;
  }
  mixer_.play(player, sound(file), true);
}

void Audio::preload() {
  for (const Effect& e : effects()) sound(e.file);
  sound("crowd_cheer");
  sound("crowd_ooh");
  if (loader_.encoded) {
    for (std::string_view f : {"crowd_idle", "menu_music"}) {
      // Must be built the same way as the key in play_loop, or the preloaded bytes would not be
      // found there.
      std::string key = std::string(f) + ":loop";
      if (!loops_.count(key)) loops_.emplace(key, loader_.encoded(std::string(f)));
    }
  } else {
    sound("crowd_idle");
    sound("menu_music");
  }
}

bool Audio::sfx(std::string_view name, float extra_db) {
  const Effect* effect = nullptr;
  for (const Effect& e : effects())
    if (e.name == name) effect = &e;
  if (!effect) return false;
  eng::SoundPtr s = sound(effect->file);
  if (!s) return false;
  // Voices are taken in turn without asking whether they are busy, so the ninth effect reuses the
  // first voice and cuts off whatever it still plays. Unknown or missing sounds have returned
  // above and use up no turn.
  const eng::PlayerId v = voices_[static_cast<std::size_t>(next_voice_)];
  next_voice_ = (next_voice_ + 1) % VOICES;
  mixer_.stop_fade(v);
  mixer_.set_level_db(v, effect->offset_db + extra_db);
  mixer_.play(v, std::move(s), false);
  ++sfx_count_;
  return true;
}

void Audio::crowd(std::string_view state, float extra_db) {
  const bool known = state == "idle" || state == "tense" || state == "cheer" || state == "groan" || state == "off";
  if (!known) return;
  crowd_state_ = std::string(state);
  mixer_.stop_fade(bed_);

  if (state == "off") {
    mixer_.stop_fade(stinger_);
    mixer_.fade_to(bed_, FADE_FLOOR_DB, 0.5f, true);
    if (mixer_.is_playing(stinger_)) mixer_.fade_to(stinger_, FADE_FLOOR_DB, STINGER_FADE, true);
    return;
  }
  // A silent bed starts at the fade floor and rises from there. One that is already playing keeps
  // its place in the loop and only gets a new fade target.
  if (!mixer_.is_playing(bed_)) {
    mixer_.set_level_db(bed_, FADE_FLOOR_DB);
    play_loop(bed_, "crowd_idle");
  }
  if (state == "idle") {
    mixer_.fade_to(bed_, BED_IDLE_DB, 0.8f);
  } else if (state == "tense") {
    mixer_.fade_to(bed_, BED_TENSE_DB, 1.2f);
  } else {
    // Only "cheer" and "groan" get here. With no extra_db the stinger plays at -4 + 3 = -1 dB for
    // a cheer and at -4 dB for a groan; extra_db never touches the bed.
    const bool cheer = state == "cheer";
    mixer_.stop_fade(stinger_);
    mixer_.set_level_db(stinger_, STINGER_DB + (cheer ? 3.0f : 0.0f) + extra_db);
    mixer_.play(stinger_, sound(cheer ? "crowd_cheer" : "crowd_ooh"), false);
    // A cheer lifts the bed to 4 dB and then lets it sink back to -2 dB; a groan has -2 dB as the
    // target of both steps.
    mixer_.fade_to(bed_, cheer ? BED_TENSE_DB : BED_IDLE_DB, 0.2f);
    mixer_.fade_then(bed_, BED_IDLE_DB, 2.0f);
  }
}

void Audio::music(bool on) {
  // Repeating the current state does nothing, so a screen can ask for music again without
  // restarting the track.
  if (on == music_on_) return;
  music_on_ = on;
  mixer_.stop_fade(music_player_);
  if (on) {
    mixer_.set_level_db(music_player_, FADE_FLOOR_DB);
    play_loop(music_player_, "menu_music");
    mixer_.fade_to(music_player_, MUSIC_DB, 1.0f);
  } else {
    mixer_.fade_to(music_player_, FADE_FLOOR_DB, 0.4f, true);
  }
}

}  // namespace zp
