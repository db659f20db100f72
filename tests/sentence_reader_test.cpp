// The sentence reader against a fake model whose outputs the tests can work out by hand:
// which sentences are read and how, how an occurrence maps to its pieces, the cut of long
// sentences, the readings of each alternative, progress and cancel.
#include "reader/sentence_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "reader/error.h"
#include "reader/reading_model.h"
#include "support/fake_reading_model.h"
#include "support/recording_host.h"

namespace sorvanel::reader {
namespace {

using testing::FakeReadingModel;

struct Word {
  std::string word;
  std::vector<std::string> alternatives;
};

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '\'';
}

// The text's words and every whole occurrence of them (ASCII, any case), as the run gives
// them to the stage.
class Request {
 public:
  Request(std::string text, std::vector<Word> words)
      : text_(std::move(text)), words_(std::move(words)) {
    views_.resize(words_.size());
    for (size_t w = 0; w < words_.size(); ++w) {
      for (const std::string& a : words_[w].alternatives) views_[w].push_back(a);
      to_read_.push_back(WordToRead{words_[w].word, views_[w]});
    }
    std::string lower = text_;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (size_t i = 0; i < lower.size(); ++i) {
      if (i > 0 && IsWordByte(lower[i - 1])) continue;
      for (size_t w = 0; w < words_.size(); ++w) {
        const std::string& word = words_[w].word;
        const size_t end = i + word.size();
        if (lower.compare(i, word.size(), word) == 0 &&
            (end == lower.size() || !IsWordByte(lower[end]))) {
          occurrences_.push_back(OccurrenceToRead{static_cast<uint32_t>(i),
                                                  static_cast<uint32_t>(word.size()),
                                                  static_cast<uint32_t>(w)});
          break;
        }
      }
    }
  }

  const std::string& text() const { return text_; }
  std::span<const WordToRead> words() const { return to_read_; }
  std::vector<OccurrenceToRead>& occurrences() { return occurrences_; }

 private:
  std::string text_;
  std::vector<Word> words_;
  std::vector<std::vector<std::string_view>> views_;
  std::vector<WordToRead> to_read_;
  std::vector<OccurrenceToRead> occurrences_;
};

class RecordingObserver : public ReadingObserver {
 public:
  void OccurrencesRead(size_t done, size_t total) override { reports.push_back({done, total}); }
  bool Cancelled() override { return cancel_after >= 0 && reports.size() >= size_t(cancel_after); }
  std::vector<std::pair<size_t, size_t>> reports;
  int cancel_after = -1;  // reports before Cancelled says yes; -1: never
};

class SentenceReaderTest : public ::testing::Test {
 protected:
  bool Read(Request& request, ReaderSettings settings = {}, ReadingObserver* observer = nullptr) {
    SentenceReader reader(model, settings);
    return reader.Read(request.text(), request.words(), request.occurrences(), observer, readings);
  }
  std::vector<std::string> PassTexts() const {
    std::vector<std::string> texts;
    for (const Pass& p : model.passes) texts.push_back(model.TextOf(p.ids));
    return texts;
  }

