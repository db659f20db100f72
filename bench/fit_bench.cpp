// Benchmarks of the context fit: reading the language model, and a whole fit-on run of
// 10 MB of English with the Best thesaurus against the same run with the fit off. The text
// is the file named by SORVANEL_BENCH_TEXT, or else the sample article repeated; the
// thesaurus is the generated tbs_best.txt of the build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// About `bytes` of English in lines.
std::vector<std::string> EnglishText(size_t bytes) {
  const char* named = std::getenv("SORVANEL_BENCH_TEXT");
  const std::string source =
      FileBytes(named ? named : SORVANEL_SOURCE_DIR "/ui/resources/sample_article.txt");
  std::vector<std::string> paragraphs;
  size_t start = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    paragraphs.push_back(source.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> lines;
  size_t total = 0;
  for (size_t i = 0; total < bytes && !paragraphs.empty(); ++i) {
    lines.push_back(paragraphs[i % paragraphs.size()]);
    total += lines.back().size() + 1;
  }
  return lines;
}

class NullHost : public RunHost {
 public:
  explicit NullHost(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool input_is_empty() override { return false; }
  int share_choice() override { return 4; }
  int thesaurus_choice() override { return 2; }
  std::vector<std::string> working_lines() override { return std::move(lines_); }
  bool first_occurrence_only() override { return false; }
  const std::vector<std::string>& exclusion_lines() override { return exclusions_; }
  void set_status(std::string_view) override {}
  void set_progress(int) override {}
  void pump() override {}
  bool cancelled() override { return false; }
  void set_start_enabled(bool) override {}
  void clear_output() override {}
  void show_output(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void mark_spans(std::span<const Span>) override {}

 private:
  std::vector<std::string> lines_;
  std::vector<std::string> exclusions_;
};

void BM_ReadModel(benchmark::State& state) {
  for (auto _ : state) {
    auto lm = fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
    benchmark::DoNotOptimize(lm.get());
  }
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond)->Iterations(5);

// Arg 1: the fit on; 0: off.
void BM_RunBest10MB(benchmark::State& state) {
  ThesaurusState thesauri;
  LoadEntries(FileBytes(SORVANEL_BUILD_BIN "/tbs_best.txt"), EntryFormat::kColon,
              thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  const std::vector<std::string> text = EnglishText(10'000'000);
  const auto lm = fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
  FixedSeedSource seeds(1);
  fit::ContextChooser chooser(*lm, seeds, fit::FitSettingsFor(2));
  RunEnvironment env{thesauri, "/nonexistent", seeds, state.range(0) ? &chooser : nullptr};
  StartResult result;
  for (auto _ : state) {
    state.PauseTiming();
    NullHost host(text);
    state.ResumeTiming();
    result = ReplaceSynonyms(host, env);
  }
  state.counters["replacements"] = static_cast<double>(result.stats.replacements);
  state.counters["unfitted"] = static_cast<double>(result.stats.unfitted);
}
BENCHMARK(BM_RunBest10MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sorvanel
