// The linear congruential draw and its seed sources.
#include "rewrite/random.h"

#include <chrono>

namespace sorvanel {

uint32_t ClockSeedSource::NextSeed() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count());
}

uint32_t FixedSeedSource::NextSeed() {
  // splitmix64: consecutive outputs are well spread even for consecutive seeds.
  state_ += 0x9E3779B97F4A7C15ULL;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

uint32_t DrawFromSeed(uint32_t& seed, uint32_t n) {
  seed = seed * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(seed) * n) >> 32);
}

uint32_t RandomDraw(SeedSource& source, uint32_t n) {
  uint32_t seed = source.NextSeed();
  return DrawFromSeed(seed, n);
}

}  // namespace sorvanel
