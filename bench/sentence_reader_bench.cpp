// The reader's stage in a whole run: a fit-on run of a 1225-word article with the Best
// thesaurus, its sentences read by a masked model from the Hugging Face cache (DistilBERT
// and bert-base, 1 and 2 threads, float and int8, with and without the masked reading of
// every occurrence), against the same run without the reader. Arguments: the model (0:
// none, 1: DistilBERT, 2: bert-base), the threads, the precision (0 float, 1 int8) and the
// masked reading (0, 1). A model the cache lacks is reported as an error of its benchmark.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/null_host.h"
#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "reader/hub.h"
#include "reader/reading_model.h"
#include "reader/sentence_reader.h"
#include "rewrite/run.h"
#include "thesaurus/loader.h"

namespace sorvanel {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample article's words over and over, cut after `words` of them at a line's end.
std::string Article(size_t words) {
  const std::string source = FileBytes(SORVANEL_SOURCE_DIR "/ui/resources/sample_article.txt");
  std::string text;
  size_t count = 0;
  while (count < words && !source.empty()) {
    std::istringstream lines(source);
    for (std::string line; count < words && std::getline(lines, line);) {
      std::istringstream in(line);
      for (std::string w; in >> w;) ++count;
      text += line + "\n";
    }
  }
  return text;
}

void BM_RunArticleWithReader(benchmark::State& state) {
  static const char* const kModels[] = {nullptr, "distilbert/distilbert-base-uncased",
                                        "google-bert/bert-base-uncased"};
  const char* name = kModels[state.range(0)];
  std::unique_ptr<reader::ReadingModel> model;
  std::unique_ptr<reader::SentenceReader> stage;
  if (name) {
    const auto folder = reader::FindCachedModel(name, reader::HubSettings::FromEnvironment());
    if (!folder) {
      state.SkipWithError("the model is not in the Hugging Face cache");
      return;
    }
    model = reader::LoadReadingModel(
        *folder, static_cast<int>(state.range(1)),
        state.range(2) == 1 ? reader::Precision::kInt8 : reader::Precision::kFloat);
    reader::ReaderSettings settings = reader::RunReaderSettings();
    settings.masked_reading = state.range(3) == 1;
    stage = std::make_unique<reader::SentenceReader>(*model, settings);
    state.SetLabel(name);
  }
  ThesaurusState thesauri;
  LoadEntries(FileBytes(SORVANEL_BUILD_BIN "/tbs_best.txt"), EntryFormat::kColon,
              thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  const std::string text = Article(1225);
  const auto lm = fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
  FixedSeedSource seeds(1);
  fit::ContextChooser chooser(*lm, seeds, fit::FitSettingsFor(2));
  RunEnvironment env{thesauri, "/nonexistent", seeds, &chooser};
  env.reader = stage.get();
  StartResult result;
  for (auto _ : state) {
    state.PauseTiming();
    NullHost host(text);
    state.ResumeTiming();
    result = ReplaceSynonyms(host, env);
  }
  if (chooser.readings()) {
    state.counters["occurrences_read"] = static_cast<double>(chooser.readings()->occurrences());
  }
  state.counters["replacements"] = static_cast<double>(result.stats.replacements);
  size_t words = 0;
  for (std::istringstream in(text); in >> std::ws && !in.eof();) {
    std::string w;
    in >> w;
    ++words;
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_RunArticleWithReader)
    ->ArgNames({"model", "threads", "int8", "masked_reading"})
    ->Args({0, 1, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 2, 0, 0})
    ->Args({1, 2, 1, 0})
    ->Args({1, 2, 0, 1})
    ->Args({1, 2, 1, 1})
    ->Args({2, 1, 0, 0})
    ->Args({2, 2, 0, 0})
    ->Args({2, 2, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
}  // namespace sorvanel
