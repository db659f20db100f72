// Which words a run keeps when names are kept.
//
// Everything is decided from the bytes around a word: its blank-delimited token (for
// addresses), its hyphen-joined compound (for digits), its line (for headings and lines in
// capitals), the whole text's letters (for a text in capitals) and the characters before it
// back to the previous word (for the start of a sentence). Words come from left to right, so
// each token, compound and line is read once and kept until the words have passed it.
#include "rewrite/names.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "thesaurus/text.h"

namespace sorvanel {

namespace {

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned char c) { return IsAsciiLetter(c) || IsDigit(c); }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// What a character is to the start-of-sentence test, read backwards.
enum class Kind {
  kBlank,
  kBreak,
  kQuote,   // quotes and brackets: passed over
  kMarker,  // dashes, bullets, "*", ">", "#": passed over; a list item or heading when they
            // begin a line
  kEnd,     // ".", "!", "?", ":" and the ellipsis
  kLetter,
  kDigit,
  kOther,
};

struct Char {
  Kind kind;
  size_t size;  // bytes
};

// The character that ends right before `i` (i > 0).
Char CharBefore(std::string_view text, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[i - 1];
  if (c < 0x80) {
    if (IsBlank(c)) return {Kind::kBlank, 1};
    if (IsBreak(c)) return {Kind::kBreak, 1};
    if (IsAsciiLetter(c)) return {Kind::kLetter, 1};
    if (IsDigit(c)) return {Kind::kDigit, 1};
    switch (c) {
      case '"':
      case '\'':
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
        return {Kind::kQuote, 1};
      case '-':
      case '*':
      case '>':
      case '+':
      case '#':
        return {Kind::kMarker, 1};
      case '.':
      case '!':
      case '?':
      case ':':
        return {Kind::kEnd, 1};
      default:
        return {Kind::kOther, 1};
    }
  }
  // Three-byte punctuation of the General Punctuation block: E2 80 xx.
  if (i >= 3 && p[i - 3] == 0xE2 && p[i - 2] == 0x80) {
    switch (c) {
      case 0x98:
      case 0x99:
      case 0x9C:
      case 0x9D:  // curly quotes
        return {Kind::kQuote, 3};
      case 0x93:
      case 0x94:
      case 0xA2:  // en and em dash, bullet
        return {Kind::kMarker, 3};
      case 0xA6:  // ellipsis
        return {Kind::kEnd, 3};
      default:
        return {Kind::kOther, 3};
    }
  }
  if (i >= 2 && p[i - 2] == 0xC2 && (c == 0xAB || c == 0xBB)) return {Kind::kQuote, 2};  // « »
  return {Kind::kOther, 1};
}

// Titles and other abbreviations that a capitalised name follows: their full stop ends no
// sentence ("Mr. Brown", "Dr. Green").
bool IsTitle(std::string_view word) {
  static constexpr std::array<std::string_view, 24> kTitles = {
      "mr",  "mrs", "ms",  "dr",   "prof", "st",  "mt",  "jr",     "sr",  "gen", "sen", "rep",
      "gov", "lt",  "col", "capt", "sgt",  "rev", "hon", "messrs", "mme", "fig", "vs",  "pres"};
  if (word.size() > 6) return false;
  char lower[8];
  for (size_t i = 0; i < word.size(); ++i) lower[i] = AsciiLower(word[i]);
  const std::string_view w(lower, word.size());
  for (std::string_view t : kTitles) {
    if (t == w) return true;
  }
  return false;
}

// True when the ending mark right before `i` ends a sentence: a full stop after a title or
// after a single letter (an initial, "U.S.", "e.g.") does not.
bool EndsSentence(std::string_view text, size_t i, size_t mark_size) {
  if (mark_size != 1 || text[i - 1] != '.') return true;
  size_t b = i - 1;
  while (b > 0 && IsAsciiLetter(static_cast<unsigned char>(text[b - 1]))) --b;
  const size_t letters = i - 1 - b;
  if (letters == 0) return true;
  if (letters == 1) return false;
  return !IsTitle(text.substr(b, letters));
}

// Words that a title leaves in lower case.
bool IsMinorWord(std::string_view word) {
  static constexpr std::array<std::string_view, 30> kMinor = {
      "a",    "an",   "the",  "and",  "but", "or",   "nor", "for", "so",  "yet",
      "as",   "at",   "by",   "in",   "of",  "on",   "to",  "up",  "via", "with",
      "from", "into", "onto", "over", "per", "than", "off", "out", "vs",  "till"};
  for (std::string_view m : kMinor) {
    if (m == word) return true;
  }
  return false;
}

// Words a sentence goes on after: a line that ends in one is cut inside a sentence.
bool IsJoiningWord(std::string_view word) {
  static constexpr std::array<std::string_view, 20> kJoining = {
      "a",  "an",   "the",  "and",  "but", "or",  "nor",  "of", "to", "with",
      "by", "from", "into", "onto", "via", "per", "than", "at", "as", "for"};
  for (std::string_view j : kJoining) {
    if (j == word) return true;
  }
  return false;
}

// Top-level domains that mark a bare "name.tld" as an address.
bool IsDomainEnd(std::string_view label) {
  static constexpr std::array<std::string_view, 36> kEnds = {
      "com", "org", "net", "edu", "gov",  "mil", "int", "io", "co",  "uk",  "us",  "de",
      "fr",  "jp",  "cn",  "ru",  "info", "biz", "me",  "tv", "app", "dev", "ai",  "ly",
      "au",  "ca",  "in",  "eu",  "nl",   "se",  "ch",  "es", "it",  "gl",  "xyz", "online"};
  if (label.size() > 6) return false;
  char lower[8];
  for (size_t i = 0; i < label.size(); ++i) lower[i] = AsciiLower(label[i]);
  const std::string_view l(lower, label.size());
  for (std::string_view e : kEnds) {
    if (e == l) return true;
  }
  return false;
}

// "name.name...tld" with labels of letters, digits and hyphens.
bool IsDomain(std::string_view s, bool any_end) {
  size_t labels = 0;
  size_t start = 0;
  std::string_view last;
  for (;;) {
    const size_t dot = s.find('.', start);
    const std::string_view label =
        s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty()) return false;
    for (const char c : label) {
      if (!IsAlnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels < 2) return false;
  if (any_end) {
    if (last.size() < 2) return false;
    for (const char c : last) {
      if (!IsAsciiLetter(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  return IsDomainEnd(last);
}

bool IsOpening(std::string_view t) {
  const auto c = static_cast<unsigned char>(t[0]);
  if (c == '(' || c == '[' || c == '{' || c == '<' || c == '"' || c == '\'') return true;
  return false;
}

// A token without the quotes, brackets and punctuation around it.
std::string_view TrimToken(std::string_view t) {
  for (;;) {
    if (!t.empty() && IsOpening(t)) {
      t.remove_prefix(1);
    } else if (t.size() >= 3 && static_cast<unsigned char>(t[0]) == 0xE2 &&
               static_cast<unsigned char>(t[1]) == 0x80 &&
               (static_cast<unsigned char>(t[2]) == 0x9C ||
                static_cast<unsigned char>(t[2]) == 0x98)) {
      t.remove_prefix(3);
    } else {
      break;
    }
  }
  for (;;) {
    if (t.empty()) return t;
    const char c = t.back();
    if (std::strchr(")]}>\"',.;:!?", c) != nullptr && c != '\0') {
      t.remove_suffix(1);
    } else if (t.size() >= 3 && static_cast<unsigned char>(t[t.size() - 3]) == 0xE2 &&
               static_cast<unsigned char>(t[t.size() - 2]) == 0x80 &&
               (static_cast<unsigned char>(c) == 0x9D || static_cast<unsigned char>(c) == 0x99)) {
      t.remove_suffix(3);
    } else {
      return t;
    }
  }
}

// URLs ("https://...", "www...", "name.com/..."), e-mail addresses, @handles and #tags.
bool IsAddress(std::string_view token) {
  const std::string_view t = TrimToken(token);
  if (t.size() < 2) return false;
  if (t.find_first_of("@#:./") == std::string_view::npos) return false;
  if (t[0] == '@' || t[0] == '#') {
    const auto c = static_cast<unsigned char>(t[1]);
    return IsAlnum(c) || c == '_';
  }
  const size_t scheme = t.find("://");
  if (scheme != std::string_view::npos && scheme > 0 &&
      IsAsciiLetter(static_cast<unsigned char>(t[0]))) {
    return true;
  }
  if (t.size() > 4 && EqualsAsciiIgnoringCase(t.substr(0, 4), "www.")) return true;
  const size_t at = t.find('@');
  if (at != std::string_view::npos) {
    for (size_t i = 0; i < at; ++i) {
      const auto c = static_cast<unsigned char>(t[i]);
      if (!IsAlnum(c) && std::strchr("._%+-", static_cast<char>(c)) == nullptr) return false;
    }
    return IsDomain(t.substr(at + 1), /*any_end=*/true);
  }
  return IsDomain(t.substr(0, t.find('/')), /*any_end=*/false);
}

struct LetterCount {
  size_t upper = 0;
  size_t lower = 0;
};

// The ASCII capitals and lower-case letters of `s`, sixteen bytes a step.
LetterCount CountLetters(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  LetterCount count;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i to_upper = _mm_set1_epi8(static_cast<char>(128 - 'A'));
  const __m128i to_lower = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i letters = _mm_set1_epi8(static_cast<char>(-128 + 26));
  while (i + 16 <= n) {
    // Byte counters in each lane, added up before any can pass 255.
    __m128i upper = _mm_setzero_si128();
    __m128i lower = _mm_setzero_si128();
    const size_t stop = std::min(n, i + 16 * 255);
    for (; i + 16 <= stop; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      upper = _mm_sub_epi8(upper, _mm_cmplt_epi8(_mm_add_epi8(v, to_upper), letters));
      lower = _mm_sub_epi8(lower, _mm_cmplt_epi8(_mm_add_epi8(v, to_lower), letters));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i u = _mm_sad_epu8(upper, zero);
    const __m128i l = _mm_sad_epu8(lower, zero);
    count.upper += static_cast<size_t>(_mm_cvtsi128_si32(u)) +
                   static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(u, 8)));
    count.lower += static_cast<size_t>(_mm_cvtsi128_si32(l)) +
                   static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(l, 8)));
  }
#endif
  for (; i < n; ++i) {
    count.upper += IsUpper(p[i]) ? 1 : 0;
    count.lower += IsLower(p[i]) ? 1 : 0;
  }
  return count;
}

// Written in capitals: eight capitals at least, and at most one lower-case letter for every
// eight of them. Prose that names a few agencies ("NASA, ESA, JAXA and CNSA") has far more
// lower-case letters; a line or text typed in capitals has next to none (an address or a
// mixed-case brand at most).
bool MostlyCapitals(const LetterCount& count) {
  return count.upper >= 8 && count.lower * 8 <= count.upper;
}

}  // namespace

NameGuard::NameGuard(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) text_start_ = 3;
}

NameGuard::Line NameGuard::ReadLine(size_t start) const {
  Line line;
  line.start = start;
  const size_t n = text_.size();
  size_t end = start;
  while (end < n && !IsBreak(static_cast<unsigned char>(text_[end]))) ++end;
  line.end = end;

  // The last character that is not a blank, a closing quote or a bracket.
  size_t last = end;
  while (last > start) {
    const Char c = CharBefore(text_, last);
    if (c.kind != Kind::kBlank && c.kind != Kind::kQuote) break;
    last -= c.size;
  }
  if (last == start) return line;  // blank
  line.blank = false;
  // A line of dialogue opens with a quotation mark; a heading does not.
  size_t first_char = start;
  while (first_char < end && IsBlank(static_cast<unsigned char>(text_[first_char]))) ++first_char;
  const bool quoted = text_[first_char] == '"' || text_.substr(first_char, 3) == "\xE2\x80\x9C";
  const Char final_char = CharBefore(text_, last);
  line.ends_sentence = final_char.kind == Kind::kEnd && EndsSentence(text_, last, final_char.size);
  if (!line.ends_sentence) {
    const char final_byte = text_[last - 1];
    size_t b = last;
    while (b > start && IsAsciiLetter(static_cast<unsigned char>(text_[b - 1]))) --b;
    const bool dash =
        final_byte == '-' || (final_char.kind == Kind::kMarker && final_char.size == 3);
    line.runs_on = final_byte == ',' || final_byte == ';' || dash ||
                   (b < last && IsJoiningWord(text_.substr(b, last - b)));
  }

  // A heading: the first word capitalised, at least two capitalised words and three in
  // four of its words (words a title leaves in lower case aside), no sentence end inside
  // and no comma, semicolon or full stop at the end.
  const char final_byte = text_[last - 1];
  if (quoted || final_byte == ',' || final_byte == ';' || final_byte == '.') return line;
  size_t capitalised = 0;
  size_t lower = 0;
  bool first = true;
  size_t i = start;
  while (i < end) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if ((c == '.' || c == '!' || c == '?') && i + 1 < end &&
        IsBlank(static_cast<unsigned char>(text_[i + 1])) && i + 1 < last) {
      return line;  // a sentence ends inside the line
    }
    if (!IsAsciiLetter(c)) {
      if (IsDigit(c)) first = false;
      ++i;
      continue;
    }
    const size_t b = i;
    while (i < end && IsAsciiLetter(static_cast<unsigned char>(text_[i]))) ++i;
    // Only words that begin a token count; "s" in "garden's" is no word of its own.
    if (b > start) {
      const auto before = static_cast<unsigned char>(text_[b - 1]);
      if (!IsBlank(before) && before != '"' && before != '(' && before != '-' && before < 0x80) {
        continue;
      }
    }
    const bool upper = IsUpper(c);
    if (first && !upper) return line;
    first = false;
    if (upper) {
      // "I" is capitalised in any sentence: it makes no line a heading ("So I", "But I").
      if (i - b > 1 || c != 'I') ++capitalised;
    } else if (i - b > 4 || !IsMinorWord(std::string_view(text_.data() + b, i - b))) {
      ++lower;
      // The words still to come (two bytes each at least) cannot make it a heading.
      if (lower * 3 > capitalised + (end - i + 1) / 2) return line;
    }
  }
  // A question in the case of a sentence is a line of dialogue ("Who was Tasha Cortez?"):
  // a heading that asks capitalises its words ("Why Do Cats Purr?").
  if (final_byte == '?' && lower > 0) return line;
  line.heading = capitalised >= 2 && lower * 3 <= capitalised;
  return line;
}

