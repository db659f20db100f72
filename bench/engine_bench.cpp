// Engine benchmarks: loading a colon-format thesaurus, a whole run at 100% over a large
// article, with and without protected words, and the cost of the reports a load makes.
// Inputs are generated in code; peak heap use is measured with a counting allocator and
// reported as a multiple of the input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/null_host.h"
#include "rewrite/host.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "rewrite/spintax.h"
#include "thesaurus/thesaurus.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void Track(size_t size) {
  const size_t live = g_live.fetch_add(size) + size;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  Track(size);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<size_t*>(base));
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace sorvanel {
namespace {

std::string Word(std::mt19937_64& rng, size_t index) {
  // Distinct lower-case words: the index in base 26, padded with random letters.
  std::string w;
  do {
    w += static_cast<char>('a' + index % 26);
    index /= 26;
  } while (index > 0);
  const size_t extra = 3 + rng() % 5;
  for (size_t i = 0; i < extra; ++i) w += static_cast<char>('a' + rng() % 26);
  return w;
}

struct Corpus {
  std::vector<std::string> names;
  std::string thesaurus;
};

const Corpus& ThesaurusOf(size_t entries) {
  static std::map<size_t, Corpus> cache;
  auto [it, fresh] = cache.try_emplace(entries);
  if (!fresh) return it->second;
  std::mt19937_64 rng(entries);
  Corpus& c = it->second;
  c.thesaurus.reserve(entries * 52);
  for (size_t i = 0; i < entries; ++i) {
    c.names.push_back(Word(rng, i));
    c.thesaurus += '"' + c.names.back() + "\":\"" + Word(rng, rng() % entries) + '|' +
                   Word(rng, rng() % entries) + '|' + Word(rng, rng() % entries) + "\",\n";
  }
  return c;
}

// An article of about `bytes` bytes in lines of some 80 characters with punctuation and
// capitals, shaped like natural text: one word in five is a function word the thesaurus
// lacks, the others follow Zipf's law (weight 1 / rank) over a vocabulary that grows with
// the text as Heaps' law has it (about 40 * words^0.5 distinct words: some 50 000 in 10 MB).
std::string Article(const Corpus& corpus, size_t bytes) {
  std::mt19937_64 rng(bytes);
  const double expected_words = static_cast<double>(bytes) / 6.0;
  const size_t vocabulary =
      std::min(corpus.names.size(), static_cast<size_t>(40.0 * std::sqrt(expected_words)));
  std::vector<double> cumulative(vocabulary);
  double sum = 0;
  for (size_t i = 0; i < cumulative.size(); ++i)
    cumulative[i] = sum += 1.0 / static_cast<double>(i + 1);
  std::uniform_real_distribution<double> uniform(0.0, sum);
  static const char* const kFunctionWords[] = {"the", "of", "and", "to", "in", "is", "it", "that"};
  std::string text;
  std::string line;
  while (text.size() < bytes) {
    std::string w;
    if (rng() % 5 == 0) {
      w = kFunctionWords[rng() % 8];
    } else {
      const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), uniform(rng));
      w = corpus.names[static_cast<size_t>(it - cumulative.begin())];
    }
    if (rng() % 10 == 0) w[0] = static_cast<char>(w[0] - 32);
    line += w;
    line += rng() % 8 == 0 ? ", " : " ";
    if (line.size() > 80) {
      text += line;
      text += '\n';
      line.clear();
    }
  }
  return text;
}

