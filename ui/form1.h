// TForm1, the program's one main window: the article tab with the input editor, the
// settings strip and the output editor, the exclusion list, the usage text, the status bar
// with the progress indicator, the editors' context menus and the feedback picture.
// Lives on the GUI thread; every handler catches what escapes it and shows the error box.
#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/error_box.h"
#include "rewrite/random.h"
#include "rewrite/spintax.h"
#include "thesaurus/store.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTextEdit;

namespace sorvanel {

class FormHost;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // `thesaurus_folder` is where the run looks for the thesaurus files; empty means the
  // folder of the executable.
  explicit TForm1(const QString& thesaurus_folder = QString(), QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, under their designer names, which are also their object names. The
  // window owns them all.
  QTabWidget* PageControl1;
  QWidget* TabSheet2;
  QTextEdit* RichEdit1;
  QTextEdit* RichEdit2;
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
  QCheckBox* CheckBox2;  // 保留专有名词: names, addresses and words with digits stay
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
  QLabel* StatusPanel1;  // panel 1 of StatusBar1: the status line

  // Event handlers. Each catches every exception and shows it in the error box.
  void StatusBar1DrawPanel();  // places ProgressBar1 over panel 0 and the status line after it
  void FormShow();             // creates the thesaurus stores
  void Button4Click();         // the Start command; returns when the run has returned
  void Image1Click();          // opens the feedback link when it passes the scheme check
  void N1Click();              // RichEdit2: paste
  void N2Click();              // RichEdit2: copy
  void N3Click();              // RichEdit2: clear
  void N4Click();              // RichEdit2: select all
  void N5Click();              // RichEdit1: paste
  void N7Click();              // RichEdit1: copy
  void N8Click();              // RichEdit1: clear
  void N6Click();              // RichEdit1: select all
  void N10Click();             // copies the last run as spintax
  void N11Click();             // asks for N and a folder, then WriteVersions
  void FormClose();            // releases the thesaurus stores

  // Writes `count` versions drawn from the last run's spintax to folder/article.1.txt ...,
  // with progress on the status line; a version that cannot be written is reported in the
  // error box, the others are kept. False when nothing could be written at all.
  bool WriteVersions(int count, const QString& folder);
  // The last completed run as spintax; null before the first one.
  const Spintax* last_spintax() const { return spintax_ready_ ? &spintax_ : nullptr; }

  // The stores, from FormShow to FormClose; null before and after.
  ThesaurusState* thesauri() const { return thesauri_.get(); }
  // True while Button4Click is inside a run.
  bool running() const { return running_; }
  FormHost& host() { return *host_; }

  // Seams for tests and benchmarks.
  void set_thesaurus_folder(const QString& folder) { thesaurus_folder_ = folder; }
  const QString& thesaurus_folder() const { return thesaurus_folder_; }
  void set_seed_source(std::unique_ptr<SeedSource> seeds) { seeds_ = std::move(seeds); }
  // Replaces the modal box (for capturing it); the caption is the application title.
  void set_error_box(ErrorBox box) { error_box_ = std::move(box); }
  const QString& error_caption() const { return error_caption_; }
  // Replaces the hand-over of the feedback link to the desktop.
  void set_url_opener(std::function<void(const QUrl&)> opener) { url_opener_ = std::move(opener); }
  void set_feedback_link(const QString& link, const QStringList& extra_schemes);
  // Replaces the dialog of N11Click: it fills the count and the folder and says whether
  // to go on.
  using VersionsDialog = std::function<bool(int& count, QString& folder)>;
  void set_versions_dialog(VersionsDialog dialog) { versions_dialog_ = std::move(dialog); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildArticleTab();
  void BuildSettingsStrip();
  void BuildOtherTabs();
  void BuildStatusBar();
  void BuildMenus();
  void CentreOnScreen();
  // Runs `handler`, showing whatever it throws in the error box.
  void Guarded(const std::function<void()>& handler);
  void ShowError(std::exception_ptr error);

  std::unique_ptr<FormHost> host_;
  std::unique_ptr<ThesaurusState> thesauri_;
  std::unique_ptr<SeedSource> seeds_;
  QString thesaurus_folder_;
  QString error_caption_;
  ErrorBox error_box_;
  std::function<void(const QUrl&)> url_opener_;
  QString feedback_link_;
  QStringList feedback_schemes_;
  VersionsDialog versions_dialog_;
  Spintax spintax_;  // recorded by every run
  bool spintax_ready_ = false;
  bool shown_ = false;
  bool running_ = false;
  bool close_requested_ = false;
};

}  // namespace sorvanel
