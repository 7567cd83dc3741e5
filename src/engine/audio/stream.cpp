/*
 * Decodes Ogg Vorbis from memory a block at a time. The encoded bytes are shared, while each
 * Stream has its own Cursor and decoder state, so several can play the same data independently.
 * libvorbisfile reaches the bytes through the mem_ callbacks, which behave like fread, fseek and
 * ftell. read() pulls samples and calls rewind() to loop.
 */
#include "engine/audio/stream.hpp"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zp::eng {

namespace {

struct Cursor {
  const std::string* data = nullptr;
  std::size_t at = 0;
};

std::size_t mem_read(void* ptr, std::size_t size, std::size_t n, void* src) {
  auto* c = static_cast<Cursor*>(src);
  if (size == 0) return 0;
  const std::size_t left = c->data->size() - c->at;
  // Counts whole items only, as fread does. `at` cannot pass the end, so `left` does not wrap.
  const std::size_t count = std::min(n, left / size);
  std::memcpy(ptr, c->data->data() + c->at, count * size);
  c->at += count * size;
  return count;
}

int mem_seek(void* src, ogg_int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(src);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(c->at);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(c->data->size());
  const ogg_int64_t to = base + offset;
  // Landing exactly on the end is allowed, as with a file; a refused seek leaves the cursor where
  // it was.
  if (to < 0 || to > static_cast<ogg_int64_t>(c->data->size())) return -1;
  c->at = static_cast<std::size_t>(to);
  return 0;
}

long mem_tell(void* src) { return static_cast<long>(static_cast<Cursor*>(src)->at); }

}  // namespace

struct Stream::Impl {
  Cursor cursor;
  OggVorbis_File vf{};
  bool open = false;
  // ov_clear may run only on a decoder that opened, hence the flag.
  ~Impl() {
    if (open) ov_clear(&vf);
  }
};

EncodedPtr read_encoded(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open file";
    return nullptr;
  }
  auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes->empty()) {
    if (error) *error = "empty file";
    return nullptr;
  }
  return bytes;
}

std::shared_ptr<Stream> Stream::open(EncodedPtr bytes, std::string* error) {
  if (!bytes || bytes->empty()) {
    if (error) *error = "no data";
    return nullptr;
  }
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<Stream> s(new Stream());
  s->bytes_ = std::move(bytes);
  s->impl_ = std::make_unique<Impl>();
  s->impl_->cursor.data = s->bytes_.get();
  // There is no close callback because bytes_ owns the data. The decoder keeps the cursor's
  // address, which holds because Impl stays put on the heap.
  const ov_callbacks cb{mem_read, mem_seek, nullptr, mem_tell};
  if (ov_open_callbacks(&s->impl_->cursor, &s->impl_->vf, nullptr, 0, cb) != 0) {
    if (error) *error = "not an Ogg Vorbis file";
    return nullptr;
  }
  s->impl_->open = true;
  const vorbis_info* vi = ov_info(&s->impl_->vf, -1);
  const ogg_int64_t total = ov_pcm_total(&s->impl_->vf, -1);
  if (!vi || vi->channels < 1 || vi->channels > 2 || total <= 0) {
    if (error) *error = "unsupported or empty stream";
    return nullptr;
  }
  s->rate_ = static_cast<int>(vi->rate);
  s->channels_ = vi->channels;
  s->frames_ = static_cast<std::uint64_t>(total);
  return s;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Stream::~Stream() = default;

bool Stream::rewind() {
  if (ov_pcm_seek(&impl_->vf, 0) != 0) return false;
  position_ = 0;
  return true;
}

int Stream::read(float* out, int frames, bool loop) {
  int done = 0;
  int empty_reads = 0;
  int holes = 0;
  // The decoder may return fewer frames than asked for, so this repeats. A looping stream of 1000
  // frames standing at 900 and asked for 300 gives 100, rewinds, then gives 200 and ends at
  // position 200.
  while (done < frames) {
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&impl_->vf, &pcm, frames - done, &section);
    if (n > 0) {
      empty_reads = 0;
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels_; ++c) out[(done + i) * channels_ + c] = pcm[c][i];
      done += static_cast<int>(n);
      position_ += static_cast<std::uint64_t>(n);
      continue;
    }
    // Gaps are skipped, but only 63 per call; the next one ends the read, which bounds the time
    // spent on the device's thread.
    if (n == OV_HOLE && ++holes < 64) continue;
    // The end (or bad data): wrap when looping, but never spin on a stream
    // that yields nothing after a rewind.
    if (n < 0 || !loop || ++empty_reads > 1 || !rewind()) break;
  }
  return done;
}

}  // namespace zp::eng
