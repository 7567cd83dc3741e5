#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/sound.hpp"
#include "engine/audio/stream.hpp"

namespace zp::eng {

using BusId = int;
using PlayerId = int;

// Our own float mixer. Buses form a tree under "Master"; each player (voice)
// plays one sound on one bus at a level in dB. Everything except mix() is
// called from the main thread; mix() runs on the device's thread. A short
// mutex guards the state the two share.
class Mixer {
 public:
  static constexpr int CHANNELS = 2;  // output is interleaved stereo
  static constexpr int MAX_FADE_STEPS = 4;

  explicit Mixer(int rate = 48000);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int rate() const { return rate_; }

  // Buses. "Master" (id 0) always exists.
  BusId master() const { return 0; }
  BusId bus(std::string_view name) const;  // -1 when there is none
  bool has_bus(std::string_view name) const { return bus(name) >= 0; }
  // Adds a bus sending into `send` (which must exist), or returns the existing one.
  BusId add_bus(std::string_view name, std::string_view send = "Master");
  int bus_count() const;
  std::string bus_name(BusId b) const;
  void set_bus_level_db(BusId b, float db);
  float bus_level_db(BusId b) const;
  void set_bus_mute(BusId b, bool mute);
  bool bus_muted(BusId b) const;

  // Players. Made once up front; playing never allocates.
  PlayerId add_player(BusId bus);
  int player_count() const;
  // Plays from the start; a null sound leaves the player stopped (silence).
  void play(PlayerId p, SoundPtr sound, bool loop = false);
  // Plays a stream from where it stands (open it fresh to start at the top).
  // False, and the player stays stopped, for a null stream or one whose rate
  // is not the mixer's: decode such a file into a Sound instead.
  bool play_stream(PlayerId p, StreamPtr stream, bool loop = false);
  void stop(PlayerId p);
  bool is_playing(PlayerId p) const;
  bool is_looping(PlayerId p) const;
  SoundPtr sound(PlayerId p) const;
  StreamPtr stream(PlayerId p) const;
  double position_seconds(PlayerId p) const;
  BusId player_bus(PlayerId p) const;
  void set_level_db(PlayerId p, float db);
  float level_db(PlayerId p) const;

  // Level ramps, linear in dB, advanced by update(). fade_to replaces a running
  // fade; fade_then queues a step after it. With stop_after the player stops
  // when that step ends.
  void fade_to(PlayerId p, float db, float seconds, bool stop_after = false);
  void fade_then(PlayerId p, float db, float seconds, bool stop_after = false);
  void stop_fade(PlayerId p);  // the level stays where the fade left it
  bool is_fading(PlayerId p) const;

  // Once a frame on the main loop: advances fades. With no device pulling
  // samples, it also advances playback so sounds still end on time.
  void update(float dt);
  void set_device_driven(bool driven) { device_driven_.store(driven); }
  bool device_driven() const { return device_driven_.load(); }

  // Device thread: fills `frames` interleaved stereo frames (overwrites `out`).
  void mix(float* out, int frames);
  std::uint64_t frames_mixed() const { return frames_mixed_.load(); }

 private:
  struct Bus {
    std::string name;
    BusId send = -1;
    float level_db = 0.0f;
    bool mute = false;
  };
  struct FadeStep {
    float target_db = 0.0f;
    float seconds = 0.0f;
    bool stop_after = false;
  };
  struct Fade {
    std::array<FadeStep, MAX_FADE_STEPS> steps{};
    int count = 0;
    int index = 0;
    float from_db = 0.0f;
    double elapsed = 0.0;  // double: thousands of frame deltas add up exactly enough
  };
  // A sound cut off mid-way fades out over a few milliseconds instead of
  // stopping dead, which would click.
  struct Tail {
    SoundPtr sound;  // released on the main thread only
    StreamPtr stream;
    double pos = 0.0;
    float gain = 0.0f;
    bool loop = false;
    bool active = false;
  };
  struct Voice {
    BusId bus = 0;
    SoundPtr sound;
    StreamPtr stream;  // instead of `sound`, for long loops
    bool loop = false;
    bool playing = false;
    double pos = 0.0;  // in source frames
    float level_db = 0.0f;
    float applied_gain = 0.0f;  // gain at the end of the last mixed block
    bool fresh = true;          // first block starts at its gain, without a ramp
    Fade fade;                  // main thread only
    Tail tail;
  };
  static constexpr int TAIL_FRAMES = 240;  // 5 ms at 48 kHz
  static constexpr int SCRATCH_FRAMES = 1024;

  bool valid_bus(BusId b) const { return b >= 0 && b < static_cast<int>(buses_.size()); }
  bool valid_player(PlayerId p) const { return p >= 0 && p < static_cast<int>(voices_.size()); }
  void advance(Voice& v, double frames);
  void cut(Voice& v);
  void mix_tail(Tail& t, float* out, int frames);
  // Decodes and adds `frames` of a stream with a gain ramp; returns the frames it had.
  int mix_stream(Stream& s, bool loop, float* out, int frames, float g0, float g1, int ramp_frames);
  void compute_bus_gains();

  int rate_;
  mutable std::mutex mutex_;
  std::vector<Bus> buses_;
  std::vector<Voice> voices_;
  std::vector<float> bus_gain_;  // scratch of mix(), sized with buses_
  std::vector<float> scratch_;   // decoded stream block, made once
  std::atomic<bool> device_driven_{false};
  std::atomic<std::uint64_t> frames_mixed_{0};
};

}  // namespace zp::eng
