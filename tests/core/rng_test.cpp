/*
 * Compares the game's random generator with a small reference written in native 32-bit arithmetic.
 * Both are stepped side by side from the same seeds and must agree exactly, since replaying a shot
 * depends on identical draws. Further tests cover seed reduction, independence of instances and
 * the output range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/rng.hpp"

namespace {

// The published algorithm with native 32-bit wrapping multiplication.
struct RefMulberry32 {
  std::uint32_t a;
  double next() {
    // The state only ever advances by this constant, wrapping at 32 bits. The mixing below works
    // on the copy t and never feeds back into the state.
    std::uint32_t t = a += 0x6D2B79F5u;
    t = (t ^ (t >> 15)) * (t | 1u);
    // The right-hand side is computed from the old t before the xor is applied.
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }
};

TEST(Rng, MatchesReferenceForManySeeds) {
  std::vector<std::uint32_t> seeds = {0u, 1u, 2u, 42u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x6D2B79F5u};
  // A fixed picker seed gives the same 200 extra seeds on each run, so a failure can be repeated.
  RefMulberry32 picker{12345u};
  for (int i = 0; i < 200; ++i) seeds.push_back(static_cast<std::uint32_t>(picker.next() * 4294967296.0));
  for (std::uint32_t seed : seeds) {
    zp::Rng rng(seed);
    RefMulberry32 ref{seed};
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(rng.next(), ref.next()) << "seed " << seed << " step " << k;
  }
}

TEST(Rng, OnlyTheLowWordOfTheSeedCounts) {
  const std::pair<std::int64_t, std::int64_t> same[] = {
      {-1, 4294967295LL}, {4294967296LL, 0}, {-4294967296LL, 0}, {4294967296LL + 77, 77}};
  for (auto [a, b] : same) {
    zp::Rng x(a), y(b);
    EXPECT_LE(x.state(), zp::Rng::MASK);
    for (int k = 0; k < 50; ++k) ASSERT_EQ(x.next(), y.next()) << a << " vs " << b;
  }
}

TEST(Rng, GeneratorsDoNotShareState) {
  zp::Rng a(7), b(7), other(8);
  std::vector<double> seq_a, seq_b;
  for (int k = 0; k < 100; ++k) {
    seq_a.push_back(a.next());
    other.next();
    // The extra draws put the other generator out of step, so any shared state would disturb a and
    // b differently.
    if (k % 3 == 0) other.next();
    seq_b.push_back(b.next());
  }
  EXPECT_EQ(seq_a, seq_b);
}

TEST(Rng, ValuesStayBelowOne) {
  zp::Rng rng(99);
  for (int k = 0; k < 100000; ++k) {
    const double v = rng.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

TEST(Rng, Imul32KeepsTheLowWord) {
  // Keeps the product modulo 2^32: 65536 * 65536 is exactly 2^32 and leaves 0.
  EXPECT_EQ(zp::Rng::imul32(4294967295u, 4294967295u), 1u);
  EXPECT_EQ(zp::Rng::imul32(65536u, 65536u), 0u);
  EXPECT_EQ(zp::Rng::imul32(0x12345678u, 0x9ABCDEF0u), static_cast<std::uint32_t>(0x12345678u * 0x9ABCDEF0u));
}

TEST(Rng, NextSeedIsTheWholePartOfTheScaledDraw) {
  zp::Rng a(2024), b(2024);
  for (int k = 0; k < 100; ++k) {
    // The twin generator shows that next_seed uses up exactly one draw; a second one would put the
    // two out of step.
    const double v = b.next();
    ASSERT_EQ(a.next_seed(), static_cast<std::uint32_t>(v * 4294967296.0));
  }
}

}  // namespace
