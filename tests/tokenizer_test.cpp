// The reader's tokenizer: token for token and span for span what the reference tokenizer
// gives (the committed fixture), bytes that are not UTF-8, and the folders it reads.
#include "reader/tokenizer.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "reader/error.h"
#include "support/recording_host.h"

namespace sorvanel::reader {
namespace {

using sorvanel::testing::TempDir;

// SORVANEL_TEST_DATA has to come from the build. The folder under it must hold `uncased` and
// `cased` tokenizer folders and tokenizer_fixture.tsv.
const std::filesystem::path kData = std::filesystem::path(SORVANEL_TEST_DATA) / "reader";

// The first call loads both tokenizers, whichever is asked for; later calls reuse them, so the
// returned reference stays good across tests. A name other than "cased" falls through to the
// uncased one, so a misspelt first column in the fixture shows up as token mismatches rather than
// as an unknown name.
const WordPieceTokenizer& Tokenizer(const std::string& vocabulary) {
  static const WordPieceTokenizer uncased = WordPieceTokenizer::FromFolder(kData / "uncased");
  static const WordPieceTokenizer cased = WordPieceTokenizer::FromFolder(kData / "cased");
  return vocabulary == "cased" ? cased : uncased;
}

// The fixture's text escapes: \\ \t \n \r \xNN \u{X}.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is copied as it is; this check also
    // keeps `s[++i]` below from reading past the end.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    // From here `i` stands on the letter after the backslash. The loop's own `++i` steps over one
    // character, so branches that read more must leave `i` on the last character they used.
    const char c = s[++i];
    if (c == 't') {
      out.push_back('\t');
    } else if (c == 'n') {
      out.push_back('\n');
    } else if (c == 'r') {
      out.push_back('\r');
    } else if (c == 'x') {
      // Takes exactly two hex digits and appends one raw byte, so `\xFF` can put a byte into the
      // text that is not UTF-8.
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (c == 'u') {
      const size_t close = s.find('}', i);
      const auto cp = static_cast<uint32_t>(
          std::stoul(std::string(s.substr(i + 2, close - i - 2)), nullptr, 16));
      // UTF-8 by hand: the branches write the lead byte and any middle bytes, and the last six
      // bits follow below for all three lengths. U+00E9 gives 0xC0 | 3 = C3 here, then 0x80 | 0x29
      // = A9.
      if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      }
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      // Leaves `i` on the closing brace, which the loop then steps over.
      i = close;
    } else {
      // Any other escaped character stands for itself, which is how a doubled backslash becomes a
      // single one.
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline reports no empty field after a final separator, so it is added here. A fixture line
  // whose text gives no tokens ends in a tab with empty spans; without this it would split into
  // three fields and fail the count of four. An empty line still gives no parts.
  if (!line.empty() && line.back() == sep) parts.emplace_back();
  return parts;
}

// Ids and spans in the fixture's own notation, so that a mismatch shows both side by side.
std::pair<std::string, std::string> Notation(const std::vector<Token>& tokens) {
  std::string ids, spans;
  for (const Token& t : tokens) {
    // Testing `ids` is enough for both strings, since they grow together and a number is never
    // written as an empty string.
    if (!ids.empty()) {
      ids += ' ';
      spans += ' ';
    }
    // A token with id 6 over bytes 0 to 5 adds "6" to the ids and "0:5" to the spans; the end is
    // exclusive.
    ids += std::to_string(t.id);
    spans += std::to_string(t.begin) + ":" + std::to_string(t.end);
  }
  return {ids, spans};
}

TEST(TokenizerTest, MatchesTheReferenceOnEveryFixtureLine) {
  std::ifstream in(kData / "tokenizer_fixture.tsv", std::ios::binary);
  ASSERT_TRUE(in) << "tokenizer_fixture.tsv";
  std::string line;
  std::vector<Token> tokens;
  int number = 0, lines = 0, failures = 0;
  // Stops after 20 failing lines, so that a broad mismatch does not flood the log.
  while (std::getline(in, line) && failures < 20) {
    // Counted before comments and blank lines are skipped, so the number reported is the line's
    // place in the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const auto fields = Split(line, '\t');
    // The fields are vocabulary name, escaped text, ids and spans. A wrong count ends the test,
    // because the code below indexes all four.
    ASSERT_EQ(fields.size(), 4u) << "line " << number;
    const std::string text = Unescape(fields[1]);
    // Shows the text still escaped, so control characters and bad bytes stay readable in a failure
    // message.
    SCOPED_TRACE("line " + std::to_string(number) + " (" + fields[0] + "): " + fields[1]);
    Tokenizer(fields[0]).Encode(text, tokens);
    const auto [ids, spans] = Notation(tokens);
    EXPECT_EQ(ids, fields[2]);
    EXPECT_EQ(spans, fields[3]);
    // Adds one for a line, even when both its ids and its spans differ.
    failures += ids != fields[2] || spans != fields[3];
    ++lines;
  }
  // An emptied or cut-off fixture would otherwise pass, having compared little or nothing.
  EXPECT_GT(lines, 2000);
}

// A word's pieces cover it exactly: where one ends the next begins, so an occurrence of a
// word in the text maps to its pieces by bytes.
TEST(TokenizerTest, PiecesOfAWordShareItsBytes) {
  // Spans count bytes of the text as given, not letters of the piece: "Café" is five bytes because
  // é takes two, so the four-letter piece "cafe" covers [0,5).
  const struct {
    std::string_view text, pieces;  // the pieces' texts in the vocabulary, with their bytes
  } cases[] = {
      {"Unaffordable housing", "una[0,3) ##ff[3,5) ##ord[5,8) ##able[8,12) housing[13,20)"},
      {"Café au lait", "cafe[0,5) au[6,8) lai[9,12) ##t[12,13)"},
      {"naïve", "naive[0,6)"},
      {"don't", "don[0,3) '[3,4) t[4,5)"},
      {"中文", "中[0,3) 文[3,6)"},
      {"[MASK]", "[[0,1) mask[1,5) ][5,6)"},
  };
  const WordPieceTokenizer& t = Tokenizer("uncased");
  std::vector<Token> tokens;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // `tokens` is reused without being cleared, so the test relies on Encode replacing what the
    // last case left there.
    t.Encode(c.text, tokens);
    std::string got;
    for (const Token& token : tokens) {
      if (!got.empty()) got += ' ';
      got += std::string(t.TokenText(token.id)) + "[" + std::to_string(token.begin) + "," +
             std::to_string(token.end) + ")";
    }
    EXPECT_EQ(got, c.pieces);
  }
}

// Bytes that are not UTF-8 are read as U+FFFD, which clean text drops: the tokens are those
// of the text with the bad bytes gone, and every span lies inside the text at a valid
// character's bytes.
TEST(TokenizerTest, BytesThatAreNotUtf8AreDropped) {
  // Some literals are split, as in "\xFF" "cd", because a hex escape runs on through every hex
  // digit after it and would swallow the c and d.
  const struct {
    std::string_view bytes, without;
  } cases[] = {
      {"ab\xFF" "cd", "abcd"},
      {"\xC3", ""},                             // a lead byte cut off at the end
      {"caf\xC3", "caf"},
      {"x \xE2\x82 y", "x  y"},                 // a three-byte sequence cut short
      {"\xED\xA0\x80surrogate", "surrogate"},   // an encoded surrogate
      {"\xC0\xAFslash", "slash"},               // an overlong "/"
      {"\xF4\x90\x80\x80high", "high"},         // above U+10FFFF
      {"\x80\x80\x80", ""},
      {"word\xFE\xFEword", "wordword"},
      {"caf\xC3\xA9\xA9", "café"},              // a stray continuation byte after é
  };
  const WordPieceTokenizer& t = Tokenizer("uncased");
  std::vector<Token> tokens, expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    t.Encode(c.bytes, tokens);
    t.Encode(c.without, expected);
    // Checked before the loop indexes both vectors. Ids are compared but spans are not, since the
    // dropped bytes shift them: "ab\xFFcd" is five bytes long and "abcd" four.
    ASSERT_EQ(tokens.size(), expected.size());
    uint32_t last_end = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].id, expected[i].id);
      // Spans must come in order without overlapping, though a gap between them is allowed.
      EXPECT_LE(last_end, tokens[i].begin);
      EXPECT_LT(tokens[i].begin, tokens[i].end);
      EXPECT_LE(tokens[i].end, c.bytes.size());
      last_end = tokens[i].end;
    }
  }
}

