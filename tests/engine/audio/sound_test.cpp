/*
 * Checks the loading side of audio: the decibel conversions, how unusable files and byte strings
 * are turned down, and resampling. A failed load or open returns null and, when the caller passes
 * a string, writes a reason into it. No real recording is needed, as the inputs are built in
 * memory or in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/audio/sound.hpp"
#include "engine/audio/stream.hpp"

namespace zp::eng {
namespace {

TEST(Sound, DecibelsAndGain) {
  EXPECT_FLOAT_EQ(db_to_gain(0.0f), 1.0f);
  EXPECT_NEAR(db_to_gain(-6.0206f), 0.5f, 1e-5f);
  // 20 * log10(gain): 0.1 gives -20 dB, and a gain of 0 gives an infinity rather than a finite
  // floor.
  EXPECT_NEAR(gain_to_db(0.1f), -20.0f, 1e-5f);
  EXPECT_TRUE(std::isinf(gain_to_db(0.0f)));
}

TEST(Sound, MissingOrBrokenFilesGiveNoSoundAndAReason) {
  const auto dir = std::filesystem::temp_directory_path() / "zp_sound_test";
  std::filesystem::create_directories(dir);
  const std::string junk = (dir / "junk.ogg").string();
  if (FILE* f = std::fopen(junk.c_str(), "wb")) {
    // The text starts with the real Ogg page mark, so looking at the first four bytes alone would
    // not turn it down.
    std::fputs("OggS but not really a vorbis stream at all", f);
    std::fclose(f);
  }
  const std::string empty = (dir / "empty.ogg").string();
  std::fclose(std::fopen(empty.c_str(), "wb"));
  for (const std::string& path : {(dir / "missing.ogg").string(), junk, empty}) {
    std::string why;
    EXPECT_EQ(load_ogg(path, 48000, &why), nullptr) << path;
    EXPECT_FALSE(why.empty()) << path;
  }
  std::filesystem::remove_all(dir);
}

TEST(Stream, RefusesWhatIsNotOggVorbis) {
  std::string why;
  EXPECT_EQ(read_encoded("/nonexistent/zp/none.ogg", &why), nullptr);
  EXPECT_FALSE(why.empty());
  for (const char* bytes : {"", "OggS", "RIFF....WAVEfmt "}) {
    // Cleared so that each input has to supply its own reason.
    why.clear();
    EXPECT_EQ(Stream::open(std::make_shared<const std::string>(bytes), &why), nullptr) << bytes;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(Stream::open(nullptr), nullptr);
}

TEST(Sound, ResampleInterpolatesAndKeepsTheDuration) {
  Sound in;
  in.rate = 24000;
  in.channels = 2;
  for (int i = 0; i < 100; ++i) in.samples.insert(in.samples.end(), {static_cast<float>(i), -static_cast<float>(i)});
  const Sound out = resample(in, 48000);
  EXPECT_EQ(out.rate, 48000);
  EXPECT_EQ(out.channels, 2);
  // Output covers first to last input frame: 2 * 99 + 1 = 199. Output frame 3 lies at input 1.5,
  // halfway between 1 and 2.
  EXPECT_EQ(out.frames(), 199u);
  EXPECT_FLOAT_EQ(out.samples[2 * 3], 1.5f);
  EXPECT_FLOAT_EQ(out.samples[2 * 3 + 1], -1.5f);
  EXPECT_NEAR(out.seconds(), in.seconds(), 1e-3);
}

}  // namespace
}  // namespace zp::eng
