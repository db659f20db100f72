// Reading the language model: the checks that turn a malformed text model or a damaged
// binary one into an error naming the file, before sphinxbase reads it, and the models
// that pass them reading as before.
#include "fit/language_model.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "support/recording_host.h"

namespace sorvanel::fit {
namespace {

using sorvanel::testing::BadFile;
using sorvanel::testing::TempDir;

// Reads in binary mode so that the bytes arrive unchanged, zero bytes and CR LF included. The
// default-constructed iterator marks the end of the stream. A file that cannot be opened gives an
// empty string instead of an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The other model pocketsphinx-en-us ships, small and not the default: it goes through the
// checks of the binary tables instead of the comparison with the shipped default.
const std::string kPhoneModelPath = "/usr/share/pocketsphinx/model/en-us/en-us-phone.lm.bin";

// A small text model of order 3.
const std::string kTextModel =
    "\\data\\\n"
    "ngram 1=5\n"
    "ngram 2=4\n"
    "ngram 3=2\n"
    "\n"
    "\\1-grams:\n"
    "-1.0 <s> -0.3\n"
    "-1.2 </s>\n"
    "-0.8 the -0.4\n"
    "-1.1 cat -0.2\n"
    "-1.3 sat -0.1\n"
    "\n"
    "\\2-grams:\n"
    "-0.3 <s> the -0.1\n"
    "-0.5 the cat -0.2\n"
    "-0.4 cat sat\n"
    "-0.6 sat </s>\n"
    "\n"
    "\\3-grams:\n"
    "-0.2 <s> the cat\n"
    "-0.1 the cat sat\n"
    "\n"
    "\\end\\\n";

// Works on its own copy and changes the first occurrence alone, so `from` has to be long enough to
// hit the intended line. If it is absent, the test is marked failed and the text comes back
// unchanged, which keeps the remaining cases running.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Expects reading `path` to fail with a message naming it and holding `reason`.
void ExpectRefused(const std::string& path, const std::string& reason) {
  try {
    LanguageModel::Read(path);
    // A non-fatal failure, so the other cases of a table still run after one model is wrongly
    // accepted. An exception that is not a FitError is not caught here and fails the whole test.
    ADD_FAILURE() << "read a broken model";
  } catch (const FitError& e) {
    // The quotes are part of the search: the path must stand in the message as a quoted name, not
    // merely as part of another path.
    EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
  }
}

// LogProb takes the word first, then the word just before it, then the one before that. So (cat,
// the, sentence start) is the line "-0.2 <s> the cat", and (sat, cat, the) is "-0.1 the cat sat".
// With kNoWord for both earlier words the 1-gram weight is returned, -1.1 for "cat".
void ExpectTheSmallTextModel(const LanguageModel& lm) {
  EXPECT_EQ(lm.order(), 3);
  EXPECT_EQ(lm.vocabulary_size(), 5u);
  const int32_t the = lm.WordId("the");
  const int32_t cat = lm.WordId("cat");
  EXPECT_NEAR(lm.LogProb(cat, the, lm.SentenceStart()), -0.2, 1e-3);
  EXPECT_NEAR(lm.LogProb(lm.WordId("sat"), cat, the), -0.1, 1e-3);
  EXPECT_NEAR(lm.LogProb(cat, LanguageModel::kNoWord, LanguageModel::kNoWord), -1.1, 1e-3);
}

TEST(LanguageModelTest, TextModelsWhoseLinesDisagreeWithTheirCountsAreRefused) {
  TempDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string name;
    std::string text;
    std::string reason;
  } cases[] = {
      // The header promises five 2-grams, the file holds one before "\end\".
      {"one-of-five",
       "\\data\\\nngram 1=3\nngram 2=5\n\n\\1-grams:\n-1.0 <s> -0.5\n-1.0 </s> -0.5\n"
       "-1.0 cat -0.5\n\n\\2-grams:\n-0.5 <s> cat\n\n\\end\\\n",
       "the 2-gram section ends after 1 of its 5 lines"},
      {"count-above-lines", Replaced(kTextModel, "ngram 2=4", "ngram 2=5"),
       "the 2-gram section ends after 4 of its 5 lines"},
      {"count-below-lines", Replaced(kTextModel, "ngram 3=2", "ngram 3=1"),
       "the 3-gram section holds more lines than its count"},
      {"cut-in-section", kTextModel.substr(0, kTextModel.find("-0.1 the cat sat")),
       "the file is truncated (the 3-gram section ends after 1 of its 2 lines)"},
      {"blank-in-section", Replaced(kTextModel, "-0.5 the cat -0.2\n", "-0.5 the cat -0.2\n\n"),
       "the 2-gram section ends after 2 of its 4 lines"},
      {"section-missing", Replaced(kTextModel, "\\3-grams:", "\\4-grams:"),
       "expected \"\\3-grams:\""},
      {"word-missing", Replaced(kTextModel, "-0.4 cat sat", "-0.4 cat"), "needs a weight"},
      {"fields-over", Replaced(kTextModel, "-0.4 cat sat", "-0.4 cat sat -0.1 -0.2"),
       "needs a weight"},
      {"weight-not-a-number", Replaced(kTextModel, "-0.5 the cat", "x0.5 the cat"),
       "a weight is not a number"},
      {"weight-nan", Replaced(kTextModel, "-0.5 the cat", "nan the cat"),
       "a weight is not a number"},
      {"backoff-not-a-number", Replaced(kTextModel, "-1.0 <s> -0.3", "-1.0 <s> -0.3x"),
       "a weight is not a number"},
      {"unknown-word", Replaced(kTextModel, "-0.4 cat sat", "-0.4 cat dog"),
       "the word \"dog\" is not among the 1-grams"},
      // A 3-gram whose first two words, or last two, are no 2-gram.
      {"context-missing", Replaced(kTextModel, "-0.1 the cat sat", "-0.1 cat the sat"),
       "line 21: \"cat the\" is not among the 2-grams"},
      {"suffix-missing", Replaced(kTextModel, "-0.1 the cat sat", "-0.1 the cat the"),
       "line 21: \"cat the\" is not among the 2-grams"},
      {"counts-out-of-order", Replaced(kTextModel, "ngram 2=4", "ngram 3=4"), "not in order"},
      {"negative-count", Replaced(kTextModel, "ngram 2=4", "ngram 2=-4"), "not a count line"},
      {"blank-before-counts", Replaced(kTextModel, "\\data\\\n", "\\data\\\n\n"),
       "no \"ngram N=COUNT\" line"},
      {"order-seven",
       "\\data\\\nngram 1=1\nngram 2=1\nngram 3=1\nngram 4=1\nngram 5=1\nngram 6=1\n"
       "ngram 7=1\n",
       "not in order 1, 2, ... up to 6"},
      {"nul-byte", Replaced(kTextModel, "cat sat", std::string("cat\0sat", 7)), "control byte"},
      {"no-end", Replaced(kTextModel, "\\end\\\n", ""), "the file is truncated (no \\end\\"},
      {"data-after-64-kib", std::string(70000, '\n') + kTextModel, "not a language model"},
      // sphinxbase's removal of the mark reads past a first line of exactly 127 bytes.
      {"bom-on-a-full-line", bom + std::string(123, 'x') + "\n" + kTextModel, "byte-order mark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(dir.Write(c.name, c.text).string(), c.reason);
  }
}

TEST(LanguageModelTest, TextModelsReadAsSphinxbaseReadsThem) {
  TempDir dir;
  std::string crlf;
  // Both branches build a std::string, since the two sides of the conditional need a common type.
  for (const char c : kTextModel) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"plain", kTextModel},
      {"crlf", crlf},
      {"comments", Replaced(Replaced(kTextModel, "\\data\\\n", "# made by hand\n\\data\\\n"),
                            "-0.4 cat sat\n", "-0.4 cat sat\n# a note\n")},
      {"bom", "\xEF\xBB\xBF" + kTextModel},
      {"tabs", Replaced(kTextModel, "-0.5 the cat -0.2", "-0.5\tthe\tcat\t-0.2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lm = LanguageModel::Read(dir.Write(c.name, c.text).string());
    ExpectTheSmallTextModel(*lm);
  }
}

// Offsets in the default model: its 2-gram and 3-gram counts follow the 20-byte header.
constexpr size_t kBigramCountAt = 24;
// The counts are 32-bit numbers in a row: 1-grams at 20, 2-grams at 24, 3-grams at 28. The phone
// model is read at the same offsets further down.
constexpr size_t kTrigramCountAt = 28;

// Copies with memcpy because `at` need not be a multiple of four. The number is taken in the
// machine's own byte order, and the caller must make sure that four bytes lie at `at`.
uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Overwrites four bytes in a copy, so the length and every later offset stay as they were, and the
// caller's model can serve for the next case.
std::string WithU32(std::string bytes, size_t at, uint32_t v) {
  std::memcpy(bytes.data() + at, &v, 4);
  return bytes;
}

TEST(LanguageModelTest, DamagedCopiesOfTheDefaultModelAreRefused) {
  const std::string model = FileBytes(std::string(kDefaultModelPath));
  // The damage below is done at fixed offsets, the highest being byte 20,000,000. A fatal check is
  // needed here, as a shorter or missing file would put those offsets past the end.
  ASSERT_GT(model.size(), 20'000'000u);
  std::string zeroed = model;
  // Clears 65,536 bytes without touching the length or the counts, so the layout still adds up and
  // the comparison with the shipped model has to find it.
  std::fill(zeroed.begin() + 5'000'000, zeroed.begin() + 5'065'536, '\0');
  std::string random = model;
  // The fixed seed gives the same damage in every run.
  std::mt19937 gen(7);
  for (int i = 0; i < 2000; ++i) {
    // Positions run from 1000 to size - 1001, which leaves the header with its counts, and the
    // last 1000 bytes, as they were.
    const size_t at = 1000 + gen() % (model.size() - 2000);
    // The mask lies between 1 and 255 and is never 0, so each step really changes the byte it
    // hits.
    random[at] = static_cast<char>(random[at] ^ (1 + gen() % 255));
  }
  std::string one_bit = model;
  one_bit[20'000'000] = static_cast<char>(one_bit[20'000'000] ^ 1);
  TempDir dir;
  // In "vocabulary-size-short" the size field starts 619072 bytes before the end. Four bytes are
  // its own, so 619068 follow, and writing 619067 leaves one byte unaccounted for. "head-and-tail"
  // keeps the header intact and drops the middle, so the counts promise more than the file holds.
  const BadFile cases[] = {
      {"2-grams-inflated", WithU32(model, kBigramCountAt, U32At(model, kBigramCountAt) + 1000),
       "the file is truncated"},
      {"3-grams-inflated", WithU32(model, kTrigramCountAt, U32At(model, kTrigramCountAt) * 2),
       "the file is truncated"},
      {"3-grams-deflated", WithU32(model, kTrigramCountAt, U32At(model, kTrigramCountAt) - 1000),
       "the file is truncated or its counts are damaged"},
      {"vocabulary-size-short", WithU32(model, model.size() - 619072, 619067),
       "longer than its counts lay out"},
      {"counts-too-large", WithU32(model, kBigramCountAt, 0xFFFFFFFFu), "counts are too large"},
      {"head-and-tail", model.substr(0, 1000) + model.substr(model.size() - 2'000'000),
       "the file is truncated"},
      {"zeroed-range", zeroed, "differs from the model pocketsphinx-en-us ships"},
      // Here some changes fall in the vocabulary, which is checked first.
      {"random-bytes", random, "the file is damaged"},
      {"one-bit", one_bit, "differs from the model pocketsphinx-en-us ships"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(dir.Write(c.name, c.bytes).string(), c.reason);
  }
}

TEST(LanguageModelTest, AHoleBetweenHeaderAndTailIsRefused) {
  const std::string model = FileBytes(std::string(kDefaultModelPath));
  TempDir dir;
  const std::string path = (dir.path() / "holed").string();
  {
    // The inner block closes the stream, and so writes out what it still buffers, before the model
    // is read.
    std::ofstream out(path, std::ios::binary);
    out.write(model.data(), 1000);
    // Skips exactly 2^32 bytes, so a file length cut to 32 bits would equal the true model's
    // length and hide the hole. The shift is done on a streamoff because 4 << 30 does not fit an
    // int.
    out.seekp(1000 + (std::streamoff{4} << 30));
    out.write(model.data() + 1000, static_cast<std::streamsize>(model.size() - 1000));
  }
  ExpectRefused(path, "longer than its counts lay out");
}

// The peak resident memory of this process so far, in KiB: the pages of a mapped file that
// were read count in it.
long PeakMemoryKib() {
  // Linux gives ru_maxrss in KiB. The figure is a high-water mark and never falls, so a difference
  // between two calls shows growth beyond the earlier peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(LanguageModelTest, AHugeFileThatIsNoModelIsNotReadWhole) {
  TempDir dir;
  const std::string path = (dir.path() / "sparse").string();
  {
    std::ofstream out(path, std::ios::binary);
    // Seeking past the end leaves 4 GiB that read as zeros, with a valid "\data\" line after them.
    // A reader that searched the whole file for that line would have to pass through all of it.
    out.seekp(std::streamoff{4} << 30);
    out.write("\\data\\\n", 7);
  }
  // Taken after the file is written, so that writing it does not count. The limit below, 2^20 KiB,
  // is 1 GiB.
  const long before = PeakMemoryKib();
  ExpectRefused(path, "not a language model");
  EXPECT_LT(PeakMemoryKib() - before, 1L << 20);  // far below the file's 4 GiB
}

// The phone model's layout: 43 words, 1509 2-grams, 21837 3-grams, so the 2-gram level
// starts after the header (32 bytes), a 32-bit word, three weight tables of 2^16 floats and
// 44 unigrams of 12 bytes, and holds 1510 records of 6 + 32 + 15 bits and 8 bytes more.
constexpr size_t kPhoneTablesAt = 36;
// Each table takes 2^16 floats of 4 bytes, 262144 in all, which puts the unigrams at 36 + 786432 =
// 786468.
constexpr size_t kPhoneUnigramsAt = kPhoneTablesAt + 3 * 262144;
// The 44th unigram record closes the list: its pointer marks where the 2-grams of the 43rd word
// end. The 2-grams start at 786468 + 528 = 786996.
constexpr size_t kPhoneBigramsAt = kPhoneUnigramsAt + 44 * 12;
// Adding 7 before dividing rounds up to whole bytes: 1510 * 53 = 80030 bits take 10004 bytes, and
// with the 8 extra the 3-grams start at 786996 + 10012 = 797008.
constexpr size_t kPhoneTrigramsAt = kPhoneBigramsAt + (1510 * 53 + 7) / 8 + 8;

TEST(LanguageModelTest, DamagedTablesOfAnotherBinaryModelAreRefused) {
  const std::string model = FileBytes(kPhoneModelPath);
  // The offsets above are worked out from these three counts. With a model of other counts the
  // damage would land in the wrong tables, so the test stops here.
  ASSERT_EQ(U32At(model, 20), 43u);
  ASSERT_EQ(U32At(model, kBigramCountAt), 1509u);
  ASSERT_EQ(U32At(model, kTrigramCountAt), 21837u);
  TempDir dir;
  // Puts `bytes` over as many bytes of a fresh copy, keeping the file's length, so that the length
  // checks pass and the checks of the tables are reached.
  auto with = [&](size_t at, std::string_view bytes) {
    std::string damaged = model;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  const float nan = std::nanf("");
  const std::string nan_bytes(reinterpret_cast<const char*>(&nan), 4);
  // A unigram record is 12 bytes with its 2-gram pointer at byte 8. Record 20 gets the pointer 0,
  // behind those of earlier words; record 43, the closing one, gets 1510, one more than the 1509
  // 2-grams. Offset 4000 in the weight tables is a multiple of 4, so the NaN fills exactly one
  // float. The 0xFF bytes set all bits of the word numbers they cover, far above 43.
  const BadFile cases[] = {
      {"table-nan", with(kPhoneTablesAt + 4000, nan_bytes), "a weight table holds a value"},
      {"unigram-nan", with(kPhoneUnigramsAt + 12 * 5, nan_bytes), "a word's weight is not"},
      {"unigram-pointer-back", WithU32(model, kPhoneUnigramsAt + 12 * 20 + 8, 0),
       "its words point to their 2-grams out of order"},
      {"unigram-pointer-past", WithU32(model, kPhoneUnigramsAt + 12 * 43 + 8, 1510),
       "its words point to their 2-grams out of order"},
      {"bigram-pointers-zeroed", with(kPhoneBigramsAt + 5000, std::string(64, '\0')),
       "its 2-grams point out of order"},
      {"trigram-words-past", with(kPhoneTrigramsAt + 1000, std::string(16, '\xFF')),
       "its 3-grams hold a word that is not in the vocabulary"},
      {"vocabulary-short", with(model.size() - 1, std::string(1, 'x')),
       "its vocabulary does not match its word count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(dir.Write(c.name, c.bytes).string(), c.reason);
  }
  // The undamaged bytes, written and read the same way, must pass, which shows that the refusals
  // above come from the damage.
  const auto lm = LanguageModel::Read(dir.Write("phone", model).string());
  EXPECT_EQ(lm->order(), 3);
  EXPECT_NE(lm->SentenceStart(), LanguageModel::kNoWord);
}

TEST(LanguageModelTest, TheCliEndsOnAMalformedTextModelWithItsError) {
  TempDir dir;
  // The header promises nine 2-grams where the section has four.
  const std::string model =
      dir.Write("bad.arpa", Replaced(kTextModel, "ngram 2=4", "ngram 2=9")).string();
  dir.Write("in", "the cat sat\n");
  // The shell started by std::system does the redirections: the output is dropped, and the error
  // text goes to a file that is searched below.
  const std::string command = std::string(SORVANEL_CLI_PATH) + " --fit on --fit-model " + model +
                              " <" + (dir.path() / "in").string() + " >/dev/null 2>" +
                              (dir.path() / "err").string();
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code. WEXITSTATUS has a meaning only after a
  // normal exit, so a program ended by a signal must stop the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_NE(FileBytes((dir.path() / "err").string()).find("\"" + model + "\""), std::string::npos);
}

}  // namespace
}  // namespace sorvanel::fit
