// TForm1, the program's one main window: the article tab with the input editor, a splitter,
// the settings strip and the output editor, the exclusion list, the usage text, the status
// bar with the progress indicator, the editors' context menus and the feedback picture.
// Lives on the GUI thread; every handler catches what escapes it and shows the error box.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "rewrite/random.h"
#include "rewrite/run.h"
#include "rewrite/spintax.h"
#include "thesaurus/store.h"
#include "ui/error_box.h"
#include "ui/fit_model.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QPlainTextEdit;

namespace sorvanel {

class FormHost;
class InputFiles;
class OutputActions;
class OutputReview;
class ReaderHost;
class RunController;
class SettingsBinding;
class StatusLine;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // `thesaurus_folder` is where the run looks for the thesaurus files; empty means the
  // folder of the executable, or ../share/sorvanel beside it when only that holds them.
  explicit TForm1(const QString& thesaurus_folder = QString(), QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, under their designer names, which are also their object names. The
  // window owns them all.
  QTabWidget* PageControl1;
  QWidget* TabSheet2;
  QPlainTextEdit* RichEdit1;
  QPlainTextEdit* RichEdit2;
  QStatusBar* StatusBar1;
  QProgressBar* ProgressBar1;
  QFrame* Panel1;
  QWidget* TabSheet3;
  QPlainTextEdit* Memo1;
  QWidget* TabSheet4;
  QPlainTextEdit* Memo2;
  QGroupBox* GroupBox1;
  QLabel* Image1;
  QGroupBox* GroupBox2;
  QPushButton* Button4;
  QLabel* Label2;
  QComboBox* ComboBox2;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QCheckBox* CheckBox1;
  // The settings strip's second row.
  QCheckBox* CheckBox2;  // 保留专有名词: names, addresses and words with digits stay
  QCheckBox* CheckBox3;  // 按语境选词: the context fit
  QMenu* PopupMenu1;
  QAction* N2;
  QAction* N3;
  QAction* N4;
  QAction* N1;
  QAction* N10;  // 复制为 Spintax
  QAction* N11;  // 生成多个版本…
  QMenu* PopupMenu2;
  QAction* N5;
  QAction* N6;
  QAction* N7;
  QAction* N8;
  // RichEdit2: save as.
  QAction* N9;
  QLabel* StatusPanel1;  // panel 1 of StatusBar1: the status line
  // Beyond the designed components.
  QSplitter* EditorSplitter;      // RichEdit1 above it; Panel1 and RichEdit2 below
  QPushButton* OpenButton;        // 打开…, on the strip's second row
  QPushButton* CopyResultButton;  // 复制结果: the whole output to the clipboard
  QAction* OpenAction;            // 打开… (Ctrl+O), on PopupMenu2 and for the whole window
  QMenu* RecentMenu;              // 最近打开, on PopupMenu2
  QLabel* CountsLabel;            // words and characters of both editors, right of the tabs
  QPushButton* ModelButton;       // 模型…: the masked language model of the context fit

  // Event handlers. Each catches every exception and shows it in the error box.
  void StatusBar1DrawPanel();  // places ProgressBar1 over panel 0 and the status line after it
  void FormShow();             // creates the thesaurus stores
  void Button4Click();         // the Start command; returns when the run has returned
  void Image1Click();          // opens the feedback link that passes the scheme check; when
                               // no program takes it, says so and shows the address
  void N1Click();              // RichEdit2: paste
  void N2Click();              // RichEdit2: copy
  void N3Click();              // RichEdit2: clear
  void N4Click();              // RichEdit2: select all
  void N5Click();              // RichEdit1: paste
  void N7Click();              // RichEdit1: copy
  void N8Click();              // RichEdit1: clear
  void N6Click();              // RichEdit1: select all
  void N9Click();              // RichEdit2: save as, to a file the user chooses
  void N10Click();             // copies the last run as spintax
  void N11Click();             // asks for N and a folder, then WriteVersions
  void FormClose();            // releases the thesaurus stores
  void CopyResult();           // the whole output to the clipboard
  // Opens the article at `path` as a dropped file does; what fails shows in the error box.
  void OpenArticleFile(const QString& path);

  // Keeps the remembered settings in the INI file at `path` (DefaultSettingsFile() for the
  // program): restores them from it now, before the window is shown, and writes them back
  // when the window closes. Without a call the window reads and writes no settings.
  void UseSettingsFile(const QString& path);
  // Adds `box` to the remembered settings under `key` (letters, digits and "_"); the window
  // owns the box. CheckBox1 is remembered as "first_occurrence_only".
  void RememberCheckBox(QCheckBox* box, const QString& key);
  const std::vector<std::pair<QString, QCheckBox*>>& remembered_check_boxes() const;

  // The sample article the input starts with.
  const QString& sample_article() const { return sample_article_; }

  // The input editor's height above the splitter. Set before the window is first shown, it
  // is given to the input once the window has its size.
  int input_height() const;
  void set_input_height(int height);

  // The output editor's commands (save as, spintax, versions) and the input's files.
  OutputActions& output_actions() { return *output_actions_; }
  InputFiles& input_files() { return *input_files_; }
  const InputFiles& input_files() const { return *input_files_; }
  // The review of the last run's replacements in RichEdit2.
  OutputReview& output_review() { return *review_; }
  const OutputReview& output_review() const { return *review_; }
  FitModel& fit_model() const { return *fit_model_; }
  // The one writer of the status line and the progress bar.
  StatusLine& status_line() const { return *status_line_; }
  // The context fit's masked language model: its choice, download and reading.
  ReaderHost& reader_host() const { return *reader_host_; }
  // Opens the dialog that chooses the masked language model (ModelButton).
  void ChooseModel();

  // Replaces RichEdit1's text with the file at `path` (InputFiles::LoadArticleFile). Dropping
  // a file on RichEdit1 calls it.
  void LoadArticleFile(const QString& path);
  // OutputActions::SaveOutputFile and WriteVersions.
  void SaveOutputFile(const QString& path);
  bool WriteVersions(int count, const QString& folder);
  // The last completed run as spintax; null before the first one.
  const Spintax* last_spintax() const;

  // Work that uses the stores or the last run (a run, versions being written) is bracketed
  // by these: in between running() is true, Start, the settings, the input editor, the
  // exclusion list and the output's save, spintax and versions commands are disabled or
  // read-only, and a close of the window is held back until EndWork, which enables them
  // again and then closes a window asked to close.
  void BeginWork();
  void EndWork();
  // True when a close was asked for during the work in progress.
  bool close_requested() const { return close_requested_; }

  // Runs `handler`, showing whatever it throws in the error box.
  void Guarded(const std::function<void()>& handler);
  // Shows `error` in the error box; never throws.
  void ShowError(std::exception_ptr error);

  // The stores, from FormShow to FormClose; null before and after.
  ThesaurusState* thesauri() const { return thesauri_.get(); }
  // True while Button4Click is inside a run.
  bool running() const { return running_; }
  FormHost& host() { return *host_; }

  // Seams for tests and benchmarks.
  void set_thesaurus_folder(const QString& folder) { thesaurus_folder_ = folder; }
  const QString& thesaurus_folder() const { return thesaurus_folder_; }
  void set_seed_source(std::unique_ptr<SeedSource> seeds) { seeds_ = std::move(seeds); }
  SeedSource& seed_source() { return *seeds_; }
  // Where the context fit's language model is looked for; updates CheckBox3.
  void set_fit_model_path(const std::string& path);
  // Replaces the modal box (for capturing it); the caption is the application title.
  void set_error_box(ErrorBox box) { error_box_ = std::move(box); }
  const QString& error_caption() const { return error_caption_; }
  // Replaces the hand-over of the feedback link to the desktop; the opener returns whether
  // a program took the link.
  void set_url_opener(std::function<bool(const QUrl&)> opener) { url_opener_ = std::move(opener); }
  void set_feedback_link(const QString& link, const QStringList& extra_schemes);
  const QString& feedback_link() const { return feedback_link_; }
  const QStringList& feedback_schemes() const { return feedback_schemes_; }
  // Replaces the box of a notice that is no error (where to set the feedback link, the
  // address to write to); the caption is the application title.
  void set_notice_box(ErrorBox box) { notice_box_ = std::move(box); }
  // Replaces the question asked when the window closes with an output edited since the run
  // or the last save.
  enum class CloseAnswer { kSave, kDiscard, kCancel };
  void set_close_question(std::function<CloseAnswer()> question) {
    close_question_ = std::move(question);
  }
  // Replaces the question asked before a run would replace an output edited since the run
  // or the last save; true lets the run go on.
  void set_run_question(std::function<bool()> question) { run_question_ = std::move(question); }
  // Replace the dialogs of N9Click and N11Click (OutputActions).
  // The save chooser is given the path it suggests (a folder and a name) and returns the
  // path chosen, or an empty string.
  void set_save_file_chooser(std::function<QString(const QString& suggested)> chooser);
  using VersionsDialog = std::function<bool(int& count, QString& folder)>;
  void set_versions_dialog(VersionsDialog dialog);

 protected:
  // The Start command works on the window's stores, host and controllers.
  friend class RunController;

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildArticleTab();
  void BuildSettingsStrip();
  void BuildOtherTabs();
  void BuildStatusBar();
  void BuildMenus();
  // The settings strip's rows and the feedback picture (BuildSettingsStrip's parts).
  void BuildFirstRow();
  void BuildSecondRow();
  void BuildFeedbackPicture();
  // The controllers over the widgets: the output's commands, the review, the input's files,
  // the remembered settings and the masked model's host.
  void BuildControllers();
  void SetTabOrder();
  // The questions and notices the window asks in message boxes, until tests replace them.
  void UseMessageBoxes();
  // Widens the settings controls whose captions need it (a translation may be longer).
  void FitSettingsCaptions();
  // The least size at which no control overlaps another or is cut off.
  void UpdateMinimumSize();
  void CentreOnScreen();
  // Greys the output editor's text (a missing thesaurus left an earlier run's output).
  void SetOutputStale(bool stale);
  // True when the window may close: the output has not been edited since the run or the
  // last save, or the user saved it or chose to discard it.
  bool ConfirmCloseWithOutput();
  // True when the output holds text edited (typed or chosen in the review) since the run or
  // the last save.
  bool OutputEdited() const;
  // True when a new run may replace the output: it was not edited, or the user agreed.
  bool ConfirmRunOverOutput();
  void UpdateCounts();
  // The settings that shape a run, to tell whether the output was made with the ones shown.
  struct RunSettings {
    int thesaurus, share;
    bool first_only, keep_names, fit;
    friend bool operator==(const RunSettings&, const RunSettings&) = default;
  };
  RunSettings CurrentRunSettings() const;
  // The status line after a change of the settings: which thesaurus Start loads, that the
  // output is out of date, or the run's counts again when its settings are back.
  void SettingsChanged();
  // Shows `note` on the status line for a moment, then what stood there.
  void Note(const QString& note);
  // Enables or disables Start, the controls that shape a run and the commands that cannot
  // work during one.
  void SetWorkControlsEnabled(bool enabled);

  std::unique_ptr<FormHost> host_;
  std::unique_ptr<ThesaurusState> thesauri_;
  std::unique_ptr<SeedSource> seeds_;
  std::unique_ptr<FitModel> fit_model_;
  std::unique_ptr<ReaderHost> reader_host_;
  WindowPronunciations pronunciations_;
  QString thesaurus_folder_;
  QString sample_article_;
  QString error_caption_;
  QString pending_error_;  // to show once the work in progress has ended
  ErrorBox error_box_;
  std::function<bool(const QUrl&)> url_opener_;
  std::function<CloseAnswer()> close_question_;
  std::function<bool()> run_question_;
  ErrorBox notice_box_;
  QTimer counts_timer_;
  std::unique_ptr<StatusLine> status_line_;
  std::unique_ptr<RunController> run_;
  std::optional<RunSettings> last_run_settings_;
  // The status line the last completed run left: whole, brief and tooltip.
  QString run_report_, run_report_brief_, run_report_tip_;
  QString feedback_link_;
  QStringList feedback_schemes_;
  std::unique_ptr<SettingsBinding> settings_;
  std::unique_ptr<OutputActions> output_actions_;
  std::unique_ptr<OutputReview> review_;
  InputFiles* input_files_ = nullptr;  // a child of the window
  bool shown_ = false;
  bool running_ = false;
  bool close_requested_ = false;
  QPointer<QWidget> focus_before_work_;
  QPalette output_palette_;  // RichEdit2's own, for an output that is not greyed
  bool output_stale_ = false;
  int pending_input_height_ = 0;  // for the first show; 0: as built
  QRect image_place_;             // Image1's place without its focus frame
};

}  // namespace sorvanel