bool NameGuard::LineOpensParagraph() const {
  return previous_.blank || previous_.ends_sentence || previous_.heading;
}

// A line starts a sentence unless the line before runs on into it: a list item, a heading
// or a line of verse needs no full stop to end.
bool NameGuard::LineStartsSentence() const { return !previous_.runs_on; }

void NameGuard::AdvanceLineTo(size_t pos) {
  if (!have_line_) {
    have_line_ = true;
    line_ = ReadLine(text_start_);
    line_.heading = line_.heading && LineOpensParagraph();
  }
  while (pos > line_.end) {
    size_t next = line_.end;
    if (text_[next] == '\r' && next + 1 < text_.size() && text_[next + 1] == '\n') ++next;
    ++next;
    previous_ = line_;
    line_ = ReadLine(next);
    line_.heading = line_.heading && LineOpensParagraph();
  }
}

bool NameGuard::OpensSentence(size_t start) const {
  bool marker = false;
  size_t i = start;
  while (i > line_.start) {
    const Char c = CharBefore(text_, i);
    switch (c.kind) {
      case Kind::kBlank:
      case Kind::kQuote:
        break;
      case Kind::kMarker:
        marker = true;
        break;
      case Kind::kEnd:
        return EndsSentence(text_, i, c.size);
      case Kind::kDigit: {
        // A numbered item: "1) Water".
        size_t b = i - 1;
        while (b > line_.start && IsDigit(static_cast<unsigned char>(text_[b - 1]))) --b;
        while (b > line_.start && IsBlank(static_cast<unsigned char>(text_[b - 1]))) --b;
        return b == line_.start;
      }
      default:
        return false;
    }
    i -= c.size;
  }
  // The word begins its line: a list item, or a line the one before does not run on into.
  return marker || LineStartsSentence();
}

