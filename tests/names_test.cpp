// Names kept: which words of a text the guard keeps, in a table of cases (names inside and
// at the start of sentences, abbreviations, lists, addresses, digits, heading lines), and
// what a run with names kept leaves of a text.
#include "rewrite/names.h"

#include <gtest/gtest.h>

#include "rewrite/run.h"
#include "rewrite/scan.h"
#include "support/recording_host.h"

namespace sorvanel {
namespace {

// The text with every word the guard keeps in [brackets]; lines are joined with CR LF as
// the run's working text is.
std::string Kept(const std::string& lines) {
  std::string text;
  for (const char c : lines) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  NameGuard guard(text);
  std::string out;
  size_t at = 0;
  ForEachWord(text, [&](size_t start, size_t length) {
    if (!guard.Keeps(start, length)) return;
    out.append(text, at, start - at);
    out += '[';
    out.append(text, start, length);
    out += ']';
    at = start + length;
  });
  out.append(text, at, std::string::npos);
  std::string lf;
  for (const char c : out) {
    if (c != '\r') lf += c;
  }
  return lf;
}

TEST(NameGuardTest, KeepsNamesAddressesAndDigitsAndNothingElse) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      // Capitalised inside a sentence; sentence openers stay replaceable, unless a name
      // follows them: then they are its first name (or title).
      {"President Bush met a quick guide.", "[President] [Bush] met a quick guide."},
      {"The Cold War ended. Mike left! Why? Soon.",
       "[The] [Cold] [War] ended. Mike left! Why? Soon."},
      {"Mark Young said so. Frank Bell left.\nHope Summers came; Grant Wood and Jack Stone too.",
       "[Mark] [Young] said so. [Frank] [Bell] left.\n[Hope] [Summers] came; [Grant] [Wood] and "
       "[Jack] [Stone] too."},
      // Not before a word in lower case, in capitals, of one letter, after a comma or on the
      // next line.
      {"Hope is here. Grant WOOD. Mark I came. Frank, Bell. Jack\nStone.",
       "Hope is here. Grant [WOOD]. Mark [I] came. Frank, [Bell]. Jack\nStone."},
      {"He said: Quick work. And then I left.", "He said: Quick work. And then [I] left."},
      {"He wrote \"Quick\" and (Later) too.", "He wrote \"[Quick]\" and ([Later]) too."},
      {"\"Quick,\" he said. \xe2\x80\x9cSlow.\xe2\x80\x9d Fine\xe2\x80\xa6 Good",
       "\"Quick,\" he said. \xe2\x80\x9cSlow.\xe2\x80\x9d Fine\xe2\x80\xa6 Good"},
      {"O'Brien and Anglo-Saxon non-English words.",
       "O'[Brien] and [Anglo]-[Saxon] non-[English] words."},
      // Titles and initials end no sentence.
      {"We met Mr. Green and J. Smith in the U.S. Army.",
       "We met [Mr]. [Green] and [J]. [Smith] in the [U].[S]. [Army]."},
      // All capitals, two letters or more, wherever they stand.
      {"NASA and the EU met. A big IT firm", "[NASA] and the [EU] met. A big [IT] firm"},
      // Words joined to digits by hyphens, and words touching digits (never words).
      {"a 10-year-old boy, covid-19 and mp3 x-ray",
       "a 10-[year]-[old] boy, [covid]-19 and mp3 x-ray"},
      // Addresses as a whole.
      {"mail quick@example.com or see https://example.com/quick-guide now",
       "mail [quick]@[example].[com] or see [https]://[example].[com]/[quick]-[guide] now"},
      {"(www.fast-food.org), example.net/page, @quick_fox #QuickTips end.But",
       "([www].[fast]-[food].[org]), [example].[net]/[page], @quick_fox #[QuickTips] end.But"},
      {"e.g. this, node.js and a.m. stay words", "e.g. this, node.js and a.m. stay words"},
      // A line that continues a sentence keeps its first capital; after a finished one or
      // a blank line the first word opens a sentence.
      {"we met the\nPresident at noon.\nGood soil\n\nMost of it",
       "we met the\n[President] at noon.\nGood soil\n\nMost of it"},
      // List items open their line.
      {"Buy:\n- Fresh basil\n- Fresh mint\n1) Fresh sage\n* Green Tea",
       "Buy:\n- Fresh basil\n- Fresh mint\n1) Fresh sage\n* [Green] [Tea]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kept(c.text), c.kept);
  }
}

TEST(NameGuardTest, HeadingLinesAreNoListsOfNames) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"Growing a Small Kitchen Garden\nA Good Start",
       "Growing a Small Kitchen Garden\nA Good Start"},
      {"THE QUICK GUIDE TO SOIL\nText.", "THE QUICK GUIDE TO SOIL\nText."},
      {"How to Grow Tomatoes in Pots: A Guide for 2024",
       "How to Grow Tomatoes in Pots: A Guide for 2024"},
      // Addresses and digits stay kept in a heading.
      {"Visit Example.com For 10-Minute Meals", "Visit [Example].[com] For 10-[Minute] Meals"},
      // Not headings: a full stop or comma at the end, a sentence ending inside, a first
      // word in lower case, too few capitals, or a line inside a sentence.
      {"Barack Obama Met Angela Merkel.", "[Barack] [Obama] [Met] [Angela] [Merkel]."},
      {"In the Genealogy Section a wild story about Great Grandfather!",
       "In the [Genealogy] [Section] a wild story about [Great] [Grandfather]!"},
      {"Quick Fox Runs. Slow Dog Sleeps", "[Quick] [Fox] [Runs]. [Slow] [Dog] [Sleeps]"},
      {"see Big Green Apples", "see [Big] [Green] [Apples]"},
      {"we saw the\nBig Green Apples", "we saw the\n[Big] [Green] [Apples]"},
      // The names a heading still shows: a street, a place or a body by its last word, the
      // words after "by", and a word the text keeps as a name elsewhere.
      {"The Old Library on Mill Street", "The Old Library on [Mill] [Street]"},
      {"Mill Street And Other Tales", "[Mill] [Street] And Other Tales"},
      {"A Walk Along the Hudson River\nA Small Company",
       "A Walk Along the [Hudson] [River]\nA Small Company"},
      {"Published in Double Feature by Emma Bull and Will Shetterly",
       "Published in Double Feature by [Emma] [Bull] and [Will] [Shetterly]"},
      {"The Quick Guide to Brown Rice\nAsk Jane Brown, who wrote it.",
       "The Quick Guide to [Brown] Rice\n[Ask] [Jane] [Brown], who wrote it."},
      {"Growing a Small Kitchen Garden\nA small kitchen garden needs little room.",
       "Growing a Small Kitchen Garden\nA small kitchen garden needs little room."},
      // No headings: dialogue, and a line capitalised only by "I".
      {"Who was Tasha Cortez?", "Who was [Tasha] [Cortez]?"},
      {"\"Results, Harmon?\"", "\"Results, [Harmon]?\""},
      {"Somehow, Tasha and I began", "Somehow, [Tasha] and [I] began"},
      {"Why Do Cats Purr?", "Why Do Cats Purr?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kept(c.text), c.kept);
  }
}

