// Memory of a whole run, measured with a counting allocator: the run's peak heap stays
// within three times its working text whatever the lengths of the lines (a string per line
// used to cost some 40 bytes for every line, 32 times the text for empty lines). Texts in
// which most words are replaced cost more: every replaced occurrence has its records in the
// output pass and the marking.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "rewrite/random.h"
#include "rewrite/run.h"
#include "support/recording_host.h"
#include "thesaurus/loader.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  const size_t live = g_live.fetch_add(size) + size;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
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

// A host that hands over its text without keeping a copy, as the command line does.
class MovingHost : public testing::RecordingHost {
 public:
  std::string working_text() override { return std::move(input); }
  void show_output(std::string_view text) override { output_size = text.size(); }
  void mark_spans(std::span<const Span>) override {}
  size_t output_size = 0;
};

struct Shape {
  const char* name;
  std::string line;  // repeated, each followed by the break
  const char* line_end;
};

TEST(MemoryTest, RunPeakWithinThreeTimesTheWorkingTextWhateverTheLines) {
  ThesaurusState state;
  LoadEntries("\"big\":\"large\",\n", EntryFormat::kColon, state.ThesaurusLists[2]);
  state.ThesaurusLoaded[2] = true;
  const Shape shapes[] = {
      {"empty_lf", "", "\n"},         {"empty_crlf", "", "\r\n"},   {"empty_cr", "", "\r"},
      {"short_lf", "a b", "\n"},      {"short_cr", "a b", "\r"},    {"long_line", std::string(1 << 20, 'x'), "\n"},
      {"prose", "The big cat sat on a mat, and the dog sat on the cat.", "\n"},
  };
  constexpr size_t kBytes = 4 << 20;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string text;
    const std::string piece = shape.line + shape.line_end;
    text.reserve(kBytes + piece.size());
    while (text.size() < kBytes) text += piece;
    const size_t lines = text.size() / piece.size();
    const size_t working = lines * (shape.line.size() + 2);  // CR LF after every line
    MovingHost host;
    host.input = std::move(text);
    FixedSeedSource seeds(1);
    RunEnvironment env{state, "/nonexistent", seeds};
    const size_t before = g_live.load();
    g_peak.store(before);
    ASSERT_EQ(ReplaceSynonyms(host, env).outcome, StartOutcome::kCompleted);
    EXPECT_GE(host.output_size, working);  // "large" for every "big"
    const double peak = static_cast<double>(g_peak.load() - before);
    std::printf("%s peak %.2fx of the working text\n", shape.name, peak / static_cast<double>(working));
    EXPECT_LE(peak, 3.0 * static_cast<double>(working))
        << "peak " << peak / 1e6 << " MB for a working text of " << working / 1e6 << " MB";
  }
}

}  // namespace
}  // namespace sorvanel
