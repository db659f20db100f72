// The first sound of a word and the article before it: words the shipped dictionary knows,
// words it lacks, a small dictionary of our own, and files that are no dictionary.
#include "rewrite/article.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/recording_host.h"

namespace sorvanel {
namespace {

using sorvanel::testing::BadFile;
using sorvanel::testing::TempDir;

// Read once, at the first call, and shared by the tests, since the file is large.
const Pronunciations& Shipped() {
  static const Pronunciations dictionary =
      Pronunciations::Read(std::string(kDefaultPronunciationPath));
  return dictionary;
}

// Each word of `vowels` starts with a vowel sound, each of `consonants` does not.
void ExpectSounds(const Pronunciations& pronunciations, std::initializer_list<const char*> vowels,
                  std::initializer_list<const char*> consonants) {
  // The word is streamed into the failure message, because the line number alone would not tell
  // which word of the list failed.
  for (const char* word : vowels) EXPECT_TRUE(pronunciations.StartsWithVowelSound(word)) << word;
  for (const char* word : consonants) {
    EXPECT_FALSE(pronunciations.StartsWithVowelSound(word)) << word;
  }
}

TEST(PronunciationsTest, ShippedDictionaryGivesTheFirstSound) {
  // Without this check a missing dictionary would show up only as a scatter of wrong sounds, as
  // the rules answer for many of these words too.
  ASSERT_TRUE(Shipped().has_dictionary());
  ExpectSounds(Shipped(),
               {"hour",    "honest",    "Honest",    "HONEST",       "heir", "honest.", "umbrella",
                "unusual", "effective", "enormous",  "MBA",          "FBI",  "MBA's",   "MBAs",
                "x-ray",   "X-RAY",     "hour-long", "F1",           "8",    "80",      "11",
                "18th",    "élan",      "Éclair",    "enormous task"},
               {"university", "one", "once", "European", "useful", "unique", "big", "sincere",
                "UFO", "NASA", "HUGE", "SALE", "one-time", "U-turn", "110", "1", "", "(big)", "—"});
}

// Words the dictionary lacks go by the rules, with or without a dictionary read.
TEST(PronunciationsTest, WordsMissingFromTheDictionaryGoBySpellingOrLetters) {
  // A default-constructed object has no dictionary and answers from the rules alone.
  const Pronunciations rule_only;
  EXPECT_FALSE(rule_only.has_dictionary());
  // Both objects must give the same answers. Lower-case words go by their spelling, while the
  // capitals here go by the name of their first letter: "XQZ" starts with "ex" and takes a vowel
  // sound, "KTV" starts with "kay" and "UQX" with "you", which do not.
  for (const Pronunciations* pronunciations : {&Shipped(), &rule_only}) {
    ExpectSounds(*pronunciations,
                 {"ombrix", "hourwise", "honestish", "unbreakified", "XQZ", "NQRV"},
                 {"zorblat", "eurozonal", "unigon", "utomarine", "KTV", "UQX"});
  }
}

TEST(PronunciationsTest, ArticleFollowsTheSoundInItsOwnCase) {
  // A lone "A" does not show whether its text is capitalized or all capitals, so the next word
  // decides: "A" becomes "An" before "enormous" and "X-ray", but "AN" before "ENORMOUS" and "FBI".
  // Words other than the two articles come back unchanged, and so does the article when the next
  // text is empty or opens with a bracket: "an" stays before "(big)", although "(big)" counts as
  // no vowel sound.
  const struct {
    const char* article;
    const char* next;
    const char* expected;
  } cases[] = {
      {"an", "sincere", "a"},     {"a", "enormous", "an"},    {"A", "enormous", "An"},
      {"A", "ENORMOUS", "AN"},    {"AN", "SINCERE", "A"},     {"An", "sincere", "A"},
      {"An", "honest", "An"},     {"a", "hour", "an"},        {"an", "university", "a"},
      {"a", "MBA", "an"},         {"an", "NASA", "a"},        {"A", "FBI", "AN"},
      {"an", "UFO", "a"},         {"A", "X-ray", "An"},       {"a", "enormous task", "an"},
      {"the", "enormous", "the"}, {"ant", "enormous", "ant"}, {"a", "", "a"},
      {"an", "(big)", "an"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.article) + " " + c.next);
    EXPECT_EQ(Shipped().AgreeingArticle(c.article, c.next), c.expected);
  }
}

// A dictionary of our own, in the forms a CMU dictionary comes in: its words override the
// rules both ways, in lower case and in capitals.
TEST(PronunciationsTest, OwnDictionaryOverridesTheRules) {
  TempDir dir;
  // The lines differ on purpose: a comment line, a numbered variant, a trailing comment with CR
  // LF, a blank line, a word in capitals with two spaces and stress digits, a tab as separator,
  // and a last line without a break. "herb" has two pronunciations, and the first one, ER, is the
  // one that counts.
  const std::string path = dir.Write("own.dict",
                                     ";;; comment\n"
                                     "herb ER B\n"
                                     "herb(2) HH ER B\n"
                                     "yvonne IH V AA N   # a name\r\n"
                                     "\n"
                                     "ONEIDA  OW0 N AY1 D AH0\n"
                                     "nasa\tN AE S AH\n"
                                     "zed Z EH D")
                               .string();
  const Pronunciations own = Pronunciations::Read(path);
  const Pronunciations rule_only;
  // Where the two columns differ, the answer must have come from the file. "NASA" is spelled out
  // by the rules, "en", but starts with N in the file, so it turns from true to false. "hour" is
  // not in the file and shows that the rules still answer for words it lacks.
  const struct {
    const char* word;
    bool with_dictionary;
    bool rule_only;
  } cases[] = {
      {"herb", true, false},   {"Yvonne", true, false}, {"YVONNE", true, false},
      {"Oneida", true, false}, {"NASA", false, true},   {"nasa", false, false},
      {"zed", false, false},   {"ZED", false, false},   {"hour", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(own.StartsWithVowelSound(c.word), c.with_dictionary);
    EXPECT_EQ(rule_only.StartsWithVowelSound(c.word), c.rule_only);
  }
}

TEST(PronunciationsTest, UnusableFileIsAnErrorOrOneWarning) {
  TempDir dir;
  const BadFile cases[] = {
      {"empty", "", "holds no words"},
      {"comments-only", "\n;;; nothing else\n\n", "holds no words"},
      {"thesaurus", "big:large|huge\n", "line 1 is not a word and its sounds"},
      {"unknown-sound", "hour AW ER\nhello HX EH L OW\n", "line 2 is not"},
      {"cut-in-a-sound", "hour AW ER\nhonest A", "line 2 is not"},
      {"no-sounds", "hour AW ER\r\nhello\r\n", "line 2 is not"},
      {"lower-case-sounds", "hour aw er\n", "line 1 is not"},
      {"binary", std::string("\x7f\x45LF\x02\x01\x01\0\0hour AW ER\n", 20), "zero byte"},
      {"one-long-line", std::string(200000, 'a'), "line 1 is not"},
  };
  std::vector<std::pair<std::string, std::string>> unusable;  // path, reason
  for (const auto& c : cases) unusable.emplace_back(dir.Write(c.name, c.bytes).string(), c.reason);
  // These two reasons are the system's own error texts, for a path that does not exist and for a
  // directory opened as a file.
  unusable.emplace_back((dir.path() / "missing.dict").string(), "No such file");
  unusable.emplace_back(dir.str(), "Is a directory");

  for (const auto& [path, reason] : unusable) {
    SCOPED_TRACE(path);
    try {
      // Read has to throw; getting past this call is the failure.
      Pronunciations::Read(path);
      ADD_FAILURE() << "read an unusable dictionary";
    } catch (const PronunciationError& e) {
      // The message must hold the path in quotes as well as the reason, so that the user can tell
      // which file is meant.
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    std::vector<std::string> warnings;
    // The same file through the forgiving entry point: one warning with the same reason, and an
    // object that works by the rules alone.
    const Pronunciations fallback = Pronunciations::ReadOrWarn(
        path, [&](const std::string& message) { warnings.push_back(message); });
    // An ASSERT, because the next line reads `warnings[0]`, which an empty list does not have.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(reason), std::string::npos) << warnings[0];
    EXPECT_FALSE(fallback.has_dictionary());
    EXPECT_EQ(fallback.AgreeingArticle("a", "enormous"), "an");
  }

  // The counterpart: a usable file gives no warning and keeps its dictionary.
  std::vector<std::string> warnings;
  const Pronunciations shipped =
      Pronunciations::ReadOrWarn(std::string(kDefaultPronunciationPath),
                                 [&](const std::string& message) { warnings.push_back(message); });
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(shipped.has_dictionary());
}

// Every word of the shipped dictionary, in lower case and in capitals, gets the sound of its
// first pronunciation: the rules and the exceptions kept for them agree on every word.
TEST(PronunciationsTest, EveryShippedWordGetsItsFirstPronunciation) {
  std::ifstream in{std::string(kDefaultPronunciationPath)};
  ASSERT_TRUE(in);
  size_t words = 0;
  std::vector<std::string> wrong;
  for (std::string line; std::getline(in, line);) {
    // The word runs up to the first space. An empty line gives an empty word, whose `word[0]` is a
    // zero character, so the check below skips it.
    const std::string word = line.substr(0, line.find(' '));
    // Asked about by another key: variants, compounds, possessives, numbers, abbreviations.
    if (word.find_first_of("(-.'") != std::string::npos || word[0] < 'a' || word[0] > 'z') {
      continue;
    }
    // The sound's first letter is enough, as the vowel sounds of this notation start with A, E, I,
    // O or U and the consonants do not. For "hour AW ER" the word has four letters, so `line[5]`
    // is the "A" of AW. This counts on a single space after the word.
    const bool vowel = std::string_view("AEIOU").find(line[word.size() + 1]) != std::string::npos;
    ++words;
    // Wrong words are collected instead of failing one by one, so that a single failure at the end
    // lists them together.
    if (Shipped().StartsWithVowelSound(word) != vowel) wrong.push_back(word);
    std::string capitals = word;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A single letter is asked about only as it stands in the file, not as a capital.
    if (capitals.size() >= 2 && Shipped().StartsWithVowelSound(capitals) != vowel) {
      wrong.push_back(capitals);
    }
  }
  // Guards against passing on nothing: a file that was cut short or whose lines were nearly all
  // skipped would leave `wrong` empty too.
  EXPECT_GT(words, 100000u);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace sorvanel