TEST(NameGuardTest, ALineStartsASentenceUnlessTheLineBeforeRunsOnIntoIt) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      // No full stop is needed before a line: lists, verses, headings of Markdown.
      {"big house\nBig house\nSmall house", "big house\nBig house\nSmall house"},
      {"## Small houses are quick\n# Big lakes\n> Quick notes\n1. Small steps\n+ Fresh mint",
       "## Small houses are quick\n# Big lakes\n> Quick notes\n1. Small steps\n+ Fresh mint"},
      // Only a line after a paragraph's end is taken for a heading; in a list, the words
      // keep their capitals, the first one as a name's first word.
      {"Places\nBig Top\nGreen Park\nLakes", "Places\n[Big] [Top]\n[Green] [Park]\nLakes"},
      // A line that ends in a comma, a semicolon, a dash or a word such as "the" runs on.
      {"we met the\nPresident, and\nGreen left,\nBrown too;\nWhite \xe2\x80\x94\nBlack as\nGrey",
       "we met the\n[President], and\n[Green] left,\n[Brown] too;\n[White] \xe2\x80\x94\n[Black] "
       "as\n[Grey]"},
      // "#" before a word only opens it at the start of a line; a #tag stays an address.
      {"big C# Sharp and #Tag", "big [C]# [Sharp] and #[Tag]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kept(c.text), c.kept);
  }
}

