// The status line: a message shows whole when it fits, else its brief form, cut only when
// even that does not fit, with the whole in the tooltip; and the window's messages fit the
// line at its default and its least size in both languages.
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include "ui/form1.h"
#include "ui/language.h"
#include "ui/reader_host.h"

namespace sorvanel {
namespace {

TEST(StatusLineTest, TheWholeWhenItFitsElseTheBriefFormAndTheWholeInTheTooltip) {
  QLabel panel;
  QProgressBar bar;
  panel.resize(120, 19);
  StatusLine line(panel, bar);
  const QString brief = QStringLiteral("short");
  const QString whole = QStringLiteral("a message far too long for a panel of 120 pixels");
  const struct {
    const char* name;
    QString whole, brief, tip;
    QString shown, shown_tip;
  } cases[] = {
      {"fits", brief, QString(), QString(), brief, QString()},
      {"fits, with a tip", brief, QString(), QStringLiteral("more"), brief, QStringLiteral("more")},
      {"the brief form", whole, brief, QString(), brief, whole},
      {"no brief form: cut", whole, QString(), QString(), QString(), whole},
      {"a brief form too long: cut", whole, whole, QStringLiteral("tip"), QString(),
       QStringLiteral("tip")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line.Show(c.whole, c.brief, c.tip);
    EXPECT_EQ(line.whole(), c.whole);
    EXPECT_EQ(panel.toolTip(), c.shown_tip);
    EXPECT_LE(panel.fontMetrics().horizontalAdvance(panel.text()), line.room());
    if (c.shown.isEmpty()) {
      EXPECT_TRUE(panel.text().endsWith(QChar(0x2026))) << panel.text().toStdString();
    } else {
      EXPECT_EQ(panel.text(), c.shown);
    }
  }
  // Wider, the whole comes back.
  line.Show(whole, brief);
  panel.resize(600, 19);
  line.Refit();
  EXPECT_EQ(panel.text(), whole);
  EXPECT_TRUE(panel.toolTip().isEmpty());
  line.SetProgress(140);
  EXPECT_EQ(bar.value(), 100);
}

// Every message of the window fits its status line, at the default size and the least one,
// in Chinese and in English, with the whole message in the tooltip: the notes of a run that
// chose with the 3-gram fit alone, the end of a download, a missing thesaurus, changed
// settings and a file read as Windows-1252.
TEST(StatusLineTest, TheWindowsMessagesFitTheLineInBothLanguages) {
  const QString model = QStringLiteral("distilbert/distilbert-base-uncased");
  for (const Language language : {Language::kChinese, Language::kEnglish}) {
    SCOPED_TRACE(language == Language::kChinese ? "Chinese" : "English");
    InstallLanguage(language);
    for (const bool least : {false, true}) {
      SCOPED_TRACE(least ? "least size" : "default size");
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      TForm1 form(dir.path());
      form.set_error_box([](const QString&, const QString&) {});
      form.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
      if (least) form.resize(form.minimumSize());
      QCoreApplication::processEvents();
      StatusLine& line = form.status_line();
      auto expect_fits = [&](const char* what) {
        SCOPED_TRACE(what);
        const QString shown = form.StatusPanel1->text();
        EXPECT_LE(form.StatusPanel1->fontMetrics().horizontalAdvance(shown), line.room())
            << shown.toStdString();
        EXPECT_FALSE(shown.endsWith(QChar(0x2026))) << "cut: " << shown.toStdString();
        if (shown != line.whole()) {
          EXPECT_TRUE(form.StatusPanel1->toolTip().contains(line.whole()))
              << form.StatusPanel1->toolTip().toStdString();
        }
      };
      for (const ReaderHost::Use use :
           {ReaderHost::Use::kNotCached, ReaderHost::Use::kDownloading,
            ReaderHost::Use::kUnreadable}) {
        ReaderHost::ForRun run;
        run.use = use;
        run.model = model;
        line.Show(ReaderHost::Note(run), ReaderHost::BriefNote(run));
        expect_fits("a run with the 3-gram fit alone");
      }
      emit form.reader_host().DownloadEnded(
          true, QCoreApplication::translate("sorvanel::ReaderHost", "掩码语言模型 %1 已下载，下次替换时使用")
                    .arg(model));
      expect_fits("a download that ended");
      form.RichEdit1->setPlainText(QStringLiteral("The quick fox."));
      form.Button4Click();  // no thesaurus in the folder
      expect_fits("a missing thesaurus");
      QFile best(dir.filePath(QStringLiteral("tbs_best.txt")));
      ASSERT_TRUE(best.open(QIODevice::WriteOnly));
      best.write("\"quick\":\"fast\",\r\n");
      best.close();
      form.Button4Click();
      expect_fits("a run's counts");
      form.CheckBox1->toggle();
      expect_fits("changed settings");
      QFile article(dir.filePath(QStringLiteral("article.txt")));
      ASSERT_TRUE(article.open(QIODevice::WriteOnly));
      article.write("Caf\xe9 na\xefve.\r\n");
      article.close();
      form.LoadArticleFile(article.fileName());
      expect_fits("a file read as Windows-1252");
    }
  }
  InstallLanguage(Language::kChinese);
}

}  // namespace
}  // namespace sorvanel