// Byte classes of the token walk: 1 ends a token (blanks and line breaks), 2 may make it an
// address ("@", "#", ":", "/", ".").
struct TokenByteClasses {
  unsigned char of[256] = {};
  constexpr TokenByteClasses() {
    for (unsigned char c : {' ', '\t', '\f', '\v', '\r', '\n'}) of[c] = 1;
    for (unsigned char c : {'@', '#', ':', '/', '.'}) of[c] = 2;
  }
};
constexpr TokenByteClasses kTokenBytes{};

namespace {

// CountLetters of a line without its addresses: a line typed in capitals may still give an
// e-mail address or a URL in lower case (as long as they do not outnumber its capitals).
LetterCount CountLettersOutsideAddresses(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  LetterCount count;
  size_t i = 0;
  while (i < line.size()) {
    if (kTokenBytes.of[p[i]] & 1) {
      ++i;
      continue;
    }
    const size_t b = i;
    unsigned char seen = 0;
    while (i < line.size() && !(kTokenBytes.of[p[i]] & 1)) seen |= kTokenBytes.of[p[i++]];
    const std::string_view token = line.substr(b, i - b);
    if ((seen & 2) != 0 && IsAddress(token)) continue;
    const LetterCount letters = CountLetters(token);
    count.upper += letters.upper;
    count.lower += letters.lower;
  }
  return count;
}

}  // namespace

