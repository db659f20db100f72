// The reader's stage in a whole run: a fit-on run of a 1000-word article with the Best
// thesaurus, its sentences read by a masked model from the Hugging Face cache (DistilBERT
// and bert-base, 1 and 2 threads, float and int8, with and without the masked reading of
// every occurrence), against the same run without the reader. Arguments: the model (0:
// none, 1: DistilBERT, 2: bert-base), the threads, the precision (0 float, 1 int8) and the
// masked reading (0, 1). A model the cache lacks is reported as an error of its benchmark.
//
// And the cost of a text by its shape (BM_RunProse, DistilBERT): the article as prose of
// 1225 words, its sentences ending in full stops; the same words without a full stop, one
// sentence on one line; and some 100 KB of that prose. Its counter us_per_word is what
// the shapes are held to one another by (run under taskset -c 0,1). Arguments: the shape
// and the threads, 0 for the default the command line takes (run it unpinned beside the
// article on 2 pinned threads, on a machine that is busy).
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
#include "reader/workers.h"
#include "rewrite/run.h"
#include "thesaurus/loader.h"

namespace sorvanel {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample article's words over and over, cut after `words` of them at a line's end;
// as prose, its lines joined by blanks into paragraphs of some 100 words.
std::string Repeated(size_t words, bool as_prose) {
  const std::string source = FileBytes(SORVANEL_SOURCE_DIR "/ui/resources/sample_article.txt");
  std::string text;
  size_t count = 0;
  size_t paragraph = 0;
  while (count < words && !source.empty()) {
    std::istringstream lines(source);
    for (std::string line; count < words && std::getline(lines, line);) {
      std::istringstream in(line);
      size_t line_words = 0;
      for (std::string w; in >> w;) ++line_words;
      count += line_words;
      paragraph += line_words;
      text += line;
      const bool ends = !as_prose || paragraph >= 100 || count >= words;
      text += ends ? "\n" : " ";
      if (ends) paragraph = 0;
    }
  }
  return text;
}

std::string Article(size_t words) { return Repeated(words, /*as_prose=*/false); }

// Runs `text` through the whole fit-on run, with the model `name` (none: nullptr) on
// `threads` threads (0: reader::DefaultThreads()), as often as the benchmark asks.
void RunWithReader(benchmark::State& state, const char* name, int threads,
                   const std::string& text,
                   reader::Precision precision = reader::kDefaultPrecision,
                   bool masked_reading = reader::RunReaderSettings().masked_reading) {
  if (threads == 0) threads = reader::DefaultThreads();
  state.counters["threads"] = threads;
  std::unique_ptr<reader::ReadingModel> model;
  std::unique_ptr<reader::SentenceReader> stage;
  if (name) {
    const auto folder = reader::FindCachedModel(name, reader::HubSettings::FromEnvironment());
    if (!folder) {
      state.SkipWithError("the model is not in the Hugging Face cache");
      return;
    }
    model = reader::LoadReadingModel(*folder, threads, precision);
    reader::ReaderSettings settings = reader::RunReaderSettings();
    settings.masked_reading = masked_reading;
    stage = std::make_unique<reader::SentenceReader>(*model, settings);
    state.SetLabel(name);
  }
  ThesaurusState thesauri;
  LoadEntries(FileBytes(SORVANEL_BUILD_BIN "/tbs_best.txt"), EntryFormat::kColon,
              thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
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
}

void BM_RunArticleWithReader(benchmark::State& state) {
  static const char* const kModels[] = {nullptr, "distilbert/distilbert-base-uncased",
                                        "google-bert/bert-base-uncased"};
  RunWithReader(state, kModels[state.range(0)], static_cast<int>(state.range(1)), Article(1225),
                state.range(2) == 1 ? reader::Precision::kInt8 : reader::Precision::kFloat,
                state.range(3) == 1);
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

// The text of a shape: 0, the 1225-word article as prose; 1, the same words with every
// end mark taken out, on one line; 2, some 100 KB of the prose.
std::string Prose(int shape) {
  if (shape == 2) return Repeated(17'500, /*as_prose=*/true);
  std::string text = Repeated(1225, /*as_prose=*/true);
  if (shape == 0) return text;
  std::string one;
  for (const char c : text) {
    if (c == '.' || c == '!' || c == '?') continue;
    one += c == '\n' ? ' ' : c;
  }
  one.back() = '\n';
  return one;
}

void BM_RunProse(benchmark::State& state) {
  const std::string text = Prose(static_cast<int>(state.range(0)));
  RunWithReader(state, "distilbert/distilbert-base-uncased", static_cast<int>(state.range(1)),
                text);
  size_t words = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool blank = text[i] == ' ' || text[i] == '\n';
    if (!blank && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n')) ++words;
  }
  state.counters["words"] = static_cast<double>(words);
  state.counters["us_per_word"] = benchmark::Counter(
      static_cast<double>(words) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunProse)
    ->Args({0, 2})
    ->Args({0, 0})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace sorvanel
