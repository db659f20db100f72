// Fuzz target: a whole run of the Start command from arbitrary bytes, checked against what
// any run must keep: the article outside the replacements survives byte for byte, each
// replacement stands where a whole word stood and is one of that word's alternatives in its
// letter case, protected words stay, no occurrence is missed, and the share rule holds.
//
// With the context fit on, each occurrence may get another alternative or stay; every other
// rule holds as it stands, and the occurrences replaced and left add up. The fit's share is
// ordered: the run asks the fit what a 100% run asks it, with the same answers, and keeps
// the share (rounded down) of the occurrences it replaced there with the highest chances,
// the earlier first among equal ones. With names kept,
// a word may be passed over at any of its occurrences; the rest holds. Every run records its
// spintax: one group per replacement, each a whole word of the working text, the groups'
// first options give that text back, and each replacement is among its group's options.
// An "a" or "an" before a replaced word agrees with its replacement: where it changed, it
// is a span of the word's marking step of its own, right before the word's.
//
// Input: share byte (mod 5), flags byte (bit 0 first occurrence only, bits 1-2 thesaurus
// choice, bit 3 the context fit with the default language model, bit 4 names kept, bit 5
// the default pronunciation dictionary instead of the spelling rule alone, bit 6 with the
// fit a reading stage over a fake masked model of 12 positions), seed
// (u32), thesaurus length (u16), exclusion length (u16), then the thesaurus bytes, the
// exclusion bytes (lines) and the article (the working text as it is). The reading stage is
// asked once, before the first choice; every reading it gives is of an occurrence it was
// asked about, with one reading per alternative, ranks 1..n, finite log-probabilities and
// similarities from -1 to 1, every pass within the model's positions; the run's output is
// the same as without it.
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "fuzz/fuzz_check.h"
#include "reader/sentence_reader.h"
#include "rewrite/article.h"
#include "rewrite/chooser.h"
#include "rewrite/host.h"
#include "rewrite/random.h"
#include "rewrite/reading_stage.h"
#include "rewrite/run.h"
#include "rewrite/spintax.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"
#include "thesaurus/text.h"
#include "tests/support/fake_reading_model.h"

namespace {

using sorvanel::Span;
using sorvanel::fuzz::InputReader;

// A host on plain values that records what the run reports.
class FuzzHost : public sorvanel::RunHost {
 public:
  std::string input;
  int share = 4;
  int thesaurus = 2;
  bool first_only = false;
  std::vector<std::string> exclusions;

  std::vector<std::string> statuses;
  bool start_enabled = true;
  int outputs = 0;
  std::string output;
  std::vector<std::vector<Span>> marks;

  bool input_is_empty() override { return input.empty(); }
  int share_choice() override { return share; }
  int thesaurus_choice() override { return thesaurus; }
  std::string working_text() override { return input; }
  bool first_occurrence_only() override { return first_only; }
  const std::vector<std::string>& exclusion_lines() override { return exclusions; }
  void set_status(const sorvanel::StatusMessage& message) override {
    statuses.push_back(sorvanel::ChineseStatusText(message));
  }
  void set_progress(int position) override {
    FUZZ_CHECK(position >= 0 && position <= 100, "progress stays in 0..100");
  }
  void pump() override {}
  bool cancelled() override { return false; }
  void set_start_enabled(bool enabled) override { start_enabled = enabled; }
  void clear_output() override { output.clear(); }
  void show_output(std::string_view text) override {
    FUZZ_CHECK(marks.empty(), "the output comes before any marking");
    output.assign(text);
    ++outputs;
  }
  void mark_spans(std::span<const Span> spans) override {
    marks.emplace_back(spans.begin(), spans.end());
  }
};

// One folder for the process, under TMPDIR; the run tests the thesaurus file's existence
// and loads it. libFuzzer may end the process without running exit handlers, so
// scripts/fuzz points TMPDIR into its own work folder.
const std::string& ThesaurusFolder() {
  static const std::string folder = [] {
    std::string name =
        (std::filesystem::temp_directory_path() / "sorvanel-fuzz-run-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(name.data()) != nullptr, "a temporary folder can be made");
    static const std::string made = name;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "the thesaurus file can be written");
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "write");
  FUZZ_CHECK(std::fclose(file) == 0, "close");
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWord(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string LowerAll(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

// A letter of the scan at text[i]: an ASCII letter, or a well-formed UTF-8 letter of the
// Latin blocks (U+0080..U+024F, U+1E00..U+1EFF), MICRO SIGN (script Common) aside. Its
// length in bytes, or 0.
size_t LetterAt(std::string_view text, size_t i) {
  if (IsLetter(text[i])) return 1;
  if (static_cast<unsigned char>(text[i]) < 0x80) return 0;
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t got =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + i,
                       static_cast<utf8proc_ssize_t>(text.size() - i), &c);
  if (got <= 0) return 0;
  const bool latin_block = (c >= 0x80 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF);
  const int category = utf8proc_category(c);
  const bool letter = category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
  return latin_block && letter && c != 0xB5 ? static_cast<size_t>(got) : 0;
}

// A well-formed UTF-8 combining mark (category Mn) at text[i]: its length in bytes, or 0.
size_t MarkAt(std::string_view text, size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 0;
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t got =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + i,
                       static_cast<utf8proc_ssize_t>(text.size() - i), &c);
  if (got <= 0 || utf8proc_category(c) != UTF8PROC_CATEGORY_MN) return 0;
  return static_cast<size_t>(got);
}

// The words of the article: maximal runs of letters, and of the combining marks after
// them, with a non-word character (neither a letter nor an ASCII digit or underscore) or an
// end of the text on each side. Start -> length.
std::map<size_t, size_t> WordsOf(std::string_view text) {
  std::map<size_t, size_t> words;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWord(text[i]) && LetterAt(text, i) == 0) {
      ++i;
      continue;
    }
    const size_t start = i;
    bool letters = true;
    while (i < text.size()) {
      if (const size_t n = LetterAt(text, i)) {
        i += n;
      } else if (const size_t m = MarkAt(text, i)) {
        i += m;
      } else if (IsWord(text[i])) {
        letters = false;
        ++i;
      } else {
        break;
      }
    }
    if (letters) words[start] = i - start;
  }
  return words;
}

