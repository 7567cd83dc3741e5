/*
 * Mixes sounds and decoded streams into stereo float blocks. The main thread edits buses, voices
 * and fades under the mutex, and mix() takes the same mutex on the device's thread to turn that
 * state into samples. update() moves each voice's level_db along its queued fade, and the next
 * mix() block ramps from the gain it last applied to the new one, so level changes do not step.
 * cut() hands a playing voice to its tail, which mix() fades out while the voice is already free
 * for something new. Playback positions are moved by mix() when a device pulls samples, otherwise
 * by update().
 */
#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace zp::eng {

namespace {

// Identity below the knee, then a smooth bend towards full scale, so that a
// goal with the crowd at its peak never crackles.
inline float soft_clip(float x) {
  // The tanh has slope 1 at the knee, so the curve joins the straight part without a kink, and it
  // cannot pass full scale. An input of 1.0 gives 0.75 + 0.25 * tanh(1), about 0.94; an input of
  // 2.0 gives just under 1.
  constexpr float knee = 0.75f;
  constexpr float room = 1.0f - knee;
  const float a = std::fabs(x);
  if (a <= knee) return x;
  const float y = knee + room * std::tanh((a - knee) / room);
  return x < 0 ? -y : y;
}

// Reads one stereo frame at a fractional position (linear interpolation).
inline void read_frame(const Sound& s, double pos, bool loop, float& l, float& r) {
  // Needs pos below the sound's length, since i0 is not checked.
  const std::size_t len = s.frames();
  const int ch = s.channels;
  const float* src = s.samples.data();
  const auto i0 = static_cast<std::size_t>(pos);
  // The last frame blends into frame 0 when looping, which keeps the seam smooth, and into itself
  // otherwise. With 10 frames and pos 9.25, a loop gives three quarters of frame 9 and one quarter
  // of frame 0.
  const std::size_t i1 = i0 + 1 < len ? i0 + 1 : (loop ? 0 : i0);
  const auto fr = static_cast<float>(pos - static_cast<double>(i0));
  l = src[i0 * ch] + (src[i1 * ch] - src[i0 * ch]) * fr;
  r = ch == 2 ? src[i0 * ch + 1] + (src[i1 * ch + 1] - src[i0 * ch + 1]) * fr : l;
}

}  // namespace

Mixer::Mixer(int rate) : rate_(rate > 0 ? rate : 48000) {
  buses_.push_back(Bus{"Master", -1, 0.0f, false});
  // bus_gain_ has one entry per bus from the start, because mix() indexes it by bus id without a
  // check.
  bus_gain_.resize(1);
  scratch_.resize(SCRATCH_FRAMES * CHANNELS);
}

BusId Mixer::bus(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < buses_.size(); ++i)
    if (buses_[i].name == name) return static_cast<BusId>(i);
  return -1;
}

BusId Mixer::add_bus(std::string_view name, std::string_view send) {
  // bus() takes the mutex itself and std::mutex is not recursive, so both lookups come before the
  // lock below. An existing bus is returned with its old send, whatever `send` says.
  if (const BusId existing = bus(name); existing >= 0) return existing;
  const BusId to = bus(send);
  if (to < 0 || name.empty()) return -1;
  std::lock_guard lock(mutex_);
  // The send was found before this bus was added, so its id is lower than the new one.
  // compute_bus_gains() depends on that order.
  buses_.push_back(Bus{std::string(name), to, 0.0f, false});
  bus_gain_.resize(buses_.size());
  return static_cast<BusId>(buses_.size() - 1);
}

int Mixer::bus_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(buses_.size());
}

std::string Mixer::bus_name(BusId b) const {
  std::lock_guard lock(mutex_);
  return valid_bus(b) ? buses_[b].name : std::string();
}

void Mixer::set_bus_level_db(BusId b, float db) {
  std::lock_guard lock(mutex_);
  if (valid_bus(b)) buses_[b].level_db = db;
}

float Mixer::bus_level_db(BusId b) const {
  std::lock_guard lock(mutex_);
  return valid_bus(b) ? buses_[b].level_db : 0.0f;
}

void Mixer::set_bus_mute(BusId b, bool mute) {
  std::lock_guard lock(mutex_);
  if (valid_bus(b)) buses_[b].mute = mute;
}

bool Mixer::bus_muted(BusId b) const {
  std::lock_guard lock(mutex_);
  return valid_bus(b) && buses_[b].mute;
}

