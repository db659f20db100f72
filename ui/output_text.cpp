// Decoding the engine's output for the editor and mapping its byte offsets to positions.
// The decoder is our own rather than QString::fromUtf8 so that the text and the position
// map agree byte for byte, also on bytes that are not valid UTF-8 (thesaurus values are raw
// bytes from a file).
#include "ui/output_text.h"

#include <algorithm>

namespace sorvanel {
namespace {

constexpr size_t kStride = 64;

struct Character {
  size_t bytes;    // length in the engine text
  char32_t code;   // what the document holds
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character that starts at `i`: a line break, a valid UTF-8 sequence, or one byte that
// stands for U+FFFD.
Character CharacterAt(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  const size_t left = s.size() - i;
  if (c == '\r') return {(left > 1 && s[i + 1] == '\n') ? 2u : 1u, U'\n'};
  if (c < 0x80) return {1, c};
  constexpr Character kInvalid{1, 0xFFFD};
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || !IsContinuation(at(i + 1))) return kInvalid;
    return {2, static_cast<char32_t>(((c & 0x1F) << 6) | (at(i + 1) & 0x3F))};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return kInvalid;
    const unsigned char c1 = at(i + 1);
    // Reject overlong forms (E0 80..9F) and UTF-16 surrogates (ED A0..BF).
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !IsContinuation(at(i + 2))) return kInvalid;
    return {3, static_cast<char32_t>(((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (at(i + 2) & 0x3F))};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return kInvalid;
    const unsigned char c1 = at(i + 1);
    // Reject overlong forms (F0 80..8F) and code points above U+10FFFF (F4 90..BF).
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !IsContinuation(at(i + 2)) || !IsContinuation(at(i + 3))) {
      return kInvalid;
    }
    return {4, static_cast<char32_t>(((c & 0x07) << 18) | ((c1 & 0x3F) << 12) |
                                     ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F))};
  }
  return kInvalid;
}

int Units(char32_t code) { return code > 0xFFFF ? 2 : 1; }

}  // namespace

OutputText::OutputText(std::string_view utf8) : bytes_(utf8) {
  // At most one UTF-16 unit per byte: a four-byte sequence gives two, CR LF gives one.
  text_.resize(static_cast<qsizetype>(utf8.size()));
  char16_t* const out = reinterpret_cast<char16_t*>(text_.data());
  const auto* const p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  checkpoints_.reserve(n / kStride + 1);
  size_t units = 0;
  size_t i = 0;
  while (i < n) {
    // A character is at most four bytes long, so every stretch of kStride bytes holds the
    // start of at least one and each checkpoint is set exactly once, in order.
    while (checkpoints_.size() * kStride <= i) {
      checkpoints_.push_back({i, static_cast<int>(units)});
    }
    // ASCII other than CR stands for itself, up to the next checkpoint.
    const size_t limit = std::min(n, checkpoints_.size() * kStride);
    while (i < limit && p[i] < 0x80 && p[i] != '\r') out[units++] = p[i++];
    if (i == limit) continue;
    const Character ch = CharacterAt(utf8, i);
    if (ch.code > 0xFFFF) {
      out[units++] = QChar::highSurrogate(ch.code);
      out[units++] = QChar::lowSurrogate(ch.code);
    } else {
      out[units++] = static_cast<char16_t>(ch.code);
    }
    i += ch.bytes;
  }
  text_.resize(static_cast<qsizetype>(units));
}

int OutputText::Position(size_t offset) const {
  if (offset >= bytes_.size()) return static_cast<int>(text_.size());
  size_t k = offset / kStride;
  if (k >= checkpoints_.size()) k = checkpoints_.size() - 1;
  if (checkpoints_[k].byte > offset) --k;  // offset lies inside the character that crosses k
  size_t i = checkpoints_[k].byte;
  int units = checkpoints_[k].units;
  while (i < offset) {
    const Character ch = CharacterAt(bytes_, i);
    units += Units(ch.code);
    i += ch.bytes;
  }
  return units;
}

void FormatMerger::Merge(int from, int to, const QTextCharFormat& format) {
  cursor_.setPosition(from);
  if (cursor_.block() != cleared_) {
    cleared_ = cursor_.block();
    cleared_.clearLayout();
  }
  cursor_.setPosition(to, QTextCursor::KeepAnchor);
  cursor_.mergeCharFormat(format);
}

}  // namespace sorvanel
