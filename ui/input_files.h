// The files that fill the input editor: a file dropped on RichEdit1 replaces the article.
// Owned by TForm1 and installed on RichEdit1's viewport, where drops arrive; GUI thread only.
#pragma once

#include <QObject>
#include <QString>

namespace sorvanel {

class TForm1;

class InputFiles : public QObject {
  Q_OBJECT

 public:
  // `form` must outlive the object; its input editor must exist.
  explicit InputFiles(TForm1& form);

  // Replaces RichEdit1's text with the file at `path` as DecodeArticle reads it, in one
  // step that Ctrl+Z takes back; the status line says when bytes were not UTF-8 or the file
  // was read as Windows-1252. Throws with the reason when the file cannot be read or is not
  // text, leaving the editor as it was. Does nothing during a run.
  void LoadArticleFile(const QString& path);
  // The file the article was last read from, absolute; empty before the first one.
  const QString& article_path() const { return article_path_; }

 protected:
  // Takes drags and drops of a local file on RichEdit1's viewport; other drops (text) are
  // left to the editor.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Replaces the whole input with `text` as one undoable edit, the caret at the start.
  void ReplaceInput(const QString& text);

  TForm1& form_;
  QString article_path_;
};

}  // namespace sorvanel
