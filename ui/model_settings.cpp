// The dialog that chooses the window's masked language model.
#include "ui/model_settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "reader/hub.h"
#include "reader/model_source.h"
#include "ui/model_download.h"
#include "ui/reader_host.h"

namespace sorvanel {

// Lets the user pick a kind of model and, for a Hub name or folder, its text; choice() turns the
// two into the string the caller hands on. The controls are built and filled from the host's
// choice before Connect(), so filling them runs no handler, and a single UpdateState() then sets
// labels and buttons. From there, edits and the host's DownloadEnded and SizeKnown signals lead
// back to UpdateState(), which works everything out anew from the controls and the host. The
// download belongs to the host; the dialog only starts, cancels and follows it.
ModelSettingsDialog::ModelSettingsDialog(QWidget* parent, ReaderHost& host)
    : QDialog(parent),
      host_(host),
      folder_chooser_([this](const QString& folder) {
        return QFileDialog::getExistingDirectory(this, tr("选择模型文件夹"), folder);
      }) {
  setObjectName(QStringLiteral("ModelSettingsDialog"));
  setWindowTitle(tr("掩码语言模型"));
  auto* layout = new QVBoxLayout(this);
  auto* about = new QLabel(
      tr("勾选按语境选词时，掩码语言模型读整个句子，帮助按词义选择替换词。"
         "模型取自 Hugging Face 的缓存或一个文件夹；替换时从不联网。"),
      this);
  about->setWordWrap(true);
  layout->addWidget(about);
  BuildChoice(layout);
  BuildState(layout);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_button_ = buttons->button(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  const QString choice = host_.choice().trimmed();
  const Kind kind = KindOf(choice);
  kind_box_->setCurrentIndex(kind);
  name_edit_->setText(kind == kHubName || kind == kFolder ? choice : QString());
  Connect();
  UpdateState();
}

void ModelSettingsDialog::BuildChoice(QVBoxLayout* layout) {
  auto* form = new QFormLayout();
  kind_box_ = new QComboBox(this);
  kind_box_->setObjectName(QStringLiteral("ModelKindBox"));
  // The items must be added in the order of enum Kind: the list's index is compared with kDefault
  // (0), kHubName (1), kFolder (2) and kNone (3) directly, and the constructor sets the index from
  // a Kind.
  kind_box_->addItem(tr("默认模型（%1）").arg(QString::fromUtf8(reader::kDefaultModel)));
  kind_box_->addItem(tr("模型库上的其他模型"));
  kind_box_->addItem(tr("文件夹中的模型"));
  kind_box_->addItem(tr("不用掩码语言模型"));
  auto* kind_label = new QLabel(tr("模型(&M):"), this);
  kind_label->setBuddy(kind_box_);
  form->addRow(kind_label, kind_box_);

  auto* name_row = new QHBoxLayout();
  name_edit_ = new QLineEdit(this);
  name_edit_->setObjectName(QStringLiteral("ModelNameEdit"));
  name_edit_->setMinimumWidth(280);
  name_row->addWidget(name_edit_, 1);
  browse_button_ = new QPushButton(tr("浏览(&B)…"), this);
  name_row->addWidget(browse_button_);
  auto* name_label = new QLabel(tr("名称或文件夹(&N):"), this);
  name_label->setBuddy(name_edit_);
  form->addRow(name_label, name_row);
  layout->addLayout(form);
}

void ModelSettingsDialog::BuildState(QVBoxLayout* layout) {
  auto* state_row = new QHBoxLayout();
  state_label_ = new QLabel(this);
  state_label_->setObjectName(QStringLiteral("ModelStateLabel"));
  state_label_->setWordWrap(true);
  state_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  state_row->addWidget(state_label_, 1);
  download_button_ = new QPushButton(tr("下载(&D)"), this);
  state_row->addWidget(download_button_);
  layout->addLayout(state_row);

  // The download's progress, here rather than in a dialog of its own that this modal one
  // would hide and block.
  auto* progress_row = new QHBoxLayout();
  auto* progress_column = new QVBoxLayout();
  // The row's three widgets are built visible; UpdateProgress() hides them while the host has no
  // download, first through the constructor's UpdateState().
  progress_label_ = new QLabel(this);
  progress_label_->setObjectName(QStringLiteral("DownloadProgressLabel"));
  progress_column->addWidget(progress_label_);
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName(QStringLiteral("DownloadProgressBar"));
  progress_bar_->setTextVisible(false);
  progress_column->addWidget(progress_bar_);
  progress_row->addLayout(progress_column, 1);
  cancel_download_button_ = new QPushButton(tr("取消下载"), this);
  cancel_download_button_->setObjectName(QStringLiteral("CancelDownloadButton"));
  progress_row->addWidget(cancel_download_button_);
  layout->addLayout(progress_row);
}

void ModelSettingsDialog::Connect() {
  connect(cancel_download_button_, &QPushButton::clicked, this, [this] {
    // The download is looked up at the click, since it may have ended or been replaced since the
    // button was built. reject() only asks it to stop, so the row can stay until its thread has
    // ended.
    if (ModelDownloadDialog* download = host_.download()) download->reject();
  });
  connect(kind_box_, &QComboBox::currentIndexChanged, this, [this] { UpdateState(); });
  connect(name_edit_, &QLineEdit::textChanged, this, [this] { UpdateState(); });
  connect(browse_button_, &QPushButton::clicked, this, [this] {
    const QString folder = folder_chooser_(name_edit_->text());
    // An empty answer means the chooser was cancelled, and both kind and name stay as they were.
    if (folder.isEmpty()) return;
    kind_box_->setCurrentIndex(kFolder);
    name_edit_->setText(QDir::toNativeSeparators(folder));
  });
  connect(download_button_, &QPushButton::clicked, this, [this] {
    // For the default the name comes from the constant, because the disabled name field can still
    // hold text typed for another kind.
    const QString repo = kind_box_->currentIndex() == kDefault
                             ? QString::fromUtf8(reader::kDefaultModel)
                             : name_edit_->text().trimmed();
    // With its own dialog not shown, the download is seen through this dialog's progress row,
    // which the UpdateState() below brings up.
    host_.StartDownload(repo, /*shown=*/false);
    UpdateState();
  });
  connect(&host_, &ReaderHost::DownloadEnded, this, [this] { UpdateState(); });
  // Another Hub name's size is asked once typing has paused, and said when the Hub answers.
  size_timer_ = new QTimer(this);
  // Starting a running timer begins its 400 ms again, so a burst of typing leads to one question,
  // about the last text.
  size_timer_->setSingleShot(true);
  size_timer_->setInterval(400);
  connect(size_timer_, &QTimer::timeout, this, [this] {
    // The kind is checked again on timeout because the user may have switched the list during the
    // pause; the name is read now, not when the timer was started.
    if (kind_box_->currentIndex() == kHubName) host_.AskSize(name_edit_->text().trimmed());
  });
  connect(&host_, &ReaderHost::SizeKnown, this, [this] { UpdateState(); });
}

// Only the text of a choice is kept, so its kind is derived again here each time the dialog opens.
// An empty text and the default model's own name both give kDefault, so that name typed under
// kHubName comes back as the default.
ModelSettingsDialog::Kind ModelSettingsDialog::KindOf(const QString& choice) {
  const QString text = choice.trimmed();
  if (text.isEmpty() || text == QString::fromUtf8(reader::kDefaultModel)) return kDefault;
  const std::string utf8 = text.toStdString();
  switch (reader::ParseModelChoice(utf8).kind) {
    case reader::ModelChoice::kNone:
      return kNone;
    case reader::ModelChoice::kFolder:
      return kFolder;
    case reader::ModelChoice::kHubName:
      break;
  }
  // Text parsed as a Hub name but not valid as one is taken for a folder, so the dialog opens on
  // the folder checks and reports what is wrong with it there.
  return reader::IsValidRepoName(utf8) ? kHubName : kFolder;
}

QString ModelSettingsDialog::choice() const {
  const QString text = name_edit_->text().trimmed();
  switch (kind_box_->currentIndex()) {
    case kHubName:
    case kFolder:
      return text;
    case kNone:
      return QStringLiteral("none");
    default:
      return {};
  }
}

// QDialog's accept() and reject() both end here, so OK, Cancel and Esc are covered alike. The base
// call comes first because it hides this modal dialog, which would otherwise block the download's
// own.
void ModelSettingsDialog::done(int result) {
  QDialog::done(result);
  host_.ShowDownload();
}

void ModelSettingsDialog::UpdateProgress() {
  ModelDownloadDialog* download = host_.download();
  // Connecting only when the download has changed keeps one connection per download; without the
  // test each call would add another, and every ProgressShown would run this method more often.
  // followed_ is a QPointer, so it turns null when its download is destroyed, and a new one at the
  // same address still counts as a change.
  if (download != followed_) {
    if (followed_) disconnect(followed_, nullptr, this, nullptr);
    followed_ = download;
    if (download) {
      connect(download, &ModelDownloadDialog::ProgressShown, this, [this] { UpdateProgress(); });
    }
  }
  for (QWidget* part : {static_cast<QWidget*>(progress_label_),
                        static_cast<QWidget*>(progress_bar_),
                        static_cast<QWidget*>(cancel_download_button_)}) {
    part->setVisible(download != nullptr);
  }
  if (!download) return;
  // The state line above names the model; this one says the file, its bytes and the rate.
  progress_label_->setText(download->progress_text());
  // The range goes first because QProgressBar ignores a value outside its current range. A maximum
  // of 0 makes it show a busy bar.
  progress_bar_->setRange(0, download->progress_maximum());
  progress_bar_->setValue(download->progress_value());
}

// The cases run from the most decisive to the least: no model, a folder, an unusable name, a
// download under way, a cached model, and last a model still to be fetched. Each sets the state
// line and returns, so a new case must go before those it overrides.
void ModelSettingsDialog::UpdateState() {
  UpdateProgress();
  const int kind = kind_box_->currentIndex();
  const bool named = kind == kHubName || kind == kFolder;
  name_edit_->setEnabled(named);
  browse_button_->setEnabled(kind == kFolder);
  name_edit_->setPlaceholderText(kind == kFolder ? tr("含 config.json、vocab.txt 和 model.safetensors 的文件夹")
                                                 : tr("org/name，与模型库上的一致"));
  // These are the defaults for the early returns below: only a folder that can't be used turns OK
  // off, and only the last case turns Download on.
  download_button_->setEnabled(false);
  ok_button_->setEnabled(true);
  const QString text = name_edit_->text().trimmed();
  if (kind == kNone) {
    state_label_->setText(tr("按语境选词只用三元语言模型。"));
    return;
  }
  if (kind == kFolder) {
    // A folder without the model's files is not taken: the dialog names every file missing.
    const QStringList missing = text.isEmpty() ? QStringList() : MissingModelFiles(text);
    // An empty text gives an empty list of missing files, so it needs its own test to keep OK off.
    ok_button_->setEnabled(!text.isEmpty() && missing.isEmpty());
    state_label_->setText(text.isEmpty()        ? tr("请选择模型所在的文件夹。")
                          : !QFileInfo(text).isDir() ? tr("没有这个文件夹。")
                          : missing.isEmpty()
                              ? tr("替换时读取这个文件夹中的模型。")
                              : tr("这个文件夹里没有模型：缺少 %1。").arg(missing.join(tr("、"))));
    return;
  }
  const QString repo = kind == kDefault ? QString::fromUtf8(reader::kDefaultModel) : text;
  if (repo.isEmpty() || !reader::IsValidRepoName(repo.toStdString())) {
    state_label_->setText(tr("请输入模型库上的模型名称（org/name）。"));
    return;
  }
  // This holds for a download of any model, whatever name is typed: the line names the one under
  // way, and Download stays off so that no second one is started here.
  if (host_.download()) {
    state_label_->setText(tr("正在下载模型 %1…").arg(host_.download()->repo()));
    return;
  }
  if (reader::FindCachedModel(repo.toStdString(), host_.hub_settings())) {
    state_label_->setText(tr("模型 %1 已在缓存中。").arg(repo));
    return;
  }
  const QString cache = QDir::toNativeSeparators(
      QFile::decodeName(QByteArray::fromStdString(host_.hub_settings().cache.string())));
  // What is left to download, once part of it is on disk; a name the Hub refused says so,
  // and may still be tried again.
  if (kind == kHubName && size_timer_) size_timer_->start();
  const QString size = host_.SizeText(repo);
  // The default with nothing on disk uses the built-in size and needs no answer from the Hub;
  // integer division drops the fraction, so 12,900,000 bytes would read 12 MB. Otherwise the
  // host's size text is used, or left out while it is empty; SizeKnown runs this again.
  QString state = host_.BytesOnDisk(repo) == 0 && kind == kDefault
                      ? tr("模型 %1 不在缓存 %2 中；下载约 %3 MB。")
                            .arg(repo, cache)
                            .arg(kDefaultModelBytes / 1'000'000)
                  : size.isEmpty() ? tr("模型 %1 不在缓存 %2 中。").arg(repo, cache)
                                   : tr("模型 %1 不在缓存 %2 中；%3。").arg(repo, cache, size);
  if (host_.refused().contains(repo)) {
    state += QLatin1Char(' ') + tr("上次下载时模型库拒绝了它（没有这个模型，或无权访问）。");
  }
  state_label_->setText(state);
  download_button_->setEnabled(true);
}

}  // namespace sorvanel
