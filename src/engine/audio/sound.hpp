#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zp::eng {

// Decoded PCM: interleaved floats in -1..1, one or two channels.
struct Sound {
  int rate = 48000;
  int channels = 1;
  std::vector<float> samples;

  std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0.0; }
};

// Shared and never changed after loading, so the mixer thread can read it freely.
using SoundPtr = std::shared_ptr<const Sound>;

// Decodes an OGG Vorbis file and converts it to `rate` when it differs.
// A missing, unreadable or empty file gives nullptr (the caller plays silence);
// `error`, when given, says why.
SoundPtr load_ogg(const std::string& path, int rate, std::string* error = nullptr);

// Linear-interpolation rate conversion (load time only).
Sound resample(const Sound& in, int rate);

float db_to_gain(float db);
float gain_to_db(float gain);  // -inf for 0

}  // namespace zp::eng
