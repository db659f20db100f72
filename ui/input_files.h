// The files that fill the input editor: a file dropped on RichEdit1, one chosen with
// 打开… (Open) or from the recent files, or given on the command line replaces the
// article. Owned by TForm1 and installed on RichEdit1's viewport, where drops arrive; GUI
// thread only.
#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;
class QPlainTextEdit;

namespace sorvanel {

class StatusLine;

class TForm1;

class InputFiles : public QObject {
  Q_OBJECT

 public:
  // The files of the input editor `input`: its recent files in `recent_menu`, what a load
  // says on `status`; `form` parents the dialogs and gives the window's guard. All must
  // outlive the object.
  InputFiles(TForm1& form, QPlainTextEdit& input, QMenu& recent_menu, StatusLine& status);

  // Replaces RichEdit1's text with the file at `path` as DecodeArticle reads it, in one
  // step that Ctrl+Z takes back; the status line says when bytes were not UTF-8 or the file
  // was read as Windows-1252. Throws with the reason when the file cannot be read or is not
  // text, leaving the editor as it was. Does nothing during a run.
  void LoadArticleFile(const QString& path);
  // The file the article was last read from, absolute; empty before the first one.
  const QString& article_path() const { return article_path_; }

  // Asks for a file, in the folder of the last article or else the home folder, and loads
  // it; an empty name cancels.
  void Open();
  // The files read most recently, newest first, at most kRecentFiles; a file read again
  // moves to the front. RecentMenu lists them.
  static constexpr int kRecentFiles = 8;
  const QStringList& recent_files() const { return recent_files_; }
  void set_recent_files(const QStringList& files);

  // Replaces the dialog of Open, opened in the folder it is given.
  using FileChooser = std::function<QString(const QString& folder)>;
  void set_open_file_chooser(FileChooser chooser) { open_file_chooser_ = std::move(chooser); }

 protected:
  // Takes drags and drops of a local file on RichEdit1's viewport; other drops (text) are
  // left to the editor.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Replaces the whole input with `text` as one undoable edit, the caret at the start.
  void ReplaceInput(const QString& text);

  void AddRecent(const QString& path);
  // Fills RecentMenu with recent_files_.
  void FillRecentMenu();

  TForm1& form_;
  QPlainTextEdit* input_;
  QMenu* recent_menu_;
  StatusLine& status_;
  QWidget* viewport_ = nullptr;  // RichEdit1's, where drops arrive
  QString article_path_;
  QStringList recent_files_;
  FileChooser open_file_chooser_;
};

}  // namespace sorvanel
