// The window's language: which locale names and options choose which language, and the
// window built in Chinese and in English, with the same widgets, every caption whole, and
// the translated texts, picture and Qt's own texts. Leaves the language Chinese, as the
// test binary's main installs it.
#include "ui/language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <map>

#include "ui/form1.h"

namespace sorvanel {
namespace {

// Checks the choice of language as plain functions over tables, then through a real window, and
// last through the translation calls. WidgetTree and ClippedCaptions reduce a built form to lists
// of strings, so a failure names the widgets concerned. The window test builds one form per
// language, keeps copies of what it needs and compares the two sets once both forms are gone. The
// installed language is shared by the whole process, so the tests that switch it put Chinese back
// before they end.
TEST(LanguageTest, ChineseForZhLocalesEnglishForTheRest) {
  const std::map<QString, Language> cases = {
      {QStringLiteral("zh_CN"), Language::kChinese},
      {QStringLiteral("zh-Hant-TW"), Language::kChinese},
      {QStringLiteral("zh"), Language::kChinese},
      {QStringLiteral("en_US"), Language::kEnglish},
      {QStringLiteral("de_DE"), Language::kEnglish},
      {QStringLiteral("C"), Language::kEnglish},
      {QString(), Language::kEnglish},
  };
  for (const auto& [name, language] : cases) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(LanguageForLocaleName(name), language);
  }
}

TEST(LanguageTest, TheLangOptionOverridesTheSystemLocale) {
  // A nullopt row is a refused command line: an unknown language, an empty value or no value at
  // all. The row without the option compares with SystemLanguage(), so it holds on a machine of
  // any locale.
  const struct {
    QStringList arguments;
    std::optional<Language> chosen;
  } cases[] = {
      {{"sorvanel", "--lang", "zh"}, Language::kChinese},
      {{"sorvanel", "--lang=en"}, Language::kEnglish},
      {{"sorvanel", "-platform", "offscreen", "--lang", "en"}, Language::kEnglish},
      {{"sorvanel"}, SystemLanguage()},
      {{"sorvanel", "--lang", "fr"}, std::nullopt},
      {{"sorvanel", "--lang="}, std::nullopt},
      {{"sorvanel", "--lang"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    QString error;
    EXPECT_EQ(ChosenLanguage(c.arguments, error), c.chosen);
    // A message and a language exclude each other: a refusal must explain itself, and a successful
    // choice must leave the error empty.
    EXPECT_EQ(error.isEmpty(), c.chosen.has_value());
  }
}

// Every named object of the window: name, class and nearest named ancestor.
QStringList WidgetTree(const TForm1& form) {
  QStringList tree;
  for (const QObject* object : form.findChildren<QObject*>()) {
    const QString name = object->objectName();
    // Objects without a name, and those whose name begins with "qt_", cannot be matched between
    // two windows by name, so they are left out here and passed over as ancestors below.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    const QObject* parent = object->parent();
    while (parent && (parent->objectName().isEmpty() ||
                      parent->objectName().startsWith(QLatin1String("qt_")))) {
      parent = parent->parent();
    }
    tree << name + QLatin1Char(' ') + QLatin1String(object->metaObject()->className()) +
                QLatin1String(" in ") + (parent ? parent->objectName() : QString());
  }
  // Sorting makes the comparison independent of the order in which the objects were created.
  tree.sort();
  return tree;
}

// The captions that do not show whole: a text wider than the room its control gives it,
// or a control that reaches out of its parent.
QStringList ClippedCaptions(const TForm1& form) {
  QStringList clipped;
  const auto check = [&](const QWidget* widget, const QString& text, int room) {
    // Controls without a caption leave here, so their geometry is not checked either.
    if (text.isEmpty()) return;
    // A mnemonic's "&" is not drawn; it underlines the letter after it.
    const QString shown = QString(text).remove(QLatin1Char('&'));
    // A text exactly as wide as its room still passes. The geometry is in the parent's
    // coordinates, hence the comparison with the parent's own rect().
    if (widget->fontMetrics().horizontalAdvance(shown) > room ||
        !widget->parentWidget()->rect().contains(widget->geometry())) {
      clipped << widget->objectName() + QStringLiteral(": ") + text;
    }
  };
  for (const QWidget* widget : form.findChildren<QWidget*>()) {
    // The form must already be shown: before show() each child counts as invisible, and the list
    // would come back empty whatever the captions.
    if (!widget->isVisible()) continue;
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
      QStyleOptionButton option;
      // initFrom copies the widget's general state, such as its rectangle, font metrics and
      // palette, but not the caption, which is set separately.
      option.initFrom(button);
      option.text = button->text();
      check(
          button, button->text(),
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
    } else if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      check(box, box->text(),
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width());
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      check(label, label->text(), label->contentsRect().width());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      QStyleOptionGroupBox option;
      option.initFrom(group);
      option.text = group->title();
      option.subControls = QStyle::SC_GroupBoxLabel;
      check(group, group->title(),
            group->style()
                ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group)
                .width());
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) {
        // A tab can be wide enough for its text and still run off the bar. right() is left + width
        // - 1, so in a bar 200 wide a tab at 150 with width 50 ends at 199 and passes; with width
        // 51 it ends at 200 and is listed.
        if (tabs->tabRect(i).right() >= tabs->width()) clipped << tabs->tabText(i);
        check(tabs, tabs->tabText(i), tabs->tabRect(i).width());
      }
    }
  }
  return clipped;
}

