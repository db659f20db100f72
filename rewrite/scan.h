// The word scan: a word is a maximal run of letters whose neighbours on both sides are
// non-word characters (not a letter, digit or underscore) or an end of the text. Letters
// are the ASCII letters and the letters of the Latin scripts decoded from UTF-8: Latin-1
// Supplement, Latin Extended-A and -B, Latin Extended Additional (design item 10), so
// "résumé" is one word. Combining marks (category Mn) after a letter belong to its word,
// so a decomposed "résumé" is one word too. Every other byte of 0x80 and above (other
// scripts, CJK, symbols, invalid UTF-8) is a non-word character and splits words as a space
// does.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "thesaurus/text.h"

namespace sorvanel {

// Byte classes of the scan: 0 non-word, 1 ASCII letter, 2 digit or underscore, 4 a byte that
// may start a Latin letter of two or three bytes (C2..C9, E1), decided by LatinLetterAt; 8
// is added for a byte that starts a combining mark in some of its code points, decided by
// CombiningMarkAt (E1 may start either). Leads of no mark, such as those of CJK
// ideographs, Hangul syllables, Greek and Cyrillic letters, are left out and cost nothing;
// a test holds the table against utf8proc's marks.
struct WordByteClasses {
  unsigned char of[256] = {};
  constexpr WordByteClasses() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = of[c - 32] = 1;
    for (int c = '0'; c <= '9'; ++c) of[c] = 2;
    of[static_cast<unsigned char>('_')] = 2;
    for (int c = 0xC2; c <= 0xC9; ++c) of[c] = 4;
    for (int c : {0xCC, 0xCD, 0xD2, 0xD6, 0xD7, 0xD8, 0xD9, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0,
                  0xE2, 0xE3, 0xEA, 0xEF, 0xF0, 0xF3}) {
      of[c] = 8;
    }
    of[0xE1] = 4 | 8;
  }
};
inline constexpr WordByteClasses kWordBytes{};

// True for the code points of U+0080..U+024F and U+1E00..U+1EFF that are letters of the
// Latin script: ª, º, À..Ö, Ø..ö, ø..ɏ and all of Latin Extended Additional.
constexpr bool IsLatinLetter(char32_t c) {
  if (c < 0x80) return false;
  if (c < 0xC0) return c == 0xAA || c == 0xBA;
  if (c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return c >= 0x1E00 && c <= 0x1EFF;
}

// The length in bytes (2 or 3) of the well-formed UTF-8 Latin letter at p[i], or 0 when
// none starts there. Reads no byte at or past n.
inline size_t LatinLetterAt(const unsigned char* p, size_t i, size_t n) {
  const unsigned char lead = p[i];
  if (lead >= 0xC2 && lead <= 0xC9) {
    if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return 0;
    const char32_t c = (static_cast<char32_t>(lead & 0x1F) << 6) | (p[i + 1] & 0x3F);
    return IsLatinLetter(c) ? 2 : 0;
  }
  if (lead == 0xE1) {
    // U+1E00..U+1EFF: E1 B8..BB, then one continuation byte.
    if (i + 2 >= n || p[i + 1] < 0xB8 || p[i + 1] > 0xBB || (p[i + 2] & 0xC0) != 0x80) return 0;
    return 3;
  }
  return 0;
}

// The length in bytes of the well-formed UTF-8 combining mark (category Mn) at p[0], or 0
// when none starts there; reads no byte at or past p + n. Marks other than U+0300..U+036F.
size_t OtherCombiningMarkAt(const unsigned char* p, size_t n);

// The length in bytes (2 to 4) of the well-formed UTF-8 combining mark (category Mn) at
// p[i], or 0 when none starts there. Reads no byte at or past n.
inline size_t CombiningMarkAt(const unsigned char* p, size_t i, size_t n) {
  if (i + 1 >= n) return 0;
  const unsigned char lead = p[i];
  const unsigned char next = p[i + 1];
  // Combining Diacritical Marks, U+0300..U+036F: CC 80..BF, CD 80..AF.
  if (lead == 0xCC) return (next & 0xC0) == 0x80 ? 2 : 0;
  if (lead == 0xCD) return next >= 0x80 && next <= 0xAF ? 2 : 0;
  // The quotes, dashes and spaces of U+2000..U+20BF, which often end a word, are no marks.
  if (lead == 0xE2 && next <= 0x82) return 0;
  return OtherCombiningMarkAt(p + i, n - i);
}

namespace scan_detail {

// Calls the visitor with the word [start, start + length) and its classes (1 ASCII letters,
// 2 digits or underscores, 4 other Latin letters and combining marks): a run that holds a
// digit or an underscore is no word.
template <typename Visit>
[[gnu::always_inline]] inline void Report(Visit& visit, size_t start, size_t length,
                                          unsigned classes) {
  if ((classes & 2) != 0) return;
  if constexpr (std::is_invocable_v<Visit&, size_t, size_t, bool>) {
    visit(start, length, classes == 1);
  } else {
    visit(start, length);
  }
}

// The scan's state between two stretches of the text: whether a run of word characters is
// open, where it started, and the classes of its characters so far.
struct RunState {
  bool open = false;
  size_t start = 0;
  unsigned classes = 0;
};

// Scans byte by byte from i until at least `until` (a Latin letter or a combining mark may
// take it up to three bytes further); gives where it stopped.
template <typename Visit>
size_t ScanBytes(const unsigned char* p, size_t i, size_t until, size_t n, RunState& run,
                 Visit& visit) {
  while (i < until) {
    const unsigned char c = kWordBytes.of[p[i]] & 7;
    size_t step = 1;
    if (c == 4) step = LatinLetterAt(p, i, n);
    if (c == 0 || step == 0) {
      if (run.open) {
        // A combining mark continues the word it follows, and starts none.
        if ((kWordBytes.of[p[i]] & 8) != 0) [[unlikely]] {
          if (const size_t mark = CombiningMarkAt(p, i, n)) {
            run.classes |= 4;
            i += mark;
            continue;
          }
        }
        // A non-word character: it ends an open run and is skipped.
        Report(visit, run.start, i - run.start, run.classes);
        run.open = false;
      }
      ++i;
      continue;
    }
    if (!run.open) {
      run.open = true;
      run.start = i;
      run.classes = 0;
    }
    run.classes |= c;
    i += step;
  }
  return i;
}

#if defined(__SSE2__)
// Bit k of each mask is byte i + k of the 64 at p + i: word characters (letters, digits,
// underscore), digits and underscores, and bytes of 0x80 and above.
struct BlockMasks {
  uint64_t word;
  uint64_t digit;
  uint64_t high;
};

[[gnu::always_inline]] inline BlockMasks MasksOf(const unsigned char* p) {
  const __m128i lower_a = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i zero_digit = _mm_set1_epi8(static_cast<char>(128 - '0'));
  const __m128i letters = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digits = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  BlockMasks m{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Unsigned range checks as signed compares after moving the range to the bottom.
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, case_bit), lower_a), letters);
    const __m128i digit = _mm_or_si128(_mm_cmplt_epi8(_mm_add_epi8(v, zero_digit), digits),
                                       _mm_cmpeq_epi8(v, underscore));
    const auto shift = 16 * k;
    m.word |= static_cast<uint64_t>(static_cast<uint32_t>(
                  _mm_movemask_epi8(_mm_or_si128(letter, digit))))
              << shift;
    m.digit |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(digit))) << shift;
    m.high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << shift;
  }
  return m;
}