// The code points of `text`, or nothing when it is not valid UTF-8.
std::optional<std::vector<utf8proc_int32_t>> CodePoints(std::string_view text) {
  std::vector<utf8proc_int32_t> points;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t got =
        utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    if (got <= 0) return std::nullopt;
    points.push_back(c);
    i += static_cast<size_t>(got);
  }
  return points;
}

std::string Utf8(const std::vector<utf8proc_int32_t>& points) {
  std::string text;
  for (const utf8proc_int32_t c : points) {
    utf8proc_uint8_t bytes[4];
    text.append(reinterpret_cast<const char*>(bytes),
                static_cast<size_t>(utf8proc_encode_char(c, bytes)));
  }
  return text;
}

bool IsUpperLetter(utf8proc_int32_t c) {
  const int category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LT;
}

// `alternative` in the letter case of `word` (letters of the scan and combining marks,
// valid UTF-8; the marks do not count): all lower: as it stands; all upper with two letters
// or more: every letter upper; first upper and the rest not: the alternative's first
// character in title case when it is a letter; any other mix: as it stands. An alternative
// that is not UTF-8 changes its ASCII letters only.
std::string CasedLike(std::string_view word, std::string_view alternative) {
  std::vector<utf8proc_int32_t> letters = CodePoints(word).value();
  std::erase_if(letters,
                [](utf8proc_int32_t c) { return utf8proc_category(c) == UTF8PROC_CATEGORY_MN; });
  const bool all_lower = std::none_of(letters.begin(), letters.end(), IsUpperLetter);
  const bool all_upper = std::all_of(letters.begin(), letters.end(), IsUpperLetter);
  const bool capitalised =
      IsUpperLetter(letters[0]) && std::none_of(letters.begin() + 1, letters.end(), IsUpperLetter);
  std::string result(alternative);
  if (all_lower || result.empty()) return result;
  const auto points = CodePoints(alternative);
  if (all_upper && letters.size() >= 2) {
    if (!points) {
      for (char& c : result) c = Upper(c);
      return result;
    }
    std::vector<utf8proc_int32_t> upper = *points;
    for (auto& c : upper) c = utf8proc_toupper(c);
    return Utf8(upper);
  }
  if (capitalised) {
    if (!points) {
      result[0] = Upper(result[0]);
      return result;
    }
    std::vector<utf8proc_int32_t> title = *points;
    const int category = utf8proc_category(title[0]);
    if (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) {
      title[0] = utf8proc_totitle(title[0]);
    }
    return Utf8(title);
  }
  return result;
}

std::vector<std::string_view> AlternativesOf(std::string_view value) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    const size_t bar = value.find('|', start);
    const std::string_view item =
        value.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (!item.empty()) items.push_back(item);
    if (bar == std::string_view::npos) return items;
    start = bar + 1;
  }
}

// What makes two words of the article one found word: the same case folding and the same
// length in bytes ("straße" and "STRAẞE" are two).
std::string WordKey(std::string_view word) {
  return sorvanel::FoldCase(word) + '\0' + std::to_string(word.size());
}