void BM_LoadColon(benchmark::State& state) {
  const Corpus& corpus = ThesaurusOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ThesaurusStore store;
    LoadEntries(corpus.thesaurus, EntryFormat::kColon, store);
    benchmark::DoNotOptimize(store.LineCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.thesaurus.size()));
  state.counters["file_MB"] = static_cast<double>(corpus.thesaurus.size()) / 1e6;
}
BENCHMARK(BM_LoadColon)->Arg(200'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

// The same load through LoadThesaurus with a host whose reports do nothing: the difference to
// BM_LoadColon is what the status text, progress and pump cost per entry.
void BM_LoadWithReports(benchmark::State& state) {
  const Corpus& corpus = ThesaurusOf(200'000);
  char dir_template[] = "/tmp/sorvanel-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  {
    std::FILE* f = std::fopen((dir + "/tbs_best.txt").c_str(), "wb");
    std::fwrite(corpus.thesaurus.data(), 1, corpus.thesaurus.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    ThesaurusState thesauri;
    NullHost host("");
    LoadThesaurus(2, thesauri, dir, host);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.thesaurus.size()));
  std::remove((dir + "/tbs_best.txt").c_str());
  std::remove(dir.c_str());
}
BENCHMARK(BM_LoadWithReports)->Unit(benchmark::kMillisecond);

void BM_Run(benchmark::State& state) {
  const Corpus& corpus = ThesaurusOf(200'000);
  ThesaurusState thesauri;
  LoadEntries(corpus.thesaurus, EntryFormat::kColon, thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  const std::string article = Article(corpus, static_cast<size_t>(state.range(0)));
  const size_t text_bytes = article.size();
  FixedSeedSource seeds(1);
  RunEnvironment env{thesauri, "/nonexistent", seeds};
  size_t peak_over_start = 0;
  size_t replacements = 0;
  size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NullHost host(article);  // the copy is the host's own input, as an editor holds it
    const size_t before = g_live.load();
    g_peak.store(before);
    state.ResumeTiming();
    const StartResult result = ReplaceSynonyms(host, env);
    state.PauseTiming();
    peak_over_start = std::max(peak_over_start, g_peak.load() - before);
    replacements = result.stats.replacements;
    found = result.stats.found_words;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
  state.counters["text_MB"] = static_cast<double>(text_bytes) / 1e6;
  state.counters["replacements"] = static_cast<double>(replacements);
  state.counters["found"] = static_cast<double>(found);
  // Peak heap of the run (its own allocations) plus the store and the host's text, against
  // the file and the text.
  const double store_and_input = static_cast<double>(corpus.thesaurus.size()) * 1.2;
  state.counters["peak_MB"] = static_cast<double>(peak_over_start) / 1e6;
  state.counters["peak_x_file_plus_text"] =
      (static_cast<double>(peak_over_start) + store_and_input + static_cast<double>(text_bytes)) /
      static_cast<double>(corpus.thesaurus.size() + text_bytes);
}
BENCHMARK(BM_Run)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Run)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// What spintax and versions cost against the plain run of the same 10 MB text (BM_Run):
// the run with names kept; the run recording its spintax and writing it; the run recording
// it and drawing ten versions from it (versions counter: per version cost against a run).
enum class Output { kNamesKept, kSpintax, kTenVersions };

void BM_RunOutput(benchmark::State& state, Output output) {
  const Corpus& corpus = ThesaurusOf(200'000);
  ThesaurusState thesauri;
  LoadEntries(corpus.thesaurus, EntryFormat::kColon, thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  const std::string article = Article(corpus, 10'000'000);
  const size_t text_bytes = article.size();
  FixedSeedSource seeds(1);
  Spintax spintax;
  RunEnvironment env{thesauri, "/nonexistent", seeds};
  env.keep_names = output == Output::kNamesKept;
  if (output != Output::kNamesKept) env.spintax = &spintax;
  size_t groups = 0;
  std::vector<uint32_t> picks;
  for (auto _ : state) {
    state.PauseTiming();
    NullHost host(article);
    state.ResumeTiming();
    ReplaceSynonyms(host, env);
    if (output == Output::kSpintax) benchmark::DoNotOptimize(spintax.Text().size());
    if (output == Output::kTenVersions) {
      for (int v = 0; v < 10; ++v) benchmark::DoNotOptimize(spintax.Version(seeds, picks).size());
    }
    groups = spintax.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK_CAPTURE(BM_RunOutput, names_kept, Output::kNamesKept)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_RunOutput, spintax, Output::kSpintax)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_RunOutput, ten_versions, Output::kTenVersions)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The plain run of the same 10 MB text (BM_Run) with a list of protected words, most of
// them words the text lacks and one in a hundred a word of the thesaurus: each candidate is
// checked against the list, which should cost little more than the run without one.
void BM_RunWithExclusions(benchmark::State& state) {
  const Corpus& corpus = ThesaurusOf(200'000);
  ThesaurusState thesauri;
  LoadEntries(corpus.thesaurus, EntryFormat::kColon, thesauri.ThesaurusLists[2]);
  thesauri.ThesaurusLoaded[2] = true;
  const std::string article = Article(corpus, 10'000'000);
  std::mt19937_64 rng(7);
  std::vector<std::string> exclusions;
  const auto count = static_cast<size_t>(state.range(0));
  for (size_t i = 0; i < count; ++i) {
    exclusions.push_back(i % 100 == 0 ? corpus.names[rng() % corpus.names.size()]
                                      : Word(rng, corpus.names.size() + i));
    if (i % 10 == 0) exclusions.back()[0] = static_cast<char>(exclusions.back()[0] - 32);
  }
  FixedSeedSource seeds(1);
  RunEnvironment env{thesauri, "/nonexistent", seeds};
  size_t candidates = 0;
  size_t replacements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NullHost host(article, exclusions);
    state.ResumeTiming();
    const StartResult result = ReplaceSynonyms(host, env);
    candidates = result.stats.candidates;
    replacements = result.stats.replacements;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * article.size()));
  state.counters["protected"] = static_cast<double>(count);
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["replacements"] = static_cast<double>(replacements);
}
BENCHMARK(BM_RunWithExclusions)
    ->Arg(0)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A pump that does nothing: one virtual call.
void BM_EmptyPump(benchmark::State& state) {
  NullHost host("");
  RunHost* h = &host;
  benchmark::DoNotOptimize(h);
  for (auto _ : state) {
    h->pump();
    benchmark::DoNotOptimize(h->cancelled());
  }
}
BENCHMARK(BM_EmptyPump);

}  // namespace
}  // namespace sorvanel