TEST(TokenizerTest, ReadsTheSpecialTokensAndLooksUpPieces) {
  const WordPieceTokenizer& t = Tokenizer("uncased");
  EXPECT_EQ(t.vocab_size(), 30522u);
  EXPECT_EQ(t.pad_id(), 0);
  EXPECT_EQ(t.unk_id(), 100);
  EXPECT_EQ(t.cls_id(), 101);
  EXPECT_EQ(t.sep_id(), 102);
  EXPECT_EQ(t.mask_id(), 103);
  EXPECT_EQ(t.TokenText(t.TokenId("##ing")), "##ing");
  // The "##" is part of the vocabulary entry, so the same letters have one id at the start of a
  // word and another inside it.
  EXPECT_NE(t.TokenId("ing"), t.TokenId("##ing"));
  // -1 is the answer for an unknown piece, and TokenText takes it back as an empty text.
  EXPECT_EQ(t.TokenId("no-such-token"), -1);
  EXPECT_EQ(t.TokenText(-1), "");
  // With 30522 entries the ids run from 0 to 30521, so this is the first one past the end.
  EXPECT_EQ(t.TokenText(30522), "");
  EXPECT_TRUE(Tokenizer("uncased").options().lowercase);
  EXPECT_FALSE(Tokenizer("cased").options().lowercase);
  EXPECT_FALSE(Tokenizer("cased").options().strip_accents);
}

