/*
 * Decodes whole Ogg Vorbis files into interleaved float samples and converts them to the wanted
 * rate. load_ogg() does all its work up front and returns an immutable shared Sound, calling
 * resample() last and only when the rates differ. The decibel helpers turn levels into the linear
 * factors that samples are multiplied by.
 */
#include "engine/audio/sound.hpp"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace zp::eng {

// 0 dB gives 1, -20 dB gives 0.1, and minus infinity gives 0, so silence survives a trip through
// gain_to_db() and back.
float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

float gain_to_db(float gain) {
  if (gain <= 0.0f) return -std::numeric_limits<float>::infinity();
  return 20.0f * std::log10(gain);
}

Sound resample(const Sound& in, int rate) {
  // Without usable rates or frames there is nothing to interpolate. The check also keeps n_in - 1
  // below from wrapping round at zero.
  if (in.rate == rate || in.rate <= 0 || rate <= 0 || in.frames() == 0) {
    Sound out = in;
    if (rate > 0) out.rate = rate;
    return out;
  }
  const std::size_t n_in = in.frames();
  const int ch = in.channels;
  const double step = static_cast<double>(in.rate) / rate;
  // Sized so that the last output frame does not read past the last input frame. Five frames going
  // from 24000 to 48000 Hz have step 0.5, giving 4 / 0.5 + 1 = 9 frames, the last at position 4.
  const auto n_out = static_cast<std::size_t>(std::floor((n_in - 1) / step)) + 1;
  Sound out;
  out.rate = rate;
  out.channels = ch;
  out.samples.resize(n_out * ch);
  for (std::size_t i = 0; i < n_out; ++i) {
    const double pos = i * step;
    const auto i0 = static_cast<std::size_t>(pos);
    const std::size_t i1 = i0 + 1 < n_in ? i0 + 1 : i0;
    const auto f = static_cast<float>(pos - i0);
    for (int c = 0; c < ch; ++c) {
      const float a = in.samples[i0 * ch + c];
      const float b = in.samples[i1 * ch + c];
      out.samples[i * ch + c] = a + (b - a) * f;
    }
  }
  return out;
}

SoundPtr load_ogg(const std::string& path, int rate, std::string* error) {
  auto fail = [&](const char* why) -> SoundPtr {
    if (error) *error = why;
    return nullptr;
  };
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail("cannot open file");
  OggVorbis_File vf;
  // ov_open owns the FILE from here on, also on failure paths after success.
  if (ov_open(f, &vf, nullptr, 0) != 0) {
    // A failed ov_open leaves the file to the caller; after a success ov_clear closes it.
    std::fclose(f);
    return fail("not an Ogg Vorbis file");
  }
  const vorbis_info* vi = ov_info(&vf, -1);
  if (!vi || vi->channels < 1 || vi->channels > 2) {
    ov_clear(&vf);
    return fail("unsupported channel count");
  }
  Sound s;
  s.rate = static_cast<int>(vi->rate);
  s.channels = vi->channels;
  const ogg_int64_t total = ov_pcm_total(&vf, -1);
  // The total only sizes the buffer and may be negative for an error, so the loop below relies on
  // what is really decoded.
  if (total > 0) s.samples.reserve(static_cast<std::size_t>(total) * s.channels);
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n == 0) break;
    if (n < 0) {
      if (n == OV_HOLE) continue;  // a gap in the stream: keep what follows
      ov_clear(&vf);
      return fail("corrupt Vorbis data");
    }
    // A chained file may switch format; keep only what matches the first section.
    const vorbis_info* cur = ov_info(&vf, section);
    if (!cur || cur->channels != s.channels) continue;
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < s.channels; ++c) s.samples.push_back(pcm[c][i]);
  }
  ov_clear(&vf);
  if (s.samples.empty()) return fail("no audio data");
  if (s.rate != rate) s = resample(s, rate);
  return std::make_shared<const Sound>(std::move(s));
}

}  // namespace zp::eng
