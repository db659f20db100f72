// The output editor's own commands beyond plain editing: its context menu, save as, copy
// as spintax and versions drawn from the last completed run. Holds that run's spintax.
// Owned by TForm1, which builds the menu's items; GUI thread only. A feature that acts on
// the output (a review of the replacements, for one) adds its items to the menu here.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "rewrite/spintax.h"

class QMenu;
class QPlainTextEdit;

namespace sorvanel {

class StatusLine;

class TForm1;

class OutputActions {
  Q_DECLARE_TR_FUNCTIONS(sorvanel::OutputActions)

 public:
  // The commands of the output editor `output` and its context menu `menu`, which report on
  // `status`; `form` gives the last run's review, the seeds and the window's work bracket.
  // All must outlive the actions.
  OutputActions(TForm1& form, QPlainTextEdit& output, QMenu& menu, StatusLine& status);

  // Opens PopupMenu1 at `at`, a point of RichEdit2's viewport.
  void ShowMenu(const QPoint& at);

  // N9: asks for a file, in the folder last saved to or else the article's, and writes the
  // output to it; ".txt" is added to a name without an extension; an empty name cancels.
  // True when the output was saved.
  bool SaveAs();
  // N10: copies the last completed run as spintax to the clipboard.
  void CopySpintax();
  // N11: asks for a count and a folder (the last one used, or the article's), then
  // WriteVersions.
  void AskAndWriteVersions();

  // Writes RichEdit2's text to `path` as UTF-8 with LF line ends, replacing the file as a
  // whole or not at all; the output then counts as saved. Throws with the reason when it
  // cannot be written.
  void SaveOutputFile(const QString& path);
  // Writes `count` versions drawn from the last run's spintax to folder/NAME.1.txt ..., NAME
  // being the name of the article's file without its extension, or "article"; asks once
  // before replacing any file that exists (a no writes nothing). Progress shows on the
  // status line; a version that cannot be written is reported in the error box with the
  // count of those written, the others are kept. False when nothing was written.
  bool WriteVersions(int count, const QString& folder);

  // A run has completed with `spintax`: it becomes the one the commands use, from the end
  // of the run on.
  void RunCompleted(Spintax spintax);
  // The last completed run as spintax; null before the first one.
  const Spintax* last_spintax() const { return spintax_ready_ ? &spintax_ : nullptr; }

  // Replaces the dialog in which SaveAs asks for the file, opened on the path it suggests
  // (SaveFolder and SuggestedName); an empty name cancels.
  using FileChooser = std::function<QString(const QString& suggested)>;
  void set_save_file_chooser(FileChooser chooser) { save_file_chooser_ = std::move(chooser); }
  // Replaces the question whether to replace the existing `files` that versions would be
  // written to; true replaces them.
  using ReplaceQuestion = std::function<bool(const QStringList& files)>;
  void set_replace_question(ReplaceQuestion question) { replace_question_ = std::move(question); }
  // Replaces the dialog of AskAndWriteVersions: it fills the count and the folder and says
  // whether to go on.
  using VersionsDialog = std::function<bool(int& count, QString& folder)>;
  void set_versions_dialog(VersionsDialog dialog) { versions_dialog_ = std::move(dialog); }

 private:
  TForm1& form_;
  QPlainTextEdit* output_;
  QMenu* menu_;
  StatusLine& status_;
  // The folder the versions dialog and SaveAs open in: the last one used, or the article's.
  QString VersionsFolder() const;
  QString SaveFolder() const;
  // The name SaveAs offers: the article's with "-rewritten" ("essay-rewritten.txt"), or
  // "article.txt" for a text read from no file.
  QString SuggestedName() const;

  FileChooser save_file_chooser_;
  VersionsDialog versions_dialog_;
  ReplaceQuestion replace_question_;
  QString save_folder_;      // where the output was last saved
  QString versions_folder_;  // where versions were last written
  int versions_count_ = 5;
  Spintax spintax_;
  bool spintax_ready_ = false;
};

}  // namespace sorvanel