TEST(LanguageTest, TheWindowInBothLanguages) {
  struct Built {
    QStringList tree;
    QString start;
    QString usage_line_3;
    int usage_lines;
    QImage badge;
    QString qt_undo;
    QSize size;
    QSize least;
  };
  std::map<Language, Built> built;
  for (const Language language : {Language::kChinese, Language::kEnglish}) {
    SCOPED_TRACE(language == Language::kChinese ? "Chinese" : "English");
    InstallLanguage(language);
    TForm1 form;
    form.show();
    const QStringList clipped = ClippedCaptions(form);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QStringLiteral(", ")).toStdString();
    built[language] = {WidgetTree(form),
                       form.Button4->text(),
                       form.Memo2->document()->findBlockByNumber(2).text(),
                       form.Memo2->blockCount(),
                       form.Image1->pixmap().toImage(),
                       QCoreApplication::translate("QWidgetTextControl", "&Undo"),
                       form.size(),
                       form.minimumSize()};
  }
  InstallLanguage(Language::kChinese);

  const Built& zh = built[Language::kChinese];
  const Built& en = built[Language::kEnglish];
  EXPECT_EQ(zh.tree, en.tree);
  EXPECT_EQ(zh.start, QStringLiteral("开始替换(&S)"));  // Alt+S presses it
  EXPECT_EQ(en.start, QStringLiteral("&Start"));  // Alt+S presses it
  EXPECT_EQ(zh.usage_line_3, QStringLiteral("1.选择词库："));
  EXPECT_EQ(en.usage_line_3, QStringLiteral("1. Thesaurus:"));
  EXPECT_EQ(zh.usage_lines, 37);
  EXPECT_EQ(en.usage_lines, 37);
  EXPECT_EQ(zh.badge.size(), QSize(74, 22));
  EXPECT_EQ(en.badge.size(), QSize(74, 22));
  EXPECT_NE(zh.badge, en.badge);
  // Qt's own texts, such as the editors' standard menus, follow the window's language.
  EXPECT_NE(zh.qt_undo, QStringLiteral("&Undo"));
  EXPECT_EQ(QString(en.qt_undo).remove(QLatin1Char('&')), QStringLiteral("Undo"));
  // The Chinese window keeps its designed height, and its designed width unless the captions
  // with their keys need more.
  EXPECT_EQ(zh.size, QSize(std::max(624, zh.least.width()), 471));
  EXPECT_LE(zh.least.width(), 700);
}