PlayerId Mixer::add_player(BusId b) {
  std::lock_guard lock(mutex_);
  // The bus is checked once here; mix() then uses v.bus as an index without testing it again.
  if (!valid_bus(b)) return -1;
  Voice v;
  v.bus = b;
  voices_.push_back(std::move(v));
  return static_cast<PlayerId>(voices_.size() - 1);
}

int Mixer::player_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(voices_.size());
}

// Call with the mutex held. The tail takes its own reference to the source, so the voice can be
// given another one at once. A second cut replaces a tail that has not been mixed yet.
void Mixer::cut(Voice& v) {
  // A fresh voice has not been mixed since it started, so there is nothing audible to fade and its
  // applied_gain does not belong to this sound.
  if (v.playing && (v.sound || v.stream) && !v.fresh) {
    v.tail.sound = v.sound;
    v.tail.stream = v.stream;
    v.tail.pos = v.pos;
    v.tail.gain = v.applied_gain;
    v.tail.loop = v.loop;
    v.tail.active = true;
  }
  v.playing = false;
}

// The level and any running fade carry over to the new sound. After a fade with stop_after,
// level_db still holds the fade's target, so set the level again before replaying.
void Mixer::play(PlayerId p, SoundPtr sound, bool loop) {
  std::lock_guard lock(mutex_);
  if (!valid_player(p)) return;
  Voice& v = voices_[p];
  // Must run before v.sound is replaced, because the tail copies the old source, position and gain
  // from the voice.
  cut(v);
  // The old sound is released here, on the main thread, never in mix().
  v.sound = std::move(sound);
  v.stream.reset();
  v.loop = loop;
  v.pos = 0.0;
  v.playing = v.sound && v.sound->frames() > 0;
  // Makes the first block start right at its target gain instead of ramping from what the previous
  // sound ended on.
  v.fresh = true;
}

bool Mixer::play_stream(PlayerId p, StreamPtr stream, bool loop) {
  std::lock_guard lock(mutex_);
  if (!valid_player(p)) return false;
  Voice& v = voices_[p];
  // The same decoder cannot feed a fading tail and the new start at once.
  if (v.stream == stream) v.fresh = true;
  cut(v);
  v.sound.reset();
  // The stream path in mix() does no rate conversion, so only a stream at the mixer's own rate is
  // taken.
  const bool ok = stream && stream->rate() == rate_ && stream->frames() > 0;
  v.stream = ok ? std::move(stream) : nullptr;
  v.loop = loop;
  // A stream may be handed over part-way through, so the position comes from the decoder and not
  // from zero.
  v.pos = ok ? static_cast<double>(v.stream->position()) : 0.0;
  v.playing = ok;
  v.fresh = true;
  return ok;
}

void Mixer::stop(PlayerId p) {
  std::lock_guard lock(mutex_);
  if (valid_player(p)) cut(voices_[p]);
}

bool Mixer::is_playing(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) && voices_[p].playing;
}

bool Mixer::is_looping(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) && voices_[p].loop;
}

SoundPtr Mixer::sound(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) ? voices_[p].sound : nullptr;
}

StreamPtr Mixer::stream(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) ? voices_[p].stream : nullptr;
}

double Mixer::position_seconds(PlayerId p) const {
  std::lock_guard lock(mutex_);
  if (!valid_player(p)) return 0.0;
  // pos counts source frames, so it is divided by the source's rate, not the mixer's. After a stop
  // the source and pos remain, and this still reports where it ended.
  const Voice& v = voices_[p];
  if (v.stream) return v.pos / v.stream->rate();
  return v.sound ? v.pos / v.sound->rate : 0.0;
}

BusId Mixer::player_bus(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) ? voices_[p].bus : -1;
}

// During a fade this lasts only until the next update(), which works the level out again from the
// fade's own start and target.
void Mixer::set_level_db(PlayerId p, float db) {
  std::lock_guard lock(mutex_);
  if (valid_player(p)) voices_[p].level_db = db;
}

float Mixer::level_db(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) ? voices_[p].level_db : 0.0f;
}

void Mixer::fade_to(PlayerId p, float db, float seconds, bool stop_after) {
  std::lock_guard lock(mutex_);
  if (!valid_player(p)) return;
  Fade& f = voices_[p].fade;
  // Zero or negative seconds make a step that finishes in the next update(), not in this call.
  f.steps[0] = FadeStep{db, std::max(0.0f, seconds), stop_after};
  f.count = 1;
  f.index = 0;
  f.elapsed = 0.0;
  // Starting from the current level lets a new fade replace one half-way through without a jump.
  f.from_db = voices_[p].level_db;
}

