#include "reader/tokenizer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "reader/error.h"

namespace sorvanel::reader {
namespace {

struct CodeRange {
  uint32_t first, last;
};
struct LowerCase {
  uint32_t from, to, to2;  // to2: a second character, or 0
};

// The classes the reference tokenizer gives each code point (tools/reader-fixtures/
// unicode_tables.py): its Unicode tables differ from utf8proc's in both directions.
#include "reader/tokenizer_unicode.inc"

bool InRanges(std::span<const CodeRange> ranges, uint32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](uint32_t c, const CodeRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

// Unicode's White_Space, which both the normaliser and the pre-tokenizer test.
bool IsWhitespace(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The CJK ideograph blocks BERT sets apart. The reference starts the fifth extension block
// at U+2B920, not U+2B820, and so leaves U+2B820-U+2B91F inside words; kept, so that the
// tokens match.
bool IsCjk(uint32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x20000 && cp <= 0x2A6DF) || (cp >= 0x2A700 && cp <= 0x2B73F) ||
         (cp >= 0x2B740 && cp <= 0x2B81F) || (cp >= 0x2B920 && cp <= 0x2CEAF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F);
}

bool IsPunctuation(uint32_t cp) { return InRanges(kPunctuationRanges, cp); }

// What one ASCII byte is to the basic tokenizer.
enum class Ascii : uint8_t { kControl, kSpace, kPunctuation, kWord };

constexpr Ascii AsciiClass(unsigned c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == ' ') return Ascii::kSpace;
  if (c < 0x20 || c == 0x7F) return Ascii::kControl;
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
      (c >= 123 && c <= 126)) {
    return Ascii::kPunctuation;
  }
  return Ascii::kWord;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  char buf[4];
  size_t n = static_cast<size_t>(
      utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), reinterpret_cast<uint8_t*>(buf)));
  out.append(buf, n);
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

[[noreturn]] void BadVocabulary(const std::string& origin, const std::string& subject,
                                const std::string& detail = {}) {
  throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kBadVocabulary, origin,
                    subject, detail);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kNotRegularFile,
                      path.string());
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kUnreadable,
                      path.string(), {}, std::strerror(errno));
  }
  return bytes;
}

// vocab.txt: one token a line, its line number the id; a final line break ends the last
// line, and a line's "\r" (a file written on Windows) is not part of its token.
std::vector<std::string> VocabularyLines(const std::string& bytes) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t eol = bytes.find('\n', at);
    if (eol == std::string::npos) eol = bytes.size();
    size_t end = eol;
    if (end > at && bytes[end - 1] == '\r') --end;
    tokens.emplace_back(bytes, at, end - at);
    at = eol + 1;
  }
  return tokens;
}

// True for a WordPiece model: its "type" says so, or, in files written before the tokenizers
// library named the type (those of the Hub's own BERT and DistilBERT among them), its fields
// do: a vocabulary of pieces with a continuation prefix and no merges, as that library tells
// the kinds apart when the type is absent.
bool IsWordPiece(const nlohmann::json& model) {
  if (model.contains("type")) return model.at("type") == "WordPiece";
  return model.contains("vocab") && model.at("vocab").is_object() && !model.contains("merges") &&
         model.contains("continuing_subword_prefix");
}

