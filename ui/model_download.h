// The window's download of a masked model from the Hub: a dialog with the model's name, the
// file under way with its size once known, the rate and the time left, a progress bar and
// Cancel. The dialog may stay hidden while another shows its progress (ProgressShown). The download runs on
// a worker thread of its own, so that the window stays usable meanwhile; the dialog hears of
// it through queued calls on the GUI thread. Cancel (or Esc, or closing the dialog) stops it
// at the next block of bytes, leaving nothing in the cache that a later run would trust.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "reader/error.h"
#include "reader/hub.h"
#include "ui/error_box.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvanel {

class ModelDownloadDialog : public QDialog {
  Q_OBJECT

 public:
  ModelDownloadDialog(QWidget* parent, QString repo, reader::HubSettings settings);
  // Cancels a download still under way and waits for its thread.
  ~ModelDownloadDialog() override;

  // Downloads `repo` (a Hub name) with `settings` in a modal dialog that stays open until
  // the download ends, for a caller that needs the folder at once: the window repaints
  // meanwhile but takes no input (for that, show() a dialog and Start() it). Returns the
  // snapshot folder, or nothing when the user cancelled or the download failed, the
  // failure told through `show_error` (the error box by default).
  static std::optional<std::filesystem::path> Fetch(
      QWidget* parent, const QString& repo,
      const reader::HubSettings& settings = reader::HubSettings::FromEnvironment(),
      const ErrorBox& show_error = {});

  // Cancel, Esc and the close button: the download is stopped first; the dialog closes once
  // its thread has ended.
  void reject() override;

  // Starts the download, once; shown with show(), the dialog leaves the window usable. When
  // the download ends the dialog is accepted (folder() set) or rejected (failure() set) and
  // Finished is emitted.
  void Start();

  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  // The kind of the failure, kCancelled when the user cancelled; nothing on success.
  std::optional<reader::ReaderError::Kind> failure() const { return failure_; }
  // The failure in the window's language, naming the model and what to do; empty when
  // there was none or the user cancelled.
  const QString& error_text() const { return error_text_; }
  bool running() const { return worker_.joinable() && !done_; }

  // The message for `error` about `repo`, in the window's language.
  static QString ErrorText(const reader::ReaderError& error, const QString& repo,
                           const reader::HubSettings& settings);
  // The progress line of a file: "model.safetensors：已下载 128.0 MB / 268.0 MB · 5.2 MB/s ·
  // 还需 0:27". `total` 0: not known; `already` the bytes a resumed download had when it
  // started, `seconds` ago. The rate shows after the first second, the time left with it
  // when the size is known.
  static QString ProgressText(const QString& file, quint64 done, quint64 total, quint64 already,
                              double seconds);

  // What the dialog shows of the progress now: its line and its bar.
  QString progress_text() const;
  int progress_value() const;
  int progress_maximum() const;
  // The repository being downloaded.
  const QString& repo() const { return repo_; }

 signals:
  void Finished(bool succeeded);
  // The progress line or bar changed (see progress_text and the bar's figures).
  void ProgressShown();


 private:
  class Observer;

  void OnFileStarted(const QString& file, quint64 total, quint64 already);
  void OnProgress(quint64 done, quint64 total);
  void OnEnded(std::optional<std::filesystem::path> folder,
               std::optional<reader::ReaderError> error);
  void ShowFile();

  QString repo_;
  reader::HubSettings settings_;
  QLabel* file_label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QString file_;
  quint64 total_ = 0;
  quint64 done_bytes_ = 0;
  quint64 already_ = 0;  // of the file under way, when its transfer started
  std::chrono::steady_clock::time_point file_started_{};
  std::atomic<bool> cancel_{false};
  bool done_ = false;
  std::optional<std::filesystem::path> folder_;
  std::optional<reader::ReaderError::Kind> failure_;
  QString error_text_;
  std::thread worker_;
};

}  // namespace sorvanel
