// Finding, offering, downloading and reading the window's masked language model.
#include "ui/reader_host.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThreadPool>
#include <QWidget>

#include "fit/fit_factory.h"
#include "reader/error.h"
#include "reader/model_source.h"
#include "reader/reading_model.h"
#include "reader/sentence_reader.h"
#include "reader/workers.h"
#include "ui/model_download.h"

namespace sorvanel {
namespace {

QString FromPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace

QStringList MissingModelFiles(const QString& folder) {
  QStringList missing;
  const QDir dir(folder);
  // A tokenizer.json stands in for vocab.txt.
  const bool tokenizer = QFileInfo(dir.filePath(QStringLiteral("tokenizer.json"))).isFile();
  for (const char* file : reader::kRequiredModelFiles) {
    if (tokenizer && std::string_view(file) == "vocab.txt") continue;
    if (!QFileInfo(dir.filePath(QString::fromLatin1(file))).isFile()) {
      missing << QString::fromLatin1(file);
    }
  }
  return missing;
}

// The stage a run is given. A batch of a large model takes most of a second, so the pass
// runs on a thread of its own while the run's thread, the window's, goes on answering the
// user: it pumps, tells the progress and hands a cancel on until the pass has ended. The run
// itself stays where it is and gets its readings when the pass returns, as from any stage.
class ReaderHost::Stage : public ReadingStage {
 public:
  Stage(ReaderHost& host, reader::SentenceReader& reader) : host_(host), reader_(reader) {}

  const reader::Readings* Read(RunHost& run, std::string_view text,
                               std::span<const WordToRead> words,
                               std::span<const OccurrenceToRead> occurrences) override {
    host_.reading_ = true;
    host_.last_reading_ = {};
    if (host_.reading_started_) host_.reading_started_();
    const bool read = ReadBesideTheWindow(run, text, words, occurrences);
    host_.reading_ = false;
    host_.last_reading_ = {!read, read ? readings_.occurrences() : 0};
    return read ? &readings_ : nullptr;
  }

 private:
  // Told on the pass's thread; read and set on the window's.
  class Observer : public reader::ReadingObserver {
   public:
    explicit Observer(const std::function<void()>& hook) : hook_(hook) {}
    void OccurrencesRead(size_t done, size_t total) override {
      percent_ = total == 0 ? 100 : static_cast<int>(done * 100 / total);
      if (hook_) hook_();
    }
    bool Cancelled() override { return cancel_.load(); }
    std::atomic<int> percent_{0};
    std::atomic<bool> cancel_{false};

   private:
    const std::function<void()>& hook_;
  };

  bool ReadBesideTheWindow(RunHost& run, std::string_view text, std::span<const WordToRead> words,
                           std::span<const OccurrenceToRead> occurrences) {
    Observer observer(host_.batch_hook_);
    std::atomic<bool> ended{false};
    bool read = false;
    std::exception_ptr error;
    std::thread pass([&] {
      try {
        read = reader_.Read(text, words, occurrences, &observer, readings_);
      } catch (...) {
        error = std::current_exception();
      }
      ended = true;
    });
    while (!ended.load()) {
      run.set_progress(observer.percent_.load());
      run.pump();
      if (run.cancelled()) observer.cancel_ = true;
      std::this_thread::sleep_for(kTurn);
    }
    pass.join();
    run.set_progress(observer.percent_.load());
    if (error) std::rethrow_exception(error);
    return read && !observer.cancel_.load();
  }

  // How long the window's thread waits between its turns while the pass goes on.
  static constexpr std::chrono::milliseconds kTurn{4};