// The window goes no smaller than the size at which, in either language, the settings
// strip, the tabs and the status line's counts are all whole and clear of each other; the
// editors shrink to their least height first.
TEST(LanguageTest, AtItsLeastSizeNothingOverlapsOrIsCut) {
  for (const Language language : {Language::kChinese, Language::kEnglish}) {
    SCOPED_TRACE(language == Language::kChinese ? "Chinese" : "English");
    InstallLanguage(language);
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(300, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), form.minimumSize());
    EXPECT_GT(form.minimumWidth(), 300);
    EXPECT_GT(form.minimumHeight(), 120);
    EXPECT_TRUE(ClippedCaptions(form).isEmpty())
        << ClippedCaptions(form).join(QStringLiteral(", ")).toStdString();
    // The strip: the settings group left of the feedback group, every control inside its
    // group and clear of the others.
    EXPECT_LT(form.GroupBox2->geometry().right(), form.GroupBox1->geometry().left());
    EXPECT_TRUE(form.Panel1->contentsRect().contains(form.GroupBox1->geometry()));
    for (QGroupBox* group : {form.GroupBox1, form.GroupBox2}) {
      const QList<QWidget*> controls = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(group->contentsRect().contains(control->geometry()));
        for (QWidget* other : controls) {
          if (other != control) EXPECT_FALSE(control->geometry().intersects(other->geometry()));
        }
      }
    }
    // The tabs whole, clear of the counts beside them, at the most counts a window shows.
    const QTabBar* tabs = form.PageControl1->tabBar();
    const QRect last_tab = tabs->tabRect(tabs->count() - 1).translated(tabs->pos());
    EXPECT_LE(last_tab.right(), tabs->geometry().right());
    EXPECT_GE(tabs->width(), tabs->sizeHint().width());
    form.CountsLabel->setText(QCoreApplication::translate("sorvanel::TForm1", "词 %1 → %2 · 字符 %3 → %4")
                                  .arg(9999999)
                                  .arg(9999999)
                                  .arg(99999999)
                                  .arg(99999999));
    QCoreApplication::processEvents();
    EXPECT_LT(tabs->geometry().right(), form.CountsLabel->geometry().left());
    EXPECT_GE(form.CountsLabel->contentsRect().width(),
              form.CountsLabel->fontMetrics().horizontalAdvance(form.CountsLabel->text()));
    // The status line holds the counts of a long article beside the progress panel.
    const QString counts =
        QCoreApplication::translate("sorvanel::OutputReview", "替换 %n 处", nullptr, 99999) +
        QStringLiteral(" · ") +
        QCoreApplication::translate("sorvanel::OutputReview", "改动 %1%").arg(100);
    EXPECT_GE(form.StatusPanel1->contentsRect().width(),
              form.StatusPanel1->fontMetrics().horizontalAdvance(counts))
        << counts.toStdString();
    EXPECT_GE(form.StatusPanel1->x(), form.ProgressBar1->geometry().right());
    EXPECT_GE(form.RichEdit1->height(), 40);
    EXPECT_GE(form.RichEdit2->height(), 40);
  }
  InstallLanguage(Language::kChinese);
}

// Each control of the strip has a key of its own, in the form usual for its language.
TEST(LanguageTest, EveryCaptionOfTheStripHasAKeyOfItsOwn) {
  for (const Language language : {Language::kChinese, Language::kEnglish}) {
    SCOPED_TRACE(language == Language::kChinese ? "Chinese" : "English");
    InstallLanguage(language);
    TForm1 form;
    std::map<QString, QString> keys;
    for (const QString& caption :
         {form.Button4->text(), form.Label2->text(), form.Label1->text(), form.CheckBox1->text(),
          form.CheckBox2->text(), form.CheckBox3->text(), form.OpenButton->text(),
          form.CopyResultButton->text()}) {
      SCOPED_TRACE(caption.toStdString());
      const QString key = QKeySequence::mnemonic(caption).toString();
      EXPECT_FALSE(key.isEmpty());
      EXPECT_TRUE(keys.emplace(key, caption).second) << keys[key].toStdString();
      if (language == Language::kChinese) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)…?$")).match(caption).hasMatch());
      }
    }
  }
  InstallLanguage(Language::kChinese);
}

TEST(LanguageTest, CountsTakeTheLanguagesPluralForms) {
  const struct {
    const char* context;
    const char* source;
    int n;
    QString english;
  } cases[] = {
      {"sorvanel::OutputActions", "已生成 %n 个版本", 1, QStringLiteral("1 version written")},
      {"sorvanel::OutputActions", "已生成 %n 个版本", 3, QStringLiteral("3 versions written")},
      {"sorvanel::OutputActions", "%n 个版本无法写入：", 1,
       QStringLiteral("1 version could not be written:")},
  };
  InstallLanguage(Language::kEnglish);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // The count does two things: it selects the plural form and replaces %n. With 1 the first
    // source gives "1 version written", with 3 "3 versions written".
    EXPECT_EQ(QCoreApplication::translate(c.context, c.source, nullptr, c.n), c.english);
  }
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this line and later
  // tests find Chinese installed.
  InstallLanguage(Language::kChinese);
  EXPECT_EQ(QCoreApplication::translate(cases[0].context, cases[0].source, nullptr, 1),
            QStringLiteral("已生成 1 个版本"));
}

}  // namespace
}  // namespace sorvanel
