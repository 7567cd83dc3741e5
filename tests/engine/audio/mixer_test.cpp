/*
 * Plays synthetic sounds through a Mixer and checks the samples that come out. In the fixture
 * tests a NullAudioDevice pulls blocks on request and keeps them as interleaved stereo, so frame i
 * has its left sample at 2 * i and its right at 2 * i + 1. Rendering moves the sound and its level
 * ramps, while update() moves the decibel fades; a test has to call the one it is measuring. The
 * last tests do without that device: one has none, two open the SDL one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/audio/device.hpp"
#include "engine/audio/mixer.hpp"

namespace zp::eng {
namespace {

// A constant signal makes each output sample equal to the gain applied, times value. The frame
// count is widened before the multiplication, so the product is computed as size_t.
SoundPtr constant(float value, int frames, int channels = 1, int rate = 48000) {
  auto s = std::make_shared<Sound>();
  s->rate = rate;
  s->channels = channels;
  s->samples.assign(static_cast<std::size_t>(frames) * channels, value);
  return s;
}

// Sample i holds i / 1000, so an output value tells which source frame it came from: 0.099 is
// frame 99. Rate and channels keep the defaults of Sound.
SoundPtr ramp(int frames) {
  auto s = std::make_shared<Sound>();
  for (int i = 0; i < frames; ++i) s->samples.push_back(static_cast<float>(i) / 1000.0f);
  return s;
}

// Member order matters: dev is built on mixer and sfx comes from a call on it, so mixer must be
// declared first.
struct MixerTest : ::testing::Test {
  Mixer mixer{48000};
  NullAudioDevice dev{mixer};
  BusId sfx = mixer.add_bus("SFX");

  // Output of the last `frames` rendered, left channel.
  float last_left() const { return dev.recorded()[dev.recorded().size() - 2]; }
  // Renders a block to let level ramps settle, then one to measure.
  float settled() {
    // A level change is spread over the next block, so a sample from that block may still be on
    // its way to the new gain. The second block runs wholly at the final level.
    dev.render(256);
    dev.render(64);
    return last_left();
  }
};

TEST_F(MixerTest, BusesSendIntoMasterAndNewBusesAreMadeOnce) {
  EXPECT_EQ(mixer.bus("Master"), mixer.master());
  EXPECT_EQ(mixer.add_bus("SFX"), sfx);
  // Master and SFX: asking for SFX a second time returned the existing id and added nothing.
  EXPECT_EQ(mixer.bus_count(), 2);
  EXPECT_EQ(mixer.bus("Nope"), -1);
  // An unknown parent bus is refused with -1; the new bus is not quietly attached to the master
  // instead.
  EXPECT_EQ(mixer.add_bus("Orphan", "Nope"), -1);
  EXPECT_EQ(mixer.add_player(42), -1);
}

struct LevelCase {
  float master_db, bus_db, player_db;
  bool bus_muted, master_muted;
};

TEST_F(MixerTest, OutputIsSoundTimesPlayerBusAndMasterGains) {
  // Decibels add where gains multiply: {-3, -6, -2} is -11 dB, about 0.25 * 0.282 = 0.070, and {0,
  // 4, -4} cancels back to 0.25. At -80 dB the output is 0.000025, still above the 1e-6 tolerance,
  // so that level is told apart from a mute.
  const LevelCase cases[] = {
      {0, 0, 0, false, false},   {-3, 0, 0, false, false},   {0, -6, 0, false, false},
      {0, 0, -12, false, false}, {-3, -6, -2, false, false}, {0, -80, 0, false, false},
      {0, 4, -4, false, false},  {0, 0, 0, true, false},     {0, 0, 0, false, true},
  };
  const PlayerId p = mixer.add_player(sfx);
  mixer.play(p, constant(0.25f, 48000), true);
  for (const LevelCase& c : cases) {
    mixer.set_bus_level_db(mixer.master(), c.master_db);
    mixer.set_bus_level_db(sfx, c.bus_db);
    mixer.set_level_db(p, c.player_db);
    mixer.set_bus_mute(sfx, c.bus_muted);
    mixer.set_bus_mute(mixer.master(), c.master_muted);
    // A mute on either bus gives zero whatever the levels are.
    const float expect = (c.bus_muted || c.master_muted)
                             ? 0.0f
                             : 0.25f * db_to_gain(c.master_db) * db_to_gain(c.bus_db) * db_to_gain(c.player_db);
    const float got = settled();
    EXPECT_NEAR(got, expect, 1e-6f) << c.master_db << " " << c.bus_db << " " << c.player_db;
    EXPECT_FLOAT_EQ(dev.recorded().back(), got);  // mono feeds both channels alike
  }
}

TEST_F(MixerTest, VoicesAddUpAndStereoKeepsItsChannels) {
  const PlayerId a = mixer.add_player(sfx), b = mixer.add_player(mixer.master());
  auto st = std::make_shared<Sound>();
  st->channels = 2;
  for (int i = 0; i < 1000; ++i) st->samples.insert(st->samples.end(), {0.1f, -0.2f});
  mixer.play(a, constant(0.3f, 1000), false);
  mixer.play(b, st, false);
  dev.render(10);
  EXPECT_NEAR(dev.recorded()[0], 0.4f, 1e-6f);
  EXPECT_NEAR(dev.recorded()[1], 0.1f, 1e-6f);
}

TEST_F(MixerTest, LevelChangesRampOverOneBlockWithoutAJump) {
  const PlayerId p = mixer.add_player(sfx);
  mixer.play(p, constant(0.5f, 48000), true);
  dev.render(100);
  mixer.set_level_db(p, -6.0f);
  // Dropping the settled block makes index 0 the first frame after the level change.
  dev.clear();
  dev.render(100);
  const auto& out = dev.recorded();
  // The left samples may only fall. From 0.5 to about 0.25 over 100 frames is some 0.0025 a frame,
  // well under the 0.01 allowed for the first step.
  for (int i = 1; i < 100; ++i) EXPECT_LE(out[2 * i], out[2 * (i - 1)] + 1e-7f);
  EXPECT_LT(out[0] - out[2], 0.01f);                       // no step at the start
  EXPECT_NEAR(out[198], 0.5f * db_to_gain(-6.0f), 1e-6f);  // there by the end
}

TEST_F(MixerTest, LoopsWrapSampleExactAndOneShotsEnd) {
  const PlayerId loop = mixer.add_player(sfx);
  mixer.play(loop, ramp(100), true);
  dev.render(250);
  // 250 frames are two full passes and a half: frame 100 is back at 0 and frame 249 reads 0.049. A
  // repeated or skipped sample at the seam would shift every later value.
  for (int i = 0; i < 250; ++i) ASSERT_FLOAT_EQ(dev.recorded()[2 * i], (i % 100) / 1000.0f) << i;
  EXPECT_TRUE(mixer.is_playing(loop));
  EXPECT_TRUE(mixer.is_looping(loop));

  mixer.stop(loop);
  // The player counts as stopped at once, although the mixer still renders the tail of its sound.
  EXPECT_FALSE(mixer.is_playing(loop));
  dev.render(256);  // its short fade-out
  EXPECT_EQ(dev.recorded().back(), 0.0f);
  const PlayerId once = mixer.add_player(sfx);
  mixer.play(once, ramp(100), false);
  dev.clear();
  // The earlier loop has faded to zero by now, so these frames hold the one-shot alone: its last
  // sample at frame 99, then silence.
  dev.render(150);
  EXPECT_FALSE(mixer.is_playing(once));
  for (int i = 100; i < 150; ++i) ASSERT_EQ(dev.recorded()[2 * i], 0.0f);
  EXPECT_FLOAT_EQ(dev.recorded()[2 * 99], 0.099f);
}

TEST_F(MixerTest, ASoundCutOffFadesOutInAFewMillisecondsInsteadOfClicking) {
  const PlayerId p = mixer.add_player(sfx);
  mixer.play(p, constant(0.5f, 48000), true);
  dev.render(64);
  mixer.play(p, constant(-0.5f, 48000), true);  // the next effect on the same voice
  dev.clear();
  // 480 frames are 10 ms at 48000 Hz. The new sound starts at full level while the old one fades
  // under it, so the sum goes from 0.5 - 0.5 = 0 down to -0.5. Steps below 0.01 mean the fade
  // takes more than 50 frames, and by frame 300 it must be over.
  dev.render(480);
  const auto& out = dev.recorded();
  EXPECT_NEAR(out[0], 0.0f, 0.01f);  // old and new overlap, no step from 0.5 to -0.5
  for (int i = 1; i < 240; ++i) ASSERT_LT(std::fabs(out[2 * i] - out[2 * i - 2]), 0.01f) << i;
  EXPECT_FLOAT_EQ(out[2 * 300], -0.5f);
}

TEST_F(MixerTest, ANullSoundIsSilence) {
  const PlayerId p = mixer.add_player(sfx);
  mixer.play(p, nullptr, true);
  EXPECT_FALSE(mixer.is_playing(p));
  mixer.play(p, std::make_shared<Sound>(), true);  // empty
  EXPECT_FALSE(mixer.is_playing(p));
  dev.render(64);
  for (float v : dev.recorded()) ASSERT_EQ(v, 0.0f);
}

TEST_F(MixerTest, FadesRampInDecibelsAndCanStopThePlayer) {
  const PlayerId p = mixer.add_player(sfx);
  mixer.play(p, constant(0.5f, 480000), true);
  // Linear in decibels: a quarter of the way from 0 to -40 dB is -10 dB. The sound lasts 10 s, so
  // its stop at the end comes from the fade and not from running out.
  mixer.fade_to(p, -40.0f, 1.0f, true);
  mixer.update(0.25f);
  EXPECT_NEAR(mixer.level_db(p), -10.0f, 1e-4f);
  EXPECT_TRUE(mixer.is_fading(p));
  // Rendering here does not move the fade on; only update() does.
  EXPECT_NEAR(settled(), 0.5f * db_to_gain(-10.0f), 1e-6f);
  // 0.25 + 0.8 s overshoots the 1 s fade: the level ends exactly at -40 dB, not beyond it.
  mixer.update(0.8f);
  EXPECT_FLOAT_EQ(mixer.level_db(p), -40.0f);
  EXPECT_FALSE(mixer.is_fading(p));
  EXPECT_FALSE(mixer.is_playing(p));
}

TEST_F(MixerTest, QueuedFadeStepsRunInOrderAndANewFadeReplacesThem) {
  const PlayerId p = mixer.add_player(sfx);
  mixer.set_level_db(p, -40.0f);
  mixer.fade_to(p, 4.0f, 0.2f);
  mixer.fade_then(p, -2.0f, 2.0f);
  mixer.update(0.2f);
  EXPECT_FLOAT_EQ(mixer.level_db(p), 4.0f);
  // Half of the 2 s step from 4 to -2 dB, so 1 dB. The queued step starts from the level the first
  // one reached.
  mixer.update(1.0f);
  EXPECT_NEAR(mixer.level_db(p), 1.0f, 1e-4f);
  mixer.update(1.5f);
  EXPECT_FLOAT_EQ(mixer.level_db(p), -2.0f);
  EXPECT_FALSE(mixer.is_fading(p));

  // One big step covers several fade steps at once.
  mixer.fade_to(p, -10.0f, 0.1f);
  mixer.fade_then(p, -20.0f, 0.1f);
  mixer.update(5.0f);
  EXPECT_FLOAT_EQ(mixer.level_db(p), -20.0f);

  mixer.fade_to(p, -40.0f, 1.0f, true);
  mixer.update(0.5f);
  mixer.fade_to(p, 0.0f, 1.0f);  // the stop of the first fade no longer applies
  mixer.update(2.0f);
  EXPECT_FLOAT_EQ(mixer.level_db(p), 0.0f);

  mixer.fade_to(p, -20.0f, 1.0f);
  mixer.update(0.5f);
  // Halfway from 0 to -20 dB. Stopping a fade leaves the level where it is, neither going back nor
  // jumping to the target.
  mixer.stop_fade(p);
  mixer.update(1.0f);
  EXPECT_NEAR(mixer.level_db(p), -10.0f, 1e-4f);
}

// The plain sum is 1.4. It has to come out loud but under 1.0, so the mix is bent rather than cut
// at full scale.
TEST_F(MixerTest, LoudSumsBendSmoothlyBelowFullScale) {
  const PlayerId a = mixer.add_player(sfx), b = mixer.add_player(sfx);
  mixer.play(a, constant(0.7f, 1000), false);
  mixer.play(b, constant(0.7f, 1000), false);
  dev.render(8);
  const float v = dev.recorded()[0];
  EXPECT_GT(v, 0.9f);
  EXPECT_LT(v, 1.0f);
}

TEST(MixerNoDevice, UpdateAdvancesPlaybackSoSoundsStillEnd) {
  Mixer mixer(48000);
  const PlayerId p = mixer.add_player(mixer.master());
  mixer.play(p, constant(0.5f, 24000), false);  // half a second
  // With no device pulling blocks, update() itself moves the position: 0.3 s is 14400 of 24000
  // frames, and the second call passes the end.
  mixer.update(0.3f);
  EXPECT_TRUE(mixer.is_playing(p));
  EXPECT_NEAR(mixer.position_seconds(p), 0.3, 1e-6);
  mixer.update(0.3f);
  EXPECT_FALSE(mixer.is_playing(p));
}

TEST(SdlAudioDevice, OpensOnTheDummyDriverAndPullsBlocks) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Mixer mixer(48000);
  SdlAudioDevice dev;
  ASSERT_TRUE(dev.open(mixer, 512)) << dev.error();
  EXPECT_EQ(dev.driver(), "dummy");
  EXPECT_TRUE(mixer.device_driven());
  // Blocks are pulled in the background, so the test polls, for about 2 s at most, until the first
  // one has been mixed.
  for (int i = 0; i < 200 && mixer.frames_mixed() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(mixer.frames_mixed(), 0u);
  dev.close();
  EXPECT_FALSE(mixer.device_driven());
}

TEST(SdlAudioDevice, ABadDriverFailsWithAReasonAndLeavesTheMixerUsable) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  Mixer mixer(48000);
  SdlAudioDevice dev;
  EXPECT_FALSE(dev.open(mixer));
  EXPECT_FALSE(dev.error().empty());
  EXPECT_FALSE(mixer.device_driven());
  // The environment belongs to the whole process; the working driver is put back for tests that
  // run later.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace zp::eng
