// The first stage of a run: taking the working text from the host, loading the chosen
// thesaurus when it is not loaded yet, and scanning the text for the words the store knows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "rewrite/host.h"
#include "rewrite/names.h"
#include "rewrite/occurrences.h"
#include "rewrite/run.h"
#include "rewrite/word_table.h"
#include "thesaurus/store.h"

namespace sorvanel {

// The working text as one string: every line of the host's text, cut as the text form cuts
// it (at CR LF, a bare CR or LF), followed by CR LF; a zero byte is kept as an ordinary
// character so that no text after it is lost. A text that is in this form already is taken
// as it is; otherwise the input is released as soon as it has been copied, so that at most
// the input and the working text are held at once, whatever the lengths of the lines.
std::string BuildWorkingText(std::string input);

// Where the scan slice that starts at `from` ends: a large text is scanned in slices that
// end at a line break (never inside a word), so that progress can be reported between them.
size_t SliceEnd(std::string_view text, size_t from);

// The word scan of a run: its table and the occurrences of the words the store knows. With
// `keep_names`, the names that NameGuard keeps are passed over. `text` outlives the scan.
class WordScan {
 public:
  WordScan(std::string_view text, const ThesaurusStore* store, bool keep_names)
      : text_(text), table_(text, store), names_(text), keep_names_(keep_names) {}

  const WordTable& table() const { return table_; }
  OccurrenceList& occurrences() { return occurrences_; }

  // Scans the slice that starts at `from`; gives its end.
  size_t ScanSlice(size_t from);

  // Looks up in `store` the words met so far and drops the occurrences of those it lacks;
  // later words are looked up as they are met.
  void Resolve(const ThesaurusStore& store);

 private:
  std::string_view text_;
  WordTable table_;
  NameGuard names_;
  bool keep_names_;
  OccurrenceList occurrences_;
};

// What the first stage gives: the working text, the store of the chosen thesaurus and the
// scan of the text, whose words are views into `text`. Neither copied nor moved, so that
// those views stay valid.
struct ScannedText {
  ScannedText() = default;
  ScannedText(const ScannedText&) = delete;
  ScannedText& operator=(const ScannedText&) = delete;

  const KnownWords& known() const { return scan->table().known(); }
  OccurrenceList& occurrences() { return scan->occurrences(); }

  std::string text;
  const ThesaurusStore* store = nullptr;
  std::unique_ptr<WordScan> scan;
};

// Takes: the host, whose working text is read once after any loading (before it, when the
// host says the text cannot change during the run: the scan then runs on a second thread
// while the thesaurus loads), the environment's stores, folder and keep_names, and the
// thesaurus choice `thesaurus` (valid). Reports the load, then the status "matching" and
// the scan's progress per slice with a pump and a cancel check between slices.
// Gives `scanned` filled in, or false when the host cancelled the load or the scan.
// Throws EngineError for a text of 4 GB or more and what the load throws.
[[nodiscard]] bool TakeTextAndScan(RunHost& host, RunEnvironment& env, int thesaurus,
                                   ScannedText& scanned);

}  // namespace sorvanel
