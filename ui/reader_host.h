// The window's masked language model for the context fit: the one the user chose (the
// default, another Hub name, a folder, or none), found in the Hugging Face cache, never on
// the network during a run; when it is not there, the download is offered once per name
// each time the window starts (never again for a name the Hub refused), with what is left
// to download, and runs in its dialog while the window stays usable. The model is read on the first run
// that uses it and kept for later runs until the choice names another. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "reader/hub.h"

class QWidget;

namespace sorvanel {

class ModelDownloadDialog;
class ReadingStage;

namespace reader {
class ReaderError;
class ReadingModel;
class SentenceReader;
}  // namespace reader

// The files of reader::kRequiredModelFiles that the folder at `folder` lacks, in that order.
QStringList MissingModelFiles(const QString& folder);

// The known size of the default model's files (model.safetensors, vocabulary and
// tokenizer), said in the download offer.
inline constexpr quint64 kDefaultModelBytes = 268'000'000;

class ReaderHost : public QObject {
  Q_OBJECT

 public:
  // Asked before a run when the chosen Hub model is not in the cache and its download was
  // never offered: the model's name and its size as text ("" when unknown); true downloads.
  using DownloadQuestion = std::function<bool(const QString& repo, const QString& size)>;

  // `window` parents the question and the download dialog; `show_error` shows one message
  // in the window's error box. Both must outlive the host. The Hub is reached as the
  // environment says (HubSettings::FromEnvironment) until set_hub_settings.
  ReaderHost(QWidget& window, std::function<void(const QString&)> show_error);
  ~ReaderHost() override;

  // The chosen model as the user gave it: empty for the default (reader::kDefaultModel),
  // "none", a folder or a Hub name. A choice that names another model drops the loaded one.
  const QString& choice() const { return choice_; }
  void set_choice(const QString& choice);
  // The Hub name or folder the choice stands for; empty for none.
  QString ChosenModel() const;

  // The Hub names whose download was offered since the window started (asked once each,
  // whatever the answer).
  const QStringList& offered() const { return offered_; }
  void set_offered(const QStringList& offered) { offered_ = offered; }
  // The Hub names the Hub refused (no such model, or no access): never offered again; the
  // model dialog still downloads them when asked. Kept in the settings.
  const QStringList& refused() const { return refused_; }
  void set_refused(const QStringList& refused) { refused_ = refused; }

  // The bytes of `repo`'s files the cache holds already, complete or in part.
  quint64 BytesOnDisk(const QString& repo) const;
  // What is left to download of `repo`, as the offer and the model dialog say it: "约 268 MB"
  // for the default, "还需约 140 MB，已下载 128.0 MB" once a part is on disk; the same for
  // another name once AskSize has learnt its size, else "已下载 12.0 MB" with a part on disk;
  // empty when nothing is known.
  QString SizeText(const QString& repo) const;
  // Asks the Hub, beside the window, for the size of `repo` (another name than the default,
  // whose size is known), once; SizeKnown tells when it is there for SizeText. Nothing for
  // a name already known or asked, an invalid name, or an offline cache.
  void AskSize(const QString& repo);

  const reader::HubSettings& hub_settings() const { return hub_; }
  void set_hub_settings(reader::HubSettings settings);
  // Threads of a pass (at least 1); default: the processor's cores. Takes effect at the
  // next load.
  void set_threads(int threads);
  void set_download_question(DownloadQuestion question) { question_ = std::move(question); }
  // Called when a run's reading begins (the window says so on its status line).
  void set_reading_started(std::function<void()> started) { reading_started_ = std::move(started); }
  // Called after every batch of a run's reading, on the reading's own thread (for tests,
  // which slow a batch down with it). Set it only while no run reads.
  void set_batch_hook(std::function<void()> hook) { batch_hook_ = std::move(hook); }

  // What a fit-on run reads with.
  enum class Use {
    kModel,        // the chosen model
    kNoneChosen,   // the user chose none: the 3-gram fit alone
    kNotCached,    // a Hub model not in the cache, its download declined or offered before
    kDownloading,  // a Hub model being downloaded
    kUnreadable,   // a model that cannot be read (said once in the error box)
  };
  struct ForRun {
    Use use = Use::kNoneChosen;
    ReadingStage* stage = nullptr;  // set with kModel; valid until the next Prepare
    QString model;                  // the Hub name or folder
    std::filesystem::path folder;   // where the model is read from, with kModel
  };

  // Prepares the reader of a fit-on run, before the run begins: finds the chosen model,
  // offering its download when the question was never asked for it, and reads it unless
  // it is loaded already. A model that cannot be read is said in the error box, naming its
  // path and the reason, once until the choice changes; the run then goes on without it.
  ForRun Prepare();
  // The status line's note on a run prepared so: empty when the model read or none was
  // chosen.
  static QString Note(const ForRun& run);
  // The same, short enough for the status line at the window's least width.
  static QString BriefNote(const ForRun& run);

  // Starts downloading `repo` in a dialog beside the window, unless a download is under way;
  // the dialog says its progress and takes Cancel. Emits DownloadEnded. With `shown` false
  // the dialog stays hidden (another dialog shows the progress) until ShowDownload.
  void StartDownload(const QString& repo, bool shown = true);
  // Shows the dialog of the download under way, if it is hidden.
  void ShowDownload();
  // The download under way, or null.
  ModelDownloadDialog* download() const;

  // The model read, while one is kept; its folder.
  const reader::ReadingModel* model() const { return model_.get(); }
  const std::filesystem::path& model_folder() const { return folder_; }

  // What the last reading of a run did: whether it was cancelled, and how many occurrences
  // got readings.
  struct LastReading {
    bool cancelled = false;
    size_t occurrences = 0;
  };
  const LastReading& last_reading() const { return last_reading_; }
  // True while a run's reading goes on.
  bool reading() const { return reading_; }

  // The reason a model cannot be read, in the window's language, with its subject.
  static QString ReasonText(const reader::ReaderError& error);

 signals:
  // A download has ended: `text` is the line for the status bar on success, the error box's
  // message on failure (for the window to show), empty when the user cancelled.
  void DownloadEnded(bool succeeded, const QString& text);
  // The Hub has said the size of `repo` (AskSize).
  void SizeKnown(const QString& repo);

 private:
  // The snapshot or folder of the chosen model, when it is there to read.
  ForRun Find();
  // Reads the model in `folder` unless it is the one kept; false when it cannot be read.
  bool Load(const std::filesystem::path& folder, const QString& model);
  void Drop();

  // The stage a run is given: the model's, noting what each reading did.
  class Stage;

  QWidget& window_;
  std::function<void(const QString&)> show_error_;
  DownloadQuestion question_;
  std::function<void()> reading_started_;
  std::function<void()> batch_hook_;
  QString choice_;
  QStringList offered_;
  QStringList refused_;
  QHash<QString, quint64> sizes_;  // learnt from the Hub, by name
  QSet<QString> asked_sizes_;      // asked, answered or not
  reader::HubSettings hub_;
  int threads_ = 1;
  std::unique_ptr<reader::ReadingModel> model_;
  std::unique_ptr<reader::SentenceReader> reader_;
  std::unique_ptr<Stage> stage_;
  LastReading last_reading_;
  bool reading_ = false;
  std::filesystem::path folder_;  // of model_
  std::optional<std::filesystem::path> failed_;  // said in the error box already
  QPointer<ModelDownloadDialog> download_;
  QString download_repo_;
};

}  // namespace sorvanel