bool IsProtected(const std::vector<std::string>& exclusions, std::string_view word) {
  for (const auto& line : exclusions) {
    if (LowerAll(line) == LowerAll(word) || sorvanel::EqualsIgnoringCase(line, word)) return true;
  }
  return false;
}

// Matches output[out, out_end) against input from `in`, both without their line breaks.
void SkipSame(std::string_view output, size_t& out, size_t out_end, std::string_view input,
              size_t& in) {
  for (; out < out_end; ++out) {
    if (IsBreak(output[out])) continue;
    while (in < input.size() && IsBreak(input[in])) ++in;
    FUZZ_CHECK(in < input.size() && input[in] == output[out],
               "every byte outside the spans is the input's, in order");
    ++in;
  }
  while (in < input.size() && IsBreak(input[in])) ++in;
}

// The default model, read once; null when it is not installed.
const sorvanel::fit::LanguageModel* Model() {
  static const std::unique_ptr<sorvanel::fit::LanguageModel> model = [] {
    std::unique_ptr<sorvanel::fit::LanguageModel> m;
    try {
      m = sorvanel::fit::LanguageModel::Read(std::string(sorvanel::fit::kDefaultModelPath));
    } catch (const sorvanel::fit::FitError&) {
    }
    return m;
  }();
  return model.get();
}

// The default pronunciation dictionary, read once; the spelling rule alone when it is not
// installed.
const sorvanel::Pronunciations& Dictionary() {
  static const sorvanel::Pronunciations* dictionary = new sorvanel::Pronunciations(
      sorvanel::Pronunciations::ReadOrWarn(std::string(sorvanel::kDefaultPronunciationPath), {}));
  return *dictionary;
}

bool IsArticleText(std::string_view text) {
  return (text.size() == 1 && (text[0] | 0x20) == 'a') ||
         (text.size() == 2 && (text[0] | 0x20) == 'a' && (text[1] | 0x20) == 'n');
}

// A chooser that passes every call on to the fit and records each answer with its chance.
class RecordingChooser : public sorvanel::AlternativeChooser {
 public:
  struct Answer {
    size_t start;  // in the working text
    uint32_t alternative;
    float chance;
    bool operator==(const Answer&) const = default;
  };

  explicit RecordingChooser(sorvanel::AlternativeChooser& inner) : inner_(inner) {}

  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const sorvanel::ThesaurusStore& store) override {
    inner_.BeginWord(word, value, alternatives, store);
  }
  uint32_t Choose(std::string_view text, size_t start, size_t length) override {
    const uint32_t answer = inner_.Choose(text, start, length);
    answers.push_back(Answer{start, answer, inner_.LastChance()});
    return answer;
  }
  void LastDraw(std::vector<sorvanel::WeightedAlternative>& out) const override {
    inner_.LastDraw(out);
  }
  bool SameForEveryOccurrence() const override { return inner_.SameForEveryOccurrence(); }
  void UsePronunciations(const sorvanel::Pronunciations* sounds) override {
    inner_.UsePronunciations(sounds);
  }
  bool MeasuresChance() const override { return inner_.MeasuresChance(); }
  float LastChance() const override { return inner_.LastChance(); }
  bool UsesReadings() const override { return inner_.UsesReadings(); }
  void UseReadings(const sorvanel::reader::Readings* readings) override {
    inner_.UseReadings(readings);
  }

  std::vector<Answer> answers;

 private:
  sorvanel::AlternativeChooser& inner_;
};

// The sentence reader over a fake model, checking what it gives against what it was asked.
class CheckingStage : public sorvanel::ReadingStage {
 public:
  static constexpr int kPositions = 12;

  const sorvanel::reader::Readings* Read(
      sorvanel::RunHost& host, std::string_view text, std::span<const sorvanel::WordToRead> words,
      std::span<const sorvanel::OccurrenceToRead> occurrences) override {
    ++calls;
    const sorvanel::reader::Readings* readings = reader_.Read(host, text, words, occurrences);
    FUZZ_CHECK(readings != nullptr, "the fuzz host never cancels");
    size_t found = 0;
    for (const sorvanel::OccurrenceToRead& o : occurrences) {
      FUZZ_CHECK(o.word < words.size() && uint64_t{o.start} + o.length <= text.size(),
                 "the run asks about occurrences of its words in its text");
      const std::span<const sorvanel::reader::AlternativeReading> at = readings->At(o.start);
      if (at.empty()) continue;
      ++found;
      const size_t n = words[o.word].alternatives.size();
      FUZZ_CHECK(at.size() == n, "one reading per alternative");
      std::vector<bool> rank_seen(n + 1, false);
      for (const sorvanel::reader::AlternativeReading& r : at) {
        FUZZ_CHECK(r.rank >= 1 && static_cast<size_t>(r.rank) <= n && !rank_seen[r.rank],
                   "the ranks are 1..n");
        rank_seen[r.rank] = true;
        FUZZ_CHECK(std::isfinite(r.log_prob) && r.log_prob <= 1e-4f, "a log-probability");
        FUZZ_CHECK(std::isfinite(r.log_prob_diff), "a finite difference");
        FUZZ_CHECK(r.similarity >= -1.0001f && r.similarity <= 1.0001f, "a cosine");
      }
    }
    FUZZ_CHECK(found == readings->occurrences(), "readings only of occurrences asked about");
    for (const sorvanel::reader::Pass& pass : model_.passes) {
      FUZZ_CHECK(pass.ids.size() >= 3 && pass.ids.size() <= kPositions,
                 "a pass within the model's positions");
      for (const int32_t p : pass.positions) {
        FUZZ_CHECK(p >= 1 && p + 1 < static_cast<int32_t>(pass.ids.size()),
                   "outputs between [CLS] and [SEP]");
      }
    }
    model_.passes.clear();
    return readings;
  }