// A tokenizer.json with a WordPiece model: its vocabulary by id and the normaliser's and the
// model's settings. False when the file holds another kind of model.
bool ReadTokenizerJson(const std::filesystem::path& path, std::vector<std::string>& tokens,
                       TokenizerOptions& options) {
  const std::string origin = path.string();
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(ReadFile(path));
    const auto& model = doc.at("model");
    if (!IsWordPiece(model)) return false;
    const auto& normalizer = doc.at("normalizer");
    if (!normalizer.is_null()) {
      if (normalizer.value("type", std::string()) != "BertNormalizer") {
        BadVocabulary(origin, "normalizer");
      }
      options.clean_text = normalizer.value("clean_text", true);
      options.handle_chinese_chars = normalizer.value("handle_chinese_chars", true);
      options.lowercase = normalizer.value("lowercase", true);
      const auto strip = normalizer.find("strip_accents");
      options.strip_accents = strip == normalizer.end() || strip->is_null()
                                  ? options.lowercase
                                  : strip->get<bool>();
    } else {
      options.clean_text = options.handle_chinese_chars = false;
      options.lowercase = options.strip_accents = false;
    }
    options.unk_token = model.value("unk_token", options.unk_token);
    options.continuing_subword_prefix =
        model.value("continuing_subword_prefix", options.continuing_subword_prefix);
    options.max_input_chars_per_word =
        model.value("max_input_chars_per_word", options.max_input_chars_per_word);
    const auto& vocab = model.at("vocab");
    tokens.assign(vocab.size(), std::string());
    std::vector<bool> seen(vocab.size(), false);
    for (const auto& [token, id_json] : vocab.items()) {
      const int64_t id = id_json.get<int64_t>();
      if (id < 0 || id >= static_cast<int64_t>(tokens.size()) || seen[id]) {
        BadVocabulary(origin, token);
      }
      seen[id] = true;
      tokens[id] = token;
    }
  } catch (const nlohmann::json::exception& e) {
    BadVocabulary(origin, {}, e.what());
  }
  return true;
}

// tokenizer_config.json of a folder with only vocab.txt: the slow tokenizer's settings.
void ReadTokenizerConfig(const std::filesystem::path& path, TokenizerOptions& options) {
  try {
    const nlohmann::json config = nlohmann::json::parse(ReadFile(path));
    options.lowercase = config.value("do_lower_case", true);
    const auto strip = config.find("strip_accents");
    options.strip_accents =
        strip == config.end() || strip->is_null() ? options.lowercase : strip->get<bool>();
    options.handle_chinese_chars = config.value("tokenize_chinese_chars", true);
  } catch (const nlohmann::json::exception& e) {
    BadVocabulary(path.string(), {}, e.what());
  }
}

}  // namespace

// One word of the normalised text, as the pre-tokenizer cuts it: its UTF-8 bytes and, for
// every byte, the span of the original character it came from.
struct WordPieceTokenizer::Word {
  std::string bytes;
  std::vector<uint32_t> begin, end;
  size_t chars = 0;

  void Append(uint32_t cp, uint32_t from, uint32_t to) {
    if (cp < 0x80) {
      bytes.push_back(static_cast<char>(cp));
    } else {
      AppendUtf8(bytes, cp);
    }
    begin.resize(bytes.size(), from);
    end.resize(bytes.size(), to);
    ++chars;
  }
  void Clear() {
    bytes.clear();
    begin.clear();
    end.clear();
    chars = 0;
  }
  bool empty() const { return bytes.empty(); }
};

// The pre-tokenizer: gathers normalised characters into words, cut at white space and
// around every punctuation character, and hands each finished word to WordPiece.
class WordPieceTokenizer::Cutter {
 public:
  Cutter(const WordPieceTokenizer& tokenizer, std::vector<Token>& out)
      : tokenizer_(tokenizer), out_(out) {}

  // One normalised character that came from the original bytes [from, to).
  void Add(uint32_t cp, uint32_t from, uint32_t to) {
    if (IsWhitespace(cp)) {
      End();
    } else if (IsPunctuation(cp)) {
      End();
      word_.Append(cp, from, to);
      End();
    } else {
      word_.Append(cp, from, to);
    }
  }
  // An ASCII letter, digit or symbol that is neither space nor punctuation.
  void AddWordByte(unsigned c, uint32_t from) { word_.Append(c, from, from + 1); }
  // Ends the word being gathered, if any.
  void End() {
    if (!word_.empty()) {
      tokenizer_.EncodeWord(word_, out_);
      word_.Clear();
    }
  }

 private:
  const WordPieceTokenizer& tokenizer_;
  std::vector<Token>& out_;
  Word word_;
};

