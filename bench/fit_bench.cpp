// Benchmarks of the context fit: reading the language model, and a whole fit-on run of
// 10 MB of English with the Best thesaurus against the same run with the fit off. The text
// is the file named by SORVANEL_BENCH_TEXT, or else the sample article repeated; the
// thesaurus is the generated tbs_best.txt of the build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/null_host.h"
#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/host.h"
#include "rewrite/run.h"
#include "thesaurus/loader.h"

namespace sorvanel {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// About `bytes` of English, the source's lines over and over, each ended by LF.
std::string EnglishText(size_t bytes) {
  const char* named = std::getenv("SORVANEL_BENCH_TEXT");
  std::string source =
      FileBytes(named ? named : SORVANEL_SOURCE_DIR "/ui/resources/sample_article.txt");
  if (source.empty()) return {};
  if (source.back() != '\n') source += '\n';
  std::string text;
  text.reserve(bytes + source.size());
  while (text.size() < bytes) text += source;
  return text;
}

void BM_ReadModel(benchmark::State& state) {
  for (auto _ : state) {
    auto lm = fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
    benchmark::DoNotOptimize(lm.get());
  }
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond)->Iterations(5);

// First arg 1: the fit on; 0: off. Second: the share choice (4: 100%; 1: 40%, which with
// the fit scores every occurrence as 100% does and then keeps the likeliest).
void BM_RunBest10MB(benchmark::State& state) {
  ThesaurusState thesauri;
  LoadEntries(FileBytes(SORVANEL_BUILD_BIN "/tbs_best.txt"), EntryFormat::kColon,
              thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  const std::string text = EnglishText(10'000'000);
  const auto lm = fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
  FixedSeedSource seeds(1);
  fit::ContextChooser chooser(*lm, seeds, fit::FitSettingsFor(2));
  RunEnvironment env{thesauri, "/nonexistent", seeds, state.range(0) ? &chooser : nullptr};
  StartResult result;
  for (auto _ : state) {
    state.PauseTiming();
    NullHost host(text);
    host.share = static_cast<int>(state.range(1));
    state.ResumeTiming();
    result = ReplaceSynonyms(host, env);
  }
  state.counters["replacements"] = static_cast<double>(result.stats.replacements);
  state.counters["unfitted"] = static_cast<double>(result.stats.unfitted);
}
BENCHMARK(BM_RunBest10MB)
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace sorvanel