bool NameGuard::InAddress(size_t start) {
  if (start >= token_start_ && start < token_end_) return token_is_address_;
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  unsigned char seen = 0;
  size_t b = start;
  const size_t token_floor = std::max(token_end_, text_start_);
  while (b > token_floor && !(kTokenBytes.of[p[b - 1]] & 1)) seen |= kTokenBytes.of[p[--b]];
  size_t e = start;
  while (e < text_.size() && !(kTokenBytes.of[p[e]] & 1)) seen |= kTokenBytes.of[p[e++]];
  token_start_ = b;
  token_end_ = e;
  token_is_address_ = (seen & 2) != 0 && IsAddress(text_.substr(b, e - b));
  return token_is_address_;
}

bool NameGuard::JoinedToDigits(size_t start, size_t length) {
  // The word's neighbours are no letters, digits or underscores; only a hyphen joins it
  // to more of a compound ("10-year-old"). A compound is read once, for its first word.
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  if (start < compound_end_) return compound_has_digit_;
  const bool joined_left = start >= 2 && p[start - 1] == '-' && IsAlnum(p[start - 2]);
  size_t e = start + length;
  const bool joined_right = e + 1 < n && p[e] == '-' && IsAlnum(p[e + 1]);
  if (!joined_left && !joined_right) return false;
  bool digit = false;
  for (size_t i = start;
       i > 0 && (IsAlnum(p[i - 1]) || (p[i - 1] == '-' && i >= 2 && IsAlnum(p[i - 2]))); --i) {
    digit = digit || IsDigit(p[i - 1]);
  }
  while (e < n && (IsAlnum(p[e]) || (p[e] == '-' && e + 1 < n && IsAlnum(p[e + 1])))) {
    digit = digit || IsDigit(p[e]);
    ++e;
  }
  compound_end_ = e;
  compound_has_digit_ = digit;
  return digit;
}

