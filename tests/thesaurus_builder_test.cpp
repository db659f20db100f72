// Checks the four default thesauri written by thesaurus-builder: line shapes the loader
// accepts, no grammar word as a name and no vulgar alternative, inflected entries that agree
// in form, byte-identical output on a rerun, and (with the engine) a lossless load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef SORVANEL_HAVE_ENGINE
#include "thesaurus/thesaurus.h"
#include "thesaurus/word_forms.h"
#endif

namespace {

namespace fs = std::filesystem;

struct ThesaurusFile {
  const char* name;
  bool arrow;
};

constexpr ThesaurusFile kFiles[] = {
    {"tbs_good.txt", false},
    {"tbs_better.txt", false},
    {"tbs_best.txt", false},
    {"SynDB.php", true},
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Parsed {
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::string>> entries;  // name -> alternatives
};

std::vector<std::string> SplitAlternatives(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = value.find('|', start);
    out.push_back(value.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// Parses a file by the fixed line shapes; a line that does not match is reported.
Parsed ParseFile(const ThesaurusFile& file) {
  // Colon values are single words (Good allows inner hyphens); arrow values may hold phrases.
  static const std::regex kColon(R"re(^"([a-z]+)":"([a-z]+(?:-[a-z]+)*(?:\|[a-z]+(?:-[a-z]+)*)*)",$)re");
  static const std::regex kArrow(
      R"re(^" ([a-z]+) " => " ([a-z]+(?:[ -][a-z]+)*(?:\|[a-z]+(?:[ -][a-z]+)*)*) ",$)re");
  Parsed parsed;
  const std::string bytes = ReadBytes(fs::path(SORVANEL_THESAURUS_DIR) / file.name);
  EXPECT_FALSE(bytes.empty()) << file.name;
  EXPECT_EQ(bytes.back(), '\n') << file.name;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_match(line, match, file.arrow ? kArrow : kColon)) {
      ADD_FAILURE() << file.name << ": bad line " << line;
      continue;
    }
    parsed.lines.push_back(std::string(match[1]) + "=" + std::string(match[2]));
    EXPECT_TRUE(parsed.entries.emplace(match[1], SplitAlternatives(match[2])).second)
        << file.name << ": duplicate name " << match[1];
  }
  return parsed;
}

const std::map<std::string, Parsed>& AllFiles() {
  static const auto* files = [] {
    auto* out = new std::map<std::string, Parsed>;
    for (const ThesaurusFile& f : kFiles) (*out)[f.name] = ParseFile(f);
    return out;
  }();
  return *files;
}

TEST(DefaultThesauri, LinesHaveTheLoaderShapeAndCleanAlternatives) {
  for (const auto& [file, parsed] : AllFiles()) {
    EXPECT_GT(parsed.entries.size(), 10000u) << file;
    for (const auto& [name, alternatives] : parsed.entries) {
      std::set<std::string> seen;
      for (const std::string& alt : alternatives) {
        EXPECT_NE(alt, name) << file << ": " << name << " offers itself";
        EXPECT_TRUE(seen.insert(alt).second) << file << ": " << name << " repeats " << alt;
      }
    }
  }
  // Volume falls from Good to Best.
  EXPECT_GT(AllFiles().at("tbs_good.txt").entries.size(),
            AllFiles().at("tbs_better.txt").entries.size());
  EXPECT_GT(AllFiles().at("tbs_better.txt").entries.size(),
            AllFiles().at("tbs_best.txt").entries.size());
}

TEST(DefaultThesauri, NoGrammarWordNamesNoVulgarAlternatives) {
  // Grammar words that WordNet also lists as nouns or verbs, and proper names.
  const char* kNeverNames[] = {"a",    "i",   "in",  "it",    "us",   "can",  "will",
                               "may",  "be",  "have", "do",   "one",  "the",  "of",
                               "and",  "she", "which", "would", "paris", "einstein"};
  const std::set<std::string> kVulgar = {"fuck", "fucking", "shit", "cunt", "whore",
                                         "ass",  "arse",    "bitch", "screw", "cock",
                                         "dick", "pussy",   "prick", "bonk", "slut",
                                         "nigger", "tits"};
  // Harmless words whose sexual sense must not reach "love" ("bang" for "slam" is fine).
  const std::set<std::string> kSexualSense = {"bang", "hump", "jazz", "bed", "know", "lay"};
  for (const auto& [file, parsed] : AllFiles()) {
    for (const char* word : kNeverNames) {
      EXPECT_EQ(parsed.entries.count(word), 0u) << file << " has an entry for " << word;
    }
    for (const auto& [name, alternatives] : parsed.entries) {
      for (const std::string& alt : alternatives) {
        std::istringstream words(alt);
        std::string word;
        while (words >> word) {
          EXPECT_EQ(kVulgar.count(word), 0u) << file << ": " << name << " -> " << alt;
        }
      }
    }
  }
  // Everyday words with vulgar senses in WordNet still have entries, with clean alternatives.
  const auto& good = AllFiles().at("tbs_good.txt").entries;
  for (const char* word : {"love", "dog", "donkey"}) EXPECT_EQ(good.count(word), 1u) << word;
  for (const auto& [file, parsed] : AllFiles()) {
    for (const char* word : {"love", "loves", "loved", "loving"}) {
      auto it = parsed.entries.find(word);
      if (it == parsed.entries.end()) continue;
      for (const std::string& alt : it->second) {
        EXPECT_EQ(kSexualSense.count(alt), 0u) << file << ": " << word << " -> " << alt;
      }
    }
  }
}

TEST(DefaultThesauri, InflectedEntriesAgreeInForm) {
  struct Case {
    const char* file;
    const char* name;
    const char* base;    // the lemma the name is inflected from
    const char* suffix;  // every alternative must end so, when not empty
  };
  const Case kCases[] = {
      {"tbs_good.txt", "cars", "car", "s"},
      {"tbs_good.txt", "running", "run", "ing"},
      {"tbs_good.txt", "ran", "run", ""},
      {"tbs_good.txt", "bigger", "big", "er"},
      {"tbs_good.txt", "children", "child", "s"},
      {"tbs_better.txt", "cars", "car", "s"},
      {"tbs_better.txt", "ran", "run", ""},
      {"tbs_better.txt", "bigger", "big", "er"},
      {"tbs_better.txt", "finds", "find", "s"},
      {"tbs_best.txt", "cars", "car", "s"},
      {"tbs_best.txt", "bigger", "big", "er"},
      // A lemma that is mostly another lemma's form takes that reading ("said": say, not
      // the adjective "said" = "same").
      {"tbs_best.txt", "said", "say", ""},
      {"tbs_better.txt", "said", "say", ""},
      // The past tense of an i-a-u verb is told from its participle by the vowel.
      {"tbs_good.txt", "began", "begin", "ed"},
      {"tbs_best.txt", "began", "begin", "ed"},
      // A function word's content noun has its plural ("can" the container).
      {"tbs_good.txt", "cans", "can", "s"},
      {"tbs_better.txt", "cans", "can", "s"},
  };
  for (const Case& c : kCases) {
    const auto& entries = AllFiles().at(c.file).entries;
    auto it = entries.find(c.name);
    ASSERT_NE(it, entries.end()) << c.file << " lacks " << c.name;
    auto base = entries.find(c.base);
    for (const std::string& alt : it->second) {
      const std::string last = alt.substr(alt.rfind(' ') + 1);
      if (*c.suffix) {
        EXPECT_TRUE(last.ends_with(c.suffix)) << c.file << ": " << c.name << " -> " << alt;
      }
      // An uninflected alternative of the base word must not leak into the inflected entry.
      if (base != entries.end()) {
        for (const std::string& base_alt : base->second) {
          EXPECT_NE(alt, base_alt) << c.file << ": " << c.name << " -> base form " << alt;
        }
      }
    }
  }
}

TEST(DefaultThesauri, StrictFilesLeaveOutFormsTwoLemmasShare) {
  // leaf / leave, life / live, axe / axis, base / basis: which one a text means is unknown.
  for (const char* file : {"tbs_better.txt", "tbs_best.txt"}) {
    const auto& entries = AllFiles().at(file).entries;
    for (const char* form : {"leaves", "lives", "axes", "bases"}) {
      EXPECT_EQ(entries.count(form), 0u) << file << " has an entry for " << form;
    }
  }
}

TEST(DefaultThesauri, AlternativesAgreeWithTheEntrysFormAndPartOfSpeech) {
  // A positive word never takes a comparative or superlative, nor a plural / past form of
  // another word; a base word never takes a very polysemous verb through a sense it is not
  // tagged in.
  struct Never {
    const char* name;
    std::vector<const char*> alternatives;
  };
  const Never kNever[] = {
      {"small", {"smaller", "smallest", "littler"}},
      {"good", {"better", "best"}},
      {"bad", {"worse", "worst"}},
      {"big", {"bigger", "biggest", "larger"}},
      {"begin", {"get"}},
      {"start", {"get"}},
      {"adjust", {"set"}},
      // "evening" keeps its own entry, not one as a form of the function word "even".
      {"evening", {"levelling", "leveling", "flushing"}},
  };
  for (const auto& [file, parsed] : AllFiles()) {
    for (const Never& c : kNever) {
      auto it = parsed.entries.find(c.name);
      if (it == parsed.entries.end()) continue;
      for (const char* alt : c.alternatives) {
        EXPECT_EQ(std::count(it->second.begin(), it->second.end(), alt), 0)
            << file << ": " << c.name << " -> " << alt;
      }
    }
  }
  // "pots", "beds": noun plurals far more than verb -s forms; the strict files give them
  // noun alternatives or no entry, never verb ones.
  struct Reading {
    const char* name;
    std::vector<const char*> wrong;  // alternatives of the lesser reading
  };
  const Reading kReadings[] = {
      {"pots", {"embeds", "imbeds", "plants", "sets"}},
      {"beds", {"provides", "supplies", "furnishes"}},
      {"plants", {"sets", "puts", "places", "embeds"}},
  };
  for (const char* file : {"tbs_better.txt", "tbs_best.txt", "SynDB.php"}) {
    const auto& entries = AllFiles().at(file).entries;
    for (const Reading& c : kReadings) {
      auto it = entries.find(c.name);
      if (it == entries.end()) continue;
      for (const char* alt : c.wrong) {
        EXPECT_EQ(std::count(it->second.begin(), it->second.end(), alt), 0)
            << file << ": " << c.name << " -> " << alt;
      }
    }
  }
}

TEST(DefaultThesauri, BestOffersTwoAlternativesOnAverageAndNoGeneralHypernyms) {
  const auto& best = AllFiles().at("tbs_best.txt").entries;
  size_t alternatives = 0;
  for (const auto& [name, alts] : best) {
    alternatives += alts.size();
    // The root of the noun hierarchy never stands in for a word as its hypernym.
    for (const std::string& alt : alts) EXPECT_NE(alt, "entity") << name;
  }
  EXPECT_GE(static_cast<double>(alternatives) / static_cast<double>(best.size()), 2.0);
}

TEST(DefaultThesauri, RebuildGivesTheSameBytes) {
  const fs::path root = fs::temp_directory_path() / ("thesaurus_builder_test_" +
                                                     std::to_string(::getpid()));
  std::vector<fs::path> dirs = {root / "one", root / "two"};
  for (const fs::path& dir : dirs) {
    fs::create_directories(dir);
    const std::string command = std::string("\"") + SORVANEL_BUILDER_PATH +
                                "\" --wordnet \"" + SORVANEL_WORDNET_DIR + "\" --words \"" +
                                SORVANEL_WORD_LIST + "\" --profanity \"" +
                                SORVANEL_PROFANITY_LIST + "\" --out \"" + dir.string() +
                                "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::vector<std::string> names;
  for (const ThesaurusFile& f : kFiles) names.push_back(f.name);
  names.push_back("tbs_forms.txt");
  for (const std::string& name : names) {
    const std::string one = ReadBytes(dirs[0] / name);
    EXPECT_FALSE(one.empty()) << name;
    EXPECT_TRUE(one == ReadBytes(dirs[1] / name)) << name << " differs between runs";
    EXPECT_TRUE(one == ReadBytes(fs::path(SORVANEL_THESAURUS_DIR) / name))
        << name << " differs from the build's copy";
  }
  fs::remove_all(root);
}

#ifdef SORVANEL_HAVE_ENGINE
TEST(DefaultThesauri, EngineLoadsExactlyTheWrittenEntries) {
  for (const ThesaurusFile& f : kFiles) {
    const std::string bytes = ReadBytes(fs::path(SORVANEL_THESAURUS_DIR) / f.name);
    sorvanel::ThesaurusStore store;
    sorvanel::LoadEntries(bytes,
                          f.arrow ? sorvanel::EntryFormat::kArrow : sorvanel::EntryFormat::kColon,
                          store);
    const std::vector<std::string>& expected = AllFiles().at(f.name).lines;
    ASSERT_EQ(store.LineCount(), expected.size()) << f.name;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(store.Line(i), expected[i]) << f.name << " line " << i;
    }
  }
}

// The forms file gives every form the rules and the exception lists know, for the protected
// words; and tells the forms no article goes before (a verb's -s or past form that is no
// base word, participle or -ing form) from the others.
TEST(DefaultThesauri, FormsFileGivesEachFormItsBaseWords) {
  const sorvanel::WordForms forms =
      sorvanel::WordForms::Read((fs::path(SORVANEL_THESAURUS_DIR) / "tbs_forms.txt").string());
  ASSERT_FALSE(forms.empty());
  const struct {
    const char* form;
    const char* base;  // one of its base words
    bool follows_no_article;
  } cases[] = {
      {"adults", "adult", false},  {"Children", "child", false}, {"went", "go", false},
      {"gone", "go", false},       {"taking", "take", false},    {"better", "good", false},
      {"worse", "bad", false},     {"happens", "happen", true},  {"wins", "win", true},
      {"took", "take", true},      {"means", "mean", false},     {"walked", "walk", false},
      {"bigger", "big", false},    {"men", "man", false},        {"occurs", "occur", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    bool found = false;
    forms.ForEachBase(c.form, [&](std::string_view base) { found = found || base == c.base; });
    EXPECT_TRUE(found);
    EXPECT_EQ(forms.FollowsNoArticle(c.form), c.follows_no_article);
  }
  for (const char* word : {"adult", "big", "the", "a", "xqzv"}) {
    SCOPED_TRACE(word);
    forms.ForEachBase(word, [&](std::string_view base) { ADD_FAILURE() << base; });
    EXPECT_FALSE(forms.FollowsNoArticle(word));
  }
}
#endif

}  // namespace
