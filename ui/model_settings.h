// The window's setting of the masked language model: a small dialog with the kind of model
// (the default, another model on the Hub, a model in a folder, or none), its name or folder,
// whether a Hub model is in the cache and what is left of it to download, a button that
// downloads it and the download's progress inside the dialog (its own dialog shows once this
// one closes); a folder is checked for the model's files. The dialog edits a choice; the
// caller hands it to the ReaderHost when the dialog is accepted. GUI thread only.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QTimer;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sorvanel {

class ModelDownloadDialog;
class ReaderHost;


class ModelSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // The kinds, in the order of the list.
  enum Kind { kDefault, kHubName, kFolder, kNone };

  // Starts from `host`'s choice; `host` must outlive the dialog.
  ModelSettingsDialog(QWidget* parent, ReaderHost& host);

  // The choice as ReaderHost::set_choice takes it: empty for the default, "none", the
  // folder or the Hub name (empty, the default, when none was typed).
  QString choice() const;
  // The kind a choice stands for.
  static Kind KindOf(const QString& choice);

  // Replaces the folder chooser of the Browse button (for tests); it gets the folder shown
  // and gives the one chosen, empty when the user cancelled.
  void set_folder_chooser(std::function<QString(const QString&)> chooser) {
    folder_chooser_ = std::move(chooser);
  }

  QComboBox* kind_box() const { return kind_box_; }
  QLineEdit* name_edit() const { return name_edit_; }
  QPushButton* browse_button() const { return browse_button_; }
  QPushButton* download_button() const { return download_button_; }
  QLabel* state_label() const { return state_label_; }
  QLabel* progress_label() const { return progress_label_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  QPushButton* cancel_download_button() const { return cancel_download_button_; }
  QPushButton* ok_button() const { return ok_button_; }

  // Closing the dialog with a download under way shows the download's own dialog.
  void done(int result) override;

 private:
  // The kind and name rows; the state with Download and the download's progress row; the
  // controls' connections.
  void BuildChoice(QVBoxLayout* layout);
  void BuildState(QVBoxLayout* layout);
  void Connect();
  // Shows what the kind and name in the dialog stand for and enables what applies.
  void UpdateState();
  // The download's progress row: shown, and following the download, while one is under way.
  void UpdateProgress();

  ReaderHost& host_;
  QComboBox* kind_box_ = nullptr;
  QLineEdit* name_edit_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QPushButton* download_button_ = nullptr;
  QLabel* state_label_ = nullptr;
  QTimer* size_timer_ = nullptr;  // asks another Hub name's size once typing pauses
  QLabel* progress_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* cancel_download_button_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPointer<ModelDownloadDialog> followed_;  // the download whose progress the row shows
  std::function<QString(const QString&)> folder_chooser_;
};

}  // namespace sorvanel
