/*
 * Drives Audio with a real mixer and a null device that records the output, so the tests can check
 * both the mixer's state and what is heard. Time moves only when a test moves it: run() pairs each
 * update() of the fades with the same length of rendered sound. The loader makes constant sounds
 * and counts the requests per name, so erasing a length before the first use stands for a missing
 * file. Volumes come through a callback and reach the buses once Audio is told of a change.
 */
#include "audio/audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "audio/follow_settings.hpp"
#include "engine/audio/device.hpp"

namespace zp {
namespace {

using eng::db_to_gain;

// Every test sound is a constant 0.5 of a known length, so the recorded
// output tells the level exactly.
struct AudioTest : ::testing::Test {
  // Must stay above the device, which is built on it; members are constructed in the order of
  // declaration.
  eng::Mixer mixer{48000};
  eng::NullAudioDevice dev{mixer};
  std::map<std::string, int> loads;
  std::map<std::string, double> lengths{{"kick", 0.5},        {"net", 1.0},        {"post", 1.0},
                                        {"save_catch", 0.5},  {"save_parry", 0.5}, {"whistle_start", 1.0},
                                        {"whistle_end", 2.0}, {"click", 0.05},     {"crowd_idle", 4.0},
                                        {"crowd_cheer", 3.0}, {"crowd_ooh", 2.0},  {"menu_music", 8.0}};
  Audio::Volumes volumes{1.0, 1.0};

  Audio make() {
    // The result is built directly in the caller's variable, so its address is stable enough to
    // register as the instance. Its callbacks hold the fixture's this pointer and must not be used
    // after the fixture is gone.
    return Audio(
        mixer, [this] { return volumes; },
        Audio::Loader{[this](const std::string& file) -> eng::SoundPtr {
                        // Counted before the lookup, so requests for missing sounds show up too.
                        ++loads[file];
                        auto it = lengths.find(file);
                        if (it == lengths.end()) return nullptr;
                        auto s = std::make_shared<eng::Sound>();
                        // Half a second for the kick makes 24000 samples at the mixer's rate.
                        s->samples.assign(static_cast<std::size_t>(it->second * 48000), 0.5f);
                        return s;
                      },
                      {}});
  }

