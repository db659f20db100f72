// The window's Start command (Button4Click): reads the settings a run uses, finds the masked
// model (or offers its download), builds the run's fit through the fit's factory, runs with
// the window's host, then says the outcome on the status line and hands the run's spintax and
// measured chances to the output's commands and the review. Given the widgets it reads and
// writes; the window's stores, host and controllers through the window. GUI thread only.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "rewrite/run.h"
#include "ui/reader_host.h"

class QAction;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace sorvanel {

class RunChances;
class StatusLine;
class TForm1;

class RunController {
  Q_DECLARE_TR_FUNCTIONS(RunController)

 public:
  // The widgets a run reads (the input, the selectors and the switches) and those it writes
  // beside the output (the commands that draw on the last run).
  struct Widgets {
    QPlainTextEdit* input;
    QPlainTextEdit* output;
    QComboBox* thesaurus;
    QComboBox* share;
    QCheckBox* keep_names;
    QCheckBox* fit;
    QAction* copy_spintax;
    QAction* versions;
  };

  // `form` and the widgets must outlive the controller.
  RunController(TForm1& form, Widgets widgets, StatusLine& status);

  // The Start command; returns when the run has returned. Does nothing during a run or
  // before the stores exist.
  void Start();

 private:
  // What the run uses, read before the controls are disabled for it.
  struct Inputs {
    bool fit = false;
    int thesaurus = 0;
    QString share;
  };
  // What the run gave.
  struct Ran {
    StartResult result;
    std::exception_ptr error;
    bool completed() const { return !error && result.outcome == StartOutcome::kCompleted; }
  };

  Inputs ReadInputs() const;
  // The run itself, with the window's host and the fit built for it; the run's chances go
  // to `chances` when it completes.
  Ran Run(const Inputs& inputs, const ReaderHost::ForRun& reading, RunChances& chances);
  // The status line after a run of `inputs`: the thesaurus and share, the missing file, or a
  // file without entries (which is not kept as loaded). False when it reports a problem.
  bool ReportOutcome(StartOutcome outcome, const Inputs& inputs);
  // Starts the review of a completed run and leaves the line the run's report, the review's
  // counts or the 3-gram note.
  void StartReview(const Inputs& inputs, const ReaderHost::ForRun& reading, RunChances chances,
                   bool report_is_problem);

  TForm1& form_;
  Widgets widgets_;
  StatusLine& status_;
};

}  // namespace sorvanel