void Mixer::fade_then(PlayerId p, float db, float seconds, bool stop_after) {
  {
    std::lock_guard lock(mutex_);
    if (!valid_player(p)) return;
    Fade& f = voices_[p].fade;
    // Finished steps keep their slots until the whole queue has run, so they still count towards
    // MAX_FADE_STEPS. A step that finds no slot is dropped.
    if (f.index < f.count) {
      if (f.count < MAX_FADE_STEPS) f.steps[f.count++] = FadeStep{db, std::max(0.0f, seconds), stop_after};
      return;
    }
  }
  // fade_to() locks the mutex itself, which is why the lock above sits in its own scope.
  fade_to(p, db, seconds, stop_after);
}

void Mixer::stop_fade(PlayerId p) {
  std::lock_guard lock(mutex_);
  if (!valid_player(p)) return;
  voices_[p].fade.count = 0;
  voices_[p].fade.index = 0;
}

bool Mixer::is_fading(PlayerId p) const {
  std::lock_guard lock(mutex_);
  return valid_player(p) && voices_[p].fade.index < voices_[p].fade.count;
}

// Takes output frames and converts them to source frames: 480 frames at 48000 Hz move a 24000 Hz
// sound by 240. fmod copes with a step longer than several loops, and len is above zero because
// empty sources are not set playing.
void Mixer::advance(Voice& v, double frames) {
  if (!v.playing || (!v.sound && !v.stream)) return;
  const double len = static_cast<double>(v.stream ? v.stream->frames() : v.sound->frames());
  const int src_rate = v.stream ? v.stream->rate() : v.sound->rate;
  v.pos += frames * src_rate / rate_;
  if (v.pos >= len) {
    if (v.loop) {
      v.pos = std::fmod(v.pos, len);
    } else {
      v.playing = false;
    }
  }
}

void Mixer::update(float dt) {
  // Written as a negation so that a NaN is turned away along with zero and negative times.
  if (!(dt > 0.0f)) return;
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    Fade& f = v.fade;
    double left = dt;
    // One update can finish several steps, each passing its unused time on. With dt 0.5 and steps
    // of 0.2 s and 1 s, the first ends at its target and the second starts with 0.3 s elapsed, 30%
    // of the way.
    while (f.index < f.count) {
      const FadeStep& s = f.steps[f.index];
      const double need = s.seconds - f.elapsed;
      // Frame deltas summed in float fall a hair short of round times; a
      // microsecond's slack keeps a fade from spilling into an extra frame.
      if (left < need - 1e-6) {
        f.elapsed += left;
        const auto t = static_cast<float>(f.elapsed / s.seconds);
        v.level_db = f.from_db + (s.target_db - f.from_db) * t;
        break;
      }
      left -= std::max(0.0, need);
      v.level_db = s.target_db;
      if (s.stop_after) cut(v);
      f.from_db = s.target_db;
      f.elapsed = 0.0;
      ++f.index;
    }
    if (f.index >= f.count) f.count = f.index = 0;
    // With a device, mix() moves pos; advancing here as well would count the same time twice.
    if (!device_driven_.load(std::memory_order_relaxed)) advance(v, static_cast<double>(dt) * rate_);
  }
}

void Mixer::compute_bus_gains() {
  // A bus sends only into an older bus, so one pass in order is enough.
  for (std::size_t i = 0; i < buses_.size(); ++i) {
    const Bus& b = buses_[i];
    // A mute is a gain of zero, so through the product below it silences the buses that send into
    // this one too.
    float g = b.mute ? 0.0f : db_to_gain(b.level_db);
    if (b.send >= 0) g *= bus_gain_[b.send];
    bus_gain_[i] = g;
  }
}

void Mixer::mix_tail(Tail& t, float* out, int frames) {
  // A tail lasts for one mix() call. Its pointers stay set, so that the last reference to a sound
  // is not dropped on the device's thread.
  t.active = false;
  const int n_tail = std::min(frames, TAIL_FRAMES);
  if (t.stream) {
    // The stream decodes on from where it stands, so t.pos plays no part here.
    mix_stream(*t.stream, t.loop, out, n_tail, t.gain, 0.0f, TAIL_FRAMES);
    return;
  }
  if (!t.sound) return;
  const Sound& s = *t.sound;
  const double len = static_cast<double>(s.frames());
  const double step = static_cast<double>(s.rate) / rate_;
  const int n = std::min(frames, TAIL_FRAMES);
  for (int i = 0; i < n; ++i) {
    if (t.pos >= len) {
      if (!t.loop) break;
      t.pos -= len;
    }
    float l, r;
    read_frame(s, t.pos, t.loop, l, r);
    // Falls in a straight line and reaches exactly zero at i = 239, the last of the 240 tail
    // frames.
    const float g = t.gain * (1.0f - static_cast<float>(i + 1) / TAIL_FRAMES);
    out[2 * i] += l * g;
    out[2 * i + 1] += r * g;
    t.pos += step;
  }
}