  // Level in the output after the ramps settle, in dB relative to the sound's 0.5.
  float out_db() {
    // The first block lets gain ramps finish; the reading comes from the second. Samples of two
    // channels alternate, so size() - 2 is the first channel of the last frame. A sample of 0.25
    // reads as about -6 dB. Silence would give minus infinity, so tests for silence compare the
    // sample with 0 instead.
    dev.render(512);
    dev.render(16);
    return 20.0f * std::log10(dev.recorded()[dev.recorded().size() - 2] / 0.5f);
  }
  // Advances the fades the way the frame loop does, mixing as a device would.
  void run(Audio& a, float seconds) {
    // Rounded, because the float division can land just under a whole number and truncating would
    // lose a step. Each step of 0.01 s matches 480 frames at 48000.
    const long frames = std::lround(seconds / 0.01f);
    for (long i = 0; i < frames; ++i) {
      a.update(0.01f);
      dev.render(480);
    }
  }
};

TEST_F(AudioTest, VolumeDbFollowsTheLogLawWithSilenceAtMinus80) {
  // The law is 20 log10(v), so 0.1 gives -20. Zero, negative and NaN have no usable logarithm and
  // all go to the floor.
  const std::pair<double, float> cases[] = {{1.0, 0.0f},   {0.6, -4.437f}, {0.5, -6.0206f},       {0.1, -20.0f},
                                            {0.0, -80.0f}, {-0.5, -80.0f}, {std::nan(""), -80.0f}};
  for (auto [v, db] : cases) EXPECT_NEAR(Audio::volume_db(v), db, 1e-3f) << v;
}

TEST_F(AudioTest, BusesFollowTheVolumesAndZeroMutes) {
  Audio a = make();
  EXPECT_EQ(mixer.bus_name(a.sfx_bus()), "SFX");
  EXPECT_EQ(mixer.bus_name(a.music_bus()), "Music");
  volumes = {0.0, 0.5};
  a.on_setting_changed("lang");  // not a volume: nothing changes
  EXPECT_FALSE(mixer.bus_muted(a.sfx_bus()));
  // One volume key refreshes both buses: the music bus also picks up its new 0.5 here.
  a.on_setting_changed("sfx_volume");
  EXPECT_TRUE(mixer.bus_muted(a.sfx_bus()));
  EXPECT_FLOAT_EQ(mixer.bus_level_db(a.sfx_bus()), -80.0f);
  EXPECT_FALSE(mixer.bus_muted(a.music_bus()));
  EXPECT_NEAR(mixer.bus_level_db(a.music_bus()), -6.0206f, 1e-3f);

  // What is heard: effects silent, music at -6 dB on top of its own level.
  ASSERT_TRUE(a.sfx("kick"));
  dev.render(64);
  EXPECT_EQ(dev.recorded()[126], 0.0f);
  mixer.stop(a.voice(0));
  a.music(true);
  // A full second lets the music's fade-in end, so only the fixed levels add up.
  run(a, 1.0f);
  EXPECT_NEAR(out_db(), Audio::MUSIC_DB - 6.0206f, 0.01f);

  volumes = {1.0, 1.0};
  a.apply_volumes();
  EXPECT_FALSE(mixer.bus_muted(a.sfx_bus()));
  EXPECT_FLOAT_EQ(mixer.bus_level_db(a.sfx_bus()), 0.0f);
}

// The settings store's shape as follow_settings uses it: two volumes and a
// `changed` event raised with the key after each change.
struct VolumeStore {
  double sfx = 1.0, music = 0.6;
  double sfx_volume() const { return sfx; }
  double music_volume() const { return music; }
  struct {
    std::vector<std::function<void(const std::string&)>> fns;
    // Returns the number of listeners so far, so the first one gets 1.
    int add(std::function<void(const std::string&)> fn) {
      fns.push_back(std::move(fn));
      return static_cast<int>(fns.size());
    }
    void emit(const std::string& key) {
      for (auto& f : fns) f(key);
    }
  } changed;
  // The value is stored before the event goes out, so a listener that reads the store back sees
  // the new one. Any key but "sfx_volume" sets the music.
  void set(const std::string& key, double v) {
    (key == "sfx_volume" ? sfx : music) = v;
    changed.emit(key);
  }
};

TEST_F(AudioTest, FollowSettingsReadsTheStoreAndItsChanges) {
  Audio a = make();
  VolumeStore store;
  store.music = 0.5;
  // Passes back what add() returned. The stored volumes apply at once, before any change event.
  EXPECT_EQ(follow_settings(a, store), 1);
  EXPECT_NEAR(mixer.bus_level_db(a.music_bus()), -6.0206f, 1e-3f);
  store.set("sfx_volume", 0.0);
  EXPECT_TRUE(mixer.bus_muted(a.sfx_bus()));
  store.set("music_volume", 1.0);
  EXPECT_FLOAT_EQ(mixer.bus_level_db(a.music_bus()), 0.0f);
  EXPECT_TRUE(mixer.bus_muted(a.sfx_bus()));
}

TEST_F(AudioTest, TheProcessWideInstanceIsClearedWhenItGoes) {
  EXPECT_EQ(Audio::instance(), nullptr);
  {
    Audio a = make();
    Audio::set_instance(&a);
    EXPECT_EQ(Audio::instance(), &a);
  }
  EXPECT_EQ(Audio::instance(), nullptr);
}

TEST_F(AudioTest, DefaultVolumesWithoutASettingsSource) {
  // With no volume source the effects stand at full and the music at 0.6, which is -4.437 dB.
  Audio a(mixer, {}, Audio::Loader{[](const std::string&) { return eng::SoundPtr(); }, {}});
  EXPECT_FLOAT_EQ(mixer.bus_level_db(a.sfx_bus()), 0.0f);
  EXPECT_NEAR(mixer.bus_level_db(a.music_bus()), -4.437f, 1e-3f);
}

TEST_F(AudioTest, EffectsPlayAtTheirOffsetPlusTheExtra) {
  Audio a = make();
  for (const Audio::Effect& e : Audio::effects()) {
    // Read before the call, which moves on to the next voice.
    const int v = a.next_voice();
    ASSERT_TRUE(a.sfx(e.name, -6.0f)) << e.name;
    EXPECT_FLOAT_EQ(mixer.level_db(a.voice(v)), e.offset_db - 6.0f) << e.name;
    EXPECT_TRUE(mixer.is_playing(a.voice(v)));
  }
  EXPECT_EQ(a.sfx_count(), 8u);
  // Silences the leftovers, so that the output holds "net" alone, at its own offset of -1 dB.
  for (int i = 0; i < Audio::VOICES; ++i) mixer.stop(a.voice(i));
  a.sfx("net", 0.0f);
  EXPECT_NEAR(out_db(), -1.0f, 0.01f);
}

TEST_F(AudioTest, NineEffectsInARowReuseTheFirstVoice) {
  Audio a = make();
  // The longest effect, at 2 s, keeps all eight voices busy until the ninth arrives.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(a.sfx("whistle_end"));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(mixer.is_playing(a.voice(i)));
  // 4800 frames are 0.1 s, enough to tell a restarted voice from one that played on.
  dev.render(4800);
  const double before = mixer.position_seconds(a.voice(0));
  EXPECT_GT(before, 0.09);
  ASSERT_TRUE(a.sfx("kick"));
  EXPECT_EQ(mixer.sound(a.voice(0))->seconds(), 0.5);  // the oldest was cut off for the kick
  EXPECT_EQ(mixer.position_seconds(a.voice(0)), 0.0);
  EXPECT_NEAR(mixer.position_seconds(a.voice(1)), before, 1e-9);
  EXPECT_EQ(a.next_voice(), 1);
  EXPECT_EQ(a.sfx_count(), 9u);
}

TEST_F(AudioTest, UnknownNamesAndMissingSoundsPlayNothing) {
  lengths.erase("post");
  Audio a = make();
  EXPECT_FALSE(a.sfx("goal"));
  EXPECT_FALSE(a.sfx("crowd_idle"));  // a sound, but not an effect
  EXPECT_FALSE(a.sfx("post"));
  EXPECT_FALSE(a.sfx("post"));
  // A refused effect takes no turn, so it cannot cut off a voice that is still sounding.
  EXPECT_EQ(a.sfx_count(), 0u);
  EXPECT_EQ(a.next_voice(), 0);
  EXPECT_EQ(loads["post"], 1);  // a missing file is looked up once
  EXPECT_TRUE(a.sfx("kick"));
  EXPECT_TRUE(a.sfx("kick"));
  EXPECT_EQ(loads["kick"], 1);
}

TEST_F(AudioTest, CheerWithTheBedSilentStartsItAndFadesUpThenBack) {
  Audio a = make();
  EXPECT_EQ(a.crowd_state(), "off");
  a.crowd("cheer");
  EXPECT_EQ(a.crowd_state(), "cheer");
  EXPECT_TRUE(mixer.is_playing(a.bed_player()));
  EXPECT_TRUE(mixer.is_looping(a.bed_player()));
  EXPECT_FLOAT_EQ(mixer.level_db(a.bed_player()), -40.0f);
  EXPECT_TRUE(mixer.is_playing(a.stinger_player()));
  EXPECT_FALSE(mixer.is_looping(a.stinger_player()));
  EXPECT_FLOAT_EQ(mixer.level_db(a.stinger_player()), -1.0f);
  EXPECT_EQ(mixer.sound(a.stinger_player())->seconds(), 3.0);  // crowd_cheer
  // The bed climbs from -40 to 4 dB in 0.2 s, then sinks to -2 over 2 s; one second into the
  // descent it is halfway, at 1.
  run(a, 0.2f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), 4.0f, 1e-3f);
  run(a, 1.0f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), 1.0f, 0.05f);
  run(a, 1.0f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -2.0f, 1e-3f);
  EXPECT_FALSE(mixer.is_fading(a.bed_player()));
}

