// The remembered settings: every remembered control comes back in a new window, and a
// damaged, unreadable or nonsensical settings file gives the defaults and is replaced by a
// good one when the window closes. Each test has its own file in a temporary folder.
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextDocument>

#include "ui/form1.h"
#include "ui/input_files.h"

namespace sorvanel {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // WriteOnly truncates the file, and the QFile destructor closes it on return, so the bytes are
  // on disk before a form reads them.
  void Write(const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  static void ExpectDefaults(const TForm1& form) {
    EXPECT_EQ(form.ComboBox2->currentIndex(), 2);
    EXPECT_EQ(form.ComboBox1->currentIndex(), 4);
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form.size(), QSize(std::max(624, form.minimumWidth()), 471));
  }

  // Must stay above path: members are initialised in declaration order, and path's initialiser
  // calls dir.filePath.
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("sorvanel.conf"));
};

TEST_F(SettingsTest, EveryRememberedControlComesBackInTheNextWindow) {
  const QSize size(700, 520);
  {
    TForm1 first(dir.path());
    auto* extra = new QCheckBox(first.GroupBox2);
    extra->setChecked(true);
    first.RememberCheckBox(extra, QStringLiteral("extra"));
    first.UseSettingsFile(path);
    first.show();
    first.Memo1->setPlainText(QStringLiteral("quick\nBrown fox\n狐狸"));
    first.ComboBox2->setCurrentIndex(3);
    first.ComboBox1->setCurrentIndex(1);
    first.CheckBox1->setChecked(true);
    extra->setChecked(false);
    first.resize(size);
    first.EditorSplitter->setSizes({250, 240});
    first.input_files().set_recent_files(
        {QStringLiteral("/a/one.txt"), QStringLiteral("/b/two.txt")});
    ASSERT_TRUE(first.close());
  }
  TForm1 second(dir.path());
  auto* extra = new QCheckBox(second.GroupBox2);
  // Starts opposite to the saved state, so only a value read from the file can turn it off.
  extra->setChecked(true);
  second.RememberCheckBox(extra, QStringLiteral("extra"));
  second.UseSettingsFile(path);
  EXPECT_EQ(second.Memo1->toPlainText(), QStringLiteral("quick\nBrown fox\n狐狸"));
  EXPECT_EQ(second.ComboBox2->currentText(), QStringLiteral("SynContent"));
  EXPECT_EQ(second.ComboBox1->currentText(), QStringLiteral("40%"));
  EXPECT_TRUE(second.CheckBox1->isChecked());
  EXPECT_FALSE(extra->isChecked());
  EXPECT_EQ(second.size(), size);
  // The splitter lays out its panes when shown, so the height is read after this; 250 is the first
  // size given to setSizes.
  second.show();
  EXPECT_EQ(second.RichEdit1->height(), 250);
  EXPECT_EQ(second.input_files().recent_files(),
            QStringList({QStringLiteral("/a/one.txt"), QStringLiteral("/b/two.txt")}));
}

TEST_F(SettingsTest, ABadFileGivesTheDefaultsAndIsReplacedOnClose) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The garbage begins with a zero byte, so its length of 14 is passed explicitly; otherwise
  // QByteArray would stop there and repeat the empty case.
  const Case cases[] = {
      {"binary garbage", QByteArray("\x00\xff[[[=\n==\x01\x02]]\n", 14)},
      {"values that fit no control",
       "[General]\nthesaurus=Nonsense\nshare=17%\nexclusions=@Variant(\\0\\0\\0\\x7f)\n"
       "[check_boxes]\nfirst_occurrence_only=maybe\n[window]\ngeometry=not bytes\n"},
      {"truncated geometry", "[window]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0)\n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.bytes);
    {
      TForm1 form(dir.path());
      form.UseSettingsFile(path);
      ExpectDefaults(form);
      form.show();
      // Index 0 differs from the default 4, so finding 0 in the next form shows that closing
      // replaced the bad file.
      form.ComboBox1->setCurrentIndex(0);
      ASSERT_TRUE(form.close());
    }
    TForm1 again(dir.path());
    again.UseSettingsFile(path);
    EXPECT_EQ(again.ComboBox1->currentIndex(), 0);
    ASSERT_TRUE(QFile::remove(path));
  }
}

// What the user typed into the input is not lost on close: the next window shows it, undo
// history starting there; the sample article, or an input put back to it, leaves no file.
TEST_F(SettingsTest, TheInputComesBackInTheNextWindow) {
  const QString input_file = InputFileFor(path);
  QString sample;
  const struct {
    const char* name;
    QString typed;  // empty: the sample left as it is
  } cases[] = {
      {"a typed article", QStringLiteral("My own article about 狐狸,\nin two lines.")},
      {"an emptied input", QStringLiteral("\x01")},  // stands for clearing it
      {"the sample", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString typed = c.typed == QStringLiteral("\x01") ? QString() : c.typed;
    QFile::remove(input_file);
    {
      TForm1 first(dir.path());
      first.UseSettingsFile(path);
      first.show();
      sample = first.sample_article();
      if (!c.typed.isEmpty()) {
        first.RichEdit1->selectAll();
        first.RichEdit1->insertPlainText(typed);
      }
      ASSERT_TRUE(first.close());
    }
    TForm1 next(dir.path());
    next.UseSettingsFile(path);
    EXPECT_EQ(next.RichEdit1->toPlainText(), c.typed.isEmpty() ? sample : typed);
    EXPECT_FALSE(next.RichEdit1->document()->isUndoAvailable());
    EXPECT_EQ(QFile::exists(input_file), !c.typed.isEmpty());
  }
  // Without a settings file the window keeps nothing.
  QFile::remove(input_file);
  {
    TForm1 first(dir.path());
    first.show();
    first.RichEdit1->setPlainText(QStringLiteral("not kept"));
    ASSERT_TRUE(first.close());
  }
  EXPECT_FALSE(QFile::exists(input_file));
}

TEST_F(SettingsTest, AFileThatCannotBeReadOrWrittenGivesTheDefaults) {
  // A folder where the file should be: it can be neither read nor replaced.
  ASSERT_TRUE(QDir().mkpath(path));
  TForm1 form(dir.path());
  form.UseSettingsFile(path);
  ExpectDefaults(form);
  form.show();
  // A changed control gives the close something to save; it must still succeed and leave the
  // folder in place.
  form.CheckBox1->setChecked(true);
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
}  // namespace sorvanel
