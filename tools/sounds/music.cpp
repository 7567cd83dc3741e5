// The menu music: a 16-bar groove at 120 bpm (32 s) that loops seamlessly.
// Every note is written modulo the loop's length, so tails that ring past the
// end land at the start, where they would be heard on the next pass.
#include "sounds.hpp"

namespace zp::snd {

namespace {

constexpr float BEAT = 0.5f;  // 120 bpm
constexpr int BARS = 16;
// 16 bars of 4 beats at 0.5 s give 32 s.
constexpr float LOOP = BARS * 4 * BEAT;

// Turns a MIDI note number into Hz: 69 gives 440, and each 12 steps down halve it, so 57 gives
// 220.
float mtof(float m) { return 440.0f * std::pow(2.0f, (m - 69.0f) / 12.0f); }

// A stereo buffer exactly one loop long. The instruments below write into it through add, with a
// start time in seconds and a frame offset k from that start.
struct Track {
  Buf b{2, LOOP};
  void add(double t_sec, std::size_t k, float x, float pan = 0.0f) {
    const std::size_t n = b.frames();
    // The modulo does the wrapping. The last clap of the closing roll starts at 31.875 s and lasts
    // 0.3 s, so its final 0.175 s lands at the start of the loop.
    const auto i = (static_cast<std::size_t>(t_sec * RATE) + k) % n;
    b.add(i, x, pan);
  }
};

void kick(Track& tr, float t, float amp) {
  float phase = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(0.35f * RATE); ++k) {
    const float s = static_cast<float>(k) / RATE;
    // The pitch falls from 184 Hz towards 54 Hz, so phase is accumulated frame by frame; computing
    // it as frequency times time would bend the sweep.
    phase += 2 * PI * (54.0f + 130.0f * std::exp(-s / 0.03f)) / RATE;
    // The click fades linearly from 0.3 to zero over the first 96 frames and rides on seven times
    // the body's phase.
    const float click = k < 96 ? (1.0f - k / 96.0f) * 0.3f : 0.0f;
    tr.add(t, k, (std::sin(phase) * perc(s, 0.002f, 0.12f) + click * std::sin(phase * 7)) * amp);
  }
}

// One noise stream feeds a bright band at 1600 Hz and a body at 220 Hz, the latter with its own
// short envelope. The second and third hands start 11 and 22 ms late, so perc receives negative
// times before then and has to stay silent for them.
void clap(Track& tr, Rng& r, float t, float amp) {
  Biquad bp, body;
  bp.bandpass(1600.0f, 1.1f);
  body.bandpass(220.0f, 2.0f);
  for (std::size_t k = 0; k < static_cast<std::size_t>(0.3f * RATE); ++k) {
    const float s = static_cast<float>(k) / RATE;
    // Three quick hands, then the tail.
    float e = perc(s, 0.0005f, 0.004f) + perc(s - 0.011f, 0.0005f, 0.004f) + perc(s - 0.022f, 0.0005f, 0.09f);
    const float x = r.bi();
    tr.add(t, k, (bp.run(x) * 1.2f + body.run(x) * 0.6f * perc(s, 0.001f, 0.03f)) * e * amp, 0.05f);
  }
}

// Open and closed hats differ in decay and length. Both lengths are a little over four times tau,
// so a longer tau needs a longer loop too, or the tail is cut off audibly.
void hat(Track& tr, Rng& r, float t, float amp, bool open) {
  Biquad hp, hp2, lp;
  hp.highpass(7000.0f);
  hp2.highpass(7000.0f);
  lp.lowpass(12000.0f);
  const float tau = open ? 0.11f : 0.018f;
  for (std::size_t k = 0; k < static_cast<std::size_t>((open ? 0.45f : 0.08f) * RATE); ++k) {
    const float s = static_cast<float>(k) / RATE;
    tr.add(t, k, lp.run(hp2.run(hp.run(r.bi()))) * perc(s, 0.0005f, tau) * amp, 0.3f);
  }
}

// A saw at f, a square an octave below and a plain sine are summed and filtered. The note runs 30
// ms past dur, which is the span of the release term in env.
void bass(Track& tr, float t, float dur, float f, float amp) {
  Saw saw;
  Square sq;
  Biquad lp;
  for (std::size_t k = 0; k < static_cast<std::size_t>((dur + 0.03f) * RATE); ++k) {
    const float s = static_cast<float>(k) / RATE;
    // The cutoff slides from 1660 Hz towards 260 Hz. Recomputing the filter every 32 frames avoids
    // an exp and new coefficients per sample.
    if (k % 32 == 0) lp.lowpass(260.0f + 1400.0f * std::exp(-s / 0.07f), 1.3f);
    const float env = smooth(s / 0.004f) * (0.75f + 0.25f * std::exp(-s / 0.1f)) * (1.0f - smooth((s - dur) / 0.03f));
    const float x = 0.6f * saw.run(f) + 0.4f * sq.run(f * 0.5f) + 0.5f * std::sin(2 * PI * f * s);
    tr.add(t, k, lp.run(x) * env * amp);
  }
}

// Reads exactly three notes and plays each as two saws, 0.6% sharp and flat, on opposite sides.
// Random start phases keep the six voices from lining up on the attack.
void stab(Track& tr, Rng& r, float t, const float* notes, float amp) {
  for (int n = 0; n < 3; ++n) {
    for (int d = 0; d < 2; ++d) {
      Saw saw;
      saw.phase = r.uni();
      Biquad lp;
      const float f = mtof(notes[n]) * (d ? 1.006f : 0.994f);
      const float pan = d ? 0.35f : -0.35f;
      for (std::size_t k = 0; k < static_cast<std::size_t>(0.32f * RATE); ++k) {
        const float s = static_cast<float>(k) / RATE;
        if (k % 32 == 0) lp.lowpass(500.0f + 3800.0f * std::exp(-s / 0.06f), 0.9f);
        tr.add(t, k, lp.run(saw.run(f)) * perc(s, 0.003f, 0.09f) * amp, pan);
      }
    }
  }
}

// Plays the three notes an octave below where they are written, with a slow swell. It writes 0.4 s
// beyond dur: called with 1.9 s in a 2 s bar, it overlaps the next bar by 0.3 s.
void pad(Track& tr, Rng& r, float t, float dur, const float* notes, float amp) {
  for (int n = 0; n < 3; ++n) {
    for (int d = 0; d < 2; ++d) {
      Saw saw;
      saw.phase = r.uni();
      Biquad lp;
      lp.lowpass(1100.0f, 0.7f);
      const float f = mtof(notes[n] - 12) * (d ? 1.004f : 0.996f);
      for (std::size_t k = 0; k < static_cast<std::size_t>((dur + 0.4f) * RATE); ++k) {
        const float s = static_cast<float>(k) / RATE;
        const float env = smooth(s / 0.25f) * (1.0f - smooth((s - dur) / 0.4f));
        tr.add(t, k, lp.run(saw.run(f)) * env * amp, d ? 0.6f : -0.6f);
      }
    }
  }
}

void lead(Track& tr, float t, float dur, float m, float amp) {
  Square sq;
  Saw saw;
  Biquad lp;
  lp.lowpass(3000.0f, 0.7f);
  const float f = mtof(m);
  for (std::size_t k = 0; k < static_cast<std::size_t>((dur + 0.08f) * RATE); ++k) {
    const float s = static_cast<float>(k) / RATE;
    // Vibrato fades in between 0.15 and 0.35 s, so a half-beat note of 0.25 s barely gets any
    // while longer notes reach the full 0.6% depth.
    const float vib = 1.0f + 0.006f * smooth((s - 0.15f) / 0.2f) * std::sin(2 * PI * 5.5f * s);
    const float env = smooth(s / 0.008f) * (0.8f + 0.2f * std::exp(-s / 0.08f)) *
                      (1.0f - smooth((s - dur + 0.02f) / 0.08f));
    const float x = 0.4f * sq.run(f * vib, 0.4f) + 0.6f * saw.run(f * vib * 1.003f);
    tr.add(t, k, lp.run(x) * env * amp, 0.1f);
  }
}

// The pitch is constant, so the phase comes straight from the time and the three harmonics need no
// oscillator state.
void pluck(Track& tr, float t, float m, float amp, float pan) {
  const float f = mtof(m);
  for (std::size_t k = 0; k < static_cast<std::size_t>(0.4f * RATE); ++k) {
    const float s = static_cast<float>(k) / RATE;
    const float ph = 2 * PI * f * s;
    tr.add(t, k, (std::sin(ph) + 0.3f * std::sin(2 * ph) + 0.1f * std::sin(3 * ph)) * perc(s, 0.002f, 0.14f) * amp,
           pan);
  }
}

// Ping-pong echo over the loop, run twice round so its state at the start
// already holds the end's echoes.
void loop_echo(Buf& b, float delay, float feedback, float mix) {
  // The delay of 0.375 s used for the menu music is three sixteenths at this tempo, so echoes fall
  // on the grid.
  const std::size_t n = b.frames(), d = static_cast<std::size_t>(delay * RATE);
  std::vector<float> dl(d, 0.0f), dr(d, 0.0f), wet(n * 2, 0.0f);
  std::size_t p = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < n; ++i) {
      const float in = 0.5f * (b.s[2 * i] + b.s[2 * i + 1]);
      // Both lines are read before the same slot is overwritten, which makes the delay exactly d
      // frames. Input enters on the left only: a note is heard there after one delay at full
      // level, on the right after two at 0.35, and on the left again after three at 0.1225, all
      // before mix.
      const float yl = dl[p], yr = dr[p];
      dl[p] = in + yr * feedback;  // left feeds right and back
      dr[p] = yl * feedback;
      p = (p + 1) % d;
      // The second pass overwrites what the first stored, leaving the version with wrapped echoes.
      // The dry buffer stays untouched until both passes are done, so both hear the same input.
      wet[2 * i] = yl;
      wet[2 * i + 1] = yr;
    }
  }
  for (std::size_t i = 0; i < n * 2; ++i) b.s[i] += wet[i] * mix;
}

}  // namespace