  int calls = 0;

 private:
  sorvanel::testing::FakeReadingModel model_{kPositions, 300};
  sorvanel::reader::SentenceReader reader_{model_};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader reader(data, size);
  FuzzHost host;
  host.share = reader.Byte() % 5;
  const uint8_t flags = reader.Byte();
  host.first_only = (flags & 1) != 0;
  host.thesaurus = (flags >> 1) & 3;
  const uint32_t seed = reader.U32();
  const size_t thesaurus_size = reader.U16();
  const size_t exclusion_size = reader.U16();
  const std::string_view thesaurus_bytes = reader.Bytes(thesaurus_size);
  const std::string_view exclusion_bytes = reader.Bytes(exclusion_size);
  host.input.assign(reader.Rest());
  sorvanel::ForEachLine(exclusion_bytes, [&](size_t start, size_t length) {
    host.exclusions.emplace_back(exclusion_bytes.substr(start, length));
  });

  const int choice = host.thesaurus;
  const auto format = sorvanel::kCatalogue[static_cast<size_t>(choice)].format;
  WriteFile(sorvanel::ThesaurusFilePath(ThesaurusFolder(), choice), thesaurus_bytes);
  sorvanel::ThesaurusStore expected_store;
  const size_t matches = sorvanel::LoadEntries(thesaurus_bytes, format, expected_store);

  sorvanel::ThesaurusState thesauri;
  sorvanel::FixedSeedSource seeds(seed);
  std::unique_ptr<sorvanel::fit::ContextChooser> chooser;
  std::unique_ptr<RecordingChooser> recording;
  if ((flags & 8) != 0 && Model()) {
    chooser = std::make_unique<sorvanel::fit::ContextChooser>(*Model(), seeds);
    recording = std::make_unique<RecordingChooser>(*chooser);
  }
  const bool fit = chooser != nullptr;
  const bool names = (flags & 16) != 0;
  sorvanel::Spintax spintax;
  sorvanel::RunEnvironment env{thesauri, ThesaurusFolder(), seeds, recording.get(),
                               names,    &spintax};
  const sorvanel::Pronunciations spelling_rule;
  const sorvanel::Pronunciations& sounds = (flags & 32) != 0 ? Dictionary() : spelling_rule;
  if ((flags & 32) != 0) env.pronunciations = &sounds;
  CheckingStage stage;
  const bool read = fit && (flags & 64) != 0;
  if (read) env.reader = &stage;
  const FuzzHost host_before = host;
  const sorvanel::StartResult result = sorvanel::Button4Click(host, env);
  if (read && !host.input.empty() && result.outcome == sorvanel::StartOutcome::kCompleted) {
    // The readings weigh in the choice, the same way each time: the same run again, with
    // a stage of its own, writes the same.
    FuzzHost again = host_before;
    sorvanel::FixedSeedSource again_seeds(seed);
    sorvanel::fit::ContextChooser again_fit(*Model(), again_seeds);
    sorvanel::ThesaurusState again_thesauri;
    sorvanel::RunEnvironment again_env{again_thesauri, ThesaurusFolder(), again_seeds,
                                       &again_fit, names, nullptr};
    again_env.pronunciations = env.pronunciations;
    CheckingStage again_stage;
    again_env.reader = &again_stage;
    sorvanel::Button4Click(again, again_env);
    FUZZ_CHECK(again.output == host.output, "the readings choose the same way each time");
    FUZZ_CHECK(stage.calls == 1, "the reading stage is asked once");
  }

