// The run's stages on their own, where a fault would hide from the whole run's tests: the
// protected words' set against the plain rule, the occurrence list across its chunks, and
// the output written in two halves against one pass.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rewrite/article.h"
#include "rewrite/occurrences.h"
#include "rewrite/output.h"
#include "rewrite/protected_words.h"
#include "rewrite/replacements.h"
#include "rewrite/spintax.h"
#include "rewrite/text_scan.h"
#include "thesaurus/store.h"
#include "thesaurus/text.h"

namespace sorvanel {
namespace {

// The plain rule the set stands for: some line equals the word ignoring case.
bool AnyLineEquals(const std::vector<std::string>& lines, std::string_view word) {
  for (const std::string& line : lines) {
    if (EqualsIgnoringCase(line, word)) return true;
  }
  return false;
}

TEST(ProtectedWordsTest, TheSetAgreesWithComparingEveryLine) {
  // Lines as a host hands them over: letter case, blanks a host did not trim, letters that
  // fold to others or to more letters, invalid UTF-8 and a zero byte.
  const std::vector<std::string> lines = {
      "Word", "THE", " big", "tab\t", "", "Straße", "ÉLAN", "\xE2\x84\xAA" /* Kelvin K */,
      "\xC5\xBF" /* long s */, "\xC7\x85" /* Dž */, "caf\xC3", std::string("a\0b", 3), "the"};
  const std::vector<std::string> words = {
      "word", "WORD", "wOrD", "the", "The", "big", " big", "BIG", "tab", "tab\t", "TAB\t",
      "straße", "STRASSE", "strasse", "STRAẞE", "élan", "Élan", "elan", "k", "K", "s", "S",
      "ǆ", "Ǆ", "dž", "caf\xC3", "CAF\xC3", "café", std::string("A\0B", 3), "ab", "x"};
  ProtectedWords protected_words;
  for (const std::string& word : words) {
    EXPECT_EQ(protected_words.Protects(lines, word), AnyLineEquals(lines, word))
        << "\"" << word << "\"";
  }
  // Nothing protects anything from an empty list.
  EXPECT_FALSE(protected_words.Protects({}, "word"));
}

// A host may fill the set one line at a time from a hint of its size, or none: the set
// grows past its room as the lines come.
TEST(ProtectedWordsTest, ASetFilledLineByLineAgreesWithComparingEveryLine) {
  std::vector<std::string> lines = {"Word", "", "Straße", "caf\xC3", "the", "THE"};
  for (int i = 0; i < 3000; ++i) lines.push_back((i % 7 == 0 ? "W" : "w") + std::to_string(i));
  std::vector<std::string> words = {"word", "WORD", "", "STRASSE", "caf\xC3", "The", "x"};
  for (int i = 0; i < 3100; i += 3) words.push_back("W" + std::to_string(i));
  for (const size_t hint : {size_t{0}, size_t{5}, lines.size()}) {
    SCOPED_TRACE(hint);
    FoldedWordSet set;
    set.Clear(hint, 0);
    for (const std::string& line : lines) set.Insert(line);
    for (const std::string& word : words) {
      EXPECT_EQ(set.Contains(word), AnyLineEquals(lines, word)) << "\"" << word << "\"";
    }
  }
}

TEST(ProtectedWordsTest, AListThatChangesBetweenChecksIsSeen) {
  ProtectedWords protected_words;
  std::vector<std::string> lines = {"alpha"};
  lines.reserve(8);
  EXPECT_TRUE(protected_words.Protects(lines, "ALPHA"));
  EXPECT_FALSE(protected_words.Protects(lines, "beta"));
  lines.push_back("Beta");  // the same storage, another length
  EXPECT_TRUE(protected_words.Protects(lines, "beta"));
  lines = std::vector<std::string>{"gamma", "delta"};  // new storage
  EXPECT_FALSE(protected_words.Protects(lines, "alpha"));
  EXPECT_TRUE(protected_words.Protects(lines, "Gamma"));
  const std::vector<std::string> other = {"alpha", "delta"};  // another vector
  EXPECT_TRUE(protected_words.Protects(other, "alpha"));
}

// Dropping occurrences while renumbering them moves the kept ones over chunk boundaries,
// which only a list of more than one chunk (64Ki occurrences) shows.
TEST(OccurrenceListTest, RenumberKeepsTheOrderAcrossChunksAndReleaseFreesWholeChunksOnly) {
  OccurrenceList list;
  constexpr uint32_t kCount = 300'000;
  for (uint32_t k = 0; k < kCount; ++k) list.push_back(Occurrence{k, k});
  list.Renumber([](uint32_t id) { return id % 3 == 1 ? kNoIndex : id * 2; });
  ASSERT_EQ(list.size(), kCount - kCount / 3);
  size_t at = 0;
  for (uint32_t k = 0; k < kCount; ++k) {
    if (k % 3 == 1) continue;
    ASSERT_EQ(list[at].start, k) << at;
    ASSERT_EQ(list[at].id, k * 2) << at;
    ++at;
  }
  // Freeing [1, 140000) frees the one chunk wholly inside it; both ends stay readable.
  list.Release(1, 140'000);
  EXPECT_EQ(list[0].start, 0u);
  EXPECT_EQ(list[65'535].id, list[65'535].start * 2);
  EXPECT_EQ(list[131'072].id, list[131'072].start * 2);
}

// The output of a text large enough for two halves, with replacements that change length
// in the occurrence's letter case and articles that change with them: written in halves
// (no spintax) and in one pass (a spintax keeps it to one), the bytes and the spans are
// the same.
TEST(OutputTest, TwoHalvesWriteWhatOnePassWrites) {
  ThesaurusStore store;
  store.AppendEntry("alpha", "größer");
  store.AppendEntry("gamma", "straße");
  store.AppendEntry("beta", "b");
  store.AppendEntry("omega", "enormous");
  std::string text;
  while (text.size() < (6u << 20)) {
    text += "Alpha beta GAMMA x gamma, ALPHA BETA alpha. An beta, a omega, A OMEGA.\r\n";
  }

  auto write = [&](Spintax* spintax) {
    WordScan scan(text, &store, /*keep_names=*/false);
    for (size_t from = 0; from < text.size();) from = scan.ScanSlice(from);
    const KnownWords& known = scan.table().known();
    ReplacementPlan plan;
    plan.by_word.resize(known.words.size());
    if (spintax) plan.word_draw.assign(known.words.size(), 0);
    for (size_t i = 0; i < known.words.size(); ++i) {
      const std::string_view value = store.ValueAt(known.lines[i]);
      plan.by_word[i] = Decision{plan.used_count++, static_cast<uint32_t>(known.words[i].size()),
                                 plan.KeepBytes(value), static_cast<uint32_t>(value.size())};
      plan.first_only.push_back(false);
    }
    RewrittenText out =
        WriteOutput(text, scan.occurrences(), plan, spintax, true, Pronunciations());
    std::vector<std::vector<std::pair<size_t, size_t>>> spans(plan.used_count);
    for (size_t u = 0; u < plan.used_count; ++u) {
      for (size_t s = out.group_start[u]; s < out.group_start[u + 1]; ++s) {
        spans[u].emplace_back(out.spans[s].start, out.spans[s].length);
      }
    }
    return std::make_pair(std::string(out.text()), spans);
  };
  // One pass first: the halves hand the text's pages back as they pass them.
  Spintax spintax;
  const auto one_pass = write(&spintax);
  const auto halves = write(nullptr);
  EXPECT_TRUE(halves.first == one_pass.first) << "the outputs differ";
  EXPECT_TRUE(halves.second == one_pass.second) << "the spans differ";
  EXPECT_TRUE(halves.first.starts_with(
      "Größer b STRAẞE x straße, GRÖẞER B größer. A b, an enormous, AN ENORMOUS.\r\n"))
      << halves.first.substr(0, 80);
}

}  // namespace
}  // namespace sorvanel
