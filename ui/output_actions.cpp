// The output editor's commands: save as, copy as spintax, versions.
#include "ui/output_actions.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStringList>
#include <QTextDocument>

#include "ui/article_file.h"
#include "ui/form1.h"
#include "ui/input_files.h"
#include "ui/review_menu.h"
#include "ui/status_line.h"

namespace sorvanel {
namespace {

// Versions of an article read from no file are named article.1.txt ... in the folder.
constexpr char kVersionName[] = "article";
// How many versions that could not be written the error box names; the rest are counted.
constexpr int kFailuresListed = 5;

// The dialog of 生成多个版本…: how many versions, and the folder they go to.
bool AskForVersions(QWidget* parent, int& count, QString& folder) {
  // `count` and `folder` go in as the values first shown and are changed only when the dialog is
  // accepted, so a cancel leaves the caller's values alone.
  QDialog dialog(parent);
  dialog.setWindowTitle(OutputActions::tr("生成多个版本"));
  auto* form = new QFormLayout(&dialog);
  auto* spin = new QSpinBox(&dialog);
  // The range is set before the value, since a spin box clamps what it is given to the range it
  // has at that moment.
  spin->setRange(1, 1000);
  spin->setValue(count);
  form->addRow(OutputActions::tr("版本数量"), spin);
  auto* row = new QHBoxLayout;
  auto* path = new QLineEdit(folder, &dialog);
  path->setMinimumWidth(260);
  auto* browse = new QPushButton(OutputActions::tr("浏览…"), &dialog);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path] {
    const QString chosen =
        QFileDialog::getExistingDirectory(&dialog, OutputActions::tr("选择文件夹"), path->text());
    if (!chosen.isEmpty()) path->setText(chosen);
  });
  row->addWidget(path, 1);
  row->addWidget(browse);
  form->addRow(OutputActions::tr("保存到"), row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  count = spin->value();
  // The folder is handed back as typed; WriteVersions does the checking and creates it if need be.
  folder = path->text();
  return true;
}

}  // namespace

