// Differential fuzz target for the loader: the store LoadEntries builds must equal the one
// that a single plain PCRE2 iteration over the whole joined text gives, match for match.
// The first byte picks the entry format (even: colon, odd: arrow); files up to 4 KB only,
// since the plain iteration may take far more than linear time.
#define PCRE2_CODE_UNIT_WIDTH 8

#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"
#include "thesaurus/text.h"

namespace {

using sorvanel::EntryFormat;
using sorvanel::fuzz::InputReader;

constexpr size_t kMaxFile = 4096;

struct Markers {
  std::string_view name_start, name_end, value_start, value_end;
};

const Markers& MarkersOf(EntryFormat format) {
  static constexpr Markers kColon{"\"", "\"", ":\"", "\""};
  static constexpr Markers kArrow{"\" ", " \"", "=> \" ", " \","};
  return format == EntryFormat::kColon ? kColon : kArrow;
}

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct DataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The pattern compiled as the loader's documents describe it: caseless, any-newline, no
// anchoring, no JIT, the library's default limits.
pcre2_code* Compiled(EntryFormat format) {
  static std::unique_ptr<pcre2_code, CodeFree> codes[2];
  auto& code = codes[format == EntryFormat::kColon ? 0 : 1];
  if (!code) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    const std::string_view pattern = sorvanel::EntryPattern(format);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_CASELESS, &error, &offset, context));
    pcre2_compile_context_free(context);
    FUZZ_CHECK(code != nullptr, "the entry pattern compiles");
  }
  return code.get();
}

struct Reference {
  size_t matches = 0;
  bool cut_short = false;  // the matcher failed (a limit) before the end of the text
};

// Iterates from offset 0, then from the end of each match, with PCRE2_NOTEMPTY; a failure
// of pcre2_match ends the iteration. Each match's name and value are appended to `store`.
Reference PlainLoad(std::string_view bytes, EntryFormat format, sorvanel::ThesaurusStore& store) {
  const std::string text = sorvanel::JoinLines(sorvanel::SplitLines(bytes));
  pcre2_code* code = Compiled(format);
  std::unique_ptr<pcre2_match_data, DataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  const Markers& markers = MarkersOf(format);
  Reference result;
  size_t offset = 0;
  for (;;) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset,
                               PCRE2_NOTEMPTY, data.get(), nullptr);
    if (rc < 0) {
      result.cut_short = rc != PCRE2_ERROR_NOMATCH;
      return result;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const std::string_view match(text.data() + ovector[0], ovector[1] - ovector[0]);
    store.AppendEntry(
        sorvanel::Trim(sorvanel::ExtractBetween(match, markers.name_start, markers.name_end)),
        sorvanel::Trim(sorvanel::ExtractBetween(match, markers.value_start, markers.value_end)));
    ++result.matches;
    offset = ovector[1];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const EntryFormat format = (input.Byte() & 1) == 0 ? EntryFormat::kColon : EntryFormat::kArrow;
  const std::string_view bytes = input.Rest();
  if (bytes.size() > kMaxFile) return 0;

  sorvanel::ThesaurusStore loaded;
  const size_t matches = sorvanel::LoadEntries(bytes, format, loaded);
  sorvanel::ThesaurusStore plain;
  const Reference reference = PlainLoad(bytes, format, plain);

  // When the plain matcher gave up on a limit, what it found must still be the beginning
  // of what the loader found; otherwise the two agree exactly.
  if (reference.cut_short) {
    FUZZ_CHECK(matches >= reference.matches, "the loader finds every match the plain one does");
    FUZZ_CHECK(loaded.LineCount() >= plain.LineCount(), "no line of the plain load is lost");
  } else {
    FUZZ_CHECK(matches == reference.matches, "both find the same number of matches");
    FUZZ_CHECK(loaded.LineCount() == plain.LineCount(), "both stores have as many lines");
  }
  for (size_t i = 0; i < plain.LineCount(); ++i) {
    FUZZ_CHECK(loaded.Line(i) == plain.Line(i), "both stores hold the same lines in order");
  }
  return 0;
}