bool NameGuard::InCapitals() {
  if (text_capitals_ < 0) text_capitals_ = MostlyCapitals(CountLetters(text_)) ? 1 : 0;
  if (text_capitals_ == 1) return true;
  if (!line_.capitals_known) {
    // Only a line with more capitals than lower-case letters, addresses and all, is read
    // token by token; prose is told at once.
    const std::string_view line = text_.substr(line_.start, line_.end - line_.start);
    const LetterCount all = CountLetters(line);
    line_.capitals = all.upper >= all.lower && MostlyCapitals(CountLettersOutsideAddresses(line));
    line_.capitals_known = true;
  }
  return line_.capitals;
}

bool NameGuard::Keeps(size_t start, size_t length) {
  if (InAddress(start)) return true;
  if (JoinedToDigits(start, length)) return true;
  if (!IsUpper(static_cast<unsigned char>(text_[start]))) return false;
  AdvanceLineTo(start);
  if (line_.heading) return KeptInHeading(start, length);
  bool all_upper = true;
  for (size_t i = start + 1; i < start + length; ++i) {
    if (IsLower(static_cast<unsigned char>(text_[i]))) {
      all_upper = false;
      break;
    }
  }
  if (all_upper) {
    // Capitals tell a name from other words only where most letters are in lower case.
    if (InCapitals()) return false;
    if (length >= 2) return true;
  }
  return !OpensSentence(start) || FollowedByName(start + length);
}

