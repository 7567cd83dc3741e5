// Short effects: kick, net, post, glove saves, referee whistles, UI click.
#include "sounds.hpp"

namespace zp::snd {

namespace {

// A falling sine thump: the low body of an impact.
void thump(Buf& b, float t0, float f_hi, float f_lo, float sweep, float tau, float amp) {
  float phase = 0;
  const auto start = static_cast<std::size_t>(t0 * RATE);
  for (std::size_t i = start; i < b.frames(); ++i) {
    const float t = static_cast<float>(i - start) / RATE;
    const float f = f_lo + (f_hi - f_lo) * std::exp(-t / sweep);
    phase += 2 * PI * f / RATE;
    const float e = perc(t, 0.0015f, tau);
    if (t > 0.05f && e < 1e-4f) break;
    b.add(i, std::sin(phase) * e * amp);
  }
}

// Noise through a band-pass with a percussive envelope.
void noise_hit(Buf& b, Rng& r, float t0, float f, float q, float attack, float tau, float amp, float pan = 0) {
  Biquad bp;
  bp.bandpass(f, q);
  const auto start = static_cast<std::size_t>(t0 * RATE);
  for (std::size_t i = start; i < b.frames(); ++i) {
    const float t = static_cast<float>(i - start) / RATE;
    const float e = perc(t, attack, tau);
    if (t > 0.02f && e < 1e-4f) break;
    b.add(i, bp.run(r.bi()) * e * amp, pan);
  }
}

// A damped sine partial.
void ring(Buf& b, float t0, float f, float tau, float amp, float phase0 = 0) {
  const auto start = static_cast<std::size_t>(t0 * RATE);
  const float w = 2 * PI * f / RATE;
  for (std::size_t i = start; i < b.frames(); ++i) {
    const float t = static_cast<float>(i - start) / RATE;
    const float e = perc(t, 0.0008f, tau);
    if (t > 0.001f && e < 1e-4f) break;
    b.add(i, std::sin(phase0 + w * static_cast<float>(i - start)) * e * amp);
  }
}

// One pea-whistle blast: a ~3 kHz tone whose pitch and loudness the rolling pea
// warbles, with breath noise and a short rise into pitch.
void blast(Buf& b, Rng& r, float t0, float len, float f0) {
  Biquad breath;
  breath.bandpass(f0, 1.6f);
  Drift jitter(r.next(), 9.0f);
  float phase = 0, warble = 0;
  const auto start = static_cast<std::size_t>(t0 * RATE);
  const auto n = static_cast<std::size_t>((len + 0.05f) * RATE);
  for (std::size_t k = 0; k < n; ++k) {
    const float t = static_cast<float>(k) / RATE;
    const float env = smooth(t / 0.025f) * (1 - smooth((t - len) / 0.05f));
    const float rate = 34.0f + 6.0f * jitter.run();  // the pea's turns per second
    warble += 2 * PI * rate / RATE;
    const float w = std::sin(warble);
    const float onset = -260.0f * std::exp(-t / 0.03f);
    const float f = f0 + onset + 110.0f * w;
    phase += 2 * PI * f / RATE;
    const float am = 0.72f + 0.28f * w;
    const float tone = std::sin(phase) + 0.18f * std::sin(2 * phase + 0.4f) + 0.05f * std::sin(3 * phase);
    const float air = breath.run(r.bi()) * (0.55f + 0.45f * w);
    b.add(start + k, (tone * am + 0.35f * air) * env);
  }
}

// A few soft reflections, as from the stands.
void echo(Buf& b, float delay, float gain, int taps) {
  const auto d = static_cast<std::size_t>(delay * RATE);
  for (int tap = 0; tap < taps; ++tap)
    for (std::size_t i = b.frames(); i-- > d;) b.s[i] += b.s[i - d] * gain;
}

}  // namespace

Buf make_kick() {
  Buf b(1, 0.5);
  Rng r(11);
  // Phone speakers barely reach 200 Hz: the weight of the kick sits in the
  // low mids, the thump below only adds body on headphones.
  thump(b, 0.0f, 230.0f, 95.0f, 0.02f, 0.05f, 0.6f);  // the boot into the ball
  ring(b, 0.0f, 420.0f, 0.035f, 0.5f);                // hollow ball pop
  ring(b, 0.0f, 690.0f, 0.02f, 0.25f);
  noise_hit(b, r, 0.0f, 950.0f, 1.2f, 0.001f, 0.025f, 1.4f);    // leather body
  noise_hit(b, r, 0.0f, 3800.0f, 0.9f, 0.0004f, 0.004f, 0.9f);  // the click of contact
  b.edges(0.0005f, 0.05f);
  b.peak_to(-3.0f);
  return b;
}

Buf make_net() {
  Buf b(1, 1.7);
  Rng r(12);
  thump(b, 0.0f, 120.0f, 70.0f, 0.03f, 0.06f, 0.45f);  // the ball meeting the net
  // The swish: noise whose band falls as the net stretches and gives.
  Biquad bp, hp, lp;
  hp.highpass(400.0f);
  lp.lowpass(8000.0f);  // a whoosh, not a hiss
  for (std::size_t i = 0; i < b.frames(); ++i) {
    const float t = static_cast<float>(i) / RATE;
    if (i % 32 == 0) bp.bandpass(900.0f + 2600.0f * std::exp(-t / 0.22f), 0.9f);
    const float e = smooth(t / 0.018f) * std::exp(-t / 0.28f);
    b.add(i, lp.run(hp.run(bp.run(r.bi()))) * e * 0.9f);
  }
  // The soft rattle of the net's cords against the frame.
  float t = 0.03f;
  while (t < 1.2f) {
    const float fade = std::exp(-t / 0.35f);
    noise_hit(b, r, t, r.range(1800.0f, 4200.0f), 3.0f, 0.0005f, 0.006f, 0.35f * fade * r.range(0.4f, 1.0f));
    t += r.range(0.012f, 0.045f) * (1.0f + 2.5f * t);
  }
  b.edges(0.001f, 0.2f);
  b.peak_to(-3.0f);
  return b;
}

Buf make_post() {
  Buf b(1, 1.6);
  Rng r(13);
  thump(b, 0.0f, 200.0f, 90.0f, 0.02f, 0.04f, 0.3f);
  noise_hit(b, r, 0.0f, 2500.0f, 0.7f, 0.0003f, 0.003f, 0.9f);
  // An aluminium tube: inharmonic partials, each a slightly detuned pair so the
  // ring shimmers, the high ones dying first.
  const float f0 = 440.0f;
  const float ratios[] = {1.0f, 2.756f, 5.404f, 8.933f, 13.34f};
  const float amps[] = {0.55f, 0.6f, 0.4f, 0.22f, 0.12f};
  const float taus[] = {0.32f, 0.26f, 0.17f, 0.11f, 0.07f};
  for (int k = 0; k < 5; ++k) {
    ring(b, 0.0f, f0 * ratios[k], taus[k], amps[k], r.range(0, 6.28f));
    ring(b, 0.0f, f0 * ratios[k] * 1.0035f, taus[k] * 0.9f, amps[k] * 0.6f, r.range(0, 6.28f));
  }
  b.edges(0.0005f, 0.25f);
  b.peak_to(-3.0f);
  return b;
}

Buf make_save_catch() {
  Buf b(1, 0.45);
  Rng r(14);
  thump(b, 0.0f, 160.0f, 85.0f, 0.03f, 0.05f, 0.25f);
  noise_hit(b, r, 0.0f, 420.0f, 1.2f, 0.001f, 0.035f, 2.0f);  // padded glove, dull
  noise_hit(b, r, 0.0f, 1300.0f, 1.0f, 0.0006f, 0.008f, 0.6f);
  // The hands close round the ball a moment later.
  noise_hit(b, r, 0.055f, 650.0f, 1.5f, 0.002f, 0.02f, 0.35f);
  Buf lp = b;
  Biquad f;
  f.lowpass(2200.0f);
  for (auto& v : lp.s) v = f.run(v);
  lp.edges(0.0005f, 0.05f);
  lp.peak_to(-3.0f);
  return lp;
}

Buf make_save_parry() {
  Buf b(1, 0.45);
  Rng r(15);
  noise_hit(b, r, 0.0f, 1900.0f, 0.9f, 0.0004f, 0.012f, 1.3f);  // the slap of the palm
  noise_hit(b, r, 0.0f, 4200.0f, 1.2f, 0.0002f, 0.003f, 0.5f);
  thump(b, 0.0f, 210.0f, 100.0f, 0.02f, 0.035f, 0.3f);
  ring(b, 0.0f, 520.0f, 0.03f, 0.3f);  // the ball bouncing off
  b.edges(0.0003f, 0.05f);
  b.peak_to(-3.0f);
  return b;
}

Buf make_whistle_start() {
  Buf b(1, 1.25);
  Rng r(16);
  blast(b, r, 0.0f, 0.85f, 2980.0f);
  echo(b, 0.13f, 0.18f, 2);
  b.edges(0.001f, 0.1f);
  b.peak_to(-3.0f);
  return b;
}

Buf make_whistle_end() {
  Buf b(1, 2.6);
  Rng r(17);
  blast(b, r, 0.0f, 0.32f, 2980.0f);
  blast(b, r, 0.5f, 0.32f, 2990.0f);
  blast(b, r, 1.0f, 1.15f, 2970.0f);
  echo(b, 0.13f, 0.18f, 2);
  b.edges(0.001f, 0.1f);
  b.peak_to(-3.0f);
  return b;
}

Buf make_click() {
  Buf b(1, 0.06);
  Rng r(18);
  ring(b, 0.0f, 1750.0f, 0.0065f, 1.0f);
  ring(b, 0.0f, 3500.0f, 0.003f, 0.25f);
  noise_hit(b, r, 0.0f, 5000.0f, 1.0f, 0.0002f, 0.0008f, 0.3f);
  b.edges(0.0003f, 0.01f);
  b.peak_to(-6.0f);
  return b;
}

}  // namespace zp::snd