namespace {

constexpr size_t kMaxParts = 32;

// Accent stripping (canonical decomposition, then no non-spacing marks) and lower case of
// one character that clean text kept: its normalised characters into `parts`, their count.
size_t NormaliseChar(uint32_t cp, const TokenizerOptions& options, uint32_t* parts) {
  utf8proc_int32_t decomposed[kMaxParts];
  size_t n = 1;
  decomposed[0] = static_cast<utf8proc_int32_t>(cp);
  if (options.strip_accents) {
    int boundclass = 0;
    const utf8proc_ssize_t d = utf8proc_decompose_char(
        static_cast<utf8proc_int32_t>(cp), decomposed, kMaxParts, UTF8PROC_DECOMPOSE,
        &boundclass);
    if (d > 0 && static_cast<size_t>(d) <= kMaxParts) {
      n = static_cast<size_t>(d);
    } else {
      decomposed[0] = static_cast<utf8proc_int32_t>(cp);
    }
  }
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(decomposed[i]);
    if (options.strip_accents && InRanges(kNonspacingMarkRanges, c)) continue;
    if (!options.lowercase) {
      parts[count++] = c;
      continue;
    }
    auto it = std::lower_bound(std::begin(kLowercase), std::end(kLowercase), c,
                               [](const LowerCase& l, uint32_t v) { return l.from < v; });
    if (it == std::end(kLowercase) || it->from != c) {
      parts[count++] = c;
    } else {
      parts[count++] = it->to;
      if (it->to2 != 0 && count < kMaxParts) parts[count++] = it->to2;
    }
  }
  return count;
}

}  // namespace

WordPieceTokenizer WordPieceTokenizer::FromFolder(const std::filesystem::path& folder) {
  TokenizerOptions options;
  std::vector<std::string> tokens;
  std::error_code ec;
  const auto json = folder / "tokenizer.json";
  if (std::filesystem::exists(json, ec) && ReadTokenizerJson(json, tokens, options)) {
    return FromVocabulary(std::move(tokens), options, json.string());
  }
  const auto vocab = folder / "vocab.txt";
  if (!std::filesystem::exists(vocab, ec)) {
    throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kMissingVocabulary,
                      folder.string());
  }
  const auto config = folder / "tokenizer_config.json";
  if (std::filesystem::exists(config, ec)) ReadTokenizerConfig(config, options);
  return FromVocabulary(VocabularyLines(ReadFile(vocab)), options, vocab.string());
}

WordPieceTokenizer WordPieceTokenizer::FromVocabulary(std::vector<std::string> tokens,
                                                      const TokenizerOptions& options,
                                                      const std::string& origin) {
  if (tokens.empty()) BadVocabulary(origin, {});
  if (tokens.size() > static_cast<size_t>(INT32_MAX)) BadVocabulary(origin, {});
  WordPieceTokenizer t;
  t.options_ = options;
  size_t total = 0;
  for (const auto& token : tokens) total += token.size();
  t.text_.reserve(total);
  for (const auto& token : tokens) t.text_.insert(t.text_.end(), token.begin(), token.end());
  t.tokens_.reserve(tokens.size());
  t.first_.reserve(tokens.size());
  const std::string_view prefix = t.options_.continuing_subword_prefix;
  size_t at = 0;
  for (size_t id = 0; id < tokens.size(); ++id) {
    const std::string_view token(t.text_.data() + at, tokens[id].size());
    at += token.size();
    t.tokens_.push_back(token);
    // A token listed twice takes its last line's id, as the reference's vocabulary reader.
    t.first_[token] = static_cast<int32_t>(id);
    t.longest_first_ = std::max(t.longest_first_, token.size());
    if (!prefix.empty() && token.size() > prefix.size() && token.starts_with(prefix)) {
      const std::string_view rest = token.substr(prefix.size());
      t.continuation_[rest] = static_cast<int32_t>(id);
      t.longest_continuation_ = std::max(t.longest_continuation_, rest.size());
    }
  }
  if (prefix.empty()) {
    t.continuation_ = t.first_;
    t.longest_continuation_ = t.longest_first_;
  }
  auto special = [&](const std::string& name) {
    const int32_t id = t.TokenId(name);
    if (id < 0) BadVocabulary(origin, name);
    return id;
  };
  t.unk_id_ = special(t.options_.unk_token);
  t.cls_id_ = special("[CLS]");
  t.sep_id_ = special("[SEP]");
  t.mask_id_ = special("[MASK]");
  t.pad_id_ = special("[PAD]");
  return t;
}