  FakeReadingModel model;
  Readings readings;
};

TEST(SentenceEndTest, EndsAfterMarksAndAtLineBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string> sentences;
  };
  const Case cases[] = {
      {"One. Two! Three? Four", {"One.", " Two!", " Three?", " Four"}},
      {"Wait... what?! Yes.", {"Wait...", " what?!", " Yes."}},
      {"He said \"stop.\" Then left.", {"He said \"stop.\"", " Then left."}},
      {"He said \xE2\x80\x9Cstop.\xE2\x80\x9D Then",
       {"He said \xE2\x80\x9Cstop.\xE2\x80\x9D", " Then"}},
      {"Corp. said so. Then", {"Corp. said so.", " Then"}},
      {"It cost 3.5 dollars. Then", {"It cost 3.5 dollars.", " Then"}},
      {"a.b.c no end", {"a.b.c no end"}},
      {"one\r\ntwo\rthree\nfour", {"one\r\n", "two\r", "three\n", "four"}},
      {"no stop at all", {"no stop at all"}},
      {"end.", {"end."}},
      {".", {"."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    for (size_t from = 0; from < c.text.size();) {
      const size_t end = SentenceEnd(c.text, from);
      ASSERT_GT(end, from);
      ASSERT_LE(end, c.text.size());
      got.push_back(c.text.substr(from, end - from));
      from = end;
    }
    EXPECT_EQ(got, c.sentences);
  }
}

TEST_F(SentenceReaderTest, ReadsEachSentenceThatHoldsAnOccurrenceOnce) {
  struct Case {
    std::string text;
    std::vector<std::string> passes;
  };
  const Case cases[] = {
      {"The cat sat. Nothing here. A dog ran!",
       {"[CLS] the cat sat . [SEP]", "[CLS] a dog ran ! [SEP]"}},
      {"The cat saw a dog. Then the cat left.",
       {"[CLS] the cat saw a dog . [SEP]", "[CLS] then the cat left . [SEP]"}},
      {"Corp. said the cat left.", {"[CLS] corp . said the cat left . [SEP]"}},
      {"  the cat\r\n\r\nthe dog  \r\n", {"[CLS] the cat [SEP]", "[CLS] the dog [SEP]"}},
      {"No word we want. None.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    model.passes.clear();
    Request request(c.text, {{"cat", {"feline"}}, {"dog", {"hound"}}});
    ASSERT_TRUE(Read(request));
    EXPECT_EQ(PassTexts(), c.passes);
    EXPECT_EQ(readings.occurrences(), request.occurrences().size());
    for (const OccurrenceToRead& o : request.occurrences()) EXPECT_EQ(readings.At(o.start).size(), 1u);
  }
}

// An occurrence maps to the pieces that overlap it; it is read only when it is a whole
// number of them.
TEST_F(SentenceReaderTest, MapsAnOccurrenceToItsPieces) {
  struct Case {
    std::string text;
    uint32_t start;
    uint32_t length;
    std::vector<int32_t> positions;  // empty: not read
  };
  const Case cases[] = {
      {"The cat sat.", 4, 3, {2}},
      {"The elephant sat.", 4, 8, {2, 3}},           // "elep", "##hant"
      {"The cats' toys.", 4, 5, {2, 3}},             // "cats", "'"
      {"An abcdef here.", 3, 2, {}},                 // "ab" is part of the piece "abcd"
      {"An abcdef here.", 5, 4, {}},                 // "cdef" starts inside the piece "abcd"
      {"An abcdef here.", 3, 6, {2, 3}},
      {"Un caf\xC3\xA9 ici.", 3, 5, {2, 3}},           // "caf", "é"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.start));
    model.passes.clear();
    const std::string word = c.text.substr(c.start, c.length);
    Request request(c.text, {{word, {"dog"}}});
    request.occurrences() = {OccurrenceToRead{c.start, c.length, 0}};
    ASSERT_TRUE(Read(request));
    if (c.positions.empty()) {
      EXPECT_TRUE(model.passes.empty());
      EXPECT_TRUE(readings.At(c.start).empty());
      EXPECT_EQ(readings.Find(c.start, 0), nullptr);
      continue;
    }
    ASSERT_EQ(model.passes.size(), 1u);
    EXPECT_EQ(model.passes[0].positions, c.positions);
    EXPECT_NE(readings.Find(c.start, 0), nullptr);
  }
}

// Texts that a tokenizer cuts into far more pieces than a pass takes: every pass stays
// within the limit, every occurrence is read in a window that holds it.
TEST_F(SentenceReaderTest, CutsLongSentencesIntoWindowsAroundTheirOccurrences) {
  auto repeat = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  std::string words_5000;
  for (int i = 0; i < 5000; ++i) words_5000 += (i % 37 == 0 ? "cat " : "w" + std::to_string(i % 50) + " ");
  words_5000 += ".";
  const std::string emoji = repeat("\xF0\x9F\x98\x80", 3000) + " cat " +
                            repeat("\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", 2000) + " cat " +
                            repeat("\xF0\x9F\x98\x80", 700);
  const std::string chinese = repeat("\xE7\x8C\xAB\xE5\x92\xAA", 1500) + " cat " +
                              repeat("\xE4\xB8\xAD\xE6\x96\x87", 1500) + " cat";
  std::string no_stops;
  for (int i = 0; i < 3000; ++i) no_stops += i % 101 == 50 ? "cat, " : "and then, ";
  struct Case {
    const char* name;
    std::string text;
    int max_positions;
  };
  const Case cases[] = {
      {"5000 words, 512", words_5000 + " " + words_5000, 512},
      {"emoji, 512", emoji, 512},
      {"Chinese, 512", chinese, 512},
      {"no full stops, 512", no_stops, 512},
      {"5000 words, 32", words_5000, 32},
      {"no full stops, 9", no_stops, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReadingModel small(c.max_positions, 400);
    Request request(c.text, {{"cat", {"dog", "elephant"}}});
    ASSERT_FALSE(request.occurrences().empty());
    SentenceReader reader(small);
    ASSERT_TRUE(reader.Read(request.text(), request.words(), request.occurrences(), nullptr,
                            readings));
    EXPECT_EQ(readings.occurrences(), request.occurrences().size());
    size_t read = 0;
    for (const Pass& p : small.passes) {
      ASSERT_LE(p.ids.size(), static_cast<size_t>(c.max_positions));
      EXPECT_EQ(p.ids.front(), FakeReadingModel::kCls);
      EXPECT_EQ(p.ids.back(), FakeReadingModel::kSep);
      for (const int32_t pos : p.positions) {
        ASSERT_GE(pos, 1);
        ASSERT_LE(pos, static_cast<int32_t>(p.ids.size()) - 2);
        EXPECT_EQ(small.Text(p.ids[pos]), "cat");
        ++read;
      }
    }
    EXPECT_EQ(read, request.occurrences().size());
  }
}

// A long sentence is read in windows of the size of a sentence: the pieces its passes read
// grow with its words, not with their square, and stay close to what the same words cost
// cut into sentences; each occurrence keeps a margin of context on either side.
TEST_F(SentenceReaderTest, ReadsALongSentenceForWhatItsWordsCostInSentences) {
  // `words` words, every seventh "cat", a full stop after every `sentence` (0: none),
  // between "aaa" and "zzz", which say where the text starts and ends.
  auto text_of = [](int words, int sentence) {
    std::string text = "aaa ";
    for (int i = 0; i < words; ++i) {
      text += i % 7 == 3 ? "cat" : "w" + std::to_string(i % 40);
      text += sentence > 0 && i % sentence == sentence - 1 ? ". " : " ";
    }
    return text + "zzz";
  };
  // The pieces of all passes over the text, with every pass checked against its window; a
  // masked pass of a sentence that fits a window reads it whole, one mask more at most.
  auto pieces_read = [&](const std::string& text, bool one_sentence) {
    FakeReadingModel fake;
    Request request(text, {{"cat", {"dog", "elephant"}}});  // "elephant": a masked pass
    SentenceReader reader(fake, RunReaderSettings());
    EXPECT_TRUE(reader.Read(request.text(), request.words(), request.occurrences(), nullptr,
                            readings));
    EXPECT_EQ(readings.occurrences(), request.occurrences().size());
    const ReaderSettings settings = RunReaderSettings();
    const size_t window = static_cast<size_t>(settings.window_pieces);
    const size_t margin = window / 8;
    size_t total = 0;
    for (const Pass& p : fake.passes) {
      total += p.ids.size();
      const bool masked = std::find(p.ids.begin(), p.ids.end(), FakeReadingModel::kMask) !=
                          p.ids.end();
      const size_t masked_window =
          one_sentence ? static_cast<size_t>(settings.masked_window_pieces) : window + 1;
      EXPECT_LE(p.ids.size(), (masked ? masked_window : window) + 2u);
      if (masked || p.ids.size() < window + 2) continue;  // a sentence read whole
      // A window of a longer sentence: an occurrence has its margin of context on either
      // side, but where the text ends.
      const bool at_start = fake.Text(p.ids[1]) == "aaa";
      const bool at_end = fake.Text(p.ids[p.ids.size() - 2]) == "zzz";
      for (const int32_t pos : p.positions) {
        if (!at_start) {
          EXPECT_GE(static_cast<size_t>(pos), margin + 1);
        }
        if (!at_end) {
          EXPECT_LE(static_cast<size_t>(pos), p.ids.size() - 2 - margin);
        }
      }
    }
    return total;
  };
  const size_t long_one = pieces_read(text_of(2000, 0), true);
  const size_t short_one = pieces_read(text_of(200, 0), true);
  const size_t in_sentences = pieces_read(text_of(2000, 20), false);
  EXPECT_LT(long_one, 11 * short_one);
  EXPECT_LT(long_one, in_sentences * 3 / 2);
}

// The progress of a long sentence comes window by window, not at its end.
TEST_F(SentenceReaderTest, ReportsProgressWithinALongSentence) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += i % 10 == 5 ? "cat " : "and ";
  ReaderSettings few_per_batch;
  few_per_batch.batch_passes = 2;
  Request request(text, {{"cat", {"dog"}}});
  RecordingObserver observer;
  ASSERT_TRUE(Read(request, few_per_batch, &observer));
  ASSERT_GT(observer.reports.size(), 3u);
  for (size_t i = 1; i < observer.reports.size(); ++i) {
    EXPECT_GT(observer.reports[i].first, observer.reports[i - 1].first);
  }
  EXPECT_EQ(observer.reports.back(), (std::pair<size_t, size_t>{60, 60}));
}

// The readings of one occurrence against what the fake model says at its place.
TEST_F(SentenceReaderTest, ReadsEveryAlternativeAtTheOccurrence) {
  using MultiPiece = ReaderSettings::MultiPiece;
  for (const MultiPiece rule : {MultiPiece::kMeanAtFirstPiece, MultiPiece::kMaskedPass}) {
    SCOPED_TRACE(rule == MultiPiece::kMaskedPass ? "masked pass" : "mean at first piece");
    model.passes.clear();
    // "make up" is two words, "elephant" two pieces.
    Request request("The cat sat on the mat.", {{"cat", {"dog", "elephant", "feline", "make up", "\xE2\x80\x94"}}});
    ReaderSettings settings;
    settings.multi_piece = rule;
    ASSERT_TRUE(Read(request, settings));
    // The three alternatives of two pieces share one masked pass.
    ASSERT_EQ(model.passes.size(), rule == MultiPiece::kMaskedPass ? 2u : 1u);
    const Pass& pass = model.passes[0];
    ASSERT_EQ(pass.positions, std::vector<int32_t>{2});
    const std::vector<float> at = model.LogProbs(pass.ids, 2);
    const std::vector<float> hidden = model.Hidden(pass.ids, 2);
    const float original = at[model.Id("cat")];
    EXPECT_FLOAT_EQ(readings.OriginalLogProb(4), original);

    const std::vector<std::vector<int32_t>> pieces = {
        {model.Id("dog")},
        {model.Id("elep"), model.Id("##hant")},
        {model.Id("feli"), model.Id("##ne")},
        {model.Id("make"), model.Id("up")},
        {model.Id("\xE2\x80\x94")}};
    std::vector<float> expected(pieces.size());
    for (size_t j = 0; j < pieces.size(); ++j) {
      double sum = 0;
      for (const int32_t id : pieces[j]) sum += at[id];
      expected[j] = static_cast<float>(sum / pieces[j].size());
    }
    if (rule == MultiPiece::kMaskedPass) {
      // "elephant", "feline" and "make up" read at the [MASK]s of the one pass.
      for (size_t j = 0; j < pieces.size(); ++j) {
        if (pieces[j].size() < 2) continue;
        const Pass& m = model.passes[1];
        EXPECT_EQ(model.TextOf(m.ids), "[CLS] the [MASK] [MASK] sat on the mat . [SEP]");
        ASSERT_EQ(m.positions, (std::vector<int32_t>{2, 3}));
        expected[j] =
            (model.LogProbs(m.ids, 2)[pieces[j][0]] + model.LogProbs(m.ids, 3)[pieces[j][1]]) / 2;
      }
    }
    ASSERT_EQ(readings.At(4).size(), pieces.size());
    for (size_t j = 0; j < pieces.size(); ++j) {
      SCOPED_TRACE(j);
      const AlternativeReading* r = readings.Find(4, j);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->pieces, static_cast<int>(pieces[j].size()));
      EXPECT_NEAR(r->log_prob, expected[j], 1e-5);
      EXPECT_NEAR(r->log_prob_diff, r->log_prob - original, 1e-5);
      double dot = 0, hn = 0, en = 0;
      for (int i = 0; i < FakeReadingModel::kHidden; ++i) {
        double e = 0;
        for (const int32_t id : pieces[j]) e += model.WordEmbedding(id)[i];
        e /= pieces[j].size();
        dot += hidden[i] * e;
        hn += hidden[i] * hidden[i];
        en += e * e;
      }
      EXPECT_NEAR(r->similarity, dot / std::sqrt(hn * en), 1e-5);
    }
    // The ranks order the alternatives by log-probability, 1 for the highest.
    std::vector<int> seen(pieces.size() + 1, 0);
    for (size_t j = 0; j < pieces.size(); ++j) {
      const AlternativeReading& a = *readings.Find(4, j);
      ++seen[a.rank];
      for (size_t k = 0; k < pieces.size(); ++k) {
        const AlternativeReading& b = *readings.Find(4, k);
        if (a.log_prob > b.log_prob) {
          EXPECT_LT(a.rank, b.rank);
        }
      }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(readings.Find(4, pieces.size()), nullptr);
    EXPECT_EQ(readings.Find(5, 0), nullptr);
  }
}

// The masked reading: one more pass with each of the original's pieces a [MASK]; an
// alternative of one piece is read at the first, one of several as the rule reads it.
TEST_F(SentenceReaderTest, ReadsEveryAlternativeWhereTheOriginalIsMasked) {
  using MultiPiece = ReaderSettings::MultiPiece;
  for (const MultiPiece rule : {MultiPiece::kMeanAtFirstPiece, MultiPiece::kMaskedPass}) {
    SCOPED_TRACE(rule == MultiPiece::kMaskedPass ? "masked pass" : "mean at first piece");
    model.passes.clear();
    Request request("The elephant sat.", {{"elephant", {"dog", "feline"}}});
    ReaderSettings settings;
    settings.multi_piece = rule;
    settings.masked_reading = true;
    ASSERT_TRUE(Read(request, settings));
    // "feline" has as many pieces as "elephant": its masked pass is the masked reading's.
    ASSERT_EQ(model.passes.size(), 2u);
    const Pass& masked = model.passes.back();
    EXPECT_EQ(model.TextOf(masked.ids), "[CLS] the [MASK] [MASK] sat . [SEP]");
    ASSERT_EQ(masked.positions, (std::vector<int32_t>{2, 3}));
    const std::vector<float> at = model.LogProbs(masked.ids, 2);
    const AlternativeReading* dog = readings.Find(4, 0);
    const AlternativeReading* feline = readings.Find(4, 1);
    ASSERT_NE(dog, nullptr);
    ASSERT_NE(feline, nullptr);
    EXPECT_NEAR(dog->masked_log_prob, at[model.Id("dog")], 1e-5);
    const float feline_at_first = (at[model.Id("feli")] + at[model.Id("##ne")]) / 2;
    EXPECT_NEAR(feline->masked_log_prob,
                rule == MultiPiece::kMaskedPass ? feline->log_prob : feline_at_first, 1e-5);
    // The unmasked readings are as without it.
    const std::vector<float> unmasked = model.LogProbs(model.passes[0].ids, 2);
    EXPECT_NEAR(dog->log_prob, unmasked[model.Id("dog")], 1e-5);
  }
  model.passes.clear();
  Request request("The elephant sat.", {{"elephant", {"dog"}}});
  ASSERT_TRUE(Read(request));
  EXPECT_EQ(model.passes.size(), 1u);
  EXPECT_EQ(readings.Find(4, 0)->masked_log_prob, 0.0f);
}

// Masked inputs that are the same are read once: one masked pass per number of pieces among
// an occurrence's alternatives, the masked reading of the original among them when it has
// as many pieces, and each alternative read at the pass of its own number.
TEST_F(SentenceReaderTest, AnOccurrenceReadsEachMaskedInputOnce) {
  const struct {
    const char* original;
    bool masked_reading;
    std::vector<std::string> masks;  // the passes after the unmasked one, as the model sees them
  } cases[] = {
      {"elephant", false, {"[MASK] [MASK]", "[MASK] [MASK] [MASK]"}},
      {"elephant", true, {"[MASK] [MASK]", "[MASK] [MASK] [MASK]"}},
      {"cat", true, {"[MASK] [MASK]", "[MASK] [MASK] [MASK]", "[MASK]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.original) + (c.masked_reading ? " with the masked reading" : ""));
    model.passes.clear();
    // "feline" and "make up" are two pieces, "hippopotamus" three.
    Request request(std::string("The ") + c.original + " sat.",
                    {{c.original, {"dog", "feline", "hippopotamus", "make up"}}});
    ReaderSettings settings;
    settings.multi_piece = ReaderSettings::MultiPiece::kMaskedPass;
    settings.masked_reading = c.masked_reading;
    ASSERT_TRUE(Read(request, settings));
    ASSERT_EQ(model.passes.size(), c.masks.size() + 1);
    for (size_t p = 0; p < c.masks.size(); ++p) {
      EXPECT_EQ(model.TextOf(model.passes[p + 1].ids), "[CLS] the " + c.masks[p] + " sat . [SEP]");
    }
    const std::vector<std::pair<size_t, std::vector<std::string>>> several = {
        {1, {"feli", "##ne"}}, {2, {"hipp", "##opot", "##amus"}}, {3, {"make", "up"}}};
    for (const auto& [j, pieces] : several) {
      const Pass& pass = model.passes[pieces.size() - 1];
      double sum = 0;
      for (size_t i = 0; i < pieces.size(); ++i) {
        sum += model.LogProbs(pass.ids, static_cast<int>(2 + i))[model.Id(pieces[i])];
      }
      EXPECT_NEAR(readings.Find(4, j)->log_prob, sum / pieces.size(), 1e-5) << j;
    }
    if (c.masked_reading) {
      const Pass& own = model.passes[std::string(c.original) == "cat" ? 3 : 1];
      EXPECT_NEAR(readings.Find(4, 0)->masked_log_prob, model.LogProbs(own.ids, 2)[model.Id("dog")],
                  1e-5);
    }
  }
}

TEST_F(SentenceReaderTest, AnOriginalOfSeveralPiecesIsReadAtEachOfThem) {
  Request request("The elephant sat.", {{"elephant", {"dog"}}});
  ASSERT_TRUE(Read(request));
  ASSERT_EQ(model.passes.size(), 1u);
  const Pass& pass = model.passes[0];
  const std::vector<float> first = model.LogProbs(pass.ids, 2);
  const std::vector<float> second = model.LogProbs(pass.ids, 3);
  EXPECT_NEAR(readings.OriginalLogProb(4), (first[model.Id("elep")] + second[model.Id("##hant")]) / 2,
              1e-5);
  EXPECT_NEAR(readings.Find(4, 0)->log_prob, first[model.Id("dog")], 1e-5);
  // The contextual vector is the mean of the two hidden states.
  const std::vector<float> h2 = model.Hidden(pass.ids, 2);
  const std::vector<float> h3 = model.Hidden(pass.ids, 3);
  const std::span<const float> e = model.WordEmbedding(model.Id("dog"));
  double dot = 0, hn = 0, en = 0;
  for (int i = 0; i < FakeReadingModel::kHidden; ++i) {
    const double h = (h2[i] + h3[i]) / 2;
    dot += h * e[i];
    hn += h * h;
    en += e[i] * e[i];
  }
  EXPECT_NEAR(readings.Find(4, 0)->similarity, dot / std::sqrt(hn * en), 1e-5);
}

TEST_F(SentenceReaderTest, ReportsProgressAndStopsWhenCancelled) {
  const std::string text = "A cat. No. A cat. A dog. A cat.";
  ReaderSettings one_per_batch;
  one_per_batch.batch_passes = 1;
  {
    Request request(text, {{"cat", {"dog"}}, {"dog", {"cat"}}});
    RecordingObserver observer;
    ASSERT_TRUE(Read(request, one_per_batch, &observer));
    EXPECT_EQ(observer.reports,
              (std::vector<std::pair<size_t, size_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(model.batches, 4);
  }
  {
    model.batches = 0;
    Request request(text, {{"cat", {"dog"}}, {"dog", {"cat"}}});
    RecordingObserver observer;
    observer.cancel_after = 2;
    EXPECT_FALSE(Read(request, one_per_batch, &observer));
    EXPECT_EQ(model.batches, 2);
    EXPECT_EQ(readings.occurrences(), 2u);
    EXPECT_FALSE(readings.At(2).empty());
  }
  {
    // The default batch takes all four sentences in one pass of the model.
    model.batches = 0;
    Request request(text, {{"cat", {"dog"}}, {"dog", {"cat"}}});
    ASSERT_TRUE(Read(request));
    EXPECT_EQ(model.batches, 1);
  }
}

// The run's seam: the host is told the occurrences read out of 100, and pumped and asked
// before each batch; its cancel ends the reading without readings.
TEST_F(SentenceReaderTest, TellsTheRunsHostItsProgressAndHearsItsCancel) {
  const std::string text = "A cat. No. A cat. A dog. A cat.";
  ReaderSettings one_per_batch;
  one_per_batch.batch_passes = 1;
  SentenceReader reader(model, one_per_batch);
  Request request(text, {{"cat", {"dog"}}, {"dog", {"cat"}}});
  sorvanel::testing::RecordingHost host;
  const Readings* readings =
      reader.Read(host, request.text(), request.words(), request.occurrences());
  ASSERT_NE(readings, nullptr);
  EXPECT_EQ(readings->occurrences(), 4u);
  EXPECT_EQ(host.progress, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(host.pumps, 4);

  sorvanel::testing::RecordingHost cancelling;
  cancelling.cancel_at_pump = 1;
  EXPECT_EQ(reader.Read(cancelling, request.text(), request.words(), request.occurrences()),
            nullptr);
  EXPECT_EQ(cancelling.progress, (std::vector<int>{25}));  // cancelled at the second pump
}

// Occurrences out of order, overlapping, out of the text or of no word are passed over.
TEST_F(SentenceReaderTest, PassesOverOccurrencesThatCannotBe) {
  Request request("The cat sat. The cat ran.", {{"cat", {"dog"}}});
  request.occurrences() = {{17, 3, 0}, {4, 3, 0}, {5, 3, 0}, {40, 3, 0}, {23, 5, 0},
                           {4, 3, 7}, {0, 0, 0}};
  ASSERT_TRUE(Read(request));
  EXPECT_EQ(readings.occurrences(), 2u);
  EXPECT_FALSE(readings.At(4).empty());
  EXPECT_FALSE(readings.At(17).empty());
}

// The tiny test model's snapshot in the standard Hugging Face cache, where the encoder's
// tests and a user's tools put it.
std::optional<std::filesystem::path> TinyModel() {
  namespace fs = std::filesystem;
  fs::path cache;
  if (const char* hub = std::getenv("HF_HUB_CACHE"); hub && *hub) {
    cache = hub;
  } else if (const char* home = std::getenv("HF_HOME"); home && *home) {
    cache = fs::path(home) / "hub";
  } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    cache = fs::path(xdg) / "huggingface" / "hub";
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    cache = fs::path(user) / ".cache" / "huggingface" / "hub";
  }
  const fs::path repo = cache / "models--google--bert_uncased_L-2_H-128_A-2";
  std::ifstream ref(repo / "refs" / "main");
  std::string commit;
  if (!(ref >> commit)) return std::nullopt;
  const fs::path snapshot = repo / "snapshots" / commit;
  for (const char* file : {"config.json", "model.safetensors", "vocab.txt"}) {
    if (!fs::exists(snapshot / file)) return std::nullopt;
  }
  return snapshot;
}

// The real tokenizer and encoder: the hostile texts stay within 512 positions, and a
// reading is what the encoder gives at the occurrence.
TEST(SentenceReaderModelTest, ReadsHostileTextsWithTheTinyModel) {
  const std::optional<std::filesystem::path> folder = TinyModel();
  if (!folder) GTEST_SKIP() << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  const std::unique_ptr<ReadingModel> model = LoadReadingModel(*folder, 2);
  ASSERT_EQ(model->max_positions(), 512);
  auto repeat = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  std::string long_sentence;
  for (int i = 0; i < 5000; ++i) long_sentence += i % 40 == 7 ? "bank " : "river ";
  std::string no_stops;
  for (int i = 0; i < 2000; ++i) no_stops += i % 90 == 3 ? "bank, " : "and then, ";
  const std::string texts[] = {
      long_sentence + ". " + long_sentence,
      repeat("\xF0\x9F\x98\x80", 3000) + " bank " + repeat("\xF0\x9F\x8E\x89\xF0\x9F\x98\x80", 900) + " bank",
      repeat("\xE4\xB8\xAD\xE6\x96\x87", 800) + "bank" + repeat("\xE7\x8C\xAB", 900) + " bank ",
      no_stops,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    Request request(text, {{"bank", {"shore", "lender", "financial institution"}}});
    ASSERT_FALSE(request.occurrences().empty());
    SentenceReader reader(*model);
    Readings readings;
    ASSERT_TRUE(reader.Read(request.text(), request.words(), request.occurrences(), nullptr,
                            readings));
    EXPECT_EQ(readings.occurrences(), request.occurrences().size());
    for (const OccurrenceToRead& o : request.occurrences()) {
      const std::span<const AlternativeReading> at = readings.At(o.start);
      ASSERT_EQ(at.size(), 3u);
      for (const AlternativeReading& r : at) {
        EXPECT_TRUE(std::isfinite(r.log_prob) && r.log_prob <= 0);
        EXPECT_TRUE(r.similarity >= -1.0001f && r.similarity <= 1.0001f);
      }
    }
  }
  // One sentence by hand: the reading of "shore" is the encoder's own log-probability of
  // it at "bank", the original read unmasked is likelier than any other piece there.
  Request request("We sat on the bank of the river.", {{"bank", {"shore"}}});
  SentenceReader reader(*model);
  Readings readings;
  ASSERT_TRUE(reader.Read(request.text(), request.words(), request.occurrences(), nullptr,
                          readings));
  std::vector<Piece> pieces;
  model->Tokenize(request.text(), pieces);
  Pass pass;
  pass.ids.push_back(model->cls_id());
  for (const Piece& p : pieces) pass.ids.push_back(p.id);
  pass.ids.push_back(model->sep_id());
  pass.positions = {5};
  std::vector<std::vector<PassOutput>> out;
  model->Run(std::span<const Pass>(&pass, 1), out);
  std::vector<Piece> shore;
  model->Tokenize("shore", shore);
  ASSERT_EQ(shore.size(), 1u);
  const std::vector<float>& log_probs = out[0][0].log_probs;
  EXPECT_NEAR(readings.Find(14, 0)->log_prob, log_probs[shore[0].id], 1e-4);
  EXPECT_NEAR(readings.OriginalLogProb(14), log_probs[pieces[4].id], 1e-4);
  EXPECT_EQ(*std::max_element(log_probs.begin(), log_probs.end()), log_probs[pieces[4].id]);
}

// A folder whose vocabulary does not fit its encoder, and one that is no model, are
// refused with the reader's error.
TEST(SentenceReaderModelTest, RefusesAFolderThatIsNotAMatchingModel) {
  const std::optional<std::filesystem::path> folder = TinyModel();
  if (!folder) GTEST_SKIP() << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sorvanel-reader-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(*folder / "config.json", dir / "config.json");
  fs::create_symlink(fs::canonical(*folder / "model.safetensors"), dir / "model.safetensors");
  {
    std::ofstream vocab(dir / "vocab.txt");
    vocab << "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\nthe\n";
  }
  try {
    LoadReadingModel(dir, 1);
    ADD_FAILURE() << "a vocabulary of 6 tokens was taken";
  } catch (const ReaderError& e) {
    EXPECT_EQ(e.reason(), ReaderError::Reason::kBadVocabulary);
    EXPECT_EQ(e.path(), dir.string());
  }
  fs::remove(dir / "model.safetensors");
  EXPECT_THROW(LoadReadingModel(dir, 1), ReaderError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sorvanel::reader
