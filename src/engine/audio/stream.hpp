#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace zp::eng {

// An encoded file kept in memory, for streams to decode from without touching
// the disk on the device's thread.
using EncodedPtr = std::shared_ptr<const std::string>;
EncodedPtr read_encoded(const std::string& path, std::string* error = nullptr);

// An Ogg Vorbis stream decoded a block at a time as it plays: long loops (the
// crowd bed, the music) cost a few hundred kilobytes instead of megabytes and
// start without decoding the whole file first. One stream feeds one player.
class Stream {
 public:
  // nullptr for bytes that are not Ogg Vorbis (with the reason in `error`).
  static std::shared_ptr<Stream> open(EncodedPtr bytes, std::string* error = nullptr);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t position() const { return position_; }

  // Decodes up to `frames` interleaved frames into `out`. With `loop` it goes
  // on from the start at the end, sample-exact. Returns the frames written:
  // fewer only at the end of a stream that does not loop, or on bad data.
  int read(float* out, int frames, bool loop);
  bool rewind();

 private:
  Stream() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  EncodedPtr bytes_;
  int rate_ = 0;
  int channels_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t position_ = 0;
};

using StreamPtr = std::shared_ptr<Stream>;

}  // namespace zp::eng