TEST_F(AudioTest, GroanTakesTheExtraLevelAndTheBedDipsToIdle) {
  Audio a = make();
  a.crowd("tense");
  run(a, 1.2f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), 4.0f, 1e-3f);
  a.crowd("groan", -6.0f);
  // The groan's own -4 dB plus the extra -6. The extra does not touch the bed, which still ends at
  // -2.
  EXPECT_FLOAT_EQ(mixer.level_db(a.stinger_player()), -10.0f);
  EXPECT_EQ(mixer.sound(a.stinger_player())->seconds(), 2.0);  // crowd_ooh
  run(a, 0.2f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -2.0f, 1e-3f);
}

TEST_F(AudioTest, IdleAndTenseFadeTheBedOverTheirTimes) {
  Audio a = make();
  a.crowd("idle");
  EXPECT_FLOAT_EQ(mixer.level_db(a.bed_player()), -40.0f);
  // Half of the 0.8 s fade from -40 to -2 is -21, so the fade is linear in dB. Tense takes 1.2 s
  // from -2 to 4 and is at 1 halfway.
  run(a, 0.4f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -21.0f, 0.05f);
  run(a, 0.4f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -2.0f, 1e-3f);
  a.crowd("tense");
  run(a, 0.6f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), 1.0f, 0.05f);
  a.crowd("idle");  // from where the last fade left it
  run(a, 0.8f);
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -2.0f, 1e-3f);
  EXPECT_NEAR(out_db(), -2.0f, 0.01f);
  EXPECT_EQ(loads["crowd_idle"], 1);
}

TEST_F(AudioTest, AnUnknownCrowdStateChangesNothing) {
  Audio a = make();
  a.crowd("tense");
  run(a, 0.3f);
  // Taken in mid-fade, at about -29 dB. An unknown state must neither stop this fade nor restart
  // it.
  const float level = mixer.level_db(a.bed_player());
  a.crowd("party");
  a.crowd("");
  EXPECT_EQ(a.crowd_state(), "tense");
  EXPECT_TRUE(mixer.is_fading(a.bed_player()));
  EXPECT_FLOAT_EQ(mixer.level_db(a.bed_player()), level);
  EXPECT_FALSE(mixer.is_playing(a.stinger_player()));
}

