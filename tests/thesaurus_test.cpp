// The thesaurus: entry formats, the duplicate rule, lookups and LoadThesaurus' reports.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/recording_host.h"
#include "thesaurus/thesaurus.h"
#include "thesaurus/word_forms.h"

namespace sorvanel {
namespace {

using testing::RecordingHost;
using testing::TempDir;
using Lines = std::vector<std::string>;

Lines StoreLines(const ThesaurusStore& store) {
  Lines lines;
  for (size_t i = 0; i < store.LineCount(); ++i) lines.emplace_back(store.Line(i));
  return lines;
}

Lines Load(std::string_view bytes, EntryFormat format) {
  ThesaurusStore store;
  LoadEntries(bytes, format, store);
  return StoreLines(store);
}

TEST(ExtractBetweenTest, FindsEndMarkerOnlyAfterStartMarker) {
  const struct {
    std::string_view text, start, end, expected;
  } cases[] = {
      {"Colour=Red;", "colour=", ";", "Red"},  // case ignored, text's case kept
      {"x;y=z", "=", ";", ""},                 // the only ";" lies before "="
      {"\"quick\":\"fast\",", "\"", "\"", "quick"},
      {"\"quick\":\"fast\",", ":\"", "\"", "fast"},
      {"abc", "", "c", ""},
      {"abc", "a", "", ""},
      {"abc", "x", "c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.expected);
  }
}

TEST(LoadEntriesTest, ColonFormat) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"\"quick\":\"fast|rapid|brisk\",\n", {"quick=fast|rapid|brisk"}},
      {"\"  quick \":\" fast \",", {"quick=fast"}},  // trimmed, no final break needed
      {"\"quick\": \"fast\",", {"quick="}},          // a space before the value's quote
      {"{\"a\":\"b\", \"c\":\"d\"}", {"a=b"}},       // no comma after the second pair
      {"\"quick\",", {"quick="}},
      {"\"a\":\"x=y\",", {"a=x=y"}},
      {"\"a=b\":\"v\",\n\"a=b\":\"w\",", {"a=b=v", "a=b=w"}},  // the line's name is "a"
      {"\"\":\"v\",\n\"  \":\"w\",", {"=v"}},
      {"\"Big\":\"large\",\r\"BIG\":\"huge\",\r\n\"big\":\"vast\",", {"Big=large"}},
      {"\"a\":\"1\",\0\"b\":\"2\",", {"a=1"}},  // a zero byte ends the content
      {"\"a\nb\":\"c\",", {":=c"}},  // never across a line: the match starts at `":"`
      {"\"a\x0b\":\"c\",", {":=c"}},  // VT is a line end for the pattern
      {"\"\x0b" "a\":\"c\",", {"a=c"}},         // ...except right after the quote
      {"\xff\xfe\"\0a\0\"\0:\0", {}},           // UTF-16: ends at its first zero byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Load(c.bytes, EntryFormat::kColon), c.lines);
  }
}

TEST(LoadEntriesTest, ArrowFormat) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"\" quick \" => \" fast|rapid|brisk \",\n", {"quick=fast|rapid|brisk"}},
      {"$a = array(\n\" a \" => \" b \",\n\" c \" => \" d \",\n);", {"a=b", "c=d"}},
      {"\"quick\" => \"fast\",", {}},  // the inner spaces are required
      {"\" quick. \" => \" fast \",", {}},
      {"\" it's \" => \" it is \",", {"it's=it is"}},
      {"\" a\"b \" => \" c\"d \",", {"a\"b=c\"d"}},
      {"\" a \" => \" b \" => \" c \",", {"a=b \" => \" c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Load(c.bytes, EntryFormat::kArrow), c.lines);
  }
}

