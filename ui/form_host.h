// The window's host of the rewrite run: reads the window's controls when the run asks, writes
// the status line, the progress indicator and the output editor, and lets the event loop
// work at the run's pump points, at most about once per frame, and between the chunks of a
// long marking. GUI thread only; it must outlive every run that uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTextCursor>

#include "rewrite/host.h"
#include "rewrite/spintax.h"
#include "ui/output_text.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace sorvanel {

class OutputReview;
class StatusLine;

// The colour of every replacement in the output editor: pure blue.
inline constexpr int kMarkRed = 0, kMarkGreen = 0, kMarkBlue = 255;

class FormHost : public RunHost {
 public:
  // How often a pump really processes events, and what the pumps of the last run did.
  struct PumpStats {
    size_t pumps = 0;                        // pump() calls
    size_t processed = 0;                    // of those, the ones that processed events
    std::chrono::nanoseconds longest_gap{};  // longest wait for events, from BeginRun on
  };

  // The controls a run reads and writes; all must outlive the host.
  struct Widgets {
    QPlainTextEdit* input;       // RichEdit1
    QPlainTextEdit* output;      // RichEdit2
    QComboBox* share;            // ComboBox1
    QComboBox* thesaurus;        // ComboBox2
    QCheckBox* first_only;       // CheckBox1
    QPlainTextEdit* exclusions;  // Memo1
    QPushButton* start;          // Button4
    QStatusBar* status_bar;      // StatusBar1
  };
  FormHost(const Widgets& widgets, StatusLine& status);

  // Prepares a run: clears the cancel request, the statistics and the pump clock.
  void BeginRun();
  // The run has returned: shows what it left, without letting the event loop work, and
  // starts the output editor's undo history at the output the run wrote.
  void EndRun();
  // Writes the status text, progress position and marking not yet shown to their widgets.
  // During a run the event loop works between chunks of a long marking.
  void Flush();
  // Makes cancelled() true for the rest of the run in progress.
  void RequestCancel() { cancel_requested_ = true; }
  // Memo1 changed: the exclusion lines are read afresh at the next request.
  void InvalidateExclusions() { exclusions_stale_ = true; }

  // The review told of the output as the run writes, marks and clears it; may be null.
  void set_review(OutputReview* review) { review_ = review; }
  // True while the run's marks are being coloured.
  bool marking() const { return marking_; }
  // The last output shown, as the editor got it.
  const OutputText& output_text() const { return output_; }

  const PumpStats& pump_stats() const { return stats_; }
  // The spintax the run in progress records (null: none). When the output is shown it holds
  // every replaced occurrence, which tells how much marking is to come: the progress
  // indicator then follows the writing and marking of the output.
  void set_run_spintax(const Spintax* spintax) { run_spintax_ = spintax; }
  void set_pump_interval(std::chrono::milliseconds interval) { interval_ = interval; }

  // RunHost.
  bool input_is_empty() override;
  int share_choice() override;
  int thesaurus_choice() override;
  std::string working_text() override;
  // The window keeps the input editor read-only while a run goes on.
  bool text_fixed_during_run() override { return true; }
  bool first_occurrence_only() override;
  const std::vector<std::string>& exclusion_lines() override;
  void set_start_enabled(bool enabled) override;
  void repaint_status() override;
  void clear_output() override;
  void show_output(std::string_view text) override;
  void mark_spans(std::span<const Span> spans) override;
  void set_status(const StatusMessage& message) override;
  void set_progress(int position) override;
  void pump() override;
  bool cancelled() override { return cancel_requested_; }

 private:
  // Colours the spans that mark_spans has collected.
  void ApplyMarks();
  // Lets the event loop work now, and counts it in the statistics.
  void ProcessEvents();

  Widgets w_;
  StatusLine& status_;
  std::chrono::milliseconds interval_{16};
  QElapsedTimer since_processing_;  // from the start of the last turn of the event loop
  QElapsedTimer since_turn_end_;    // from its end
  PumpStats stats_;
  bool cancel_requested_ = false;
  bool in_run_ = false;  // from BeginRun to EndRun
  bool marking_ = false;
  OutputReview* review_ = nullptr;

  // The status line and progress bar change once per thesaurus entry during a load;
  // the widgets are only told when the window can show it.
  StatusMessage pending_status_{StatusCode::kDone};
  bool status_pending_ = false;
  int pending_progress_ = -1;

  std::vector<std::string> exclusions_;
  bool exclusions_stale_ = true;

  OutputText output_;
  QTextCursor output_start_;  // where the output begins; follows edits made before it
  QTextCharFormat mark_format_;
  // Ranges still to colour, as positions from the start of the output.
  std::vector<std::pair<int, int>> pending_marks_;
  const Spintax* run_spintax_ = nullptr;
  size_t marks_expected_ = 0;  // spans the output phase marks; 0: no progress shown for it
  size_t marks_applied_ = 0;
};

}  // namespace sorvanel
