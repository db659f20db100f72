// Text helpers shared by the engine: the text form of a list of lines, trimming, and
// equality ignoring letter case. All functions are pure and safe to call from any thread.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

// Joins lines into one text with CR LF after every line, the last one included.
// An empty list gives an empty text.
std::string JoinLines(const std::vector<std::string>& lines);

// Cuts a text into lines at each CR LF pair, each lone CR and each lone LF. A zero byte
// ends the text; a break at the very end adds no empty line. SplitLines(JoinLines(x)) == x
// for lines without CR, LF or NUL.
std::vector<std::string> SplitLines(std::string_view text);

// Calls visit(line_start, line_length) for every line of `text` by the rules of SplitLines,
// without copying and without stopping at a zero byte.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit);

// Builds a text's CR LF form while it is read piece by piece: every line, cut by the rules of
// SplitLines but without stopping at a zero byte, followed by CR LF; the same text as
// joining the lines that ForEachLine visits. The command line reads its inputs straight
// into the run's working text with it, so that no second buffer of an input is held.
class WorkingTextBuilder {
 public:
  // Room for an input of about `bytes` bytes (a hint).
  void Reserve(size_t bytes);
  void Append(const char* data, size_t size);
  // Ends the last line; returns the working text and leaves the builder empty.
  std::string Finish();

 private:
  std::string text_;
  bool after_cr_ = false;  // the last byte appended was a CR, already written as CR LF
  const char* lf_ = nullptr;  // the next LF of the piece being appended, or its end
};

// Removes every leading and trailing byte whose value is 32 or less.
std::string_view Trim(std::string_view text);

// Folds letter case for comparisons ignoring case: ASCII letters by ASCII rules; text with
// bytes of 0x80 and above, when it is valid UTF-8, by Unicode case folding and canonical
// composition, so that a letter written with a combining accent ("e" U+0301) matches the
// same letter written as one code point ("é"). Invalid UTF-8 keeps its other bytes as they
// are.
std::string FoldCase(std::string_view text);

// Equality ignoring letter case, as FoldCase(a) == FoldCase(b), with an ASCII fast path.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when no byte of `text` is 0x80 or above.
bool IsAscii(std::string_view text);

// Equality ignoring the case of ASCII letters only; other bytes compare as they are.
bool EqualsAsciiIgnoringCase(std::string_view a, std::string_view b);

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool IsAsciiLetter(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
// Word characters of the matcher's default tables: ASCII letters, digits and underscore.
inline bool IsWordChar(unsigned char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  const char* const data = text.data();
  const size_t n = text.size();
  size_t start = 0;
  // The next LF at or after `start` (n when there is none). It is searched for again only
  // once `start` has passed it, and a CR is searched for only up to it, so every byte is
  // looked at a bounded number of times whatever the mix of CR, LF and CR LF: linear time.
  size_t lf = 0;
  bool lf_known = false;
  while (start < n) {
    if (!lf_known || lf < start) {
      const void* lf_ptr = std::memchr(data + start, '\n', n - start);
      lf = lf_ptr ? static_cast<size_t>(static_cast<const char*>(lf_ptr) - data) : n;
      lf_known = true;
    }
    const void* cr_ptr = std::memchr(data + start, '\r', lf - start);
    if (cr_ptr) {
      const size_t cr = static_cast<size_t>(static_cast<const char*>(cr_ptr) - data);
      visit(start, cr - start);
      start = cr + ((cr + 1 < n && data[cr + 1] == '\n') ? 2 : 1);
      continue;
    }
    visit(start, lf - start);
    start = lf + 1;
  }
}

}  // namespace sorvanel
