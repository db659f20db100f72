// The random draw: a 32-bit linear congruential generator that is re-seeded immediately
// before every draw from a seed source. The default source reads a high-resolution clock;
// tests and the command line inject a fixed sequence instead.
#pragma once

#include <cstdint>

namespace sorvanel {

class SeedSource {
 public:
  virtual ~SeedSource() = default;
  virtual uint32_t NextSeed() = 0;
};

// Low 32 bits of a monotonic clock counted in nanoseconds.
class ClockSeedSource : public SeedSource {
 public:
  uint32_t NextSeed() override;
};

// A fixed sequence derived from `seed` (splitmix64): the same seed gives the same sequence.
class FixedSeedSource : public SeedSource {
 public:
  explicit FixedSeedSource(uint64_t seed) : state_(seed) {}
  uint32_t NextSeed() override;

 private:
  uint64_t state_;
};

// The generator step: advances `seed` to seed * 134775813 + 1 (mod 2^32) and returns the
// upper 32 bits of seed * n, a value in 0..n-1. n must be at least 1.
uint32_t DrawFromSeed(uint32_t& seed, uint32_t n);

// Re-seeds from `source` and draws a uniform integer in 0..n-1. n must be at least 1.
uint32_t RandomDraw(SeedSource& source, uint32_t n);

}  // namespace sorvanel
