// The window's remembered settings: the input's text, the exclusion list, the thesaurus and
// share choices, the remembered check boxes, the recent files, the masked language model
// chosen and the Hub names the Hub refused, the window geometry and the place of the
// splitter between the editors, kept in one INI file between runs (the input beside it).
// Reading never fails: a missing, unreadable or damaged file, or a value that does not fit
// its control, gives that control's default. GUI thread only.
#pragma once

#include <utility>
#include <vector>

#include <QString>

class QCheckBox;

namespace sorvanel {

class TForm1;

// Binds the window's remembered controls to one settings file: restores them when the file
// is chosen and writes them back when the window closes. Owned by the window.
class SettingsBinding {
 public:
  using CheckBoxes = std::vector<std::pair<QString, QCheckBox*>>;

  // `form` must outlive the binding.
  explicit SettingsBinding(TForm1& form) : form_(form) {}

  // Adds `box` to the remembered controls under `key` (letters, digits and "_").
  void Remember(QCheckBox* box, const QString& key) { check_boxes_.emplace_back(key, box); }
  const CheckBoxes& check_boxes() const { return check_boxes_; }

  // Restores the remembered controls from the file at `path` now, and makes it the file
  // that Save writes.
  void Use(const QString& path);
  // True when Use restored the window geometry.
  bool geometry_restored() const { return geometry_restored_; }
  // Writes the remembered controls to the file given to Use; without one, does nothing.
  void Save() const;
  // The file given to Use; empty before.
  const QString& path() const { return path_; }

 private:
  TForm1& form_;
  CheckBoxes check_boxes_;
  QString path_;
  bool geometry_restored_ = false;
};

// The user's settings file: sorvanel.conf in the "sorvanel" folder of the user's
// configuration folder (~/.config/sorvanel/sorvanel.conf by default).
QString DefaultSettingsFile();

// Sets `form`'s remembered controls from the file at `path`, leaving each at its default
// where the file has no usable value. Returns true when the window geometry was restored.
bool RestoreSettings(TForm1& form, const QString& path);

// Writes `form`'s remembered controls to the file at `path`, replacing what it held. A file
// that cannot be written is left as it is.
void SaveSettings(const TForm1& form, const QString& path);

// The input is kept across a close, as an editor's session is: in its own UTF-8 file beside
// the settings file ("sorvanel.input.txt" beside "sorvanel.conf"), so that a long article
// does not weigh on the INI file.
QString InputFileFor(const QString& settings_path);
// Puts the text of the file at `path` into the input editor, as the start of its history;
// false (the input as it was) when there is no readable file.
bool RestoreInput(TForm1& form, const QString& path);
// Keeps the input's text in the file at `path`, or removes the file when the input is the
// sample article, which the next window shows anyway.
void SaveInput(const TForm1& form, const QString& path);

}  // namespace sorvanel
