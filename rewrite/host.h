// The run's host: the one interface through which the rewrite run reads its inputs and
// makes its reports. The window implements it on its controls, the command line and the
// tests on plain values. The host must stay live while a run that uses it is in progress.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "thesaurus/loader.h"

namespace sorvanel {

class FoldedWordSet;

// A stretch of the output text in bytes: [start, start + length).
struct Span {
  size_t start = 0;
  size_t length = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// The word that a line of an exclusion list protects: the line without the blanks and tabs
// at its ends, which a user easily leaves there unseen.
inline std::string_view ExclusionWord(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// Inputs are read at fixed moments of the run: the share and thesaurus choices once at its
// start, the working text once after any loading, the first-occurrence switch and the
// exclusion lines afresh for every candidate. Reports come in the run's order; pump() is
// called at the run's fixed points and is followed by a cancelled() check. The status,
// progress, pump and cancelled members come from LoadReporter.
class RunHost : public LoadReporter {
 public:
  // True when the input holds no character at all (blanks and line breaks count).
  virtual bool input_is_empty() = 0;
  virtual int share_choice() = 0;      // 0..4: 20%, 40%, 60%, 80%, 100%
  virtual int thesaurus_choice() = 0;  // 0..3: Good, Better, Best, SynContent
  // The input's text in one buffer: its paragraphs (logical lines), each ended by CR LF, a
  // bare CR or LF, the last one perhaps by nothing; a zero byte is an ordinary character.
  // The host may hand over its own storage; the run takes it by move. Text already in the
  // run's form (CR LF after every line) is used without a copy.
  virtual std::string working_text() = 0;
  // True when nothing can change the working text while a run is in progress (no pump lets
  // the user edit it): the run may then take it before loading a thesaurus, and scan it on
  // a second thread while the load goes on.
  virtual bool text_fixed_during_run() { return false; }
  virtual bool first_occurrence_only() = 0;
  // The exclusion list, one protected word per line, each as ExclusionWord gives it. The
  // reference must stay valid until the next call of any host member. The run keeps a
  // lookup of the list while the same one comes back (the same vector, storage and
  // length): a host that changes its list builds it anew (another vector, or one assigned
  // from a new vector) rather than editing its lines in place.
  virtual const std::vector<std::string>& exclusion_lines() = 0;
  // The lookup of the exclusion list when the host builds it itself, or nullptr (the
  // default): the run then reads exclusion_lines() and builds its own. A host whose list
  // cannot change during a run may build the set ahead, for instance on a thread of its own
  // while the text is read and scanned. Asked instead of the lines for every candidate; a
  // set given must stay valid until the run ends.
  virtual const FoldedWordSet* exclusion_set() { return nullptr; }

  virtual void set_start_enabled(bool enabled) = 0;
  // Repaints the status line at once, without waiting for the event loop.
  virtual void repaint_status() {}
  virtual void clear_output() = 0;
  // The rewritten text: every line followed by CR LF. Called once, before any mark_spans.
  virtual void show_output(std::string_view text) = 0;
  // Colours these spans of the output text: all occurrences that one replacement produced,
  // in text order. Called once per recorded replacement, after a pump.
  virtual void mark_spans(std::span<const Span> spans) = 0;
  // False when the host has no use for the spans: the run then works none out, and its
  // marking steps pump without calling mark_spans.
  virtual bool wants_spans() { return true; }
};

}  // namespace sorvanel