// An entry's id is its line's place counted from 0: [PAD] is 0, cafe 6, the full stop 10.
// TokenizerJson writes the same ids out, so the two must change together.
constexpr std::string_view kSmallVocab =
    "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\nthe\ncafe\ncafé\nCafé\n##s\n.\n";

// A tokenizer.json holding the small vocabulary and a normaliser with `lowercase` and
// `strip_accents` as given (JSON literals).
std::string TokenizerJson(std::string_view lowercase, std::string_view strip_accents) {
  // The arguments are pasted in unquoted, so they must be `true`, `false` or `null`. The cases
  // below show that a null `strip_accents` follows `lowercase`: accents go when it is true and
  // stay when it is false.
  return std::string(R"({"normalizer": {"type": "BertNormalizer", "clean_text": true,
    "handle_chinese_chars": true, "lowercase": )") +
         std::string(lowercase) + ", \"strip_accents\": " + std::string(strip_accents) +
         R"(}, "model": {"type": "WordPiece", "unk_token": "[UNK]",
    "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
    "vocab": {"[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3, "[MASK]": 4, "the": 5,
              "cafe": 6, "café": 7, "Café": 8, "##s": 9, ".": 10}}})";
}

// The settings a folder gives: tokenizer.json first, else vocab.txt with
// tokenizer_config.json; each case the ids of "Café cafés." (the small vocabulary: cafe 6,
// café 7, Café 8, ##s 9, . 10; [UNK] 1, which a word with a piece that matches nothing is).
TEST(TokenizerTest, TakesItsSettingsFromTheFolder) {
  // With accents stripped the text reads cafe, cafe + ##s, full stop: 6 6 9 10. Cased, it reads
  // Café, café + ##s, full stop: 8 7 9 10. Lower case with accents kept turns the first word into
  // café: 7 7 9 10.
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string_view ids;
  } cases[] = {
      {"vocab.txt alone: lower case, accents stripped", {{"vocab.txt", std::string(kSmallVocab)}},
       "6 6 9 10"},
      {"do_lower_case false",
       {{"vocab.txt", std::string(kSmallVocab)},
        {"tokenizer_config.json", R"({"do_lower_case": false})"}},
       "8 7 9 10"},
      {"do_lower_case true, strip_accents false",
       {{"vocab.txt", std::string(kSmallVocab)},
        {"tokenizer_config.json", R"({"do_lower_case": true, "strip_accents": false})"}},
       "7 7 9 10"},
      {"tokenizer.json, lowercase, strip_accents null",
       {{"tokenizer.json", TokenizerJson("true", "null")}}, "6 6 9 10"},
      {"tokenizer.json, cased",
       {{"tokenizer.json", TokenizerJson("false", "null")}}, "8 7 9 10"},
      {"tokenizer.json without a model type, as the Hub's own BERT models have it",
       {{"tokenizer.json", [] {
          std::string json = TokenizerJson("true", "null");
          // Must match TokenizerJson's text to the letter, trailing space included; if it is not
          // found, `replace` throws. The normaliser's own type has another value, so it is left
          // alone.
          const std::string type = R"("type": "WordPiece", )";
          return json.replace(json.find(type), type.size(), "");
        }()}},
       "6 6 9 10"},
      {"tokenizer.json wins over vocab.txt",
       {{"tokenizer.json", TokenizerJson("false", "false")},
        {"vocab.txt", std::string(kSmallVocab)}},
       "8 7 9 10"},
      {"vocab.txt with CR LF line ends",
       {{"vocab.txt", "[PAD]\r\n[UNK]\r\n[CLS]\r\n[SEP]\r\n[MASK]\r\nthe\r\ncafe\r\n"}},
       "6 1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no file of an earlier case can supply a setting.
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    const auto t = WordPieceTokenizer::FromFolder(dir.path());
    std::vector<Token> tokens;
    t.Encode("Café cafés.", tokens);
    // Only the ids are compared. In the CR LF case the vocabulary has neither ##s nor a full stop,
    // hence "6 1 1"; the 6 shows that the CR is not kept as part of "cafe".
    EXPECT_EQ(Notation(tokens).first, c.ids);
  }
}

