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

  // Replaces RichEdit1's text with the file at `path`, read as UTF-8 (ui/article_file.h);
  // bytes that are not UTF-8 show as U+FFFD and the status line says so. Throws with the
  // reason when the file cannot be read, leaving the editor as it was.
  void LoadArticleFile(const QString& path);

 protected:
  // Takes drags and drops of a local file on RichEdit1's viewport; other drops (text) are
  // left to the editor.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1& form_;
};

}  // namespace sorvanel
