// The output editor's commands: save as, copy as spintax, versions.
#include "ui/output_actions.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStringList>
#include <QTextEdit>
#include <stdexcept>
#include <vector>

#include "ui/article_file.h"
#include "ui/form1.h"

namespace sorvanel {
namespace {

// The versions the window writes are named article.1.txt ... in the chosen folder.
constexpr char kVersionName[] = "article";

// The dialog of 生成多个版本…: how many versions, and the folder they go to.
bool AskForVersions(QWidget* parent, int& count, QString& folder) {
  QDialog dialog(parent);
  dialog.setWindowTitle(OutputActions::tr("生成多个版本"));
  auto* form = new QFormLayout(&dialog);
  auto* spin = new QSpinBox(&dialog);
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
  folder = path->text();
  return true;
}

}  // namespace

OutputActions::OutputActions(TForm1& form)
    : form_(form),
      save_file_chooser_([&form] {
        return QFileDialog::getSaveFileName(&form, tr("另存为"), QString(),
                                            tr("文本文件 (*.txt);;所有文件 (*)"));
      }),
      versions_dialog_(
          [&form](int& count, QString& folder) { return AskForVersions(&form, count, folder); }) {}

void OutputActions::ShowMenu(const QPoint& at) {
  form_.PopupMenu1->popup(form_.RichEdit2->viewport()->mapToGlobal(at));
}

void OutputActions::SaveAs() {
  const QString path = save_file_chooser_();
  if (!path.isEmpty()) SaveOutputFile(path);
}

void OutputActions::SaveOutputFile(const QString& path) {
  QSaveFile file(path);
  const QByteArray bytes = EncodeArticle(form_.RichEdit2->toPlainText());
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error(tr("无法保存文件 \"%1\"。%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  }
}

void OutputActions::RunCompleted(Spintax spintax) {
  spintax_ = std::move(spintax);
  spintax_ready_ = true;
}

void OutputActions::CopySpintax() {
  if (!spintax_ready_) return;
  std::string text = spintax_.Text();
  // The input editor's text ends without a line break; so does its spintax.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void OutputActions::AskAndWriteVersions() {
  if (!spintax_ready_ || form_.running()) return;
  static int count = 5;
  static QString folder = QDir::homePath();
  if (!versions_dialog_(count, folder)) return;
  WriteVersions(count, folder);
}

bool OutputActions::WriteVersions(int count, const QString& folder) {
  if (!spintax_ready_ || form_.running() || count < 1) return false;
  if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    form_.ShowError(std::make_exception_ptr(
        std::runtime_error("无法写入文件夹 \"" + folder.toStdString() + "\"")));
    return false;
  }
  // Like a run: Start is off, the window stays live, a close ends the writing first.
  form_.BeginWork();
  form_.ProgressBar1->setValue(0);
  QStringList failed;
  int written = 0;
  std::vector<uint32_t> picks;
  try {
    for (int v = 1; v <= count && !form_.close_requested(); ++v) {
      form_.StatusPanel1->setText(tr("正在生成版本 %1/%2...").arg(v).arg(count));
      const std::string text = spintax_.Version(form_.seed_source(), picks);
      const QString path = QDir(folder).filePath(
          QStringLiteral("%1.%2.txt").arg(QLatin1String(kVersionName)).arg(v));
      // A version is written whole or not at all.
      QSaveFile file(path);
      if (file.open(QIODevice::WriteOnly) &&
          file.write(text.data(), static_cast<qint64>(text.size())) ==
              static_cast<qint64>(text.size()) &&
          file.commit()) {
        ++written;
      } else {
        failed << QStringLiteral("%1 (%2)").arg(path, file.errorString());
      }
      form_.ProgressBar1->setValue(v * 100 / count);
      QCoreApplication::processEvents();
    }
  } catch (...) {
    form_.ShowError(std::current_exception());
    form_.EndWork();
    return written > 0;
  }
  form_.StatusPanel1->setText(tr("已生成 %1 个版本").arg(written));
  if (!failed.isEmpty()) {
    form_.ShowError(std::make_exception_ptr(
        std::runtime_error((tr("以下版本无法写入，其余版本已保存：") + QLatin1Char('\n') +
                            failed.join(QLatin1Char('\n')))
                               .toStdString())));
  }
  form_.EndWork();
  return written > 0;
}

}  // namespace sorvanel
