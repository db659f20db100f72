// The dialog that chooses the window's masked language model.
#include "ui/model_settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "reader/hub.h"
#include "reader/model_source.h"
#include "ui/reader_host.h"

namespace sorvanel {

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

  auto* form = new QFormLayout();
  kind_box_ = new QComboBox(this);
  kind_box_->setObjectName(QStringLiteral("ModelKindBox"));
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

  auto* state_row = new QHBoxLayout();
  state_label_ = new QLabel(this);
  state_label_->setObjectName(QStringLiteral("ModelStateLabel"));
  state_label_->setWordWrap(true);
  state_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  state_row->addWidget(state_label_, 1);
  download_button_ = new QPushButton(tr("下载(&D)"), this);
  state_row->addWidget(download_button_);
  layout->addLayout(state_row);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  const QString choice = host_.choice().trimmed();
  const Kind kind = KindOf(choice);
  kind_box_->setCurrentIndex(kind);
  name_edit_->setText(kind == kHubName || kind == kFolder ? choice : QString());

  connect(kind_box_, &QComboBox::currentIndexChanged, this, [this] { UpdateState(); });
  connect(name_edit_, &QLineEdit::textChanged, this, [this] { UpdateState(); });
  connect(browse_button_, &QPushButton::clicked, this, [this] {
    const QString folder = folder_chooser_(name_edit_->text());
    if (folder.isEmpty()) return;
    kind_box_->setCurrentIndex(kFolder);
    name_edit_->setText(QDir::toNativeSeparators(folder));
  });
  connect(download_button_, &QPushButton::clicked, this, [this] {
    const QString repo = kind_box_->currentIndex() == kDefault
                             ? QString::fromUtf8(reader::kDefaultModel)
                             : name_edit_->text().trimmed();
    host_.StartDownload(repo);
    UpdateState();
  });
  connect(&host_, &ReaderHost::DownloadEnded, this, [this] { UpdateState(); });
  UpdateState();
}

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

void ModelSettingsDialog::UpdateState() {
  const int kind = kind_box_->currentIndex();
  const bool named = kind == kHubName || kind == kFolder;
  name_edit_->setEnabled(named);
  browse_button_->setEnabled(kind == kFolder);
  name_edit_->setPlaceholderText(kind == kFolder ? tr("含 config.json、vocab.txt 和 model.safetensors 的文件夹")
                                                 : tr("org/name，与模型库上的一致"));
  download_button_->setEnabled(false);
  const QString text = name_edit_->text().trimmed();
  if (kind == kNone) {
    state_label_->setText(tr("按语境选词只用三元语言模型。"));
    return;
  }
  if (kind == kFolder) {
    state_label_->setText(text.isEmpty() ? tr("请选择模型所在的文件夹。")
                                         : tr("替换时读取这个文件夹中的模型。"));
    return;
  }
  const QString repo = kind == kDefault ? QString::fromUtf8(reader::kDefaultModel) : text;
  if (repo.isEmpty() || !reader::IsValidRepoName(repo.toStdString())) {
    state_label_->setText(tr("请输入模型库上的模型名称（org/name）。"));
    return;
  }
  if (host_.download()) {
    state_label_->setText(tr("正在下载模型…"));
    return;
  }
  if (reader::FindCachedModel(repo.toStdString(), host_.hub_settings())) {
    state_label_->setText(tr("模型 %1 已在缓存中。").arg(repo));
    return;
  }
  const QString cache = QDir::toNativeSeparators(
      QFile::decodeName(QByteArray::fromStdString(host_.hub_settings().cache.string())));
  state_label_->setText(
      kind == kDefault
          ? tr("模型 %1 不在缓存 %2 中；下载约 %3 MB。")
                .arg(repo, cache)
                .arg(kDefaultModelBytes / 1'000'000)
          : tr("模型 %1 不在缓存 %2 中。").arg(repo, cache));
  download_button_->setEnabled(true);
}

}  // namespace sorvanel
