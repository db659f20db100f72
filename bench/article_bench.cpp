// Benchmarks of article agreement: reading the shipped pronunciation dictionary (with the
// bytes its exceptions keep as a counter), and choosing the article before a word.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "rewrite/article.h"

namespace sorvanel {
namespace {

void BM_ReadPronunciations(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const Pronunciations dictionary = Pronunciations::Read(std::string(kDefaultPronunciationPath));
    bytes = dictionary.memory_bytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["kept_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadPronunciations)->Unit(benchmark::kMillisecond);

// Words in the mix a run meets: known, unknown, capitals, hyphenated, numbers.
void BM_AgreeingArticle(benchmark::State& state) {
  const Pronunciations dictionary = Pronunciations::Read(std::string(kDefaultPronunciationPath));
  constexpr std::string_view kWords[] = {"enormous", "sincere",   "honest", "university",
                                         "MBA",      "NASA",      "x-ray",  "zorblat",
                                         "Useful",   "hour-long", "11",     "effective"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dictionary.AgreeingArticle("a", kWords[i++ % std::size(kWords)]));
  }
}
BENCHMARK(BM_AgreeingArticle);

}  // namespace
}  // namespace sorvanel
