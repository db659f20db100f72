// Reading dropped files into the input editor.
#include "ui/input_files.h"

#include <stdexcept>

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUrl>

#include "ui/article_file.h"
#include "ui/form1.h"
#include "ui/status_line.h"

namespace sorvanel {
namespace {

// The first of the dragged URLs when it names a local file; empty otherwise.
QString LocalFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().isEmpty()) return QString();
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

InputFiles::InputFiles(TForm1& form, QPlainTextEdit& input, QMenu& recent_menu,
                       StatusLine& status)
    : QObject(&form),
      form_(form),
      input_(&input),
      recent_menu_(&recent_menu),
      status_(status),
      open_file_chooser_([&form](const QString& folder) {
        return QFileDialog::getOpenFileName(&form, tr("打开文章"), folder,
                                            tr("文本文件 (*.txt);;所有文件 (*)"));
      }) {
  viewport_ = input_->viewport();
  viewport_->installEventFilter(this);
  FillRecentMenu();
}

void InputFiles::Open() {
  if (form_.running()) return;
  const QString folder =
      article_path_.isEmpty() ? QDir::homePath() : QFileInfo(article_path_).absolutePath();
  const QString path = open_file_chooser_(folder);
  if (!path.isEmpty()) LoadArticleFile(path);
}

void InputFiles::set_recent_files(const QStringList& files) {
  recent_files_.clear();
  for (const QString& file : files) {
    if (!file.isEmpty() && !recent_files_.contains(file)) recent_files_ << file;
  }
  while (recent_files_.size() > kRecentFiles) recent_files_.removeLast();
  FillRecentMenu();
}

void InputFiles::AddRecent(const QString& path) {
  recent_files_.removeAll(path);
  recent_files_.prepend(path);
  while (recent_files_.size() > kRecentFiles) recent_files_.removeLast();
  FillRecentMenu();
}

void InputFiles::FillRecentMenu() {
  QMenu* menu = recent_menu_;
  // The list changes from inside one of its own items' handlers: the old items go once
  // that handler has returned, not under it.
  for (QAction* item : menu->actions()) {
    menu->removeAction(item);
    item->deleteLater();
  }
  for (qsizetype i = 0; i < recent_files_.size(); ++i) {
    const QString path = recent_files_[i];
    // &1 ... &8: each item has its number as its key.
    QAction* item =
        menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)));
    connect(item, &QAction::triggered, this, [this, path] { form_.OpenArticleFile(path); });
  }
  menu->setEnabled(!recent_files_.isEmpty());
}

void InputFiles::LoadArticleFile(const QString& path) {
  if (form_.running()) return;  // the input holds still during a run
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // A recent file that is gone leaves the list.
    if (!QFileInfo::exists(path) && recent_files_.removeAll(QFileInfo(path).absoluteFilePath())) {
      FillRecentMenu();
    }
    throw std::runtime_error(tr("无法打开文件 \"%1\"。%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error(tr("无法读取文件 \"%1\"。%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  }
  const DecodedArticle article = DecodeArticle(bytes);
  if (article.encoding == DecodedArticle::Encoding::kNotText) {
    throw std::runtime_error(
        tr("文件 \"%1\" 不是文本文件，未载入。").arg(QDir::toNativeSeparators(path)).toStdString());
  }
  ReplaceInput(article.text);
  article_path_ = QFileInfo(path).absoluteFilePath();
  AddRecent(article_path_);
  if (article.had_invalid_bytes) {
    status_.Show(tr("文件含有非UTF-8字节,已显示为�"));
  } else if (article.mark_contradicted) {
    status_.Show(
        tr("文件不是 UTF-8，已按 Windows-1252 编码读取"), tr("已按 Windows-1252 编码读取"),
        tr("文件开头的字节顺序标记表示 UTF-8，但其后的字节不是 UTF-8，已按 Windows-1252 编码读取"));
  } else if (article.encoding == DecodedArticle::Encoding::kWindows1252) {
    status_.Show(tr("文件不是 UTF-8，已按 Windows-1252 编码读取"),
                             tr("已按 Windows-1252 编码读取"));
  }
}

void InputFiles::ReplaceInput(const QString& text) {
  // One edit of the document, which Ctrl+Z takes back whole: setPlainText would clear the
  // editor's history along with its text.
  QTextCursor cursor(input_->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text, QTextCharFormat());
  cursor.endEditBlock();
  cursor.movePosition(QTextCursor::Start);
  input_->setTextCursor(cursor);
}

bool InputFiles::eventFilter(QObject* watched, QEvent* event) {
  if (watched != viewport_) return false;
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // During a run the input holds still: no file is taken.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (!form_.running() && !LocalFile(drag->mimeData()).isEmpty()) {
      drag->acceptProposedAction();
      return true;
    }
  } else if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = LocalFile(drop->mimeData());
    if (!form_.running() && !path.isEmpty()) {
      drop->acceptProposedAction();
      form_.Guarded([this, &path] { LoadArticleFile(path); });
      return true;
    }
  }
  return false;
}

}  // namespace sorvanel
