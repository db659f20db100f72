// Loading any 50 MB file against loading a 50 MB ordinary thesaurus file: a single 50 MB
// line, lines of a million quotation marks, random bytes, unclosed quotes and nested arrow
// fragments must each load in at most three times the ordinary file's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "thesaurus/loader.h"
#include "thesaurus/store.h"

namespace {

using sorvanel::EntryFormat;

constexpr size_t kSize = 50 << 20;

std::string Times(std::string_view piece, size_t n) {
  std::string text;
  text.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) text += piece;
  return text;
}

// Repeats `line` until the text holds 50 MB.
std::string Filled(std::string_view line) {
  std::string text = Times(line, kSize / line.size() + 1);
  text.resize(kSize);
  return text;
}

// Distinct names with three alternatives each, one entry a line.
std::string Ordinary(EntryFormat format) {
  std::string text;
  text.reserve(kSize + 64);
  for (uint64_t i = 0; text.size() < kSize; ++i) {
    const std::string name = "word" + std::to_string(i);
    if (format == EntryFormat::kColon) {
      text += "\"" + name + "\":\"quick|rapid|brisk\",\r\n";
    } else {
      text += "\" " + name + " \" => \" quick|rapid|brisk \",\r\n";
    }
  }
  return text;
}

std::string OrdinaryColon() { return Ordinary(EntryFormat::kColon); }
std::string OrdinaryArrow() { return Ordinary(EntryFormat::kArrow); }

// Random bytes end at their first zero byte, a few hundred bytes in; without zeros the
// whole 50 MB is read.
std::string RandomBytes() {
  std::string text(kSize, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (char& c : text) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(state >> 56);
  }
  return text;
}
std::string RandomBytesWithoutZero() {
  std::string text = RandomBytes();
  for (char& c : text) c = c == '\0' ? '\x01' : c;
  return text;
}

// One 50 MB line of entry-like text without a single line break.
std::string OneLine() { return Filled("lorem \"ipsum\" dolor: \"sit\" amet => \" x "); }
// One 50 MB line of well-formed entries of both formats.
std::string OneLineEntries() { return Filled("\"quick\":\"fast\", \" quick \" => \" fast \", "); }
// Lines of a million quotation marks; then the same closed by `",` at the line's end.
std::string MillionQuotes() { return Filled(std::string(1000000, '"') + "\r\n"); }
std::string MillionQuotesClosed() { return Filled(std::string(1000000, '"') + "\",\r\n"); }
// Lines of `"a` that never close, or close only after a line-end byte (VT).
std::string UnclosedQuotes() { return Filled(Times("\"a", 500000) + "\r\n"); }
std::string UnclosedBeforeVt() { return Filled(Times("\"a", 500000) + "\x0b\",\r\n"); }
// Arrow fragments chained on a line, without the value's closing, or closing after a VT.
std::string NestedArrows() { return Filled(Times("\" a \" => ", 100000) + "\r\n"); }
std::string NestedArrowsVt() { return Filled(Times("\" a \" => ", 100000) + "\x0b a \",\r\n"); }

void BM_Load(benchmark::State& state, EntryFormat format, std::string (*make)()) {
  const std::string bytes = make();
  for (auto _ : state) {
    sorvanel::ThesaurusStore store;
    benchmark::DoNotOptimize(sorvanel::LoadEntries(bytes, format, store));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

constexpr EntryFormat kColon = EntryFormat::kColon;
constexpr EntryFormat kArrow = EntryFormat::kArrow;

BENCHMARK_CAPTURE(BM_Load, colon_ordinary, kColon, OrdinaryColon)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_ordinary, kArrow, OrdinaryArrow)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_one_line, kColon, OneLine)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_one_line, kArrow, OneLine)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_one_line_entries, kColon, OneLineEntries)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_one_line_entries, kArrow, OneLineEntries)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_million_quotes, kColon, MillionQuotes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_million_quotes_closed, kColon, MillionQuotesClosed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_million_quotes, kArrow, MillionQuotes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_random_bytes, kColon, RandomBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_random_bytes, kArrow, RandomBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_random_bytes_without_zero, kColon, RandomBytesWithoutZero)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_random_bytes_without_zero, kArrow, RandomBytesWithoutZero)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_unclosed_quotes, kColon, UnclosedQuotes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, colon_unclosed_before_vt, kColon, UnclosedBeforeVt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_nested_arrows, kArrow, NestedArrows)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, arrow_nested_arrows_vt, kArrow, NestedArrowsVt)
    ->Unit(benchmark::kMillisecond);

}  // namespace
