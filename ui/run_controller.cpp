// The Start command of the window.
#include "ui/run_controller.h"

#include <stdexcept>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "rewrite/spintax.h"
#include "thesaurus/catalogue.h"
#include "ui/fit_model.h"
#include "ui/form1.h"
#include "ui/form_host.h"
#include "ui/output_actions.h"
#include "ui/review_menu.h"
#include "ui/status_line.h"

namespace sorvanel {

RunController::RunController(TForm1& form, Widgets widgets, StatusLine& status)
    : form_(form), widgets_(widgets), status_(status) {}

void RunController::Start() {
  // Start is disabled for the whole run; this guards calls that do not come from a click.
  if (form_.running_ || !form_.thesauri_) return;
  // Nothing to rewrite: said so, and the counts of an earlier run no longer stand there.
  if (widgets_.input->document()->toRawText().trimmed().isEmpty()) {
    status_.Show(tr("输入为空，没有可改写的文字"));
    status_.SetProgress(0);
    form_.SetOutputStale(!widgets_.output->document()->isEmpty());
    return;
  }
  // What the user typed or chose in the output is not replaced without asking.
  if (!form_.ConfirmRunOverOutput()) return;
  const Inputs inputs = ReadInputs();
  const TForm1::RunSettings settings = form_.CurrentRunSettings();
  // The masked model is found (or its download offered) before a run that has a text to
  // read: the run itself asks nothing.
  ReaderHost::ForRun reading;
  if (inputs.fit && !form_.host_->input_is_empty()) reading = form_.reader_host_->Prepare();
  form_.BeginWork();
  status_.Show(status_.whole(), status_.brief());  // its tip was the last run's
  form_.host_->BeginRun();
  RunChances chances;
  const Ran ran = Run(inputs, reading, chances);
  form_.running_ = false;
  form_.host_->EndRun();
  status_.SetProgress(0);  // a run that has ended is no work in progress
  // Nothing stays locked after an error.
  bool report_is_problem = false;
  if (ran.error) {
    form_.ShowError(ran.error);
  } else {
    report_is_problem = !ReportOutcome(ran.result.outcome, inputs);
  }
  if (ran.completed()) {
    StartReview(inputs, reading, std::move(chances), report_is_problem);
    form_.last_run_settings_ = settings;
    form_.run_report_ = status_.whole();
    form_.run_report_brief_ = status_.brief();
    form_.run_report_tip_ = status_.tip();
  }
  form_.EndWork();
}

RunController::Inputs RunController::ReadInputs() const {
  return {widgets_.fit->isEnabled() && widgets_.fit->isChecked(),
          widgets_.thesaurus->currentIndex(), widgets_.share->currentText()};
}

RunController::Ran RunController::Run(const Inputs& inputs, const ReaderHost::ForRun& reading,
                                      RunChances& chances) {
  Ran ran;
  FormHost& host = *form_.host_;
  try {
    const std::string folder = QFile::encodeName(form_.thesaurus_folder_).toStdString();
    // The fit's settings follow the thesaurus choice, read here as the run reads it.
    std::unique_ptr<WindowFitChooser> fit;
    if (inputs.fit) {
      const fit::LearnedPairs& pairs = form_.fit_model_->Pairs(folder);
      fit = std::make_unique<WindowFitChooser>(*form_.fit_model_, *form_.seeds_, inputs.thesaurus,
                                               &pairs);
    }
    RunEnvironment env{*form_.thesauri_, folder, *form_.seeds_, fit.get()};
    env.keep_names = widgets_.keep_names->isChecked();
    env.reader = reading.stage;
    env.pronunciations = form_.pronunciations_.Get();
    // Every run records its spintax: the output editor's menu copies it or draws versions
    // from it. A run that does not complete leaves the last completed one in place.
    Spintax spintax;
    env.spintax = &spintax;
    host.set_run_spintax(&spintax);
    ran.result = sorvanel::Button4Click(host, env);
    host.set_run_spintax(nullptr);
    if (ran.result.outcome == StartOutcome::kCompleted) {
      form_.output_actions_->RunCompleted(std::move(spintax));
      if (fit) chances = fit->TakeChances();
      // They draw on that run whatever the settings are now: their tooltips say which.
      const QString source = tr("取自上次运行（%1，%2）")
                                 .arg(widgets_.thesaurus->itemText(inputs.thesaurus), inputs.share);
      widgets_.copy_spintax->setToolTip(source);
      widgets_.versions->setToolTip(source);
    }
  } catch (...) {
    ran.error = std::current_exception();
  }
  host.set_run_spintax(nullptr);
  return ran;
}

bool RunController::ReportOutcome(StartOutcome outcome, const Inputs& inputs) {
  const int choice = inputs.thesaurus;
  if (!IsThesaurusChoice(choice)) return true;
  const auto k = static_cast<size_t>(choice);
  const QString item = widgets_.thesaurus->itemText(choice);
  const QString path = QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(
      ThesaurusFilePath(QFile::encodeName(form_.thesaurus_folder_).toStdString(), choice))));
  form_.SetOutputStale(false);
  if (outcome == StartOutcome::kMissingThesaurus) {
    // The output still holds an earlier run's text: it is greyed, and the line says so.
    form_.SetOutputStale(!widgets_.output->document()->isEmpty());
    status_.Show(tr("找不到词库文件 %1").arg(path),
                 tr("找不到词库文件 %1").arg(QFileInfo(path).fileName()));
    return false;
  }
  if (outcome != StartOutcome::kCompleted) return true;
  ThesaurusStore& store = form_.thesauri_->ThesaurusLists[k];
  if (store.LineCount() == 0) {
    // A file without a single entry is no thesaurus: it is not kept as loaded, so that the
    // next Start reads the file again, mended or not.
    store.Clear();
    form_.thesauri_->ThesaurusLoaded[k] = false;
    const QString text = tr("词库文件 %1 中没有可用的词条，没有替换任何词").arg(path);
    status_.Show(text, tr("词库 %1 中没有可用的词条").arg(item));
    form_.ShowError(std::make_exception_ptr(std::runtime_error(text.toStdString())));
    return false;
  }
  status_.Show(status_.whole() + QLatin1Char(' ') + tr("（%1，%2）").arg(item, inputs.share),
               status_.whole());
  return true;
}

void RunController::StartReview(const Inputs& inputs, const ReaderHost::ForRun& reading,
                                RunChances chances, bool report_is_problem) {
  const QString reading_note = ReaderHost::Note(reading);
  if (!report_is_problem && !reading_note.isEmpty()) {
    status_.Show(status_.whole() + QStringLiteral(" · ") + reading_note,
                 ReaderHost::BriefNote(reading));
  }
  // The review starts once the marks are all in place; its counts follow the run's report.
  const Spintax* spintax = form_.last_spintax();
  if (!spintax) return;
  const QString report = status_.whole();
  const QString report_brief = status_.brief();
  form_.Guarded([&] {
    form_.review_->RunCompleted(*spintax, std::move(chances), inputs.fit, inputs.thesaurus);
  });
  // A thesaurus without entries is what the line must say, not the counts.
  if (report_is_problem) {
    status_.Show(report, report_brief, report);
  } else if (!reading_note.isEmpty()) {
    // The 3-gram fit chose alone: the line says so until the review's counts come back.
    status_.Show(reading_note, ReaderHost::BriefNote(reading),
                 reading_note + QStringLiteral(" · ") + status_.tip());
  }
}

}  // namespace sorvanel
