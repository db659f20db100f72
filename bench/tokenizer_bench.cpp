// The reader's tokenizer over English sentences (the committed uncased vocabulary), with
// bytes per second: it cuts every sentence of the text, 10 MB included.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reader/tokenizer.h"

namespace sorvanel::reader {
namespace {

// Sentences in the mix an article has: plain words, capitals, punctuation, numbers, a few
// letters beyond ASCII and words that take several pieces.
std::string Sentences(size_t bytes) {
  constexpr const char* kWords[] = {
      "The", "gardener", "watched", "a", "sunny", "corner", "of", "the", "allotment,",
      "where", "rich", "compost", "(about", "40%)", "was", "mixed", "into", "soil.",
      "Unaffordable", "housing", "naïve", "café", "don't", "1,250", "well-known",
      "photosynthesis", "rhododendrons", "—", "“quoted”", "and", "so", "on."};
  std::string text;
  size_t i = 0;
  while (text.size() < bytes) {
    text += kWords[(i * 7 + i / 5) % std::size(kWords)];
    text += ' ';
    ++i;
  }
  return text;
}

void BM_Tokenize(benchmark::State& state) {
  const auto tokenizer = WordPieceTokenizer::FromFolder(
      std::string(SORVANEL_SOURCE_DIR) + "/tests/data/reader/uncased");
  const std::string text = Sentences(static_cast<size_t>(state.range(0)));
  std::vector<Token> tokens;
  for (auto _ : state) {
    tokenizer.Encode(text, tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens.size());
}
BENCHMARK(BM_Tokenize)->Arg(200)->Arg(1 << 20);

void BM_LoadVocabulary(benchmark::State& state) {
  for (auto _ : state) {
    const auto tokenizer = WordPieceTokenizer::FromFolder(
        std::string(SORVANEL_SOURCE_DIR) + "/tests/data/reader/uncased");
    benchmark::DoNotOptimize(tokenizer.vocab_size());
  }
}
BENCHMARK(BM_LoadVocabulary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvanel::reader