Buf make_menu_music() {
  // The fixed seed makes each run identical. Drums and chords draw from this one generator in
  // turn, so an extra draw or a reordered call changes all the noise and phases that follow.
  Rng r(31);
  Track drums, bassl, chords, leads;
  const float chord_notes[4][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};  // Am F C G
  const float roots[4] = {45, 41, 48, 43};
  // Bass in sixteenths: step → interval above the root.
  const int bass_steps[] = {0, 3, 6, 8, 10, 13, 14};
  // Semitones above the root, paired by index with bass_steps. Over the A root, 45, step 8 plays
  // 57 and step 13 plays 52.
  const int bass_notes[] = {0, 0, 0, 12, 0, 7, 0};
  const float hat_vel[4] = {0.25f, 0.12f, 0.55f, 0.12f};

  // Start and length are in beats, counted from the beginning of a four-bar phrase; m is a MIDI
  // note number.
  struct Note {
    float beat, len, m;
  };
  const Note hook[] = {{0, .5f, 76},     {.5f, .5f, 76},  {1, .5f, 79},  {1.5f, 1, 81},    {3, .5f, 79},
                       {3.5f, .5f, 76},  {4, 1, 76},      {5, .5f, 74},  {5.5f, 1, 72},    {7, 1, 74},
                       {8, .5f, 76},     {8.5f, .5f, 76}, {9, .5f, 79},  {9.5f, 1, 81},    {11, .5f, 79},
                       {11.5f, .5f, 76}, {12, 1, 74},     {13, .5f, 71}, {13.5f, .5f, 74}, {14, 1.5f, 74}};
  const Note answer[] = {{0, .5f, 76},    {.5f, .5f, 76},  {1, .5f, 79},     {1.5f, 1, 81}, {3, .5f, 79},
                         {3.5f, .5f, 76}, {4, 1, 76},      {5, .5f, 74},     {5.5f, 1, 72}, {7, 1, 74},
                         {8, .5f, 79},    {8.5f, .5f, 81}, {9, 1, 84},       {10, .5f, 81}, {10.5f, .5f, 79},
                         {11, 1, 81},     {12, .5f, 74},   {12.5f, .5f, 76}, {13, .5f, 74}, {13.5f, .5f, 71},
                         {14, 1.5f, 69}};

  for (int bar = 0; bar < BARS; ++bar) {
    const float t0 = bar * 4 * BEAT;
    const int c = bar % 4;
    const bool hook_part = (bar / 4) % 2 == 1;  // bars 5-8 and 13-16
    const bool arp_part = bar >= 8;             // the second half adds the arpeggio
    for (int beat = 0; beat < 4; ++beat) {
      kick(drums, t0 + beat * BEAT, 0.55f);
      if (beat % 2 == 1) clap(drums, r, t0 + beat * BEAT, 0.5f);
      for (int s = 0; s < 4; ++s) {
        // Open hats replace the closed one on the off-beat of the hook bars, at a lower gain
        // because they ring longer.
        const bool open = hook_part && s == 2;
        hat(drums, r, t0 + (beat + s * 0.25f) * BEAT, hat_vel[s] * (open ? 0.45f : 0.8f), open);
      }
    }
    if (bar == BARS - 1)  // a little roll back into the top
      for (int s = 0; s < 4; ++s) clap(drums, r, t0 + (3 + s * 0.25f) * BEAT, 0.18f + 0.06f * s);
    for (int k = 0; k < 7; ++k) {
      const float dur = (k == 0 || k == 3) ? 0.22f : 0.1f;
      bass(bassl, t0 + bass_steps[k] * 0.25f * BEAT, dur, mtof(roots[c] + bass_notes[k]), 0.3f);
    }
    for (int e = 0; e < 4; ++e) stab(chords, r, t0 + (e + 0.5f) * BEAT, chord_notes[c], hook_part ? 0.07f : 0.09f);
    if (arp_part) {
      pad(chords, r, t0, 4 * BEAT - 0.1f, chord_notes[c], 0.03f);
      const int order[4] = {0, 1, 2, 1};
      // Sixteenths run up and down the chord, an octave higher, on alternating sides. They are
      // quieter in bars 13-16 to leave room for the lead.
      for (int s = 0; s < 16; ++s)
        pluck(leads, t0 + s * 0.25f * BEAT, chord_notes[c][order[s % 4]] + 12, hook_part ? 0.05f : 0.08f,
              s % 2 ? 0.5f : -0.5f);
    }
  }
  // Bar indices 4 and 12 put the phrases at 8 s and 24 s, the same bars that hook_part marks; move
  // both together.
  for (int phrase : {4, 12}) {
    const float t0 = phrase * 4 * BEAT;
    const Note* notes = phrase == 4 ? hook : answer;
    const int count = phrase == 4 ? static_cast<int>(std::size(hook)) : static_cast<int>(std::size(answer));
    for (int i = 0; i < count; ++i) lead(leads, t0 + notes[i].beat * BEAT, notes[i].len * BEAT, notes[i].m, 0.15f);
  }
  // Runs once the lead and plucks are all written, since it echoes only what the track holds by
  // then.
  loop_echo(leads.b, 0.375f, 0.35f, 0.35f);

  // Chords and bass duck under each kick, which gives the groove its push.
  Buf out(2, LOOP);
  // A kick falls on each beat, so the position within a beat is also the time since the last kick.
  const std::size_t beat_frames = static_cast<std::size_t>(BEAT * RATE);
  for (std::size_t i = 0; i < out.frames(); ++i) {
    const float tb = static_cast<float>(i % beat_frames) / RATE;
    // Chords drop to 0.45 on the kick and are back to about 0.8 after 90 ms; the bass dips only to
    // 0.7 and recovers sooner.
    const float pump = 1.0f - 0.55f * std::exp(-tb / 0.09f);
    const float pump_bass = 1.0f - 0.3f * std::exp(-tb / 0.06f);
    for (int c = 0; c < 2; ++c) {
      const std::size_t j = 2 * i + c;
      out.s[j] = drums.b.s[j] + bassl.b.s[j] * pump_bass + chords.b.s[j] * pump + leads.b.s[j];
    }
  }
  out.rms_to(-19.0f, -1.5f);
  return out;
}

}  // namespace zp::snd