TEST(TokenizerTest, RefusesAFolderWithoutAUsableVocabulary) {
  // `subject` is the token or section the error names, and is empty where the complaint is about
  // the file or folder as a whole. For an id given twice it is the later entry, [UNK], not the
  // [PAD] that had the id first.
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    ReaderError::Reason reason;
    std::string_view subject;
  } cases[] = {
      {"no vocabulary", {{"config.json", "{}"}}, ReaderError::Reason::kMissingVocabulary, ""},
      {"a tokenizer.json of another kind and no vocab.txt",
       {{"tokenizer.json", R"({"normalizer": null, "model": {"vocab": {"a": 0},
          "merges": [], "continuing_subword_prefix": "##"}})"}},
       ReaderError::Reason::kMissingVocabulary, ""},
      {"empty vocab.txt", {{"vocab.txt", ""}}, ReaderError::Reason::kBadVocabulary, ""},
      {"no [MASK]", {{"vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\nthe\n"}},
       ReaderError::Reason::kBadVocabulary, "[MASK]"},
      {"no [UNK]", {{"vocab.txt", "[PAD]\n[CLS]\n[SEP]\n[MASK]\n"}},
       ReaderError::Reason::kBadVocabulary, "[UNK]"},
      {"tokenizer.json cut short", {{"tokenizer.json", TokenizerJson("true", "null").substr(0, 90)}},
       ReaderError::Reason::kBadVocabulary, ""},
      {"tokenizer.json with an id twice",
       {{"tokenizer.json", R"({"normalizer": null, "model": {"type": "WordPiece",
          "vocab": {"[PAD]": 0, "[UNK]": 0}}})"}},
       ReaderError::Reason::kBadVocabulary, "[UNK]"},
      {"tokenizer.json with an id out of range",
       {{"tokenizer.json", R"({"normalizer": null, "model": {"type": "WordPiece",
          "vocab": {"[PAD]": 0, "[UNK]": 7}}})"}},
       ReaderError::Reason::kBadVocabulary, "[UNK]"},
      {"another normaliser",
       {{"tokenizer.json", R"({"normalizer": {"type": "NFKC"}, "model": {"type": "WordPiece",
          "vocab": {"[PAD]": 0}}})"}},
       ReaderError::Reason::kBadVocabulary, "normalizer"},
      {"damaged tokenizer_config.json",
       {{"vocab.txt", std::string(kSmallVocab)}, {"tokenizer_config.json", "{\"do_lower"}},
       ReaderError::Reason::kBadVocabulary, ""},
      {"vocab.txt a folder", {{"vocab.txt/x", ""}}, ReaderError::Reason::kNotRegularFile, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) {
      // A name may hold a folder: "vocab.txt/x" makes vocab.txt itself a directory, which is what
      // that case needs. For a plain name the parent is the case's own folder and nothing is
      // created.
      std::filesystem::create_directories((dir.path() / name).parent_path());
      dir.Write(name, bytes);
    }
    try {
      WordPieceTokenizer::FromFolder(dir.path());
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const ReaderError& e) {
      EXPECT_EQ(e.kind(), ReaderError::Kind::kBadModel);
      EXPECT_EQ(e.reason(), c.reason) << e.what();
      EXPECT_EQ(e.subject(), c.subject) << e.what();
    }
  }
}

}  // namespace
}  // namespace sorvanel::reader
