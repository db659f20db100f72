// The window's host of the run.
#include "ui/form_host.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>

#include "ui/review_menu.h"
#include "ui/status_line.h"
#include "ui/status_text.h"

namespace sorvanel {
namespace {

// The paragraphs of `document` as UTF-8. A last paragraph that holds no character stands
// for a line break at the very end of the text and gives no line.
std::vector<std::string> Paragraphs(const QTextDocument& document) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(document.blockCount()));
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    lines.push_back(block.text().toStdString());
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The paragraphs of `document` as one UTF-8 text, each followed by CR LF: the run's own
// form, which it takes without a copy. A last paragraph that holds no character stands for
// a line break at the very end of the text and gives no line. The editors take plain text
// only, so the document's raw text is its paragraphs between paragraph separators (U+2029,
// E2 80 A9 in UTF-8), converted in one go rather than paragraph by paragraph.
std::string ParagraphText(const QTextDocument& document) {
  const QByteArray utf8 = document.toRawText().toUtf8();
  std::string text;
  text.reserve(static_cast<size_t>(utf8.size()) + 2);
  size_t paragraph = 0;  // where the paragraph being copied starts in `text`
  // Ends the paragraph being copied. One that ends with a CR of its own has it end its
  // last line, as the run's line cutting reads a paragraph: only the LF is added.
  auto end_paragraph = [&] {
    text += text.size() > paragraph && text.back() == '\r' ? "\n" : "\r\n";
    paragraph = text.size();
  };
  const char* p = utf8.constData();
  const char* const end = p + utf8.size();
  while (p < end) {
    const void* found = std::memchr(p, '\xe2', static_cast<size_t>(end - p));
    const char* e2 = found ? static_cast<const char*>(found) : end;
    text.append(p, static_cast<size_t>(e2 - p));
    if (e2 == end) break;
    if (end - e2 >= 3 && e2[1] == '\x80' && e2[2] == '\xa9') {
      end_paragraph();
      p = e2 + 3;
    } else {
      text += *e2;
      p = e2 + 1;
    }
  }
  if (text.size() > paragraph) end_paragraph();  // an empty last paragraph gives no line
  return text;
}

}  // namespace

FormHost::FormHost(const Widgets& widgets, StatusLine& status) : w_(widgets), status_(status) {
  mark_format_.setForeground(QColor(kMarkRed, kMarkGreen, kMarkBlue));
}

void FormHost::BeginRun() {
  cancel_requested_ = false;
  in_run_ = true;
  stats_ = {};
  since_processing_.start();
  since_turn_end_.start();
}

void FormHost::EndRun() {
  in_run_ = false;
  Flush();
  // The run's output, marks and all, is where the output editor's history starts: Ctrl+Z
  // never takes back a mark or the output itself.
  QTextDocument* output = w_.output->document();
  if (!output->isUndoRedoEnabled()) {
    output->setUndoRedoEnabled(true);
    output->setModified(false);  // as the run wrote it: nothing to save before closing
  }
}

void FormHost::Flush() {
  ApplyMarks();
  if (status_pending_) {
    status_.Show(StatusText(pending_status_));
    status_pending_ = false;
  }
  if (pending_progress_ >= 0) {
    status_.SetProgress(pending_progress_);
    pending_progress_ = -1;
  }
}

bool FormHost::input_is_empty() { return w_.input->document()->isEmpty(); }

int FormHost::share_choice() { return w_.share->currentIndex(); }

int FormHost::thesaurus_choice() { return w_.thesaurus->currentIndex(); }

std::string FormHost::working_text() { return ParagraphText(*w_.input->document()); }

bool FormHost::first_occurrence_only() { return w_.first_only->isChecked(); }

const std::vector<std::string>& FormHost::exclusion_lines() {
  // Asked once per candidate: rebuild only after Memo1 has changed.
  if (exclusions_stale_) {
    exclusions_ = Paragraphs(*w_.exclusions->document());
    for (std::string& line : exclusions_) line = std::string(ExclusionWord(line));
    exclusions_stale_ = false;
  }
  return exclusions_;
}

void FormHost::set_start_enabled(bool enabled) { w_.start->setEnabled(enabled); }

void FormHost::repaint_status() {
  Flush();
  w_.status_bar->repaint();
}

void FormHost::clear_output() {
  pending_marks_.clear();
  if (review_) review_->OutputCleared();
  // No history is kept while the run writes: disabling it drops the old one too.
  w_.output->document()->setUndoRedoEnabled(false);
  w_.output->clear();
  output_start_ = QTextCursor();
}

// Characters of the output inserted between two pumps.
constexpr qsizetype kInsertPiece = 1 << 18;
// The output phase on the progress indicator: writing the text takes this share of it,
// colouring the replacements the rest; each measured on a large output with many marks.
constexpr int kWritingShare = 10;

