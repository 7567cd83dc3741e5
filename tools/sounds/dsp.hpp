#pragma once
// Small synthesis kit for the sound generator: noise, oscillators, filters,
// envelopes, and buffers with level tools.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zp::snd {

constexpr int RATE = 48000;
constexpr float PI = 3.14159265358979f;

// xorshift64*: fixed seeds keep every build's files identical.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  std::uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<std::uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
  float uni() { return (next() >> 8) * (1.0f / 16777216.0f); }  // 0..1
  float bi() { return uni() * 2.0f - 1.0f; }                    // -1..1
  float range(float a, float b) { return a + (b - a) * uni(); }
  int pick(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Biquad in transposed direct form II (RBJ cookbook coefficients).
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  float run(float x) {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  void set(float nb0, float nb1, float nb2, float na0, float na1, float na2) {
    b0 = nb0 / na0, b1 = nb1 / na0, b2 = nb2 / na0, a1 = na1 / na0, a2 = na2 / na0;
  }
  void bandpass(float f, float q) {  // 0 dB peak gain
    const float w = 2 * PI * std::min(f, 0.45f * RATE) / RATE, al = std::sin(w) / (2 * q);
    set(al, 0, -al, 1 + al, -2 * std::cos(w), 1 - al);
  }
  void lowpass(float f, float q = 0.7071f) {
    const float w = 2 * PI * std::min(f, 0.45f * RATE) / RATE, al = std::sin(w) / (2 * q), c = std::cos(w);
    set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
  }
  void highpass(float f, float q = 0.7071f) {
    const float w = 2 * PI * std::min(f, 0.45f * RATE) / RATE, al = std::sin(w) / (2 * q), c = std::cos(w);
    set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
  }
};

// One-pole smoother / lowpass.
struct OnePole {
  float a = 0, y = 0;
  void cutoff(float f) { a = 1.0f - std::exp(-2 * PI * f / RATE); }
  float run(float x) { return y += a * (x - y); }
};

// Band-limited sawtooth (PolyBLEP) for voices, bass and chords.
struct Saw {
  float phase = 0;
  static float blep(float t, float dt) {
    if (t < dt) {
      t /= dt;
      return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
      t = (t - 1) / dt;
      return t * t + t + t + 1;
    }
    return 0;
  }
  float run(float freq) {
    const float dt = freq / RATE;
    float y = 2 * phase - 1 - blep(phase, dt);
    phase += dt;
    if (phase >= 1) phase -= 1;
    return y;
  }
};

struct Square {
  float phase = 0;
  float run(float freq, float width = 0.5f) {
    const float dt = freq / RATE;
    float y = phase < width ? 1.0f : -1.0f;
    y += Saw::blep(phase, dt);
    float t2 = phase + (1 - width);
    if (t2 >= 1) t2 -= 1;
    y -= Saw::blep(t2, dt);
    phase += dt;
    if (phase >= 1) phase -= 1;
    return y;
  }
};

// Smooth random value in -1..1 that drifts at about `rate` Hz (for swells, jitter).
struct Drift {
  Rng rng;
  float rate, a = 0, b = 0, t = 1;
  Drift(std::uint64_t seed, float r) : rng(seed), rate(r) { b = rng.bi(); }
  float run() {
    t += rate / RATE;
    if (t >= 1) {
      t -= 1;
      a = b;
      b = rng.bi();
    }
    const float s = t * t * (3 - 2 * t);
    return a + (b - a) * s;
  }
};

inline float smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

// Attack then exponential decay, t in seconds.
inline float perc(float t, float attack, float tau) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / tau);
}

inline float db(float d) { return std::pow(10.0f, d / 20.0f); }

// Interleaved buffer of one or two channels.
struct Buf {
  int ch = 1;
  std::vector<float> s;
  Buf(int channels, double seconds)
      : ch(channels), s(static_cast<std::size_t>(seconds * RATE) * static_cast<std::size_t>(channels), 0.0f) {}
  std::size_t frames() const { return s.size() / static_cast<std::size_t>(ch); }
  // Adds a mono sample at frame i with an equal-power pan (-1 left .. 1 right).
  void add(std::size_t i, float x, float pan = 0.0f) {
    if (i >= frames()) return;
    if (ch == 1) {
      s[i] += x;
      return;
    }
    const float a = (pan + 1) * 0.25f * PI;
    s[2 * i] += x * std::cos(a) * 1.41421356f;
    s[2 * i + 1] += x * std::sin(a) * 1.41421356f;
  }
  float peak() const {
    float p = 0;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
  }
  float rms() const {
    double acc = 0;
    for (float v : s) acc += static_cast<double>(v) * v;
    return s.empty() ? 0.0f : static_cast<float>(std::sqrt(acc / s.size()));
  }
  void scale(float g) {
    for (float& v : s) v *= g;
  }
  void peak_to(float dbfs) {
    const float p = peak();
    if (p > 0) scale(db(dbfs) / p);
  }
  // RMS to a target, then peaks above `ceiling` bent down smoothly.
  void rms_to(float dbfs, float ceiling_dbfs) {
    const float r = rms();
    if (r > 0) scale(db(dbfs) / r);
    const float c = db(ceiling_dbfs), knee = c * 0.7f;
    for (float& v : s) {
      const float a = std::fabs(v);
      if (a > knee) {
        const float y = knee + (c - knee) * std::tanh((a - knee) / (c - knee));
        v = v < 0 ? -y : y;
      }
    }
  }
  // Short fades at both ends so that a one-shot never starts or ends with a click.
  void edges(float in_s, float out_s) {
    const std::size_t n = frames(), fi = static_cast<std::size_t>(in_s * RATE),
                      fo = static_cast<std::size_t>(out_s * RATE);
    for (std::size_t i = 0; i < n; ++i) {
      float g = 1;
      if (i < fi) g = static_cast<float>(i) / fi;
      if (n - i <= fo) g = std::min(g, static_cast<float>(n - i - 1) / fo);
      for (int c = 0; c < ch; ++c) s[i * ch + c] *= g;
    }
  }
};

// Makes a seamless loop of `loop` frames from a buffer at least loop + xfade
// long: the part after the loop's end crossfades (equal power) into its start.
inline Buf make_loop(const Buf& x, std::size_t loop, std::size_t xfade) {
  Buf out(x.ch, 0);
  out.s.assign(x.s.begin(), x.s.begin() + static_cast<std::ptrdiff_t>(loop * x.ch));
  for (std::size_t i = 0; i < xfade; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / xfade;
    const float gi = std::sin(t * 0.5f * PI), go = std::cos(t * 0.5f * PI);
    for (int c = 0; c < x.ch; ++c) out.s[i * x.ch + c] = x.s[i * x.ch + c] * gi + x.s[(loop + i) * x.ch + c] * go;
  }
  return out;
}

}  // namespace zp::snd