namespace {

// The last words of a name of a street, a place or a body: "Mill Street", "Hudson River",
// "Acme Corp". Words that headings also use of things without a name ("Way", "Place",
// "Park", "School", "Company") are not among them: "a Small Company" is no name.
bool IsNameHead(std::string_view word) {
  static constexpr std::array<std::string_view, 16> kHeads = {
      "Street", "Road", "Avenue", "Lane", "Boulevard",   "Square",    "River", "Lake",
      "County", "Inc",  "Ltd",    "Corp", "Corporation", "Cathedral", "Abbey", "Airport"};
  for (std::string_view h : kHeads) {
    if (h == word) return true;
  }
  return false;
}

// A small word of a title written with its capital ("And", "Of", "The").
bool IsCapitalisedMinor(std::string_view word) {
  if (word.empty() || word.size() > 4) return false;
  char lower[4];
  for (size_t i = 0; i < word.size(); ++i) lower[i] = AsciiLower(word[i]);
  return IsMinorWord(std::string_view(lower, word.size()));
}

// The ASCII letters from `i` on.
size_t LettersFrom(std::string_view text, size_t i) {
  while (i < text.size() && IsAsciiLetter(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

bool NameGuard::KeptInHeading(size_t start, size_t length) {
  // A word in capitals or of one letter says nothing of a name here.
  bool lower = false;
  for (size_t i = start + 1; i < start + length; ++i) {
    lower = lower || IsLower(static_cast<unsigned char>(text_[i]));
  }
  if (!lower) return false;
  return InNamedRun(start) || AfterBy(start) || NamedOutsideHeadings(text_.substr(start, length));
}

bool NameGuard::AfterBy(size_t start) {
  if (!line_.byline_known) {
    line_.byline_known = true;
    const std::string_view line = text_.substr(line_.start, line_.end - line_.start);
    const size_t at = line.rfind(" by ");
    if (at != std::string_view::npos) line_.byline = line_.start + at + 4;
  }
  return line_.byline != 0 && start >= line_.byline;
}

bool NameGuard::InNamedRun(size_t start) {
  if (start < run_end_) return run_named_;
  // The run of capitalised words, blanks between, that holds the word: its first word back
  // to the heading's start, its last one forward to the line's end. Read once per run.
  // A title's capitalised small words ("And", "Of") are no part of a name.
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  size_t words = 1;
  size_t b = start;
  size_t e = LettersFrom(text_, start);
  if (IsCapitalisedMinor(text_.substr(start, e - start))) {
    run_end_ = e;
    run_named_ = false;
    return false;
  }
  while (b > line_.start) {
    size_t k = b;
    while (k > line_.start && IsBlank(p[k - 1])) --k;
    if (k == b) break;
    size_t w = k;
    while (w > line_.start && IsAsciiLetter(p[w - 1])) --w;
    if (w == k || !IsUpper(p[w]) || (w > line_.start && !IsBlank(p[w - 1]))) break;
    if (IsCapitalisedMinor(text_.substr(w, k - w))) break;
    ++words;
    b = w;
  }
  size_t last = start;
  for (;;) {
    size_t k = e;
    while (k < line_.end && IsBlank(p[k])) ++k;
    if (k == e || k >= line_.end || !IsUpper(p[k])) break;
    const size_t w = LettersFrom(text_, k);
    if (w < line_.end && IsAsciiLetter(p[w])) break;
    if (IsCapitalisedMinor(text_.substr(k, w - k))) break;
    ++words;
    last = k;
    e = w;
  }
  run_end_ = e;
  run_named_ = words >= 2 && (e == line_.end || !IsAsciiLetter(p[e])) &&
               IsNameHead(text_.substr(last, e - last));
  return run_named_;
}

bool NameGuard::NamedOutsideHeadings(std::string_view word) {
  if (!names_outside_headings_) {
    // One pass over the whole text with a guard of its own: every capitalised word it keeps
    // as a name on a line that is no heading.
    names_outside_headings_ = std::make_unique<std::unordered_set<std::string_view>>();
    NameGuard outside(text_);
    outside.names_outside_headings_ = std::make_unique<std::unordered_set<std::string_view>>();
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    size_t i = text_start_;
    while (i < text_.size()) {
      if (!IsAsciiLetter(p[i])) {
        ++i;
        continue;
      }
      const size_t b = i;
      i = LettersFrom(text_, i);
      // Whole words only, as the scan gives them: no letters beyond ASCII on either side.
      if ((b > text_start_ && p[b - 1] >= 0x80) || (i < text_.size() && p[i] >= 0x80)) continue;
      if (!IsUpper(p[b]) || i - b < 2 || !IsLower(p[b + 1])) continue;
      // A heading's words are passed over whole: they are what is asked about.
      outside.AdvanceLineTo(b);
      if (outside.line_.heading) {
        i = std::max(i, outside.line_.end);
        continue;
      }
      if (outside.Keeps(b, i - b)) {
        names_outside_headings_->insert(text_.substr(b, i - b));
        name_lengths_ |= uint64_t{1} << std::min<size_t>(i - b, 63);
      }
    }
  }
  // Most words are told at once by their length.
  if ((name_lengths_ >> std::min<size_t>(word.size(), 63) & 1) == 0) return false;
  return names_outside_headings_->contains(word);
}

// "Mark Young said", "Hope Summers": a capitalised word of two letters or more, in lower case
// after its capital, follows with blanks only between, on the same line. It opens no
// sentence, so it is a name, and the word that opens the sentence is its first name.
bool NameGuard::FollowedByName(size_t end) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  if (end < n && IsAsciiLetter(p[end])) return false;  // a word of other characters goes on
  size_t i = end;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i == end || i + 1 >= n || !IsUpper(p[i]) || !IsLower(p[i + 1])) return false;
  i += 2;
  while (i < n && IsLower(p[i])) ++i;
  // The next word ends there, not in a capital ("McDonald" aside, a name in any case).
  return i >= n || !IsAsciiLetter(p[i]) || IsUpper(p[i]);
}

}  // namespace sorvanel
