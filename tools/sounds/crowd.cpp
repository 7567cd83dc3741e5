// Crowd sounds: the idle bed (looping), the cheer and the disappointed "ooh".
#include "sounds.hpp"

namespace zp::snd {

namespace {

struct Vowel {
  float f1, f2;
};
constexpr Vowel A{750, 1200}, E{500, 1750}, I{320, 2200}, O{480, 850}, U{330, 800}, SCHWA{560, 1450};
constexpr Vowel VOWELS[] = {A, E, I, O, U, SCHWA};

// One voice sounding a vowel: a buzzy glottal source with some breath, shaped
// by two formant filters that may move from `from` to `to`, at a pitch that
// moves by `glide` (a ratio) over the syllable.
struct Syllable {
  float start, len, pitch, glide, level, pan, attack;
  Vowel from, to;
};

void voice(Buf& b, Rng& r, const Syllable& s) {
  Saw saw;
  saw.phase = r.uni();
  Biquad f1, f2, f3;
  Drift vib(r.next(), 5.0f);
  const auto start = static_cast<std::size_t>(std::max(0.0f, s.start) * RATE);
  const auto n = static_cast<std::size_t>(s.len * RATE);
  for (std::size_t k = 0; k < n; ++k) {
    const float u = static_cast<float>(k) / static_cast<float>(n);
    if (k % 64 == 0) {
      const float m = smooth(u);
      f1.bandpass(s.from.f1 + (s.to.f1 - s.from.f1) * m, 4.0f);
      f2.bandpass(s.from.f2 + (s.to.f2 - s.from.f2) * m, 6.0f);
      f3.bandpass(2700.0f, 5.0f);
    }
    const float pitch = s.pitch * (1.0f + (s.glide - 1.0f) * smooth(u)) * (1.0f + 0.012f * vib.run());
    const float src = saw.run(pitch) * 0.7f + r.bi() * 0.45f;
    const float t = static_cast<float>(k) / RATE;
    const float env = smooth(t / s.attack) * (1.0f - smooth((u - 0.55f) / 0.45f));
    const float y = f1.run(src) + 0.6f * f2.run(src) + 0.2f * f3.run(src);
    b.add(start + k, y * env * s.level, s.pan);
  }
}

// Broad stadium noise: two bands per channel, with a slow swell.
void roar(Buf& b, Rng& r, float lo, float hi, float swell_rate, float swell_depth, float amp,
          float (*env)(float) = nullptr, float bright = 0.0f) {
  for (int c = 0; c < b.ch; ++c) {
    Biquad a, d, lp;
    a.bandpass(lo, 0.7f);
    d.bandpass(hi, 0.9f);
    Drift sw(r.next(), swell_rate);
    for (std::size_t i = 0; i < b.frames(); ++i) {
      const float t = static_cast<float>(i) / RATE;
      const float e = env ? env(t) : 1.0f;
      if (i % 64 == 0) lp.lowpass(1200.0f + bright * 3000.0f * e);
      const float x = r.bi();
      const float y = lp.run(a.run(x) + 0.6f * d.run(x)) * (1.0f + swell_depth * sw.run());
      b.s[i * b.ch + c] += y * e * amp;
    }
  }
}

// Hands clapping somewhere in the stands.
void clap(Buf& b, Rng& r, float t0, float amp, float pan) {
  Biquad bp;
  bp.bandpass(r.range(1100.0f, 2200.0f), 1.4f);
  const auto start = static_cast<std::size_t>(t0 * RATE);
  for (std::size_t k = 0; k < static_cast<std::size_t>(0.04f * RATE); ++k) {
    const float t = static_cast<float>(k) / RATE;
    b.add(start + k, bp.run(r.bi()) * perc(t, 0.0005f, 0.007f) * amp, pan);
  }
}

// A supporter's two-finger whistle: a pure tone that glides.
void finger_whistle(Buf& b, Rng& r, float t0, float len, float amp, float pan) {
  const float f_a = r.range(1900.0f, 2700.0f), f_b = f_a * r.range(0.8f, 1.25f);
  float phase = 0;
  const auto start = static_cast<std::size_t>(t0 * RATE);
  const auto n = static_cast<std::size_t>(len * RATE);
  for (std::size_t k = 0; k < n; ++k) {
    const float u = static_cast<float>(k) / static_cast<float>(n);
    const float f = f_a + (f_b - f_a) * smooth(u * 1.4f) + 25.0f * std::sin(u * 40.0f);
    phase += 2 * PI * f / RATE;
    const float env = smooth(u / 0.08f) * (1.0f - smooth((u - 0.8f) / 0.2f));
    b.add(start + k, std::sin(phase) * env * amp, pan);
  }
}

float cheer_env(float t) {
  // Erupts within a third of a second, holds, then settles.
  const float rise = smooth(t / 0.35f);
  const float fall = t < 1.4f ? 1.0f : 0.25f + 0.75f * std::exp(-(t - 1.4f) / 0.9f);
  const float out = 1.0f - smooth((t - 3.6f) / 0.9f);
  return rise * fall * out;
}

float ooh_env(float t) { return smooth(t / 0.3f) * (1.0f - smooth((t - 0.7f) / 1.9f)); }

}  // namespace

Buf make_crowd_idle() {
  constexpr float loop_s = 16.0f, xfade_s = 1.0f;  // long enough that its shouts do not repeat noticeably
  Buf x(2, loop_s + xfade_s);
  Rng r(21);
  roar(x, r, 450.0f, 1400.0f, 0.18f, 0.25f, 0.5f);
  // Near talkers: phrases of syllables with pauses, all over the stands.
  for (int v = 0; v < 70; ++v) {
    const bool deep = r.uni() < 0.7f;
    const float pitch = deep ? r.range(95.0f, 150.0f) : r.range(170.0f, 260.0f);
    const float pan = r.range(-0.9f, 0.9f), level = r.range(0.05f, 0.18f);
    float t = r.range(-1.0f, 3.0f);
    while (t < loop_s + xfade_s) {
      const int syllables = 2 + r.pick(8);
      for (int k = 0; k < syllables; ++k) {
        Syllable s{t,
                   r.range(0.1f, 0.28f),
                   pitch * r.range(0.9f, 1.12f),
                   r.range(0.92f, 1.06f),
                   level,
                   pan,
                   0.03f,
                   VOWELS[r.pick(6)],
                   VOWELS[r.pick(6)]};
        if (t >= 0) voice(x, r, s);
        t += s.len * r.range(0.8f, 1.1f);
      }
      t += r.range(0.6f, 3.5f);
    }
  }
  // The odd shout and clap, as a crowd waiting never quite falls silent.
  for (int k = 0; k < 22; ++k) {
    const float t = r.range(0.0f, loop_s + xfade_s - 1.0f);
    Syllable s{
        t, r.range(0.35f, 0.7f), r.range(200.0f, 320.0f), r.range(0.85f, 1.1f), 0.18f, r.range(-0.8f, 0.8f), 0.05f,
        A, VOWELS[r.pick(6)]};
    voice(x, r, s);
  }
  for (int k = 0; k < 64; ++k) clap(x, r, r.range(0.0f, loop_s + xfade_s - 0.1f), 0.12f, r.range(-0.9f, 0.9f));
  Buf b = make_loop(x, static_cast<std::size_t>(loop_s * RATE), static_cast<std::size_t>(xfade_s * RATE));
  b.rms_to(-20.0f, -3.0f);
  return b;
}

Buf make_crowd_cheer() {
  Buf b(2, 4.6);
  Rng r(22);
  roar(b, r, 650.0f, 1900.0f, 1.5f, 0.2f, 1.0f, cheer_env, 0.6f);
  // Thousands jumping up: voices shouting "ah"/"yeah" on a rising pitch.
  for (int v = 0; v < 110; ++v) {
    const float start = r.range(0.0f, 0.45f);
    Syllable s{start,
               r.range(1.0f, 3.2f),
               r.range(190.0f, 430.0f),
               r.range(1.05f, 1.3f),
               r.range(0.12f, 0.3f),
               r.range(-0.95f, 0.95f),
               r.range(0.08f, 0.25f),
               r.uni() < 0.5f ? E : SCHWA,
               A};
    voice(b, r, s);
  }
  for (int k = 0; k < 7; ++k)
    finger_whistle(b, r, r.range(0.3f, 2.6f), r.range(0.35f, 0.9f), 0.12f, r.range(-0.8f, 0.8f));
  // Applause builds as the first roar settles.
  for (int k = 0; k < 260; ++k) {
    const float t = 0.5f + 3.6f * std::sqrt(r.uni());
    clap(b, r, t, 0.25f * cheer_env(t), r.range(-0.95f, 0.95f));
  }
  b.edges(0.003f, 0.3f);
  b.rms_to(-14.0f, -3.0f);
  return b;
}

Buf make_crowd_ooh() {
  Buf b(2, 2.9);
  Rng r(23);
  roar(b, r, 380.0f, 1000.0f, 1.0f, 0.15f, 0.45f, ooh_env, 0.1f);
  // The whole stand going "ooooh", sliding down as the chance is gone.
  for (int v = 0; v < 90; ++v) {
    const bool deep = r.uni() < 0.65f;
    const float start = r.range(0.0f, 0.22f);
    Syllable s{start,
               r.range(1.6f, 2.6f),
               deep ? r.range(120.0f, 190.0f) : r.range(210.0f, 320.0f),
               r.range(0.62f, 0.75f),
               r.range(0.15f, 0.3f),
               r.range(-0.95f, 0.95f),
               r.range(0.15f, 0.3f),
               Vowel{U.f1 + r.range(-30.0f, 30.0f), U.f2 + r.range(-60.0f, 60.0f)},
               O};
    voice(b, r, s);
  }
  b.edges(0.003f, 0.3f);
  b.rms_to(-15.0f, -3.0f);
  return b;
}

}  // namespace zp::snd
