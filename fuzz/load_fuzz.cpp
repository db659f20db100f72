// Fuzz target: loading a thesaurus from arbitrary bytes. The first byte picks the entry
// format (even: colon, odd: arrow); the rest is the file. Checks what every store must
// satisfy whatever the file held, and the text form of a list of lines on the same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"
#include "thesaurus/text.h"

namespace {

using sorvanel::fuzz::InputReader;

// Stores larger than this skip the quadratic search from the top.
constexpr size_t kScanLimit = 2000;

std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

void CheckTextForm(std::string_view bytes) {
  const std::vector<std::string> lines = sorvanel::SplitLines(bytes);
  const std::string joined = sorvanel::JoinLines(lines);
  FUZZ_CHECK(sorvanel::SplitLines(joined) == lines, "split of the joined lines gives them back");
  size_t size = 0;
  for (const auto& line : lines) {
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
               "a line holds no CR, LF or NUL");
    size += line.size() + 2;
  }
  FUZZ_CHECK(joined.size() == size, "join puts CR LF after every line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const auto format =
      (input.Byte() & 1) == 0 ? sorvanel::EntryFormat::kColon : sorvanel::EntryFormat::kArrow;
  const std::string_view bytes = input.Rest();

  CheckTextForm(bytes);

  sorvanel::ThesaurusStore store;
  const size_t matches = sorvanel::LoadEntries(bytes, format, store);
  const size_t lines = store.LineCount();
  FUZZ_CHECK(lines <= matches, "every line comes from a match");

  for (size_t i = 0; i < lines; ++i) {
    const std::string_view line = store.Line(i);
    FUZZ_CHECK(line.find('=') != std::string_view::npos, "every line holds the separator");
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
               "an entry never spans a line");
    // Trimmed name first, trimmed value last: the line's ends are never a blank or control
    // byte (an empty name leaves "=" first, an empty value leaves "=" last).
    FUZZ_CHECK(static_cast<unsigned char>(line.front()) > 32, "the name is trimmed");
    FUZZ_CHECK(static_cast<unsigned char>(line.back()) > 32, "the value is trimmed");
    const auto found = store.NameLookup(NameOf(line));
    FUZZ_CHECK(found && *found <= i, "a line's own name finds it or an earlier line");
    if (lines <= kScanLimit) {
      size_t first = 0;
      while (!sorvanel::EqualsIgnoringCase(NameOf(store.Line(first)), NameOf(line))) ++first;
      FUZZ_CHECK(*found == first, "the index gives the line a search from the top gives");
    }
  }

  // Loading the same bytes again finds the same matches and, by the duplicate rule, appends
  // only entries whose full name holds "=" (the name lookup asks about the full name, the
  // line is indexed under the part before its first "=").
  const size_t again = sorvanel::LoadEntries(bytes, format, store);
  FUZZ_CHECK(again == matches, "a second load finds the same matches");
  for (size_t i = lines; i < store.LineCount(); ++i) {
    const std::string_view line = store.Line(i);
    FUZZ_CHECK(line.find('=', line.find('=') + 1) != std::string_view::npos,
               "a second load appends only names that hold \"=\"");
  }
  return 0;
}