  if (host.input.empty()) {
    FUZZ_CHECK(result.outcome == sorvanel::StartOutcome::kEmptyInput, "empty input does nothing");
    FUZZ_CHECK(host.statuses.empty() && host.outputs == 0, "empty input reports nothing");
    return 0;
  }
  FUZZ_CHECK(result.outcome == sorvanel::StartOutcome::kCompleted, "the run completes");
  FUZZ_CHECK(host.start_enabled, "Start is enabled again");
  FUZZ_CHECK(host.outputs == 1, "the output is shown once");
  FUZZ_CHECK(!host.statuses.empty() && host.statuses.back() == sorvanel::kTextDone,
             "the run ends with its done status");

  // The store the run loaded is the one LoadEntries builds, and the load reported once per
  // match.
  const sorvanel::ThesaurusStore& store = thesauri.ThesaurusLists[static_cast<size_t>(choice)];
  FUZZ_CHECK(thesauri.ThesaurusLoaded[static_cast<size_t>(choice)], "the store is loaded");
  FUZZ_CHECK(store.LineCount() == expected_store.LineCount(), "the run's store has every line");
  for (size_t i = 0; i < store.LineCount(); ++i) {
    FUZZ_CHECK(store.Line(i) == expected_store.Line(i), "the run's store equals LoadEntries'");
  }
  const std::string_view prefix = sorvanel::kCatalogue[static_cast<size_t>(choice)].status_prefix;
  const auto load_statuses =
      std::count_if(host.statuses.begin(), host.statuses.end(),
                    [&](const std::string& s) { return s.starts_with(prefix); });
  FUZZ_CHECK(static_cast<size_t>(load_statuses) == matches, "one load status per entry");

