// The generated sound files: present, decodable, audible, unclipped, and the
// looping ones seamless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "audio/audio.hpp"
#include "common/data_path.hpp"
#include "engine/audio/device.hpp"
#include "engine/audio/sound.hpp"

namespace zp {
namespace {

// One row of expectations for a generated sound. The name is the file stem, so "kick" is looked up
// as audio/kick.ogg, and both length bounds are inclusive.
struct SoundCase {
  const char* name;
  bool loops;
  double min_seconds, max_seconds;
};

// A row with loops set to true gets two further checks: the loudness band in the first test and
// the whole seam test. The length bounds also matter further down, where the non-looping stream
// test relies on kick lasting at most one second.
const SoundCase SOUNDS[] = {
    {"kick", false, 0.2, 1.0},        {"net", false, 0.5, 2.5},        {"post", false, 0.6, 2.5},
    {"save_catch", false, 0.2, 1.0},  {"save_parry", false, 0.2, 1.0}, {"whistle_start", false, 0.5, 2.0},
    {"whistle_end", false, 1.5, 4.0}, {"click", false, 0.02, 0.2},     {"crowd_idle", true, 5.0, 30.0},
    {"crowd_cheer", false, 2.0, 8.0}, {"crowd_ooh", false, 1.5, 5.0},  {"menu_music", true, 30.0, 120.0},
};

// Converts a linear amplitude to decibels relative to full scale: 1.0 gives 0, 0.1 gives -20. The
// floor of 1e-12 turns pure silence into -240 instead of minus infinity, so a failed comparison
// still prints a finite number.
float dbfs(double v) { return static_cast<float>(20.0 * std::log10(std::max(v, 1e-12))); }

TEST(SoundFiles, EveryFileDecodesIsAudibleAndDoesNotClip) {
  for (const SoundCase& c : SOUNDS) {
    SCOPED_TRACE(c.name);
    const std::string path = data_path(std::string("audio/") + c.name + ".ogg");
    // An ASSERT returns from the whole test, so the first missing or undecodable file also ends
    // the checks for the rows after it. The EXPECTs below let the loop go on.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    std::string why;
    const eng::SoundPtr s = eng::load_ogg(path, 48000, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_GE(s->seconds(), c.min_seconds);
    EXPECT_LE(s->seconds(), c.max_seconds);
    double peak = 0, sum = 0;
    // Walks the samples of all channels together, so the peak is the loudest sample of any channel
    // and the RMS is an average over them all.
    for (float v : s->samples) {
      peak = std::max(peak, static_cast<double>(std::fabs(v)));
      sum += static_cast<double>(v) * v;
    }
    const double rms = std::sqrt(sum / s->samples.size());
    // In linear terms the peak must lie between about 0.355 (-9 dB) and 0.944 (-0.5 dB), and the
    // RMS must be above 0.01 (-40 dB).
    EXPECT_LT(dbfs(peak), -0.5f) << "clips";
    EXPECT_GT(dbfs(peak), -9.0f) << "too quiet";
    EXPECT_GT(dbfs(rms), -40.0f) << "nearly silent";
    if (c.loops) {
      // -20 dB give or take 3 is an RMS of roughly 0.071 to 0.141.
      EXPECT_NEAR(dbfs(rms), -20.0f, 3.0f) << "bed and music sit at one loudness";
    }
  }
}

TEST(SoundFiles, LoopsJoinWithoutAJumpOrAGap) {
  for (const SoundCase& c : SOUNDS) {
    if (!c.loops) continue;
    SCOPED_TRACE(c.name);
    const eng::SoundPtr s = eng::load_ogg(data_path(std::string("audio/") + c.name + ".ogg"), 48000);
    ASSERT_NE(s, nullptr);
    const int ch = s->channels;
    const std::size_t n = s->frames();
    // The step across the seam against the steps inside the sound.
    std::vector<float> steps;
    // Samples are interleaved, so i * ch picks the first channel of frame i. That channel alone
    // supplies the n - 1 steps that serve as the yardstick for every channel.
    for (std::size_t i = 1; i < n; ++i) steps.push_back(std::fabs(s->samples[i * ch] - s->samples[(i - 1) * ch]));
    // Puts the 99th percentile in its sorted place without sorting the rest. A 5 s loop has 240000
    // frames, hence 239999 steps and index 237599. Using the percentile instead of the maximum
    // keeps a few sharp transients from loosening the limit.
    std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
    const float p99 = steps[steps.size() * 99 / 100];
    // On a loop the last frame is followed by the first, so this difference is the step heard at
    // the join, taken per channel.
    for (int c2 = 0; c2 < ch; ++c2) EXPECT_LE(std::fabs(s->samples[c2] - s->samples[(n - 1) * ch + c2]), p99);
    // Neither end fades out: the last and first 50 ms are about as loud as the whole.
    const auto rms_of = [&](std::size_t from, std::size_t count) {
      double acc = 0;
      for (std::size_t i = from * ch; i < (from + count) * ch; ++i) acc += s->samples[i] * s->samples[i];
      return std::sqrt(acc / (count * ch));
    };
    // 50 ms at 48000 frames per second. The loop has to be at least this long, because n - w below
    // is unsigned.
    const std::size_t w = 2400;
    const double whole = rms_of(0, n);
    // A quarter of the overall RMS is about 12 dB down, which allows for natural swells but not
    // for a fade to silence.
    EXPECT_GT(rms_of(0, w), whole * 0.25);
    EXPECT_GT(rms_of(n - w, w), whole * 0.25);
  }
}

TEST(SoundFiles, TheServiceFindsEverySoundInTheGameData) {
  eng::Mixer mixer(48000);
  Audio audio(mixer);
  audio.preload();
  for (const Audio::Effect& e : Audio::effects()) EXPECT_TRUE(audio.sfx(e.name)) << e.name;
  // One call has to start two players: the stinger for the cheer and the looping bed under it,
  // both checked below.
  audio.crowd("cheer");
  audio.music(true);
  EXPECT_TRUE(mixer.is_playing(audio.bed_player()));
  EXPECT_TRUE(mixer.is_playing(audio.stinger_player()));
  EXPECT_TRUE(mixer.is_playing(audio.music_player()));
  // The long loops stream; the effects and stingers are decoded once.
  EXPECT_NE(mixer.stream(audio.bed_player()), nullptr);
  EXPECT_NE(mixer.stream(audio.music_player()), nullptr);
  EXPECT_NE(mixer.sound(audio.stinger_player()), nullptr);
}

// A stream plays exactly what the whole decoded file holds, and its loop
// joins the end to the start sample for sample.
TEST(SoundFiles, StreamingMatchesDecodingAcrossTheLoop) {
  const std::string path = data_path("audio/crowd_idle.ogg");
  const eng::SoundPtr whole = eng::load_ogg(path, 48000);
  ASSERT_NE(whole, nullptr);
  // Two mixers with the same rate, level and block size, so the source, decoded or streamed, is
  // the one thing that differs between the recordings.
  eng::Mixer a(48000), b(48000);
  eng::NullAudioDevice da(a), db(b);
  const eng::PlayerId pa = a.add_player(a.master()), pb = b.add_player(b.master());
  a.set_level_db(pa, -12.0f);  // stays below the soft knee
  b.set_level_db(pb, -12.0f);
  a.play(pa, whole, true);
  ASSERT_TRUE(b.play_stream(pb, eng::Stream::open(eng::read_encoded(path)), true));
  const int n = static_cast<int>(whole->frames());
  // Renders at least one second past the end of the file, so the comparison covers the wrap. With
  // n = 240500 the loop runs 289 blocks, or 289000 frames.
  for (int done = 0; done < n + 48000; done += 1000) {
    da.render(1000);
    db.render(1000);
  }
  ASSERT_EQ(da.recorded().size(), db.recorded().size());
  for (std::size_t i = 0; i < da.recorded().size(); ++i)
    ASSERT_NEAR(da.recorded()[i], db.recorded()[i], 1e-6f) << "frame " << i / 2;
  // Both players have wrapped by now, so this also compares how the two kinds of source count
  // their position after a loop.
  EXPECT_NEAR(b.position_seconds(pb), a.position_seconds(pa), 1e-9);
}

TEST(SoundFiles, AStreamThatDoesNotLoopEndsAndOneAtAnotherRateIsRefused) {
  const eng::EncodedPtr bytes = eng::read_encoded(data_path("audio/kick.ogg"));
  ASSERT_NE(bytes, nullptr);
  eng::Mixer mixer(48000);
  eng::NullAudioDevice dev(mixer);
  const eng::PlayerId p = mixer.add_player(mixer.master());
  ASSERT_TRUE(mixer.play_stream(p, eng::Stream::open(bytes), false));
  // The table caps kick at 1.0 s, so one second of rendering reaches its end.
  dev.render(48000);
  EXPECT_FALSE(mixer.is_playing(p));
  EXPECT_EQ(dev.recorded().back(), 0.0f);

  // The same bytes that the 48000 mixer accepted are refused by a 44100 one, and the refused
  // player stays stopped.
  eng::Mixer other(44100);
  const eng::PlayerId q = other.add_player(other.master());
  EXPECT_FALSE(other.play_stream(q, eng::Stream::open(bytes), true));
  EXPECT_FALSE(other.is_playing(q));
  EXPECT_FALSE(mixer.play_stream(p, nullptr, true));
}

// With the bytes of a loop unusable as a stream, the service decodes the file
// instead; with no file at all the loop is silent and looked up once.
TEST(SoundFiles, LoopsFallBackToDecodingAndMissingLoopsStaySilent) {
  // Counts calls to the decoding loader. It is declared before the service because that loader
  // captures it by reference.
  int decoded = 0;
  eng::Mixer mixer(48000);
  Audio audio(mixer, {},
              Audio::Loader{[&](const std::string& file) {
                              ++decoded;
                              return eng::load_ogg(data_path("audio/" + file + ".ogg"), 48000);
                            },
                            [](const std::string& file) -> eng::EncodedPtr {
                              // Null bytes stand for a missing file, while any other name gets
                              // bytes that exist but cannot be opened as a stream.
                              if (file == "menu_music") return nullptr;
                              return std::make_shared<const std::string>("not vorbis");
                            }});
  audio.crowd("idle");
  EXPECT_TRUE(mixer.is_playing(audio.bed_player()));
  EXPECT_EQ(mixer.stream(audio.bed_player()), nullptr);
  EXPECT_NE(mixer.sound(audio.bed_player()), nullptr);
  EXPECT_EQ(decoded, 1);
  audio.music(true);
  EXPECT_FALSE(mixer.is_playing(audio.music_player()));
  // Still 1: null bytes do not lead to a decoding attempt.
  EXPECT_EQ(decoded, 1);
}

// The game's calls on the main thread while the device's thread mixes.
TEST(SoundFiles, TheServiceRunsAgainstTheSdlDeviceThread) {
  // Has to be set before the device opens, since SDL picks its driver when audio is initialised.
  // The dummy driver needs no sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  eng::Mixer mixer(48000);
  eng::SdlAudioDevice dev;
  ASSERT_TRUE(dev.open(mixer, 256)) << dev.error();
  Audio audio(mixer);
  const char* states[] = {"idle", "tense", "cheer", "groan", "off"};
  for (int frame = 0; frame < 120; ++frame) {
    // Cycles through the first eight effects, so the table must hold at least that many.
    audio.sfx(Audio::effects()[static_cast<std::size_t>(frame) % 8].name);
    audio.crowd(states[frame % 5]);
    audio.music(frame % 40 < 20);
    // The first volume climbs from 0 to 1 in ninths over ten frames, so silence and full level
    // both occur while the device thread mixes.
    audio.apply_volumes((frame % 10) / 9.0, 0.6);
    audio.update(1.0f / 60.0f);
    // 120 sleeps of 2 ms give the device thread at least 240 ms to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(mixer.frames_mixed(), 0u);
  // Closed by hand because locals are destroyed in reverse order: the service would otherwise go
  // while the device was still open.
  dev.close();
  EXPECT_EQ(audio.sfx_count(), 120u);
}

TEST(SoundFiles, TheGeneratorWritesTheSameBytesEveryRun) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("zp_sounds_" + std::to_string(::getpid()));
  const std::string cmd = std::string("\"") + ZP_SOUNDS_TOOL + "\" \"" + dir.string() + "\" kick crowd_ooh";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A file that cannot be opened reads as an empty string, so the emptiness check below stops two
  // missing files from passing as equal.
  const auto bytes = [](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  for (const char* name : {"kick", "crowd_ooh"}) {
    const std::string fresh = bytes(dir / (std::string(name) + ".ogg"));
    EXPECT_FALSE(fresh.empty());
    // Compares with the file in the game data, not with a second run, so a change to the generator
    // fails here until the stored files are written again.
    EXPECT_EQ(fresh, bytes(data_path(std::string("audio/") + name + ".ogg"))) << name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zp