TEST(LoadEntriesTest, LineBreakStyleAndFinalBreakDoNotMatter) {
  const std::string lf = "\"a\":\"b\",\n\"c\":\"d\",\n";
  for (const std::string& variant :
       {std::string("\"a\":\"b\",\r\n\"c\":\"d\",\r\n"), std::string("\"a\":\"b\",\r\"c\":\"d\","),
        std::string("\"a\":\"b\",\n\n\"c\":\"d\",")}) {
    EXPECT_EQ(Load(variant, EntryFormat::kColon), Load(lf, EntryFormat::kColon));
  }
}

TEST(ThesaurusStoreTest, LookupsIgnoreCaseAndTakeValueAfterTheWord) {
  ThesaurusStore store;
  EXPECT_TRUE(store.AppendEntry("quick", "fast|rapid|brisk"));
  EXPECT_TRUE(store.AppendEntry("a=b", "v"));
  EXPECT_FALSE(store.AppendEntry("QUICK", "other"));
  EXPECT_EQ(store.NameLookup("Quick"), 0u);
  EXPECT_EQ(store.ValueLookup("Quick"), "fast|rapid|brisk");
  EXPECT_FALSE(store.NameLookup("quicker"));
  EXPECT_EQ(store.ValueLookup("quicker"), "");
  EXPECT_EQ(store.NameLookup("a"), 1u);  // the line's name ends at its first "="
  EXPECT_EQ(store.ValueLookup("a"), "b=v");
  EXPECT_FALSE(store.NameLookup("a=b"));
  // A name that folds to the word but is longer in bytes still gives its whole value.
  EXPECT_TRUE(store.AppendEntry("\xe2\x84\xaa" "elvin", "unit"));  // KELVIN SIGN + "elvin"
  EXPECT_EQ(store.ValueLookup("kelvin"), "unit");
}

TEST(ThesaurusStoreTest, IndexAgreesWithSearchFromTheTop) {
  ThesaurusStore store;
  Lines names;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "w" + std::to_string(i * 7919 % 3001);
    if (i % 3 == 0) name[0] = 'W';
    store.AppendEntry(name, "v" + std::to_string(i));
    names.push_back(name);
  }
  for (const std::string& word : {std::string("w0"), std::string("W17"), std::string("w3000"),
                                  std::string("w3001"), std::string("x")}) {
    std::optional<size_t> expected;
    for (size_t i = 0; i < store.LineCount(); ++i) {
      const std::string_view line = store.Line(i);
      if (EqualsIgnoringCase(line.substr(0, line.find('=')), word)) {
        expected = i;
        break;
      }
    }
    EXPECT_EQ(store.NameLookup(word), expected) << word;
  }
  EXPECT_EQ(store.LineCount(), 3001u);
}

// Many lookups at once answer as one lookup each, whatever the number of words (fewer and
// more than the lookups fetched ahead), for names in any case, folded names, names cut at
// "=", missing words and an empty store.
TEST(ThesaurusStoreTest, ManyLookupsAnswerAsOneEach) {
  ThesaurusStore store;
  const std::vector<std::string_view> none = {"a", "b"};
  std::vector<size_t> lines(none.size(), 0);
  store.NameLookups(none, lines);
  EXPECT_EQ(lines, (std::vector<size_t>(2, ThesaurusStore::kNoLine)));

  for (int i = 0; i < 3000; ++i) store.AppendEntry("w" + std::to_string(i * 7 % 2000), "v");
  store.AppendEntry("a=b", "v");
  store.AppendEntry("\xc3\x89t\xc3\xa9", "summer");  // "Été"
  Lines words = {"a", "a=b", "\xc3\xa9T\xc3\x89", "x", "W5"};
  for (int i = 0; i < 100; ++i) words.push_back((i % 2 ? "W" : "w") + std::to_string(i * 37));
  for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, words.size()}) {
    const std::vector<std::string_view> asked(words.begin(), words.begin() + count);
    std::vector<size_t> got(count, 0);
    store.NameLookups(asked, got);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(got[i], store.NameLookup(asked[i]).value_or(ThesaurusStore::kNoLine)) << asked[i];
    }
  }
}

class LoadThesaurusTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ThesaurusState state_;
  RecordingHost host_;
};

TEST_F(LoadThesaurusTest, ReportsStatusProgressAndPumpPerEntry) {
  // Joined text: lines of 10, 12, 10 and 11 bytes, each + CR LF: 51 bytes.
  dir_.Write("tbs_good.txt", "\"a\":\"b|c\",\n\"bb\":\"c|dd\",\n\"A\":\"xyz\",\n\"c\":\"dd|e\",");
  ASSERT_EQ(LoadThesaurus(0, state_, dir_.str(), host_), LoadOutcome::kComplete);
  EXPECT_TRUE(state_.ThesaurusLoaded[0]);
  EXPECT_EQ(host_.statuses,
            (Lines{"Good词库共有1条", "Good词库共有2条", "Good词库共有2条", "Good词库共有3条"}));
  // (O + L) / T x 100 with O + L = 11, 25, 37, 50, truncated.
  EXPECT_EQ(host_.progress, (std::vector<int>{21, 49, 72, 98}));
  EXPECT_EQ(host_.pumps, 4);
  EXPECT_EQ(StoreLines(state_.ThesaurusLists[0]), (Lines{"a=b|c", "bb=c|dd", "c=dd|e"}));
}

TEST_F(LoadThesaurusTest, EmptyFileSetsFlagAndReportsNothing) {
  dir_.Write("SynDB.php", "");
  EXPECT_EQ(LoadThesaurus(3, state_, dir_.str(), host_), LoadOutcome::kComplete);
  EXPECT_TRUE(state_.ThesaurusLoaded[3]);
  EXPECT_TRUE(host_.statuses.empty());
  EXPECT_TRUE(host_.progress.empty());
}