int32_t WordPieceTokenizer::TokenId(std::string_view token) const {
  auto it = first_.find(token);
  return it == first_.end() ? -1 : it->second;
}

std::string_view WordPieceTokenizer::TokenText(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= tokens_.size()) return {};
  return tokens_[id];
}

// Clean text, CJK characters set apart, accents and case, then the pre-tokenizer's cut: the
// reference's normaliser and pre-tokenizer in one pass over the original bytes, so that every
// normalised character keeps the span of the character it came from.
void WordPieceTokenizer::Encode(std::string_view text, std::vector<Token>& out) const {
  out.clear();
  Cutter words(*this, out);
  const TokenizerOptions& o = options_;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const uint32_t from = static_cast<uint32_t>(i);
    if (bytes[i] < 0x80) {
      // ASCII, nearly all of an English text: no table, no decomposition.
      const unsigned c = bytes[i++];
      switch (AsciiClass(c)) {
        case Ascii::kSpace:
          words.End();
          break;
        case Ascii::kControl:
          if (!o.clean_text) words.Add(c, from, from + 1);
          break;
        case Ascii::kPunctuation:
          words.Add(c, from, from + 1);
          break;
        case Ascii::kWord:
          words.AddWordByte(o.lowercase && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c, from);
          break;
      }
      continue;
    }
    utf8proc_int32_t decoded = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(
        bytes + i, static_cast<utf8proc_ssize_t>(size - i), &decoded);
    uint32_t cp = 0xFFFD;
    if (n > 0) {
      cp = static_cast<uint32_t>(decoded);
      i += static_cast<size_t>(n);
    } else {
      ++i;  // one byte that does not start a valid sequence
    }
    const uint32_t to = static_cast<uint32_t>(i);
    if (o.clean_text && InRanges(kDroppedRanges, cp)) continue;
    const bool apart = o.handle_chinese_chars && IsCjk(cp);
    if (apart) words.End();
    uint32_t parts[kMaxParts];
    const size_t count = NormaliseChar(cp, o, parts);
    for (size_t k = 0; k < count; ++k) words.Add(parts[k], from, to);
    if (apart) words.End();
  }
  words.End();
}

// Greedy longest match first: the longest vocabulary entry at the start of what is left,
// a continuation ("##...") after the first piece; a word with a part no entry matches, or
// longer than max_input_chars_per_word, is one [UNK].
void WordPieceTokenizer::EncodeWord(const Word& word, std::vector<Token>& out) const {
  const size_t len = word.bytes.size();
  const Token whole{unk_id_, word.begin.front(), word.end.back()};
  if (word.chars > options_.max_input_chars_per_word) {
    out.push_back(whole);
    return;
  }
  const size_t first_out = out.size();
  size_t start = 0;
  while (start < len) {
    const auto& map = start == 0 ? first_ : continuation_;
    size_t end = std::min(len, start + (start == 0 ? longest_first_ : longest_continuation_));
    while (end < len && end > start && IsContinuationByte(word.bytes[end])) --end;
    int32_t id = -1;
    while (end > start) {
      auto it = map.find(std::string_view(word.bytes.data() + start, end - start));
      if (it != map.end()) {
        id = it->second;
        break;
      }
      do {
        --end;
      } while (end > start && IsContinuationByte(word.bytes[end]));
    }
    if (id < 0) {
      out.resize(first_out);
      out.push_back(whole);
      return;
    }
    out.push_back(Token{id, word.begin[start], word.end[end - 1]});
    start = end;
  }
}

}  // namespace sorvanel::reader
