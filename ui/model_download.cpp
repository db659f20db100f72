#include "ui/model_download.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

namespace sorvanel {
namespace {

// How often the worker posts progress to the dialog at most.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// The bar's range: per mille of the file under way, as QProgressBar counts in int.
constexpr int kBarSteps = 1000;

QString ByteCount(quint64 bytes) { return QString::fromStdString(reader::ByteCount(bytes)); }

// "0:07", "12:30", "1:02:03".
QString Duration(double seconds) {
  const auto total = static_cast<quint64>(std::max(0.0, std::round(seconds)));
  if (total >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Runs on the worker: hands every event to the dialog's thread, progress at most every
// kProgressInterval, and answers Cancelled from the dialog's flag.
class ModelDownloadDialog::Observer : public reader::DownloadObserver {
 public:
  explicit Observer(ModelDownloadDialog* dialog) : dialog_(dialog) {}

  void FileStarted(const std::string& file, uint64_t total, uint64_t already) override {
    const QString name = QString::fromStdString(file);
    QMetaObject::invokeMethod(
        dialog_, [d = dialog_, name, total, already] { d->OnFileStarted(name, total, already); },
        Qt::QueuedConnection);
  }

  void Progress(uint64_t done, uint64_t total) override {
    const auto now = std::chrono::steady_clock::now();
    if (now - posted_ < kProgressInterval && done != total) return;
    posted_ = now;
    QMetaObject::invokeMethod(
        dialog_, [d = dialog_, done, total] { d->OnProgress(done, total); }, Qt::QueuedConnection);
  }

  bool Cancelled() override { return dialog_->cancel_.load(); }

 private:
  ModelDownloadDialog* dialog_;
  std::chrono::steady_clock::time_point posted_{};
};

ModelDownloadDialog::ModelDownloadDialog(QWidget* parent, QString repo,
                                         reader::HubSettings settings)
    : QDialog(parent), repo_(std::move(repo)), settings_(std::move(settings)) {
  setWindowTitle(tr("下载模型"));
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(tr("正在下载模型 %1").arg(repo_), this);
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(name);
  file_label_ = new QLabel(tr("正在连接模型库…"), this);
  layout->addWidget(file_label_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);
  bar_->setMinimumWidth(360);
  layout->addWidget(bar_);
  auto* buttons = new QDialogButtonBox(this);
  cancel_button_ = buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &ModelDownloadDialog::reject);
  layout->addWidget(buttons);
}

ModelDownloadDialog::~ModelDownloadDialog() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void ModelDownloadDialog::Start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this, repo = repo_.toStdString(), settings = settings_] {
    Observer observer(this);
    std::optional<std::filesystem::path> folder;
    std::optional<reader::ReaderError> error;
    try {
      folder = reader::FetchModel(repo, settings, &observer);
    } catch (const reader::ReaderError& e) {
      error = e;
    } catch (const std::bad_alloc&) {
      error = reader::ReaderError(reader::ReaderError::Kind::kBadModel,
                                  reader::ReaderError::Reason::kNone, repo, {}, "Out of memory");
    }
    QMetaObject::invokeMethod(
        this, [this, folder, error] { OnEnded(folder, error); }, Qt::QueuedConnection);
  });
}

void ModelDownloadDialog::reject() {
  if (!running()) {
    QDialog::reject();
    return;
  }
  cancel_ = true;
  cancel_button_->setEnabled(false);
  file_label_->setText(tr("正在取消…"));
  emit ProgressShown();
}

void ModelDownloadDialog::OnFileStarted(const QString& file, quint64 total, quint64 already) {
  file_ = file;
  total_ = total;
  done_bytes_ = already;
  already_ = already;
  file_started_ = std::chrono::steady_clock::now();
  ShowFile();
}

void ModelDownloadDialog::OnProgress(quint64 done, quint64 total) {
  done_bytes_ = done;
  if (total != 0) total_ = total;
  ShowFile();
}

void ModelDownloadDialog::ShowFile() {
  if (cancel_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - file_started_).count();
  file_label_->setText(ProgressText(file_, done_bytes_, total_, already_, seconds));
  if (total_ == 0) {
    bar_->setRange(0, 0);
  } else {
    bar_->setRange(0, kBarSteps);
    bar_->setValue(static_cast<int>(std::min<quint64>(done_bytes_, total_) * kBarSteps / total_));
  }
  emit ProgressShown();
}