TEST_F(LoadThesaurusTest, FileThatCannotBeOpenedRaisesAndLeavesFlagFalse) {
  std::filesystem::create_directory(dir_.path() / "tbs_better.txt");
  const std::string missing = (dir_.path() / "tbs_best.txt").string();
  const std::string folder = (dir_.path() / "tbs_better.txt").string();
  const struct {
    int choice;
    std::string message;
  } cases[] = {
      {2, "Cannot open file \"" + missing + "\". No such file or directory"},
      {1, "Cannot open file \"" + folder + "\". Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      LoadThesaurus(c.choice, state_, dir_.str(), host_);
      ADD_FAILURE() << "no error for choice " << c.choice;
    } catch (const EngineError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(state_.ThesaurusLoaded[c.choice]);
    EXPECT_EQ(state_.ThesaurusLists[c.choice].LineCount(), 0u);
  }
}

TEST_F(LoadThesaurusTest, CancelledLoadKeepsLinesAndFlagFalseThenResumes) {
  dir_.Write("tbs_best.txt", "\"a\":\"1\",\n\"b\":\"2\",\n\"c\":\"3\",\n");
  host_.cancel_at_pump = 0;
  EXPECT_EQ(LoadThesaurus(2, state_, dir_.str(), host_), LoadOutcome::kCancelled);
  EXPECT_FALSE(state_.ThesaurusLoaded[2]);
  EXPECT_EQ(StoreLines(state_.ThesaurusLists[2]), (Lines{"a=1"}));

  RecordingHost again;
  EXPECT_EQ(LoadThesaurus(2, state_, dir_.str(), again), LoadOutcome::kComplete);
  EXPECT_TRUE(state_.ThesaurusLoaded[2]);
  EXPECT_EQ(StoreLines(state_.ThesaurusLists[2]), (Lines{"a=1", "b=2", "c=3"}));
  EXPECT_EQ(again.statuses.front(), "Best词库共有1条");  // "a" was there already
}

TEST(LoadEntriesTest, PathologicalLinesStillGiveEveryEntry) {
  // A long line of quotes without a closing comma, then real entries on the same line.
  std::string line(200000, '"');
  line += "\"x\":\"y\",";
  std::string arrows;
  for (int i = 0; i < 20000; ++i) arrows += "\" a \" => \" b";
  arrows += " \",";
  ThesaurusStore colon;
  LoadEntries(line, EntryFormat::kColon, colon);
  EXPECT_EQ(colon.LineCount(), 1u);
  ThesaurusStore arrow;
  LoadEntries(arrows, EntryFormat::kArrow, arrow);
  ASSERT_EQ(arrow.LineCount(), 1u);
  EXPECT_EQ(arrow.Line(0).substr(0, 4), "a=b\"");
  // One entry far longer than PCRE2's default match limit.
  const std::string long_value = "\"k\":\"" + std::string(30'000'000, 'v') + "\",";
  ThesaurusStore big;
  LoadEntries(long_value, EntryFormat::kColon, big);
  ASSERT_EQ(big.LineCount(), 1u);
  EXPECT_EQ(big.Line(0).size(), 30'000'002u);
}

TEST(DefaultThesaurusFolderTest, OwnFolderFirstThenInstalledDataFolder) {
  // A prefix with bin/ and share/sorvanel/; `beside` and `installed` say where a thesaurus
  // file lies, `expected` which folder the program in bin/ reads.
  struct Case {
    const char* beside;
    const char* installed;
    const char* expected;
  };
  const Case cases[] = {
      {"tbs_best.txt", "tbs_best.txt", "bin"},
      {"SynDB.php", nullptr, "bin"},
      {nullptr, "tbs_good.txt", "share/sorvanel"},
      {"notes.txt", "SynDB.php", "share/sorvanel"},
      {nullptr, nullptr, "bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.beside ? c.beside : "-") + " / " + (c.installed ? c.installed : "-"));
    TempDir prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share" / "sorvanel");
    if (c.beside) prefix.Write(std::string("bin/") + c.beside, "\"a\":\"b\",");
    if (c.installed) prefix.Write(std::string("share/sorvanel/") + c.installed, "\"a\":\"b\",");
    const std::string bin = (prefix.path() / "bin").string();
    EXPECT_EQ(DefaultThesaurusFolder(bin), (prefix.path() / c.expected).string());
  }
}

// The forms file: well-formed lines give their forms, in any letter case asked, with CR LF
// line ends too; a line or item of another shape is passed over, and a file that is missing
// or no regular file gives no forms.
TEST(WordFormsTest, ReadsWellFormedLinesAndPassesOverTheRest) {
  TempDir dir;
  const std::string path =
      dir.Write("tbs_forms.txt",
                "go\tgoes/ps went/t\r\n"
                "Bad\tbads/p\n"           // not a lower-case base word
                "no tab here/p\n"
                "win\twins/ps 2nd/p /p worse won/dl\n"  // three items of another shape
                "happen\thappens/s\n"
                "wide\twider/c\n"
                "run\t\n"
                "\xff\x00\twins/p")
          .string();
  const WordForms forms = WordForms::Read(path);
  const struct {
    const char* form;
    std::string bases;
    bool follows_no_article;
  } cases[] = {
      {"GOES", "go", true},    {"went", "go", true},   {"wins", "win", true},
      {"won", "win", false},   {"worse", "", false},   {"bads", "", false},
      {"happens", "happen", true}, {"wider", "wide", false}, {"2nd", "", false},
      {"", "", false},         {"go", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    std::string bases;
    forms.ForEachBase(c.form, [&](std::string_view base) { bases += base; });
    EXPECT_EQ(bases, c.bases);
    EXPECT_EQ(forms.FollowsNoArticle(c.form), c.follows_no_article);
  }
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& none : {(dir.path() / "missing").string(), dir.path().string(), fifo}) {
    SCOPED_TRACE(none);
    EXPECT_TRUE(WordForms::Read(none).empty());
  }
}

}  // namespace
}  // namespace sorvanel
