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

// A tokenizer.json with a WordPiece model: its vocabulary by id and the normaliser's and the
// model's settings. False when the file holds another kind of model.
bool ReadTokenizerJson(const std::filesystem::path& path, std::vector<std::string>& tokens,
                       TokenizerOptions& options) {
  const std::string origin = path.string();
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(ReadFile(path));
    const auto& model = doc.at("model");
    if (model.value("type", std::string()) != "WordPiece") return false;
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
    throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kMissingFile,
                      folder.string(), "vocab.txt");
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

void WordPieceTokenizer::Encode(std::string_view text, std::vector<Token>& out) const {
  out.clear();
  Word word;
  const TokenizerOptions& o = options_;
  auto flush = [&] {
    if (!word.empty()) {
      EncodeWord(word, out);
      word.Clear();
    }
  };
  // The pre-tokenizer's cut of one normalised character: white space ends a word,
  // punctuation is a word of its own.
  auto cut = [&](uint32_t cp, uint32_t from, uint32_t to) {
    if (IsWhitespace(cp)) {
      flush();
    } else if (IsPunctuation(cp)) {
      flush();
      word.Append(cp, from, to);
      flush();
    } else {
      word.Append(cp, from, to);
    }
  };
  // Accents, then lower case, of one character left after cleaning.
  auto normalise = [&](uint32_t cp, uint32_t from, uint32_t to) {
    utf8proc_int32_t parts[32];
    size_t n = 1;
    parts[0] = static_cast<utf8proc_int32_t>(cp);
    if (o.strip_accents) {
      int boundclass = 0;
      const utf8proc_ssize_t d = utf8proc_decompose_char(
          static_cast<utf8proc_int32_t>(cp), parts, 32, UTF8PROC_DECOMPOSE, &boundclass);
      n = d > 0 && d <= 32 ? static_cast<size_t>(d) : 1;
      if (d <= 0 || d > 32) parts[0] = static_cast<utf8proc_int32_t>(cp);
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = static_cast<uint32_t>(parts[i]);
      if (o.strip_accents && InRanges(kNonspacingMarkRanges, c)) continue;
      if (!o.lowercase) {
        cut(c, from, to);
        continue;
      }
      auto it = std::lower_bound(std::begin(kLowercase), std::end(kLowercase), c,
                                 [](const LowerCase& l, uint32_t v) { return l.from < v; });
      if (it == std::end(kLowercase) || it->from != c) {
        cut(c, from, to);
      } else {
        cut(it->to, from, to);
        if (it->to2 != 0) cut(it->to2, from, to);
      }
    }
  };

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
          flush();
          break;
        case Ascii::kControl:
          if (o.clean_text) break;
          if (IsWhitespace(c)) {
            flush();
          } else {
            word.Append(c, from, from + 1);
          }
          break;
        case Ascii::kPunctuation:
          flush();
          word.Append(c, from, from + 1);
          flush();
          break;
        case Ascii::kWord:
          word.Append(o.lowercase && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c, from,
                      from + 1);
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
    if (o.clean_text) {
      if (InRanges(kDroppedRanges, cp)) continue;
      if (IsWhitespace(cp)) {
        flush();
        continue;
      }
    }
    if (o.handle_chinese_chars && IsCjk(cp)) {
      flush();
      normalise(cp, from, to);
      flush();
    } else {
      normalise(cp, from, to);
    }
  }
  flush();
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