QString ModelDownloadDialog::ProgressText(const QString& file, quint64 done, quint64 total,
                                          quint64 already, double seconds) {
  QString text = total == 0 ? tr("%1：已下载 %2").arg(file, ByteCount(done))
                            : tr("%1：已下载 %2 / %3").arg(file, ByteCount(done), ByteCount(total));
  if (seconds < 1.0 || done <= already) return text;
  const double rate = static_cast<double>(done - already) / seconds;
  text += QStringLiteral(" · ") + tr("%1/秒").arg(ByteCount(static_cast<quint64>(rate)));
  if (total > done) {
    text += QStringLiteral(" · ") +
            tr("还需 %1").arg(Duration(static_cast<double>(total - done) / rate));
  }
  return text;
}

QString ModelDownloadDialog::progress_text() const { return file_label_->text(); }
int ModelDownloadDialog::progress_value() const { return bar_->value(); }
int ModelDownloadDialog::progress_maximum() const { return bar_->maximum(); }

void ModelDownloadDialog::OnEnded(std::optional<std::filesystem::path> folder,
                                  std::optional<reader::ReaderError> error) {
  worker_.join();
  done_ = true;
  folder_ = std::move(folder);
  if (error) {
    failure_ = error->kind();
    if (failure_ != reader::ReaderError::Kind::kCancelled) {
      error_text_ = ErrorText(*error, repo_, settings_);
    }
  }
  emit Finished(folder_.has_value());
  if (folder_) {
    accept();
  } else {
    QDialog::reject();
  }
}

QString ModelDownloadDialog::ErrorText(const reader::ReaderError& error, const QString& repo,
                                       const reader::HubSettings& settings) {
  using Kind = reader::ReaderError::Kind;
  const QString endpoint = QString::fromStdString(settings.endpoint);
  const QString subject = QString::fromStdString(error.subject());
  const QString detail = QString::fromStdString(error.detail());
  const QString what = subject.isEmpty()  ? detail
                       : detail.isEmpty() ? subject
                                          : subject + QStringLiteral(": ") + detail;
  switch (error.kind()) {
    case Kind::kNoNetwork:
      return tr("无法下载模型 \"%1\"：无法连接模型库 %2（%3）。请检查网络和代理（https_proxy），"
                "或将 HF_ENDPOINT 设为模型库的镜像。")
          .arg(repo, endpoint, what);
    case Kind::kNotFound:
      return tr("模型库 %2 上没有模型 \"%1\"（%3）。请检查模型名称（org/name，与模型库上的一致）。")
          .arg(repo, endpoint, what);
    case Kind::kTimeout:
      return tr("无法下载模型 \"%1\"：模型库 %2 未能及时响应（%3）。请重试，或调大 "
                "HF_HUB_ETAG_TIMEOUT 或 HF_HUB_DOWNLOAD_TIMEOUT（秒）。")
          .arg(repo, endpoint, what);
    case Kind::kOffline:
      return tr("缓存 %2 中没有模型 \"%1\"，而 HF_HUB_OFFLINE 已设置。取消 HF_HUB_OFFLINE "
                "即可下载。")
          .arg(repo, QString::fromStdString(settings.cache.string()));
    case Kind::kChecksum:
      return tr("模型 \"%1\" 的下载已损坏：%2 与其校验和不符（%3）。该文件未被保留，请重新下载。")
          .arg(repo, subject, detail);
    case Kind::kDisk:
      return tr("无法把模型 \"%1\" 写入缓存：%2：%3。请腾出磁盘空间，或将 HF_HUB_CACHE "
                "设为可写的文件夹。")
          .arg(repo, subject, detail);
    case Kind::kCancelled:
      return tr("模型 \"%1\" 的下载已取消。").arg(repo);
    case Kind::kBadModel:
      break;
  }
  return tr("模型 \"%1\" 无法使用：%2").arg(repo, QString::fromStdString(error.what()));
}

std::optional<std::filesystem::path> ModelDownloadDialog::Fetch(QWidget* parent,
                                                                const QString& repo,
                                                                const reader::HubSettings& settings,
                                                                const ErrorBox& show_error) {
  ModelDownloadDialog dialog(parent, repo, settings);
  dialog.Start();
  dialog.exec();
  if (!dialog.error_text().isEmpty()) {
    const QString caption = tr("下载模型");
    if (show_error) {
      show_error(dialog.error_text(), caption);
    } else {
      ShowErrorBox(parent, dialog.error_text(), caption);
    }
  }
  return dialog.folder();
}

}  // namespace sorvanel
