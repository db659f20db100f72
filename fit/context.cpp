// Walking out from an occurrence to its neighbouring words.
#include "fit/context.h"

#include <string>

namespace sorvanel::fit {

namespace {

enum class Kind { kWord, kBoundary, kOpaque };

struct Token {
  Kind kind;
  size_t begin;
  size_t end;
};

bool IsLetter(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsBoundaryByte(unsigned char c) {
  return c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\r' || c == '\n';
}

// A full stop right after a letter and followed by a blank and a lower-case letter ends an
// abbreviation ("Corp. said"), not a sentence; every other ending mark is a boundary.
bool IsBoundaryAt(std::string_view text, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (!IsBoundaryByte(p[i])) return false;
  if (p[i] != '.' || i == 0 || !IsLetter(p[i - 1])) return true;
  size_t j = i + 1;
  if (j >= text.size() || (p[j] != ' ' && p[j] != '\t')) return true;
  while (j < text.size() && (p[j] == ' ' || p[j] == '\t')) ++j;
  return !(j < text.size() && p[j] >= 'a' && p[j] <= 'z');
}
// Bytes that belong to a word: letters, digits, apostrophes and any byte of a multi-byte
// character (a curly apostrophe or a letter of another script).
bool InWord(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '\'' || c >= 0x80; }

// The token that ends right before `pos`, passing over what the model ignores.
Token TokenBefore(std::string_view text, size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  while (pos > 0) {
    const unsigned char c = p[pos - 1];
    if (IsBoundaryAt(text, pos - 1)) return {Kind::kBoundary, pos - 1, pos};
    if (InWord(c)) {
      const size_t end = pos;
      while (pos > 0 && InWord(p[pos - 1])) --pos;
      return {Kind::kWord, pos, end};
    }
    --pos;
  }
  return {Kind::kBoundary, 0, 0};
}

// The token that begins at or after `pos`.
Token TokenAfter(std::string_view text, size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  while (pos < n) {
    const unsigned char c = p[pos];
    if (IsBoundaryAt(text, pos)) return {Kind::kBoundary, pos, pos + 1};
    if (InWord(c)) {
      const size_t begin = pos;
      while (pos < n && InWord(p[pos])) ++pos;
      return {Kind::kWord, begin, pos};
    }
    ++pos;
  }
  return {Kind::kBoundary, n, n};
}

}  // namespace

int32_t IdOfTextWord(const LanguageModel& lm, std::string_view word) {
  std::string lower;
  lower.reserve(word.size());
  for (size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c == 0xE2 && i + 2 < word.size() && static_cast<unsigned char>(word[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(word[i + 2]) == 0x99 ||
         static_cast<unsigned char>(word[i + 2]) == 0x98)) {
      lower += '\'';  // a curly apostrophe
      i += 2;
      continue;
    }
    if (c >= 0x80 || IsDigit(c)) return LanguageModel::kNoWord;
    lower += static_cast<char>(IsLetter(c) ? (c | 0x20) : c);
  }
  // Quotes made of apostrophes are not part of the word.
  size_t b = 0;
  size_t e = lower.size();
  while (b < e && lower[b] == '\'') ++b;
  while (e > b && lower[e - 1] == '\'') --e;
  if (b == e) return LanguageModel::kNoWord;
  return lm.WordId(std::string_view(lower).substr(b, e - b));
}

Context ContextAround(const LanguageModel& lm, std::string_view text, size_t start, size_t length) {
  Context c;
  size_t pos = start;
  while (c.n_left < 2) {
    const Token t = TokenBefore(text, pos);
    if (t.kind == Kind::kBoundary) {
      c.left[c.n_left++] = lm.SentenceStart();
      break;
    }
    const int32_t id = IdOfTextWord(lm, text.substr(t.begin, t.end - t.begin));
    if (id == LanguageModel::kNoWord) break;
    c.left[c.n_left++] = id;
    pos = t.begin;
  }
  pos = start + length;
  while (c.n_right < 2) {
    const Token t = TokenAfter(text, pos);
    if (t.kind == Kind::kBoundary) {
      c.right[c.n_right++] = lm.SentenceEnd();
      break;
    }
    const int32_t id = IdOfTextWord(lm, text.substr(t.begin, t.end - t.begin));
    if (id == LanguageModel::kNoWord) break;
    c.right[c.n_right++] = id;
    pos = t.end;
  }
  return c;
}

}  // namespace sorvanel::fit