// The classes of the ASCII word characters whose bits are set in `bits`.
[[gnu::always_inline]] inline unsigned ClassesOf(const BlockMasks& m, uint64_t bits) {
  return ((m.word & ~m.digit & bits) != 0 ? 1u : 0u) | ((m.digit & bits) != 0 ? 2u : 0u);
}

// The 64 bytes from i, all below 0x80: every run that ends in them is reported, and a run
// that reaches their end stays open.
template <typename Visit>
[[gnu::always_inline]] inline void ScanBlock(const BlockMasks& m, size_t i, RunState& run,
                                             Visit& visit) {
  uint64_t rest = ~uint64_t{0};  // the bits not yet looked at
  if (run.open) {
    const uint64_t gaps = ~m.word;
    if (gaps == 0) {
      run.classes |= ClassesOf(m, rest);
      return;
    }
    const int end = __builtin_ctzll(gaps);
    const uint64_t inside = (uint64_t{1} << end) - 1;
    run.classes |= ClassesOf(m, inside);
    Report(visit, run.start, i + static_cast<size_t>(end) - run.start, run.classes);
    run.open = false;
    rest = ~inside;  // the gap byte itself is no word character
  }
  uint64_t starts = m.word & rest;
  while (starts != 0) {
    const int start = __builtin_ctzll(starts);
    // The run's end: the first byte at or after its start that is no word character.
    const uint64_t gaps = ~m.word & (~uint64_t{0} << start);
    if (gaps == 0) {
      run.open = true;
      run.start = i + static_cast<size_t>(start);
      run.classes = ClassesOf(m, ~uint64_t{0} << start);
      return;
    }
    const int end = __builtin_ctzll(gaps);
    const uint64_t inside = ((uint64_t{1} << end) - 1) & (~uint64_t{0} << start);
    Report(visit, i + static_cast<size_t>(start), static_cast<size_t>(end - start),
           ClassesOf(m, inside));
    starts = m.word & (~uint64_t{0} << end);
  }
}
#endif

}  // namespace scan_detail

// Calls visit(start, length) for every word of `text`, from left to right, or, when the
// visitor takes a third argument, visit(start, length, ascii) with ascii true when the word
// holds ASCII letters only. Total: any bytes give a defined result in one pass. Stretches of
// 64 ASCII bytes are classified at once; others, and the end of the text, byte by byte.
template <typename Visit>
void ForEachWord(std::string_view text, Visit&& visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  scan_detail::RunState run;
  size_t i = 0;
#if defined(__SSE2__)
  while (i + 64 <= n) {
    const scan_detail::BlockMasks m = scan_detail::MasksOf(p + i);
    if (m.high != 0) {
      i = scan_detail::ScanBytes(p, i, i + 64, n, run, visit);
      continue;
    }
    scan_detail::ScanBlock(m, i, run, visit);
    i += 64;
  }
#endif
  scan_detail::ScanBytes(p, i, n, n, run, visit);
  if (run.open) scan_detail::Report(visit, run.start, n - run.start, run.classes);
}

// The byte-by-byte scan alone, which ForEachWord must agree with whatever the bytes.
template <typename Visit>
void ForEachWordByteByByte(std::string_view text, Visit&& visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  scan_detail::RunState run;
  scan_detail::ScanBytes(p, 0, text.size(), text.size(), run, visit);
  if (run.open) scan_detail::Report(visit, run.start, text.size() - run.start, run.classes);
}

}  // namespace sorvanel