TEST_F(AudioTest, OffWhileAStingerSoundsFadesItIn015AndTheBedIn05) {
  Audio a = make();
  a.crowd("cheer");
  run(a, 0.3f);
  a.crowd("off");
  EXPECT_EQ(a.crowd_state(), "off");
  run(a, 0.15f);
  EXPECT_FALSE(mixer.is_playing(a.stinger_player()));
  EXPECT_NEAR(mixer.level_db(a.stinger_player()), -40.0f, 1e-3f);
  EXPECT_TRUE(mixer.is_playing(a.bed_player()));
  // Together with the 0.15 s above this makes the bed's 0.5 s. Each player stops only when its own
  // fade ends.
  run(a, 0.35f);
  EXPECT_FALSE(mixer.is_playing(a.bed_player()));
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -40.0f, 1e-3f);
  dev.render(64);
  EXPECT_EQ(dev.recorded().back(), 0.0f);

  // The next crowd state starts the bed again from -40 dB.
  a.crowd("idle");
  EXPECT_TRUE(mixer.is_playing(a.bed_player()));
  EXPECT_FLOAT_EQ(mixer.level_db(a.bed_player()), -40.0f);
}

TEST_F(AudioTest, ANewCrowdStateDuringTheOffFadeKeepsTheBedPlaying) {
  Audio a = make();
  a.crowd("idle");
  run(a, 0.8f);
  a.crowd("off");
  // Leaves 0.3 s of the fade to silence. The run after the next state goes past that point, so a
  // stop left over from the old fade would show.
  run(a, 0.2f);
  a.crowd("idle");
  run(a, 1.0f);
  EXPECT_TRUE(mixer.is_playing(a.bed_player()));
  EXPECT_NEAR(mixer.level_db(a.bed_player()), -2.0f, 1e-3f);
}

TEST_F(AudioTest, MusicFadesInOnceAndOutThenStops) {
  Audio a = make();
  EXPECT_FALSE(a.is_music_on());
  a.music(true);
  EXPECT_TRUE(a.is_music_on());
  EXPECT_TRUE(mixer.is_looping(a.music_player()));
  EXPECT_FLOAT_EQ(mixer.level_db(a.music_player()), -40.0f);
  // Halfway from -40 to the music's -4 dB. Fading out covers the same range in 0.4 s, hence -22
  // again after 0.2 s.
  run(a, 0.5f);
  EXPECT_NEAR(mixer.level_db(a.music_player()), -22.0f, 0.05f);
  run(a, 0.5f);
  EXPECT_NEAR(mixer.level_db(a.music_player()), Audio::MUSIC_DB, 1e-3f);
  const double pos = mixer.position_seconds(a.music_player());
  a.music(true);  // from one menu screen to the next: no restart
  EXPECT_EQ(mixer.position_seconds(a.music_player()), pos);
  EXPECT_EQ(loads["menu_music"], 1);

  a.music(false);
  EXPECT_FALSE(a.is_music_on());
  run(a, 0.2f);
  EXPECT_NEAR(mixer.level_db(a.music_player()), -22.0f, 0.05f);
  EXPECT_TRUE(mixer.is_playing(a.music_player()));
  run(a, 0.2f);
  EXPECT_FALSE(mixer.is_playing(a.music_player()));
  // Switching off twice must leave the stopped player alone.
  a.music(false);
  EXPECT_FALSE(mixer.is_playing(a.music_player()));
}

TEST_F(AudioTest, MissingCrowdAndMusicAreSilentAndTheRestPlaysOn) {
  lengths.erase("crowd_idle");
  lengths.erase("crowd_cheer");
  lengths.erase("menu_music");
  Audio a = make();
  a.music(true);
  a.crowd("cheer");
  // The state is kept even though neither of its sounds exists.
  EXPECT_EQ(a.crowd_state(), "cheer");
  EXPECT_FALSE(mixer.is_playing(a.bed_player()));
  EXPECT_FALSE(mixer.is_playing(a.stinger_player()));
  EXPECT_FALSE(mixer.is_playing(a.music_player()));
  // Long enough for the whole cheer sequence to run out with no bed to fade.
  run(a, 2.5f);
  a.crowd("groan");
  EXPECT_TRUE(mixer.is_playing(a.stinger_player()));
  EXPECT_TRUE(a.sfx("kick"));
  a.crowd("off");
  a.music(false);
  run(a, 1.0f);
  // Cheer and groan both want the bed, yet the failed lookup is remembered and not repeated.
  EXPECT_EQ(loads["crowd_idle"], 1);
}

}  // namespace
}  // namespace zp