// Adds to `out` and expects the mutex held, as scratch_ is shared by all streams. The decoder is
// read in pieces that fit scratch_: 2500 frames become 1024, 1024 and 452. The gain moves from g0
// to g1 over ramp_frames, then stays at g1.
int Mixer::mix_stream(Stream& st, bool loop, float* out, int frames, float g0, float g1, int ramp_frames) {
  const int ch = st.channels();
  const float dg = (g1 - g0) / static_cast<float>(ramp_frames);
  int done = 0;
  while (done < frames) {
    const int want = std::min(frames - done, SCRATCH_FRAMES);
    const int got = st.read(scratch_.data(), want, loop);
    for (int i = 0; i < got; ++i) {
      const int k = done + i;
      const float g = k < ramp_frames ? g0 + dg * static_cast<float>(k + 1) : g1;
      const float l = scratch_[static_cast<std::size_t>(i * ch)];
      const float r = ch == 2 ? scratch_[static_cast<std::size_t>(i * ch + 1)] : l;
      out[2 * k] += l * g;
      out[2 * k + 1] += r * g;
    }
    done += got;
    // A short read means the stream has ended or failed, so the rest of the block gets nothing
    // from it.
    if (got < want) break;
  }
  return done;
}

void Mixer::mix(float* out, int frames) {
  if (frames <= 0) return;
  std::fill(out, out + static_cast<std::size_t>(frames) * CHANNELS, 0.0f);
  {
    std::lock_guard lock(mutex_);
    compute_bus_gains();
    const float inv = 1.0f / static_cast<float>(frames);
    for (Voice& v : voices_) {
      if (v.tail.active) mix_tail(v.tail, out, frames);
      if (v.playing && v.stream) {
        const float target = db_to_gain(v.level_db) * bus_gain_[v.bus];
        const float start = v.fresh ? target : v.applied_gain;
        v.fresh = false;
        const int got = mix_stream(*v.stream, v.loop, out, frames, start, target, frames);
        v.applied_gain = target;
        v.pos = static_cast<double>(v.stream->position());
        // Only an ended or failed stream comes back short; a looping one normally fills the block.
        if (got < frames) v.playing = false;
        continue;
      }
      if (!v.playing || !v.sound) continue;
      const Sound& s = *v.sound;
      const float target = db_to_gain(v.level_db) * bus_gain_[v.bus];
      const float start = v.fresh ? target : v.applied_gain;
      v.fresh = false;
      const float dg = (target - start) * inv;
      const auto len = s.frames();
      const int ch = s.channels;
      const float* src = s.samples.data();
      const double step = static_cast<double>(s.rate) / rate_;
      double pos = v.pos;
      int i = 0;
      for (; i < frames; ++i) {
        if (pos >= static_cast<double>(len)) {
          if (!v.loop) {
            v.playing = false;
            break;
          }
          // Subtracting the length keeps the fraction past the end, so the loop stays in time. The
          // reset covers a sound shorter than one step.
          pos -= static_cast<double>(len);
          if (pos >= static_cast<double>(len)) pos = 0.0;
        }
        float l, r;
        // At equal rates pos moves by whole frames and needs no interpolation.
        if (step == 1.0) {
          const auto i0 = static_cast<std::size_t>(pos);
          l = src[i0 * ch];
          r = ch == 2 ? src[i0 * ch + 1] : l;
        } else {
          read_frame(s, pos, v.loop, l, r);
        }
        const float g = start + dg * static_cast<float>(i + 1);
        out[2 * i] += l * g;
        out[2 * i + 1] += r * g;
        pos += step;
      }
      v.pos = pos;
      v.applied_gain = target;
      // A sound that ends exactly on the block's last frame is stopped now, so is_playing() does
      // not report it for one more block.
      if (v.playing && !v.loop && v.pos >= static_cast<double>(len)) v.playing = false;
    }
  }
  // Clipping works on the finished sum and touches only `out`, so it runs after the mutex is
  // released.
  for (int i = 0; i < frames * CHANNELS; ++i) out[i] = soft_clip(out[i]);
  frames_mixed_.fetch_add(static_cast<std::uint64_t>(frames));
}

}  // namespace zp::eng
