// Reading and writing the remembered settings.
#include "ui/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>

#include "ui/feedback.h"
#include "ui/form1.h"
#include "ui/input_files.h"
#include "ui/reader_host.h"

namespace sorvanel {
namespace {

const QString kExclusionsKey = QStringLiteral("exclusions");
const QString kThesaurusKey = QStringLiteral("thesaurus");
const QString kShareKey = QStringLiteral("share");
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kInputHeightKey = QStringLiteral("window/input_height");
const QString kRecentKey = QStringLiteral("recent_files");
// Written by hand (or by the package): the link the feedback picture opens.
const QString kFeedbackKey = QStringLiteral("feedback_link");
const QString kCheckBoxGroup = QStringLiteral("check_boxes/");
const QString kModelKey = QStringLiteral("reader/model");
// The Hub names the Hub refused. The names offered are not kept: each start offers a model
// not in the cache once again, with what is left of it to download.
const QString kRefusedKey = QStringLiteral("reader/refused");
// The smallest restored window that is taken as meant: the status bar's progress panel wide,
// room for the input editor and the settings strip high.
constexpr int kLeastWidth = 420;
constexpr int kLeastHeight = 300;

// The item of `box` whose text the value names; the current item when none does. Items are
// stored by their text ("Best", "100%") so that a file stays right if items are added.
void RestoreItem(QComboBox* box, const QVariant& value) {
  if (!value.isValid() || value.typeId() != QMetaType::QString) return;
  const int index = box->findText(value.toString(), Qt::MatchFixedString);
  if (index >= 0) box->setCurrentIndex(index);
}

// Only the words "true" and "false" count; any other text keeps the box as it is.
void RestoreCheck(QCheckBox* box, const QVariant& value) {
  if (!value.isValid()) return;
  if (value.typeId() == QMetaType::Bool) {
    box->setChecked(value.toBool());
    return;
  }
  if (value.typeId() != QMetaType::QString) return;
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true")) box->setChecked(true);
  if (text == QLatin1String("false")) box->setChecked(false);
}

}  // namespace

void SettingsBinding::Use(const QString& path) {
  path_ = path;
  geometry_restored_ = RestoreSettings(form_, path);
  RestoreInput(form_, InputFileFor(path));
}

void SettingsBinding::Save() const {
  if (path_.isEmpty()) return;
  SaveSettings(form_, path_);
  SaveInput(form_, InputFileFor(path_));
}

QString InputFileFor(const QString& settings_path) {
  const QFileInfo settings(settings_path);
  return settings.absolutePath() + QLatin1Char('/') + settings.completeBaseName() +
         QStringLiteral(".input.txt");
}

bool RestoreInput(TForm1& form, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  form.RichEdit1->setPlainText(QString::fromUtf8(bytes));
  // The restored text is where the input's history starts, as the sample's is.
  form.RichEdit1->document()->clearUndoRedoStacks();
  return true;
}

void SaveInput(const TForm1& form, const QString& path) {
  const QString text = form.RichEdit1->toPlainText();
  // The sample comes back by itself: no file for it.
  if (text == form.sample_article()) {
    QFile::remove(path);
    return;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Written whole or not at all: a failed write leaves the last input that was kept.
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
}

QString DefaultSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/sorvanel/sorvanel.conf");
}

bool RestoreSettings(TForm1& form, const QString& path) {
  if (!QFileInfo(path).isFile()) return false;
  QSettings settings(path, QSettings::IniFormat);
  // A file that does not parse is read as empty by QSettings; be explicit about it.
  if (settings.status() != QSettings::NoError) return false;

  const QVariant exclusions = settings.value(kExclusionsKey);
  if (exclusions.typeId() == QMetaType::QString) form.Memo1->setPlainText(exclusions.toString());
  RestoreItem(form.ComboBox2, settings.value(kThesaurusKey));
  RestoreItem(form.ComboBox1, settings.value(kShareKey));
  for (const auto& [key, box] : form.remembered_check_boxes()) {
    RestoreCheck(box, settings.value(kCheckBoxGroup + key));
  }
  const QVariant model = settings.value(kModelKey);
  if (model.typeId() == QMetaType::QString) form.reader_host().set_choice(model.toString());
  const QVariant refused = settings.value(kRefusedKey);
  if (refused.canConvert<QStringList>()) form.reader_host().set_refused(refused.toStringList());
  const QVariant feedback = settings.value(kFeedbackKey);
  if (feedback.typeId() == QMetaType::QString) {
    form.set_feedback_link(feedback.toString(), form.feedback_schemes());
  }
  const QVariant recent = settings.value(kRecentKey);
  if (recent.canConvert<QStringList>()) form.input_files().set_recent_files(recent.toStringList());
  bool height_ok = false;
  const int input_height = settings.value(kInputHeightKey).toInt(&height_ok);
  if (height_ok && input_height > 0) form.set_input_height(input_height);
  const QVariant geometry = settings.value(kGeometryKey);
  if (geometry.typeId() != QMetaType::QByteArray) return false;
  // restoreGeometry checks the header only: cut-off data passes and gives zero-sized
  // rectangles. A window smaller than its own minimum is taken for such damage.
  const QByteArray before = form.saveGeometry();
  if (!form.restoreGeometry(geometry.toByteArray())) return false;
  const QSize least = form.minimumSizeHint().expandedTo(QSize(kLeastWidth, kLeastHeight));
  if (form.width() >= least.width() && form.height() >= least.height()) return true;
  form.restoreGeometry(before);
  return false;
}

void SaveSettings(const TForm1& form, const QString& path) {
  const QFileInfo file(path);
  if (file.exists() && !file.isFile()) return;
  QDir().mkpath(file.absolutePath());
  QSettings settings(path, QSettings::IniFormat);
  settings.clear();  // a damaged file is replaced, not merged into
  settings.setValue(kExclusionsKey, form.Memo1->toPlainText());
  settings.setValue(kThesaurusKey, form.ComboBox2->currentText());
  settings.setValue(kShareKey, form.ComboBox1->currentText());
  for (const auto& [key, box] : form.remembered_check_boxes()) {
    settings.setValue(kCheckBoxGroup + key, box->isChecked());
  }
  settings.setValue(kGeometryKey, form.saveGeometry());
  settings.setValue(kInputHeightKey, form.input_height());
  settings.setValue(kRecentKey, form.input_files().recent_files());
  settings.setValue(kModelKey, form.reader_host().choice());
  settings.setValue(kRefusedKey, form.reader_host().refused());
  // A link set in the file stays there; the build's own is not copied into it.
  if (form.feedback_link() != ConfiguredFeedbackLink()) {
    settings.setValue(kFeedbackKey, form.feedback_link());
  }
  settings.sync();
}

}  // namespace sorvanel