  ReaderHost& host_;
  reader::SentenceReader& reader_;
  reader::Readings readings_;
};

ReaderHost::ReaderHost(QWidget& window, std::function<void(const QString&)> show_error)
    : window_(window),
      show_error_(std::move(show_error)),
      question_([this](const QString& repo, const QString& size) {
        const QString text =
            tr("按语境选词可以用掩码语言模型 %1 读整个句子，更好地分辨词义来选择替换词。\n\n"
               "它还不在本机的缓存中，需要下载一次（%2）。现在下载吗？\n\n"
               "不下载时按语境选词只用三元语言模型；以后可以在“模型…”里选择或下载模型。")
                .arg(repo, size.isEmpty() ? tr("大小见下载窗口") : size);
        return QMessageBox::question(&window_, window_.windowTitle(), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
      }),
      hub_(reader::HubSettings::FromEnvironment()),
      threads_(reader::DefaultThreads()) {}

ReaderHost::~ReaderHost() {
  // The dialog is the window's child, but its thread must end before this host does.
  delete download_.data();
}

void ReaderHost::set_choice(const QString& choice) {
  if (choice == choice_) return;
  choice_ = choice;
  Drop();
}

QString ReaderHost::ChosenModel() const {
  const QString text = choice_.trimmed();
  if (text.isEmpty()) return QString::fromUtf8(reader::kDefaultModel);
  if (reader::ParseModelChoice(text.toStdString()).kind == reader::ModelChoice::kNone) return {};
  return text;
}

void ReaderHost::set_hub_settings(reader::HubSettings settings) {
  hub_ = std::move(settings);
  Drop();
}

void ReaderHost::set_threads(int threads) { threads_ = threads < 1 ? 1 : threads; }

void ReaderHost::Drop() {
  stage_.reset();
  reader_.reset();
  model_.reset();
  folder_.clear();
  failed_.reset();
}

ReaderHost::ForRun ReaderHost::Find() {
  ForRun run;
  run.model = ChosenModel();
  if (run.model.isEmpty()) return run;  // kNoneChosen
  const std::string text = run.model.toStdString();
  const reader::ModelChoice choice = reader::ParseModelChoice(text);
  // What is no Hub name is a folder, there or not: reading it says what is missing.
  if (choice.kind == reader::ModelChoice::kFolder || !reader::IsValidRepoName(text)) {
    run.use = Use::kModel;
    run.folder = QFile::encodeName(run.model).toStdString();
    return run;
  }
  if (std::optional<std::filesystem::path> cached = reader::FindCachedModel(text, hub_)) {
    run.use = Use::kModel;
    run.folder = *cached;
    return run;
  }
  run.use = download_ && download_repo_ == run.model ? Use::kDownloading : Use::kNotCached;
  return run;
}

ReaderHost::ForRun ReaderHost::Prepare() {
  ForRun run = Find();
  if (run.use == Use::kNotCached && !offered_.contains(run.model) &&
      !refused_.contains(run.model) && !download_) {
    offered_.append(run.model);
    if (question_(run.model, SizeText(run.model))) {
      StartDownload(run.model);
      run.use = Use::kDownloading;
    }
  }
  if (run.use != Use::kModel) return run;
  if (!Load(run.folder, run.model)) {
    run.use = Use::kUnreadable;
    return run;
  }
  run.stage = stage_.get();
  return run;
}

bool ReaderHost::Load(const std::filesystem::path& folder, const QString& model) {
  if (model_ && folder_ == folder) return true;
  // A model said to be unreadable is not read (and said) again at every run.
  if (failed_ && *failed_ == folder) return false;
  stage_.reset();
  reader_.reset();
  model_.reset();
  folder_.clear();
  QString reason;
  QString path = FromPath(folder);
  try {
    model_ = reader::LoadReadingModel(folder, threads_, reader::PrecisionFromEnvironment());
    reader_ = fit::MakeSentenceReader(*model_);
    stage_ = std::make_unique<Stage>(*this, *reader_);
    folder_ = folder;
    failed_.reset();
    return true;
  } catch (const reader::ReaderError& e) {
    if (!e.path().empty()) path = QFile::decodeName(QByteArray::fromStdString(e.path()));
    reason = ReasonText(e);
    // The reader stops at the first file it misses: every file the folder lacks is named.
    if (e.reason() == reader::ReaderError::Reason::kMissingFile ||
        e.reason() == reader::ReaderError::Reason::kMissingVocabulary) {
      if (const QStringList missing = MissingModelFiles(FromPath(folder)); missing.size() > 1) {
        reason = tr("缺少这些文件：%1").arg(missing.join(tr("、")));
        path = FromPath(folder);
      }
    }
  } catch (const std::bad_alloc&) {
    reason = tr("内存不足");
  } catch (const std::exception& e) {
    reason = QString::fromStdString(e.what());
  }
  reader_.reset();
  model_.reset();
  failed_ = folder;
  // A folder is named once; a Hub name with the snapshot folder it was read from.
  const QString named = model == path || model == FromPath(folder)
                            ? path
                            : tr("%1（%2）").arg(model, path);
  show_error_(tr("无法读取掩码语言模型 %1：%2。按语境选词只用三元语言模型。").arg(named, reason));
  return false;
}

QString ReaderHost::Note(const ForRun& run) {
  switch (run.use) {
    case Use::kModel:
    case Use::kNoneChosen:
      return {};
    case Use::kNotCached:
      return tr("只用三元模型选词：缓存中没有 %1").arg(run.model);
    case Use::kDownloading:
      return tr("只用三元模型选词：%1 正在下载").arg(run.model);
    case Use::kUnreadable:
      return tr("只用三元模型选词：%1 无法读取").arg(run.model);
  }
  return {};
}

QString ReaderHost::BriefNote(const ForRun& run) {
  switch (run.use) {
    case Use::kModel:
    case Use::kNoneChosen:
      return {};
    case Use::kNotCached:
      return tr("只用三元模型：模型未下载");
    case Use::kDownloading:
      return tr("只用三元模型：模型下载中");
    case Use::kUnreadable:
      return tr("只用三元模型：模型无法读取");
  }
  return {};
}

ModelDownloadDialog* ReaderHost::download() const { return download_.data(); }

quint64 ReaderHost::BytesOnDisk(const QString& repo) const {
  if (!reader::IsValidRepoName(repo.toStdString())) return 0;
  std::error_code error;
  const std::filesystem::path blobs = reader::RepoCacheFolder(repo.toStdString(), hub_) / "blobs";
  quint64 bytes = 0;
  for (std::filesystem::directory_iterator it(blobs, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code size_error;
    if (it->is_regular_file(size_error)) {
      const auto size = it->file_size(size_error);
      if (!size_error) bytes += size;
    }
  }
  return bytes;
}

QString ReaderHost::SizeText(const QString& repo) const {
  const quint64 on_disk = BytesOnDisk(repo);
  const QString had = QString::fromStdString(reader::ByteCount(on_disk));
  const bool known = repo == QString::fromUtf8(reader::kDefaultModel) || sizes_.contains(repo);
  if (!known) return on_disk == 0 ? QString() : tr("已下载 %1").arg(had);
  const quint64 total = sizes_.value(repo, kDefaultModelBytes);
  if (on_disk == 0) return tr("约 %1 MB").arg((total + 500'000) / 1'000'000);
  const quint64 left = total > on_disk ? total - on_disk : 0;
  return tr("还需约 %1 MB，已下载 %2").arg((left + 500'000) / 1'000'000).arg(had);
}

void ReaderHost::AskSize(const QString& repo) {
  const std::string name = repo.toStdString();
  if (repo == QString::fromUtf8(reader::kDefaultModel) || asked_sizes_.contains(repo) ||
      !reader::IsValidRepoName(name) || hub_.offline) {
    return;
  }
  asked_sizes_.insert(repo);
  // A few metadata requests, each bounded by the Hub settings' wait; the answer comes back
  // to the window's thread, and is dropped when the host is gone by then.
  QPointer<ReaderHost> self(this);
  QThreadPool::globalInstance()->start([self, repo, name, settings = hub_] {
    std::optional<quint64> bytes;
    try {
      bytes = reader::ModelSize(name, settings);
    } catch (const std::exception&) {
      // No size to say: the dialog keeps saying what the cache holds.
    }
    if (!bytes || *bytes == 0) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, repo, total = *bytes] {
          if (!self) return;
          self->sizes_.insert(repo, total);
          emit self->SizeKnown(repo);
        },
        Qt::QueuedConnection);
  });
}

void ReaderHost::ShowDownload() {
  if (download_ && !download_->isVisible()) download_->show();
}

void ReaderHost::StartDownload(const QString& repo, bool shown) {
  if (download_) return;
  download_repo_ = repo;
  auto* dialog = new ModelDownloadDialog(&window_, repo, hub_);
  download_ = dialog;
  connect(dialog, &ModelDownloadDialog::Finished, this, [this, dialog, repo](bool succeeded) {
    // A failure is for the window to show: a box opened here could open inside a run's pump.
    const QString text =
        succeeded ? tr("掩码语言模型 %1 已下载，下次替换时使用").arg(repo) : dialog->error_text();
    // A name the Hub refused is not offered again; one it served is no longer refused.
    if (dialog->failure() == reader::ReaderError::Kind::kNotFound) {
      if (!refused_.contains(repo)) refused_.append(repo);
    } else if (succeeded) {
      refused_.removeAll(repo);
    }
    download_ = nullptr;
    download_repo_.clear();
    dialog->deleteLater();
    emit DownloadEnded(succeeded, text);
  });
  if (shown) dialog->show();
  dialog->Start();
}

QString ReaderHost::ReasonText(const reader::ReaderError& e) {
  using Reason = reader::ReaderError::Reason;
  const QString subject = QString::fromStdString(e.subject());
  QString text;
  switch (e.reason()) {
    case Reason::kNone:
      break;
    case Reason::kMissingFile:
      text = tr("缺少文件 %1").arg(subject);
      break;
    case Reason::kNotRegularFile:
      text = tr("不是普通文件");
      break;
    case Reason::kUnreadable:
      text = tr("无法读取");
      break;
    case Reason::kTruncated:
      text = tr("文件不完整");
      break;
    case Reason::kBadHeader:
      text = tr("文件头已损坏");
      break;
    case Reason::kHeaderTooLarge:
      text = tr("文件头过大");
      break;
    case Reason::kBadDtype:
      text = tr("张量 %1 的类型不是 F32、F16 或 BF16").arg(subject);
      break;
    case Reason::kBadShape:
      text = tr("张量 %1 的形状不对").arg(subject);
      break;
    case Reason::kOutOfBounds:
      text = tr("张量 %1 超出文件范围或与其他张量重叠").arg(subject);
      break;
    case Reason::kMissingTensor:
      text = tr("缺少张量 %1").arg(subject);
      break;
    case Reason::kBadConfig:
      text = subject.isEmpty() ? tr("config.json 无法使用")
                               : tr("config.json 无法使用 (%1)").arg(subject);
      break;
    case Reason::kWrongArchitecture:
      text = tr("不是 BERT 或 DistilBERT 掩码语言模型");
      break;
    case Reason::kBadVocabulary:
      text = tr("词表已损坏或与模型不符");
      break;
    case Reason::kMissingVocabulary:
      text = tr("文件夹中既没有 vocab.txt，也没有 WordPiece 的 tokenizer.json");
      break;
    case Reason::kBadValue:
      text = tr("张量 %1 中有 NaN 或无穷大的值").arg(subject);
      break;
  }
  if (text.isEmpty()) return QString::fromStdString(e.what());
  if (!e.detail().empty()) text += QStringLiteral(": ") + QString::fromStdString(e.detail());
  return text;
}

}  // namespace sorvanel
