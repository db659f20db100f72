// Text form of a list of lines, trimming and case folding.
#include "thesaurus/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <utf8proc.h>

namespace sorvanel {

std::string JoinLines(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  // A zero byte ends the text, as it ends a C string.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  ForEachLine(text, [&](size_t start, size_t length) {
    lines.emplace_back(text.substr(start, length));
  });
  return lines;
}

void WorkingTextBuilder::Reserve(size_t bytes) { text_.reserve(bytes + bytes / 32 + 2); }

void WorkingTextBuilder::Append(const char* data, size_t size) {
  const char* const end = data + size;
  lf_ = nullptr;
  while (data < end) {
    if (after_cr_) {
      after_cr_ = false;
      if (*data == '\n') {  // the LF of a CR LF that a read cut in two
        ++data;
        continue;
      }
    }
    // The run up to the next CR or LF as it is, then the break as CR LF. The next LF is
    // searched for once per stretch up to it; a CR only up to that LF.
    if (lf_ == nullptr || lf_ < data) {
      const void* lf = std::memchr(data, '\n', static_cast<size_t>(end - data));
      lf_ = lf ? static_cast<const char*>(lf) : end;
    }
    const void* cr = std::memchr(data, '\r', static_cast<size_t>(lf_ - data));
    const char* p = cr ? static_cast<const char*>(cr) : lf_;
    text_.append(data, static_cast<size_t>(p - data));
    if (p == end) break;
    text_ += "\r\n";
    if (*p == '\r') {
      if (p + 1 < end) {
        data = p + (p[1] == '\n' ? 2 : 1);
      } else {
        after_cr_ = true;
        data = end;
      }
    } else {
      data = p + 1;
    }
  }
}

std::string WorkingTextBuilder::Finish() {
  // A last line without its break gets one; a break at the very end adds no line.
  if (!text_.empty() && !text_.ends_with("\r\n")) text_ += "\r\n";
  after_cr_ = false;
  return std::move(text_);
}

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: no byte has its top bit set.
  const char* p = text.data();
  size_t n = text.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    any |= chunk;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ULL) == 0;
}

bool EqualsAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

namespace {

std::string AsciiFold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

}  // namespace

std::string FoldCase(std::string_view text) {
  if (IsAscii(text)) return AsciiFold(text);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE));
  if (length < 0) return AsciiFold(text);  // not UTF-8: fold what is ASCII
  std::string folded(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
  std::free(mapped);
  return folded;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return EqualsAsciiIgnoringCase(a, b);
  return FoldCase(a) == FoldCase(b);
}

}  // namespace sorvanel