void FormHost::show_output(std::string_view text) {
  ApplyMarks();
  // The output phase starts the indicator afresh: the replacements still to be coloured
  // are most of the work left.
  marks_expected_ = run_spintax_ ? run_spintax_->size() : 0;
  marks_applied_ = 0;
  if (in_run_) set_progress(0);
  output_ = OutputText(text);
  QTextDocument* document = w_.output->document();
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  // Appended as new lines: at the start of a last line that holds no character, otherwise
  // after a break at the end of the last line. The output is empty unless the user typed
  // into it during the run, so it normally ends up at position 0. Its last line ends the
  // document: the break after it would be an empty line more in a copy or a saved file.
  const bool last_line_empty = cursor.block().length() <= 1;
  const int start = cursor.position() + (last_line_empty ? 0 : 1);
  // The editor's caret at the end would be carried along by the insertion to the end of the
  // new text, and the editor would scroll there; it goes back to where the output begins.
  QTextCursor caret = w_.output->textCursor();
  const bool caret_at_end = !caret.hasSelection() && caret.position() == cursor.position();
  {
    // A large output goes in in pieces that end at a line break, with a pump after each, so
    // that the window keeps answering: inserting text into a document costs about as much
    // per character as the whole run does.
    // One edit block: the document tells its layout of the change once, at its end, and is
    // not laid out again at every pump in between.
    const QString& text = output_.text();
    const qsizetype end = text.endsWith(QLatin1Char('\n')) ? text.size() - 1 : text.size();
    cursor.beginEditBlock();
    if (!last_line_empty) cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    for (qsizetype from = 0; from < end;) {
      qsizetype to = end;
      if (end - from > kInsertPiece) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), from + kInsertPiece);
        if (lf >= 0 && lf < end) to = lf + 1;
      }
      cursor.insertText(text.sliced(from, to - from), QTextCharFormat());
      from = to;
      if (in_run_) {
        set_progress(
            static_cast<int>(static_cast<double>(from) / static_cast<double>(end) * kWritingShare));
      }
      if (from < end) pump();
    }
    cursor.endEditBlock();
    if (caret_at_end) {
      caret.setPosition(start);
      w_.output->setTextCursor(caret);
    }
  }
  output_start_ = QTextCursor(document);
  output_start_.setPosition(start);
  if (review_) review_->OutputShown(start);
}

void FormHost::mark_spans(std::span<const Span> spans) {
  if (output_start_.isNull()) return;
  for (const Span& span : spans) {
    const size_t end = span.length > std::numeric_limits<size_t>::max() - span.start
                           ? std::numeric_limits<size_t>::max()
                           : span.start + span.length;
    const int from = output_.Position(span.start);
    const int to = output_.Position(end);
    if (review_) review_->RunSpan(from, to);
    if (to > from) pending_marks_.push_back({from, to});
  }
}

void FormHost::ApplyMarks() {
  if (pending_marks_.empty()) return;
  // The spans wait for the next moment the window can be seen (a pump that processes
  // events, or the end of the run) and are coloured there inside edit blocks: a cursor that
  // moves outside an edit block lays out the block it lands in, which for one long
  // paragraph made every span cost as much as the whole paragraph. During a run the event
  // loop works before every chunk of about a frame, so that a long marking does not freeze
  // the window. The user may edit the output in between: positions are taken from where
  // the output now begins and clamped to the document.
  std::vector<std::pair<int, int>> marks;
  marks.swap(pending_marks_);
  QTextDocument* document = w_.output->document();
  constexpr size_t kMarksBetweenClockReads = 64;
  size_t next = 0;
  while (next < marks.size()) {
    if (in_run_) ProcessEvents();
    marking_ = true;
    QElapsedTimer chunk;
    chunk.start();
    const size_t chunk_start = next;
    const int base = output_start_.position();
    const int limit = std::max(0, document->characterCount() - 1);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    FormatMerger merger(cursor);
    do {
      const int from = std::clamp(base + marks[next].first, 0, limit);
      const int to = std::clamp(base + marks[next].second, 0, limit);
      if (to > from) merger.Merge(from, to, mark_format_);
      ++next;
    } while (next < marks.size() && (!in_run_ || next % kMarksBetweenClockReads != 0 ||
                                     std::chrono::nanoseconds(chunk.nsecsElapsed()) < interval_));
    cursor.endEditBlock();
    marking_ = false;
    if (in_run_ && marks_expected_ > 0) {
      marks_applied_ += next - chunk_start;
      const double done =
          std::min(1.0, static_cast<double>(marks_applied_) / static_cast<double>(marks_expected_));
      status_.SetProgress(kWritingShare +
                                      static_cast<int>(done * (100 - kWritingShare)));
      pending_progress_ = -1;  // the writing's last position is behind this one
    }
  }
}

void FormHost::set_status(const StatusMessage& message) {
  pending_status_ = message;
  status_pending_ = true;
}

void FormHost::set_progress(int position) { pending_progress_ = position; }

void FormHost::pump() {
  ++stats_.pumps;
  // Processing events costs far more than a thesaurus entry; doing it once per frame keeps
  // the window painted and answering without one event loop turn per entry. The frame of
  // work is counted from the end of the last turn: a turn that takes a frame or more (one
  // long paragraph laid out afresh for every paint after new marks) would otherwise follow
  // at once, with the marks of one word each time, and painting would take over the run.
  if (since_turn_end_.isValid() &&
      std::chrono::nanoseconds(since_turn_end_.nsecsElapsed()) < interval_) {
    return;
  }
  Flush();
  ProcessEvents();
}

void FormHost::ProcessEvents() {
  const std::chrono::nanoseconds gap(since_processing_.nsecsElapsed());
  since_processing_.start();
  stats_.longest_gap = std::max(stats_.longest_gap, gap);
  ++stats_.processed;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  since_turn_end_.start();
}

}  // namespace sorvanel