  // The output: CR LF after every line and nothing else as a break.
  const std::string_view output = host.output;
  FUZZ_CHECK(output.size() >= 2 && output.ends_with("\r\n"), "the output ends its last line");
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r') FUZZ_CHECK(i + 1 < output.size() && output[i + 1] == '\n', "CR LF");
    if (output[i] == '\n') FUZZ_CHECK(i > 0 && output[i - 1] == '\r', "CR LF");
  }

  // Spans in text order with the marking step that reported each.
  struct Marked {
    Span span;
    size_t group;
  };
  std::vector<Marked> marked;
  for (size_t g = 0; g < host.marks.size(); ++g) {
    FUZZ_CHECK(!host.marks[g].empty(), "a marking step marks something");
    for (const Span& span : host.marks[g]) marked.push_back({span, g});
  }
  std::sort(marked.begin(), marked.end(),
            [](const Marked& a, const Marked& b) { return a.span.start < b.span.start; });
  for (size_t i = 0; i < marked.size(); ++i) {
    const Span& span = marked[i].span;
    FUZZ_CHECK(span.length > 0, "a span is not empty");
    FUZZ_CHECK(span.start <= output.size() && span.length <= output.size() - span.start,
               "a span lies inside the output");
    if (i > 0) {
      const Span& before = marked[i - 1].span;
      FUZZ_CHECK(before.start + before.length <= span.start, "spans do not overlap");
    }
  }

  // Walk input and output together: outside the spans they agree, and each span stands
  // where a whole word of the input stood.
  const std::string_view input = host.input;
  const std::map<size_t, size_t> words = WordsOf(input);
  const std::vector<std::string>& exclusions = host.exclusions;
  std::vector<std::string> group_word(host.marks.size());            // WordKey of each step's word
  std::vector<std::set<std::string>> group_text(host.marks.size());  // its alternatives
  std::map<std::string, size_t> replaced_starts;                     // word -> first replaced start
  std::map<std::string, size_t> replaced_count;
  std::map<size_t, std::string> changed_articles;  // input start -> the article written
  std::set<size_t> replaced_inputs;                 // input starts of the replaced words
  std::vector<size_t> word_marks;                   // the spans in `marked` that hold words
  std::vector<std::string_view> group_input_word;   // per marked span, in text order
  std::vector<std::string_view> marked_text;
  size_t in = 0;
  size_t out = 0;
  for (size_t i = 0; i < marked.size(); ++i) {
    const Marked& m = marked[i];
    SkipSame(output, out, m.span.start, input, in);
    // A replacement may read as an article ("big" -> "a"): a span is a changed article only
    // where the input holds an article word that is no occurrence of the word after it.
    bool article = false;
    if (i + 1 < marked.size() && marked[i + 1].group == m.group &&
        IsArticleText(output.substr(m.span.start, m.span.length))) {
      const auto here = words.find(in);
      if (here != words.end() && IsArticleText(input.substr(in, here->second))) {
        const size_t next = sorvanel::WordAfterArticle(input, in + here->second);
        const auto after = words.find(next);
        article = after == words.end() || WordKey(input.substr(in, here->second)) !=
                                              WordKey(input.substr(next, after->second));
      }
    }
    if (article) {
      // An article changed with the word right after it: the other form of the input's
      // article, which stands before that word with only what ArticleBefore allows between them.
      const std::string_view before = output.substr(m.span.start, m.span.length);
      size_t length = 0;
      while (in + length < input.size() && length < 2 && IsArticleText(input.substr(in, length + 1))) {
        ++length;
      }
      // The other form, or the same one in capitals before a word in capitals ("An HONEST"
      // -> "AN OPEN").
      FUZZ_CHECK(length > 0 && before != input.substr(in, length),
                 "a marked article takes the other form or another letter case");
      const size_t word_start = sorvanel::WordAfterArticle(input, in + length);
      const sorvanel::ArticleAt at = sorvanel::ArticleBefore(input, word_start);
      FUZZ_CHECK(at.start == in && at.length == length, "a marked article stands before its word");
      changed_articles.emplace(in, std::string(before));
      in += length;
      out = m.span.start + m.span.length;
      continue;
    }
    word_marks.push_back(i);
    const auto word_it = words.find(in);
    FUZZ_CHECK(word_it != words.end(), "a span replaces a whole word of the input");
    const std::string_view word = input.substr(in, word_it->second);
    const std::string_view text = output.substr(m.span.start, m.span.length);
    FUZZ_CHECK(!IsProtected(exclusions, word), "protected words are never replaced");
    const std::vector<std::string_view> alternatives = AlternativesOf(store.ValueLookup(word));
    // The alternatives that this span can be, in the word's case ("ıx" and "IX" are one
    // alternative in two cases, though they fold apart).
    std::set<std::string> fitting;
    for (const std::string_view a : alternatives) {
      if (CasedLike(word, a) == text) fitting.emplace(a);
    }
    FUZZ_CHECK(!fitting.empty(),
               "a span holds one alternative of the word's value in the word's case");
    const std::string lowered = WordKey(word);
    if (group_word[m.group].empty()) {
      group_word[m.group] = lowered;
      group_text[m.group] = fitting;
    }
    FUZZ_CHECK(group_word[m.group] == lowered, "one marking step marks one word");
    if (!fit) {
      std::set<std::string> common;
      std::set_intersection(group_text[m.group].begin(), group_text[m.group].end(), fitting.begin(),
                            fitting.end(), std::inserter(common, common.end()));
      FUZZ_CHECK(!common.empty(), "one word gets one replacement");
      group_text[m.group] = std::move(common);
    }
    // The article before the word agrees with its replacement (any alternative written so
    // in the word's case), unless it was replaced itself.
    const sorvanel::ArticleAt at = sorvanel::ArticleBefore(input, in);
    if (at.length != 0 && replaced_inputs.count(at.start) == 0) {
      const std::string_view article = input.substr(at.start, at.length);
      const auto changed = changed_articles.find(at.start);
      const std::string_view written =
          changed == changed_articles.end() ? article : std::string_view(changed->second);
      bool agrees = false;
      for (const std::string& a : fitting) {
        agrees = agrees || sounds.ArticleForReplacement(article, word, a) == written;
      }
      FUZZ_CHECK(agrees, "an article before a replacement agrees with it");
    }
    replaced_inputs.insert(in);
    replaced_starts.emplace(lowered, in);
    ++replaced_count[lowered];
    group_input_word.push_back(word);
    marked_text.push_back(text);
    in += word.size();
    out = m.span.start + m.span.length;
  }
  SkipSame(output, out, output.size(), input, in);
  FUZZ_CHECK(in == input.size(), "no byte of the input is lost");

  // The found words and the share rule.
  std::map<std::string, size_t> first_start;  // found word -> first occurrence
  std::map<std::string, size_t> occurrences;
  for (const auto& [start, length] : words) {
    const std::string_view word = input.substr(start, length);
    if (!store.NameLookup(word)) continue;
    const std::string lowered = WordKey(word);
    first_start.emplace(lowered, start);
    ++occurrences[lowered];
  }
  static constexpr size_t kPercent[] = {20, 40, 60, 80, 100};
  const size_t found = first_start.size();
  FUZZ_CHECK(names ? result.stats.found_words <= found : result.stats.found_words == found,
             "words found are the distinct known words");
  FUZZ_CHECK(
      result.stats.candidates ==
          (fit ? result.stats.found_words : result.stats.found_words * kPercent[host.share] / 100),
      "candidates are found * p / 100 rounded down, or with the fit every found word");
  FUZZ_CHECK(result.stats.articles == changed_articles.size(), "every changed article is marked");
  FUZZ_CHECK(result.stats.replacements + result.stats.articles == marked.size(),
             "every replacement is marked");
  FUZZ_CHECK(host.marks.size() == replaced_count.size(), "one marking step per replaced word");
  FUZZ_CHECK(host.marks.size() <= result.stats.candidates, "only candidates are replaced");

  // A replaced word loses all its occurrences, or with the switch only its first one.
  // With the fit, an occurrence may stay because nothing fitted.
  for (const auto& [word, count] : replaced_count) {
    if (names) {
      FUZZ_CHECK(count <= occurrences[word], "only occurrences of the word are replaced");
    } else if (host.first_only) {
      FUZZ_CHECK(count == 1 && replaced_starts[word] == first_start[word],
                 "with the switch only the leftmost occurrence is replaced");
    } else if (fit) {
      FUZZ_CHECK(count <= occurrences[word], "only occurrences of the word are replaced");
    } else {
      FUZZ_CHECK(count == occurrences[word], "no occurrence of a replaced word is missed");
    }
  }
  FUZZ_CHECK(fit || result.stats.unfitted == 0, "without the fit nothing is left unfitted");
  // At 100% every found word is a candidate: each is replaced unless it is protected or
  // its value holds no alternative.
  if (host.share == 4 && !names) {
    size_t asked = 0;  // occurrences the fit was asked about
    for (const auto& [word, start] : first_start) {
      const std::string_view as_written = input.substr(start, words.at(start));
      const bool replaceable = !IsProtected(exclusions, as_written) &&
                               !AlternativesOf(store.ValueLookup(as_written)).empty();
      if (fit) {
        FUZZ_CHECK(replaceable || replaced_count.count(word) == 0,
                   "at 100% only replaceable words are replaced");
        if (replaceable) asked += host.first_only ? 1 : occurrences[word];
      } else {
        FUZZ_CHECK(replaceable == (replaced_count.count(word) > 0),
                   "at 100% exactly the replaceable words are replaced");
      }
    }
    FUZZ_CHECK(!fit || asked == result.stats.replacements + result.stats.unfitted,
               "every occurrence asked about is replaced or left unfitted");
  }

  // The fit's ordered share. The spintax groups are the occurrences replaced, in the
  // working text as the fit saw it, in the order of the marked spans.
  if (fit) {
    const std::vector<RecordingChooser::Answer>& answers = recording->answers;
    if (host.share != 4) {
      // A 100% run of the same input and seed asks the fit the same and gets the same.
      FuzzHost whole = host_before;
      whole.share = 4;
      sorvanel::FixedSeedSource whole_seeds(seed);
      sorvanel::fit::ContextChooser whole_fit(*Model(), whole_seeds);
      RecordingChooser whole_chooser(whole_fit);
      sorvanel::RunEnvironment whole_env{
          thesauri, ThesaurusFolder(), whole_seeds, &whole_chooser, names, nullptr};
      whole_env.pronunciations = env.pronunciations;
      CheckingStage whole_stage;  // the same readings as the run's own
      if (read) whole_env.reader = &whole_stage;
      sorvanel::Button4Click(whole, whole_env);
      FUZZ_CHECK(whole_chooser.answers == answers, "the fit is asked as at 100%");
    }
    std::vector<RecordingChooser::Answer> replaced;  // at 100%, in text order
    for (const RecordingChooser::Answer& a : answers) {
      if (a.alternative != sorvanel::AlternativeChooser::kKeep) replaced.push_back(a);
    }
    std::sort(replaced.begin(), replaced.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    FUZZ_CHECK(answers.size() - replaced.size() == result.stats.unfitted,
               "the occurrences the fit left are the unfitted ones");
    FUZZ_CHECK(spintax.size() == replaced.size() * kPercent[host.share] / 100,
               "the share keeps p% of the fit's replacements, rounded down");
    std::vector<bool> kept(replaced.size(), false);
    double chance_sum = 0;
    for (size_t g = 0; g < spintax.size(); ++g) {
      const auto it = std::lower_bound(
          replaced.begin(), replaced.end(), spintax.span(g).start,
          [](const RecordingChooser::Answer& a, size_t start) { return a.start < start; });
      FUZZ_CHECK(it != replaced.end() && it->start == spintax.span(g).start,
                 "only occurrences the fit replaced at 100% are replaced");
      kept[static_cast<size_t>(it - replaced.begin())] = true;
      chance_sum += it->chance;
      // The marked span at the same place in text order holds the fit's own answer.
      const std::string_view word = group_input_word[g];
      const std::vector<std::string_view> alternatives = AlternativesOf(store.ValueLookup(word));
      FUZZ_CHECK(it->alternative < alternatives.size() &&
                     CasedLike(word, alternatives[it->alternative]) == marked_text[g],
                 "a kept occurrence gets the alternative the fit chose");
    }
    // Every kept occurrence comes before every dropped one: a higher chance, or the same
    // chance earlier in the text.
    float lowest_kept = 2;  // the lowest chance kept, and the last start at that chance
    size_t last_at_lowest = 0;
    for (size_t i = 0; i < replaced.size(); ++i) {
      if (!kept[i]) continue;
      if (replaced[i].chance <= lowest_kept) {
        lowest_kept = replaced[i].chance;
        last_at_lowest = replaced[i].start;
      }
    }
    for (size_t i = 0; i < replaced.size(); ++i) {
      if (kept[i]) continue;
      FUZZ_CHECK(replaced[i].chance < lowest_kept ||
                     (replaced[i].chance == lowest_kept && replaced[i].start > last_at_lowest),
                 "the share keeps the highest chances, the earlier among equal ones");
    }
    const double mean = spintax.size() > 0 ? chance_sum / static_cast<double>(spintax.size()) : 0;
    FUZZ_CHECK(std::abs(result.stats.mean_chance - mean) <= 1e-5,
               "the mean chance is that of the replacements kept");
  }

  // The spintax: a group for every replacement, in text order, each a whole word of the
  // working text; without braces or bars of its own, its first options are that text.
  const std::string& working = spintax.text();
  FUZZ_CHECK(spintax.size() == result.stats.replacements, "one spintax group per replacement");
  const std::map<size_t, size_t> working_words = WordsOf(working);
  for (size_t g = 0; g < spintax.size(); ++g) {
    const Span span = spintax.span(g);
    const auto it = working_words.find(span.start);
    FUZZ_CHECK(it != working_words.end() && it->second == span.length,
               "a group stands where a whole word stands");
    FUZZ_CHECK(g == 0 || spintax.span(g - 1).start < span.start, "groups come in text order");
  }
  std::string lf_working;
  for (const char c : working) {
    if (c != '\r') lf_working += c;
  }
  const std::string spun = spintax.Text();
  if (lf_working.find_first_of("{}|") == std::string::npos && !spintax.options_hold_syntax()) {
    std::string first;
    size_t groups = 0;
    std::map<size_t, std::vector<std::string_view>> options_at;  // by place in lf_working
    for (size_t i = 0; i < spun.size(); ++i) {
      if (spun[i] != '{') {
        first += spun[i];
        continue;
      }
      const size_t bar = spun.find('|', i);
      const size_t close = spun.find('}', i);
      FUZZ_CHECK(bar != std::string::npos && close != std::string::npos && bar < close,
                 "a group holds the original and at least one option");
      FUZZ_CHECK(spun.find('{', i + 1) > close, "groups are never nested");
      options_at[first.size()] =
          AlternativesOf(std::string_view(spun).substr(bar + 1, close - bar - 1));
      first.append(spun, i + 1, bar - i - 1);
      ++groups;
      i = close;
    }
    FUZZ_CHECK(first == lf_working, "the first options give the text back");
    FUZZ_CHECK(groups <= spintax.size(), "a group per replacement at most");
    // What the run wrote at each replacement (from the article, for a group that holds
    // one) is its group's original or one of its options, as the spintax writes them; a
    // group written as the word alone was replaced by itself.
    FUZZ_CHECK(word_marks.size() == spintax.size(), "one word span per group");
    // The spintax is written with LF line ends: an article on the line before its word has
    // the line's CR between them in the working text and the output, not in the spintax.
    auto without_cr = [](std::string_view text) {
      std::string out;
      for (const char c : text) {
        if (c != '\r') out += c;
      }
      return out;
    };
    size_t crs = 0;      // CR bytes of the working text before `counted`
    size_t counted = 0;
    for (size_t g = 0; g < spintax.size(); ++g) {
      const Span span = spintax.span(g);
      const size_t back = spintax.article_back(g);
      for (; counted < span.start - back; ++counted) crs += working[counted] == '\r' ? 1 : 0;
      const std::string original =
          without_cr(std::string_view(working).substr(span.start - back, span.length + back));
      const size_t w = word_marks[g];
      const Span word_span = marked[w].span;
      // A span before the word's that holds no word is its changed article; an unchanged
      // one keeps its length.
      const bool article_changed = w > 0 && (g == 0 || word_marks[g - 1] != w - 1);
      const size_t from = back == 0        ? word_span.start
                          : article_changed ? marked[w - 1].span.start
                                            : word_span.start - back;
      const std::string written =
          without_cr(output.substr(from, word_span.start + word_span.length - from));
      const auto it = options_at.find(span.start - back - crs);
      const bool listed = written == original ||
                          (it != options_at.end() && std::find(it->second.begin(), it->second.end(),
                                                               written) != it->second.end());
      FUZZ_CHECK(listed, "each replacement is among its group's options");
    }
  }
  return 0;
}
