#pragma once
#include <cstdint>

namespace zp {

// Mulberry32: one 32-bit state, the same sequence on every platform and peer.
class Rng {
 public:
  static constexpr std::uint64_t MASK = 0xFFFFFFFFull;

  // Only the low 32 bits of the seed count (-1 acts as 4294967295).
  explicit Rng(std::int64_t seed = 0) : state_(static_cast<std::uint64_t>(seed) & MASK) {}

  // Real in [0, 1); never 1.0.
  double next() {
    state_ = (state_ + 0x6D2B79F5ull) & MASK;
    std::uint64_t t = imul32(state_ ^ (state_ >> 15), state_ | 1u);
    t = ((t + imul32(t ^ (t >> 7), t | 61u)) & MASK) ^ t;
    return static_cast<double>((t ^ (t >> 14)) & MASK) / 4294967296.0;
  }

  // A fresh 32-bit seed drawn from this generator (one draw).
  std::uint32_t next_seed() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(next() * 4294967296.0) & MASK);
  }

  // Low 32 bits of x*y for x, y in 0..MASK, in halves so nothing overflows.
  static constexpr std::uint64_t imul32(std::uint64_t x, std::uint64_t y) {
    x &= MASK;
    y &= MASK;
    const std::uint64_t lo = (x & 0xFFFFu) * y;
    const std::uint64_t hi = ((x >> 16) * y) & 0xFFFFu;
    return (lo + (hi << 16)) & MASK;
  }

  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace zp
