// Renders a scripted stretch of play through the real Audio service into a
// WAV file, to listen to (or measure) the mix as a player would hear it:
//   zp_sound_audition out.wav [sfx_volume music_volume]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio.hpp"
#include "engine/audio/device.hpp"

namespace {

// Low byte first, as WAV requires, whatever the host's byte order.
void put32(FILE* f, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}
void put16(FILE* f, std::uint16_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc(v >> 8, f);
}

// Expects interleaved stereo, since the header is fixed at two channels. Each float becomes two
// bytes.
bool write_wav(const std::string& path, const std::vector<float>& st, int rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const auto bytes = static_cast<std::uint32_t>(st.size() * 2);
  std::fputs("RIFF", f);
  // 36 is the header still to come: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's tag
  // and size.
  put32(f, 36 + bytes);
  std::fputs("WAVEfmt ", f);
  put32(f, 16);
  put16(f, 1);
  put16(f, 2);
  put32(f, static_cast<std::uint32_t>(rate));
  // Bytes per second: two channels of two bytes make 4 a frame, so 48000 gives 192000.
  put32(f, static_cast<std::uint32_t>(rate) * 4);
  put16(f, 4);
  put16(f, 16);
  std::fputs("data", f);
  put32(f, bytes);
  // Clamping keeps loud samples from wrapping round in 16 bits: 1.5 becomes 32767, -1.5 becomes
  // -32767.
  for (float v : st)
    put16(f, static_cast<std::uint16_t>(
                 static_cast<std::int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, v)) * 32767.0f))));
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s out.wav [sfx_volume music_volume]\n", argv[0]);
    return 2;
  }
  const double sfx_v = argc == 4 ? std::atof(argv[2]) : 1.0;
  const double music_v = argc == 4 ? std::atof(argv[3]) : 0.6;
  zp::eng::Mixer mixer(48000);
  zp::eng::NullAudioDevice dev(mixer);
  zp::Audio a(mixer, [&] { return zp::Audio::Volumes{sfx_v, music_v}; });
  a.preload();
  const auto run = [&](double seconds) {
    // 48000 / 60 = 800, so each step advances the service and the sound by the same time; run(0.6)
    // makes 36 steps.
    for (long i = 0; i < std::lround(seconds * 60); ++i) {
      a.update(1.0f / 60.0f);
      dev.render(800);
    }
  };
  // Menu, then a match: a goal, a shot off the post, a save, the final whistle.
  a.music(true);
  run(4);
  a.sfx("click");
  run(0.5);
  a.music(false);
  a.crowd("idle");
  run(1);
  a.sfx("whistle_start");
  run(2);
  const char* outcomes[][2] = {{"net", "cheer"}, {"post", "groan"}, {"save_catch", "groan"}, {"save_parry", "groan"}};
  // Each round lasts 1 + 2 + 0.6 + 3.5 = 7.1 seconds.
  for (auto& o : outcomes) {
    a.crowd("idle");
    run(1);
    a.crowd("tense");
    run(2);
    a.sfx("kick");
    run(0.6);
    a.sfx(o[0]);
    a.crowd(o[1]);
    run(3.5);
  }
  a.sfx("whistle_end");
  a.crowd("idle");
  run(3);
  a.crowd("off");
  run(1);
  float peak = 0;
  double sum = 0;
  for (float v : dev.recorded()) {
    peak = std::fmax(peak, std::fabs(v));
    sum += static_cast<double>(v) * v;
  }
  // The rms figure uses 10 * log10 because sum / size is still a mean square. Both levels are
  // measured before write_wav clamps, so a peak above 0 dBFS means the file clips.
  std::printf("%.1f s, peak %.1f dBFS, rms %.1f dBFS\n", dev.recorded_frames() / 48000.0, 20 * std::log10(peak),
              10 * std::log10(sum / dev.recorded().size()));
  if (!write_wav(argv[1], dev.recorded(), 48000)) {
    std::fprintf(stderr, "zp_sound_audition: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