TEST(NameGuardTest, CapitalsSayNothingOfNamesWhereTheTextOrLineIsInCapitals) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"THE BIG HOUSE IS NEAR A SMALL LAKE.", "THE BIG HOUSE IS NEAR A SMALL LAKE."},
      // Addresses (in either case) and digits stay kept; an address in lower case does not
      // make the line one of ordinary prose.
      {"WRITE TO quick@example.com FOR THE BIG GUIDE",
       "WRITE TO [quick]@[example].[com] FOR THE BIG GUIDE"},
      {"SEE WWW.EXAMPLE.COM FOR 10-MINUTE MEALS AND MP3 TIPS",
       "SEE [WWW].[EXAMPLE].[COM] FOR 10-[MINUTE] MEALS AND MP3 TIPS"},
      // A line in capitals amid prose; the prose keeps its acronyms.
      {"We met at noon.\nTHE BIG HOUSE IS NEAR A SMALL LAKE.\nThen NASA said so.",
       "We met at noon.\nTHE BIG HOUSE IS NEAR A SMALL LAKE.\nThen [NASA] said so."},
      // A text in capitals: its short lines too; a word in mixed case is still a name.
      {"THE BIG HOUSE IS NEAR A SMALL LAKE.\nOK\nBY JOHN Smith",
       "THE BIG HOUSE IS NEAR A SMALL LAKE.\nOK\nBY JOHN [Smith]"},
      // Prose that lists acronyms is no text in capitals, nor is a lone acronym.
      {"We met NASA, ESA, JAXA and CNSA.", "We met [NASA], [ESA], [JAXA] and [CNSA]."},
      {"UNICEF.", "[UNICEF]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kept(c.text), c.kept);
  }
}

TEST(NameGuardTest, AByteOrderMarkIsNoPartOfTheFirstWord) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"\xEF\xBB\xBFSmall house near Big Lake.", "\xEF\xBB\xBFSmall house near [Big] [Lake]."},
      {"\xEF\xBB\xBFwww.example.com is quick", "\xEF\xBB\xBF[www].[example].[com] is quick"},
      // Elsewhere the bytes of the mark are no letters, and no start of a text.
      {"big \xEF\xBB\xBFSmall house", "big \xEF\xBB\xBF[Small] house"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kept(c.text), c.kept);
  }
}

TEST(NameGuardTest, LongChainsAndTokensAreReadOnce) {
  // A compound of many hyphen-joined words and a token of many dotted labels: a guard that
  // reread them for every word would take quadratic time; this runs in milliseconds.
  std::string chain;
  for (int i = 0; i < 200000; ++i) chain += "ab-";
  chain += "9 ";
  for (int i = 0; i < 200000; ++i) chain += "cd.";
  chain += "com";
  NameGuard guard(chain);
  size_t kept = 0;
  size_t words = 0;
  ForEachWord(chain, [&](size_t start, size_t length) {
    ++words;
    kept += guard.Keeps(start, length) ? 1 : 0;
  });
  EXPECT_EQ(words, 400001u);
  EXPECT_EQ(kept, words);
}

TEST(NameGuardTest, RunWithNamesKeptReplacesTheOrdinaryWordsOnly) {
  testing::TempDir dir;
  dir.Write("tbs_best.txt",
            "\"bush\":\"shrub\",\n\"quick\":\"fast\",\n\"guide\":\"handbook\",\n"
            "\"example\":\"sample\",\n\"mail\":\"post\",\n\"president\":\"chairman\",\n");
  ThesaurusState state;
  FixedSeedSource seeds(3);
  RunEnvironment env{state, dir.str(), seeds};
  env.keep_names = true;
  testing::RecordingHost host;
  host.input =
      "A Quick Guide\n"
      "President Bush met a quick guide.\n"
      "mail quick@example.com, https://example.com/quick-guide\n"
      "the bush, the Bush";
  ASSERT_EQ(Button4Click(host, env).outcome, StartOutcome::kCompleted);
  EXPECT_EQ(host.Marked(),
            "A [Fast] [Handbook]\n"
            "President Bush met a [fast] [handbook].\n"
            "[post] quick@example.com, https://example.com/quick-guide\n"
            "the [shrub], the Bush\n");
}

TEST(NameGuardTest, RunKeepsAByteOrderMarkAndReadsTheTextAfterItAsItsStart) {
  testing::TempDir dir;
  dir.Write("tbs_best.txt", "\"quick\":\"fast\",\n\"guide\":\"handbook\",\n");
  ThesaurusState state;
  FixedSeedSource seeds(3);
  RunEnvironment env{state, dir.str(), seeds};
  env.keep_names = true;
  testing::RecordingHost host;
  host.input = "\xEF\xBB\xBFQuick guide for Quick.";
  ASSERT_EQ(Button4Click(host, env).outcome, StartOutcome::kCompleted);
  EXPECT_EQ(host.Marked(), "\xEF\xBB\xBF[Fast] [handbook] for Quick.\n");
}

}  // namespace
}  // namespace sorvanel
