// The command line's host of the rewrite run: inputs from options and one input text,
// status on a terminal's stderr as one line that updates in place, output collected for
// writing to stdout with its replacement spans.
#pragma once

#include <chrono>
#include <cstdio>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "rewrite/host.h"
#include "rewrite/protected_words.h"

namespace sorvanel::cli {

// The protected words of --exclude, the lines as ExclusionLines cuts them, in the set that
// looks them up. The set is built on a thread of its own while the first run loads its
// thesaurus and scans its text; the run's first candidate waits for it. Its members are
// called from one thread; the thread it starts only fills the set.
class ExclusionSet {
 public:
  ExclusionSet() = default;
  ExclusionSet(const ExclusionSet&) = delete;
  ExclusionSet& operator=(const ExclusionSet&) = delete;
  ~ExclusionSet() = default;  // waits for the building thread

  // Takes the bytes of the exclusion file as read; the set of their lines is built from
  // them by Start or the first Get.
  void Take(std::string bytes);
  // Starts building the set on a thread when one can be started (else Get builds it in
  // place). Does nothing before Take or after the first call.
  void Start();
  // The set, once built; nullptr before Take. Throws std::bad_alloc, at every call, when
  // building the set ran out of memory.
  const FoldedWordSet* Get();
  // True once Get found that building the set ran out of memory.
  bool failed() const { return failed_; }

 private:
  void Fill();

  std::string bytes_;  // released once the set is built
  FoldedWordSet set_;
  bool given_ = false;
  bool started_ = false;
  bool built_ = false;
  bool failed_ = false;
  std::future<void> building_;  // last: destroyed (and so waited for) first
};

// The codes of the colour output: a replacement goes in blue, one the fit doubts blue and
// underlined, each followed by the reset.
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kBlueUnderlined = "\x1b[34;4m";
inline constexpr std::string_view kReset = "\x1b[0m";

struct CliSettings {
  int thesaurus = 2;  // Best
  int share = 4;      // 100%
  bool first_only = false;
  ExclusionSet* exclusions = nullptr;  // the --exclude list, when one is given
  bool show_status = false;            // stderr is a terminal
  // Drawn at the head of the status line: with several inputs, which of them the run is on
  // ("2/8 article.txt: ").
  std::string status_prefix;
  // The status line shares its terminal with the output: it is cleared before output
  // goes there, so that the two are not glued on one line.
  bool status_on_output_terminal = false;
  std::FILE* status_stream = nullptr;  // where the status line goes; nullptr: stderr
  bool color = false;                  // wrap replacements in ESC[34m ... ESC[0m
  // The output is kept with its CR LF line ends and its marks, for the report and for the
  // doubtful marks of the colour output.
  bool keep_marks = false;
  // The language of the status line.
  Language language = Language::kEnglish;
};

class CliHost : public RunHost {
 public:
  // `input` is the whole input text; it is cut into lines at CR LF, CR and LF. Without
  // colour, the output goes to `out` as soon as the run shows it, with LF line ends.
  CliHost(const CliSettings& settings, std::string input, std::FILE* out = nullptr);
  ~CliHost() override;

  bool input_is_empty() override { return input_empty_; }
  int share_choice() override { return settings_.share; }
  int thesaurus_choice() override { return settings_.thesaurus; }
  std::string working_text() override { return std::move(input_); }
  bool text_fixed_during_run() override { return true; }
  bool first_occurrence_only() override { return settings_.first_only; }
  // The list never changes during a run: the run is handed its set, not the lines.
  const std::vector<std::string>& exclusion_lines() override { return no_lines_; }
  const FoldedWordSet* exclusion_set() override {
    return settings_.exclusions ? settings_.exclusions->Get() : nullptr;
  }

  void set_status(const StatusMessage& message) override;
  void set_progress(int position) override;
  void pump() override {}
  bool cancelled() override;
  void set_start_enabled(bool) override {}
  void clear_output() override;
  void show_output(std::string_view text) override;
  void mark_spans(std::span<const Span> spans) override;
  bool wants_spans() override { return settings_.color || settings_.keep_marks; }

  // The output as it goes to stdout: every line followed by LF, each replacement wrapped in
  // ESC[34m ... ESC[0m when the settings ask for colour, in ESC[34;4m ... ESC[0m when its
  // start (in output_text(), with CR LF) is one of `doubtful`, which is in increasing order.
  // Leaves the host without output. Empty when the output has gone to `out` already.
  std::string TakeOutput(std::span<const size_t> doubtful = {});
  bool has_output() const { return has_output_; }
  // With keep_marks, until TakeOutput: the output as the run showed it (CR LF after every
  // line), its spans as the run marked them and the end in spans() of each mark_spans call.
  std::string_view output_text() const { return output_; }
  std::span<const Span> spans() const { return spans_; }
  std::span<const size_t> mark_ends() const { return mark_ends_; }
  // The errno of a failed write to `out`, or 0.
  int write_error() const { return write_error_; }

 private:
  void DrawStatus(bool force);
  // Writes `text` to `out_` with LF line ends, noting the first failure in write_error_.
  void WriteOut(std::string_view text);
  void ClearStatusLine();
  std::FILE* status_stream() const;

  const CliSettings& settings_;
  const std::vector<std::string> no_lines_;
  std::FILE* out_;
  int write_error_ = 0;
  std::string input_;
  bool input_empty_;
  std::string output_;
  bool has_output_ = false;
  std::vector<Span> spans_;
  std::vector<size_t> mark_ends_;
  StatusMessage status_{StatusCode::kDone};
  bool has_status_ = false;
  int progress_ = 0;
  bool progress_moved_ = false;
  bool status_drawn_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

// The lines of an exclusion file, cut at CR LF, CR and LF, each as ExclusionWord gives
// it; a UTF-8 byte-order mark at the start of the file is not part of the first line.
std::vector<std::string> ExclusionLines(std::string_view bytes);

}  // namespace sorvanel::cli
