#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zp::eng {

class Mixer;

// The sound card through SDL. The device's thread pulls mixed blocks from the
// mixer, so the device must close (or be destroyed) before the mixer goes. When no device can be opened (no sound card, a bad driver) open()
// returns false, error() says why and the game plays on silently.
class SdlAudioDevice {
 public:
  SdlAudioDevice() = default;
  ~SdlAudioDevice();
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  bool open(Mixer& mixer, int buffer_frames = 1024);
  void close();
  bool is_open() const { return id_ != 0; }
  const std::string& error() const { return error_; }
  std::string driver() const;

 private:
  unsigned id_ = 0;
  bool own_subsystem_ = false;
  Mixer* mixer_ = nullptr;
  std::string error_;
};

// Headless device: mixes on demand into a buffer it keeps, so that tests (and
// a capture tool) can read exactly what would have been played.
class NullAudioDevice {
 public:
  explicit NullAudioDevice(Mixer& mixer);
  ~NullAudioDevice();
  NullAudioDevice(const NullAudioDevice&) = delete;
  NullAudioDevice& operator=(const NullAudioDevice&) = delete;

  // Mixes `frames` more stereo frames and appends them to recorded().
  void render(int frames);
  // Seconds of audio, rounded to whole frames.
  void render_seconds(double seconds);
  const std::vector<float>& recorded() const { return recorded_; }
  std::size_t recorded_frames() const { return recorded_.size() / 2; }
  void clear() { recorded_.clear(); }

 private:
  Mixer& mixer_;
  std::vector<float> recorded_;
};

}  // namespace zp::eng