// Acts on the output editor with the result of the last completed run, which RunCompleted stores
// and the spintax and versions commands need before they do anything. While the form's review is
// live, those commands take their text from it, so that the user's edits count; otherwise from the
// stored spintax. The three questions to the user are function members with real dialogs as
// defaults, which the setters can replace. The defaults hold `form` by reference and build their
// dialog anew for each call.
OutputActions::OutputActions(TForm1& form, QPlainTextEdit& output, QMenu& menu,
                             StatusLine& status)
    : form_(form),
      output_(&output),
      menu_(&menu),
      status_(status),
      save_file_chooser_([&form](const QString& suggested) {
        QFileDialog dialog(&form, tr("另存为"), suggested, tr("文本文件 (*.txt);;所有文件 (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));  // the name the overwrite check sees
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
          return QString();
        }
        return dialog.selectedFiles().front();
      }),
      versions_dialog_(
          [&form](int& count, QString& folder) { return AskForVersions(&form, count, folder); }),
      replace_question_([&form](const QStringList& files) {
        QString text = tr("%n 个文件已存在，要替换吗？", nullptr, static_cast<int>(files.size()));
        text +=
            QLatin1Char('\n') + QStringList(files.mid(0, kFailuresListed)).join(QLatin1Char('\n'));
        // Five files are all listed; with six, the first five are followed by an ellipsis.
        if (files.size() > kFailuresListed) text += QStringLiteral("\n…");
        return QMessageBox::question(&form, tr("生成多个版本"), text) == QMessageBox::Yes;
      }) {}

// The folder last saved to wins, then the article's, then the home folder. VersionsFolder has the
// same order but its own memory, so saving the output elsewhere doesn't move where versions go.
QString OutputActions::SaveFolder() const {
  if (!save_folder_.isEmpty()) return save_folder_;
  const QString& article = form_.input_files().article_path();
  return article.isEmpty() ? QDir::homePath() : QFileInfo(article).absolutePath();
}

QString OutputActions::VersionsFolder() const {
  if (!versions_folder_.isEmpty()) return versions_folder_;
  const QString& article = form_.input_files().article_path();
  return article.isEmpty() ? QDir::homePath() : QFileInfo(article).absolutePath();
}

void OutputActions::ShowMenu(const QPoint& at) {
  // Over a word the review knows, its menu comes first, the editor's commands after it.
  if (form_.output_review().OpenContextMenu(at)) return;
  // `at` is in viewport coordinates while popup() wants screen ones.
  menu_->popup(output_->viewport()->mapToGlobal(at));
}

QString OutputActions::SuggestedName() const {
  const QString& article = form_.input_files().article_path();
  if (article.isEmpty()) return QStringLiteral("article.txt");
  const QFileInfo info(article);
  const QString suffix = info.suffix().isEmpty() ? QStringLiteral("txt") : info.suffix();
  // completeBaseName() cuts at the last dot only: "essay.v2.md" gives "essay.v2-rewritten.md", and
  // "notes", without a suffix, "notes-rewritten.txt".
  return info.completeBaseName() + QStringLiteral("-rewritten.") + suffix;
}

bool OutputActions::SaveAs() {
  QString path = save_file_chooser_(QDir(SaveFolder()).filePath(SuggestedName()));
  if (path.isEmpty()) return false;
  // The default chooser already adds the suffix; this covers a replaced one that returns a bare
  // name, such as "essay".
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
  // The folder is remembered before the write, so it is offered again even when SaveOutputFile
  // throws.
  save_folder_ = QFileInfo(path).absolutePath();
  SaveOutputFile(path);
  return true;
}

void OutputActions::SaveOutputFile(const QString& path) {
  QSaveFile file(path);
  const QByteArray bytes = EncodeArticle(output_->toPlainText());
  // QSaveFile puts the bytes in a temporary file, and only commit() replaces the target. A failed
  // open, a short write or a failed commit therefore leaves an existing file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error(tr("无法保存文件 \"%1\"。%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  }
  // Reached only after a successful commit, so a failed save leaves the document marked as
  // modified.
  output_->document()->setModified(false);
}

// The result of the previous run stays in use until this replaces it; a run that doesn't complete
// changes nothing here.
void OutputActions::RunCompleted(Spintax spintax) {
  spintax_ = std::move(spintax);
  spintax_ready_ = true;
}

void OutputActions::CopySpintax() {
  if (!spintax_ready_) return;
  // The output as the user has edited it, while its review lasts.
  const OutputReview& review = form_.output_review();
  std::string text = review.live() ? review.EditedSpintax() : spintax_.Text();
  // The input editor's text ends without a line break; so does its spintax.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // The length is passed along so that the text isn't measured up to a first null byte.
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void OutputActions::AskAndWriteVersions() {
  // Checked before the dialog opens, and again in WriteVersions, which can be called directly.
  if (!spintax_ready_ || form_.running()) return;
  QString folder = VersionsFolder();
  // The count is edited in place and so remembered for next time, while the folder goes through a
  // local and is stored only on acceptance.
  if (!versions_dialog_(versions_count_, folder)) return;
  versions_folder_ = folder;
  WriteVersions(versions_count_, folder);
}

bool OutputActions::WriteVersions(int count, const QString& folder) {
  if (!spintax_ready_ || form_.running() || count < 1) return false;
  std::error_code made;
  if (!folder.isEmpty()) {
    // Missing parent folders are created too, and an existing folder is no error. The overload
    // with an error code reports failure through `made` instead of throwing.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(folder).toStdString()), made);
  }
  if (folder.isEmpty() || made || !QFileInfo(folder).isDir()) {
    const QString reason = made               ? QString::fromLocal8Bit(made.message())
                           : folder.isEmpty() ? tr("没有给出文件夹")
                                              : tr("不是文件夹");
    form_.ShowError(std::make_exception_ptr(
        std::runtime_error(tr("无法写入文件夹 \"%1\"。%2")
                               .arg(QDir::toNativeSeparators(folder), reason)
                               .toStdString())));
    return false;
  }
  const QString& article = form_.input_files().article_path();
  // For "essay.v2.md" the files become essay.v2.1.txt, essay.v2.2.txt and so on.
  const QString name =
      article.isEmpty() ? QLatin1String(kVersionName) : QFileInfo(article).completeBaseName();
  QStringList paths;
  QStringList existing;
  for (int v = 1; v <= count; ++v) {
    paths << QDir(folder).filePath(QStringLiteral("%1.%2.txt").arg(name).arg(v));
    if (QFileInfo::exists(paths.back())) existing << QDir::toNativeSeparators(paths.back());
  }
  // All names are checked before the first write, so a no leaves every file untouched. The returns
  // up to here come before BeginWork and need no EndWork; past it, each way out must call EndWork.
  if (!existing.isEmpty() && !replace_question_(existing)) return false;

  // Like a run: Start is off, the window stays live, a close ends the writing first.
  form_.BeginWork();
  status_.SetProgress(0);
  QStringList failed;
  int written = 0;
  std::vector<uint32_t> picks;
  try {
    // A requested close is noticed between versions; those already written stay.
    for (int v = 1; v <= count && !form_.close_requested(); ++v) {
      status_.Show(tr("正在生成版本 %1/%2...").arg(v).arg(count));
      // The review is asked afresh for each version, because processEvents() below lets the user
      // act on the window between two of them.
      const OutputReview& review = form_.output_review();
      const std::string text = review.live() ? review.EditedVersion(form_.seed_source())
                                             : spintax_.Version(form_.seed_source(), picks);
      const QString& path = paths[v - 1];
      // A version is written whole or not at all.
      QSaveFile file(path);
      if (file.open(QIODevice::WriteOnly) &&
          file.write(text.data(), static_cast<qint64>(text.size())) ==
              static_cast<qint64>(text.size()) &&
          file.commit()) {
        ++written;
      } else {
        // One failure doesn't stop the loop: the path and reason are kept for the error box, and
        // the next version is tried.
        failed << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), file.errorString());
      }
      // Integer percent: with three versions the bar goes 33, 66, 100.
      status_.SetProgress(v * 100 / count);
      // The loop runs on the GUI thread, so without this the window would neither repaint nor take
      // the close that the loop tests for.
      QCoreApplication::processEvents();
    }
  } catch (...) {
    // An exception ends the writing, but versions committed before it remain and still make the
    // result true.
    form_.ShowError(std::current_exception());
    form_.EndWork();
    return written > 0;
  }
  status_.Show(tr("已生成 %n 个版本", nullptr, written));
  if (!failed.isEmpty()) {
    // A few of the failures and the count of the rest, so that the box fits the screen.
    QString text = tr("已写入 %n 个版本。", nullptr, written) + QLatin1Char(' ') +
                   tr("%n 个版本无法写入：", nullptr, static_cast<int>(failed.size()));
    text += QLatin1Char('\n') + QStringList(failed.mid(0, kFailuresListed)).join(QLatin1Char('\n'));
    // With seven failures, five are listed and the last line counts the other two.
    if (failed.size() > kFailuresListed) {
      text += QLatin1Char('\n') +
              tr("另有 %n 个", nullptr, static_cast<int>(failed.size() - kFailuresListed));
    }
    form_.ShowError(std::make_exception_ptr(std::runtime_error(text.toStdString())));
  }
  form_.EndWork();
  return written > 0;
}

}  // namespace sorvanel
