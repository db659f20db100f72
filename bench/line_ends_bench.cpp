// Every line-end style costs the same, linear time: LF, CR LF, bare CR and a mix of the three,
// for the thesaurus load, the command line's working text and its exclusion list. Each case
// reports its time; compare a style's row with the LF row of the same input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_host.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"

namespace {

using namespace sorvanel;

enum Style { kLf, kCrLf, kCr, kMixed };

std::string_view End(Style style, size_t line) {
  static constexpr std::string_view kEnds[] = {"\n", "\r\n", "\r"};
  return style == kMixed ? kEnds[line % 3] : kEnds[style];
}

std::string Name(uint64_t i) {
  std::string w;
  do {
    w += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return w + "xyz";
}

// A colon-format thesaurus of `entries` entries.
std::string Thesaurus(Style style, size_t entries) {
  std::string text;
  for (size_t i = 0; i < entries; ++i) {
    text += "\"" + Name(i) + "\":\"" + Name(i * 7 + 1) + "|" + Name(i * 13 + 5) + "\",";
    text += End(style, i);
  }
  return text;
}

// An article of `bytes` bytes in lines of some 80 characters.
std::string Article(Style style, size_t bytes) {
  std::string text;
  std::string line;
  for (uint64_t i = 0; text.size() < bytes; ++i) {
    line += Name(i % 5000);
    line += ' ';
    if (line.size() > 80) {
      text += line;
      text += End(style, i);
      line.clear();
    }
  }
  return text;
}

// An exclusion list of `lines` words.
std::string Exclusions(Style style, size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    text += Name(i);
    text += End(style, i);
  }
  return text;
}

void BM_ThesaurusLoad(benchmark::State& state) {
  const std::string bytes = Thesaurus(static_cast<Style>(state.range(0)), 100'000);
  for (auto _ : state) {
    ThesaurusStore store;
    benchmark::DoNotOptimize(LoadEntries(bytes, EntryFormat::kColon, store));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// A whole run of the command line's host over the article, with a small thesaurus.
void BM_Text(benchmark::State& state) {
  const std::string article = Article(static_cast<Style>(state.range(0)), 12'000'000);
  ThesaurusState thesauri;
  LoadEntries(Thesaurus(kLf, 1000), EntryFormat::kColon, thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  cli::CliSettings settings;
  for (auto _ : state) {
    FixedSeedSource seeds(1);
    RunEnvironment env{thesauri, "/nonexistent", seeds};
    cli::CliHost host(settings, article);
    ReplaceSynonyms(host, env);
    benchmark::DoNotOptimize(host.TakeOutput());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * article.size()));
}

void BM_ExclusionList(benchmark::State& state) {
  const std::string bytes = Exclusions(static_cast<Style>(state.range(0)), 300'000);
  for (auto _ : state) benchmark::DoNotOptimize(cli::ExclusionLines(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Styles(benchmark::internal::Benchmark* b) {
  b->ArgName("style_lf0_crlf1_cr2_mixed3");
  for (int style = kLf; style <= kMixed; ++style) b->Arg(style);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ThesaurusLoad)->Apply(Styles);
BENCHMARK(BM_Text)->Apply(Styles);
BENCHMARK(BM_ExclusionList)->Apply(Styles);

}  // namespace
