// The main window: its widgets and initial state, its captions and frames, the Start command
// through the window's host (empty input, missing thesaurus, a full run with its blue
// marking, a long paragraph), the selection over the marks, the context menus, the keys of
// the editors and the Start button, the error box, the feedback picture and the lifecycle.
#include "ui/form1.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include "ui/feedback.h"
#include "ui/form_host.h"
#include "ui/input_files.h"
#include "ui/output_actions.h"
#include "ui/reader_host.h"
#include "ui/settings.h"
#include "ui/status_line.h"
#include "ui/title.h"

namespace sorvanel {
namespace {

// A seed source that fails, to make a run throw at its first draw.
class FailingSeeds : public SeedSource {
 public:
  // This exception type has a fixed message, so the test that installs this source can compare the
  // whole text of the box.
  uint32_t NextSeed() override { throw std::bad_alloc(); }
};

class FormTest : public ::testing::Test {
 protected:
  struct Box {
    QString text;
    QString caption;
  };

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    form.set_error_box([this](const QString& text, const QString& caption) {
      boxes.push_back({text, caption});
    });
    form.set_notice_box([this](const QString& text, const QString& caption) {
      notices.push_back({text, caption});
    });
    form.set_seed_source(std::make_unique<FixedSeedSource>(7));
    form.output_actions().set_replace_question([this](const QStringList& files) {
      replace_asked.push_back(files);
      return replace_answer;
    });
    form.set_run_question([this] {
      ++run_asked;
      return run_answer;
    });
    // The plain run, unless a test is about the context fit.
    form.CheckBox3->setChecked(false);
    // The 3-gram fit alone: the masked model's tests are in reader_host_test.cpp.
    form.reader_host().set_choice(QStringLiteral("none"));
    form.show();
  }

  // Writes the "Best" thesaurus (choice 2, selected at start) in the colon format.
  void WriteBest(const QByteArray& entries) {
    QFile file(dir.filePath(QStringLiteral("tbs_best.txt")));
    // An ASSERT in a helper returns from the helper alone; the test that called it goes on with
    // the failure recorded. The QFile closes when the helper returns, so the text is on disk
    // before a run opens it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(entries);
  }

  // A thesaurus of `count` entries, large enough that loading it takes many pump intervals.
  void WriteLargeBest(int count) {
    QByteArray entries;
    // 32 bytes is the exact length of an entry whose number has five digits. Entries from 100000
    // on take 34, so for larger counts the array still grows by itself; the reserve just saves
    // most of the copying.
    entries.reserve(count * 32);
    for (int i = 0; i < count; ++i) {
      entries +=
          "\"word" + QByteArray::number(i) + "\":\"other" + QByteArray::number(i) + "|more\",\r\n";
    }
    WriteBest(entries);
  }

  QString Status() const { return form.StatusPanel1->text(); }
  // The whole status line: the panel shows only its start after a run.
  QString StatusTip() const { return form.StatusPanel1->toolTip(); }
  // Paragraphs come joined by "\n" with none after the last, so a text that ends in "\n" here has
  // an empty last paragraph.
  QString Output() const { return form.RichEdit2->toPlainText(); }

  QTemporaryDir dir;
  TForm1 form{dir.path()};
  std::vector<Box> boxes;
  std::vector<Box> notices;  // boxes that are no error
  std::vector<QStringList> replace_asked;  // the files each question named
  bool replace_answer = true;
  int run_asked = 0;  // questions before a run over an edited output
  bool run_answer = true;
};

// What a test compares of a component: its text, items, value or state, as one string.
QString StateOf(QObject* object) {
  // The casts go from the special to the general where classes derive from each other. An object
  // that matches none of them gives an empty string, which is what the rows for pages, frames and
  // the splitter expect.
  if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    return titles.join(QLatin1Char('|')) + QStringLiteral(" @") +
           tabs->currentWidget()->objectName();
  }
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items.join(QLatin1Char('|')) + QStringLiteral(" @") + combo->currentText() +
           (combo->isEditable() ? QStringLiteral(" editable") : QString());
  }
  // Must come before the QAbstractButton case: a check box is an abstract button too and would
  // lose its mark there.
  if (auto* check = qobject_cast<QCheckBox*>(object)) {
    return check->text() + (check->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]"));
  }
  if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    return button->text() + (button->isEnabled() ? QString() : QStringLiteral(" disabled"));
  }
  if (auto* label = qobject_cast<QLabel*>(object)) {
    // A label with a picture is described by the size of the picture, since its text is empty.
    return label->pixmap().isNull() ? label->text()
                                    : QStringLiteral("picture %1x%2")
                                          .arg(label->pixmap().width())
                                          .arg(label->pixmap().height());
  }
  if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
  if (auto* bar = qobject_cast<QProgressBar*>(object)) {
    return QStringLiteral("%1..%2 at %3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
  }
  if (auto* menu = qobject_cast<QMenu*>(object)) {
    QStringList items;
    // A separator has neither a name nor a text and so shows as a single blank, the "| |" in the
    // expected rows. The action of a submenu has no name here, which leaves a blank before its
    // title.
    for (QAction* action : menu->actions())
      items << action->objectName() + QLatin1Char(' ') + action->text();
    return items.join(QLatin1Char('|'));
  }
  auto* memo = qobject_cast<QPlainTextEdit*>(object);
  if (memo && object->objectName().startsWith(QLatin1String("RichEdit"))) {
    // An empty document still has one block, so the editors named RichEdit report 0 for an empty
    // text, while an empty memo below reports "1 lines".
    return QStringLiteral("%1 lines")
        .arg(memo->toPlainText().isEmpty() ? 0 : memo->document()->blockCount());
  }
  if (memo) {
    return QStringLiteral("%1 lines%2")
        .arg(memo->blockCount())
        .arg(memo->isReadOnly() ? QStringLiteral(" read-only") : QString());
  }
  return QString();
}

TEST_F(FormTest, ComponentsAndInitialState) {
  const struct {
    const char* name;
    const char* kind;
    const char* parent;  // nearest named ancestor
    QString state;
  } rows[] = {
      {"PageControl1", "QTabWidget", "Form1", "文章替换|排除列表|程序说明 @TabSheet2"},
      {"TabSheet2", "QWidget", "PageControl1", ""},
      {"EditorSplitter", "QSplitter", "TabSheet2", ""},
      {"RichEdit1", "QPlainTextEdit", "EditorSplitter", "46 lines"},
      {"Panel1", "QFrame", "EditorSplitter", ""},
      {"GroupBox2", "QGroupBox", "Panel1", "程序设置"},
      {"Button4", "QPushButton", "GroupBox2", "开始替换(&S)"},
      {"Label2", "QLabel", "GroupBox2", "选择词库(&T)"},
      {"ComboBox2", "QComboBox", "GroupBox2", "Good|Better|Best|SynContent @Best"},
      {"Label1", "QLabel", "GroupBox2", "替换百分比(&P)"},
      {"ComboBox1", "QComboBox", "GroupBox2", "20%|40%|60%|80%|100% @100%"},
      {"CheckBox1", "QCheckBox", "GroupBox2", "只替换首次出现(&F) [ ]"},
      {"CheckBox2", "QCheckBox", "GroupBox2", "保留专有名词(&N) [x]"},
      {"CheckBox3", "QCheckBox", "GroupBox2", "按语境选词(&C) [ ]"},
      {"OpenButton", "QPushButton", "GroupBox2", "打开(&O)…"},
      {"CopyResultButton", "QPushButton", "GroupBox2", "复制结果(&R)"},
      {"GroupBox1", "QGroupBox", "Panel1", "问题反馈"},
      {"Image1", "QLabel", "GroupBox1", "picture 74x22"},
      {"RichEdit2", "QPlainTextEdit", "EditorSplitter", "0 lines"},
      {"TabSheet3", "QWidget", "PageControl1", ""},
      {"Memo1", "QPlainTextEdit", "TabSheet3", "1 lines"},
      {"TabSheet4", "QWidget", "PageControl1", ""},
      {"Memo2", "QPlainTextEdit", "TabSheet4", "37 lines read-only"},
      {"StatusBar1", "QStatusBar", "Form1", ""},
      {"ProgressBar1", "QProgressBar", "StatusBar1", "0..100 at 0"},
      {"StatusPanel1", "QLabel", "StatusBar1", "开始替换时加载词库 Best"},
      {"PopupMenu1", "QMenu", "Form1",
       "N2 复制|N1 粘贴|N3 清空|N4 全选| |N9 另存为…|N10 复制为 Spintax|N11 生成多个版本…"},
      {"PopupMenu2", "QMenu", "Form1",
       "N7 复制|N5 粘贴|N8 清空|N6 全选| |OpenAction 打开…| 最近打开"},
      {"RecentMenu", "QMenu", "PopupMenu2", ""},
      {"CountsLabel", "QLabel", "PageControl1", "词 382 → 0 · 字符 2025 → 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QObject* object = form.findChild<QObject*>(QString::fromLatin1(row.name));
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->metaObject()->className(), row.kind);
    QObject* parent = object->parent();
    while (parent && (parent->objectName().isEmpty() ||
                      parent->objectName().startsWith(QLatin1String("qt_")))) {
      parent = parent->parent();
    }
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->objectName(), QString::fromLatin1(row.parent));
    EXPECT_EQ(StateOf(object), row.state) << StateOf(object).toStdString();
  }

  EXPECT_EQ(form.windowTitle(), QStringLiteral("Sorvanel by Tamsho"));
  // As designed, or as wide as the captions with their keys need.
  EXPECT_EQ(form.size(), QSize(std::max(624, form.minimumWidth()), 471));
  EXPECT_LE(form.minimumWidth(), 700);
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_EQ(form.Memo2->document()->findBlockByNumber(2).text(), QStringLiteral("1.选择词库："));
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  // The empty exclusion list says what goes in it.
  EXPECT_TRUE(form.Memo1->placeholderText().contains(QStringLiteral("每行一个")));
  ASSERT_NE(form.thesauri(), nullptr);
  for (bool loaded : form.thesauri()->ThesaurusLoaded) EXPECT_FALSE(loaded);
  EXPECT_GT(form.RichEdit1->toPlainText().size(), 1800);
  EXPECT_LT(form.RichEdit1->toPlainText().size(), 2200);
}

TEST_F(FormTest, LayoutStretchesInWidthAndKeepsFixedHeights) {
  for (const QSize size : {QSize(624, 471), QSize(1000, 700), QSize(500, 380)}) {
    SCOPED_TRACE(size.width());
    form.resize(size);
    QCoreApplication::processEvents();
    const int page_width = form.TabSheet2->width();
    const auto top = [&](QWidget* widget) { return widget->mapTo(form.TabSheet2, QPoint()).y(); };
    EXPECT_EQ(form.RichEdit1->height(), 185);
    EXPECT_EQ(form.RichEdit1->width(), page_width);
    EXPECT_EQ(form.Panel1->height(), 68);  // two rows of settings
    EXPECT_EQ(top(form.Panel1), 185 + 4);  // below the splitter's handle
    EXPECT_EQ(top(form.RichEdit2), 185 + 4 + 68);
    EXPECT_EQ(top(form.RichEdit2) + form.RichEdit2->height(), form.TabSheet2->height());
    EXPECT_EQ(form.RichEdit2->width(), page_width);
    EXPECT_EQ(form.GroupBox2->geometry().topLeft(), QPoint(1, 1));
    EXPECT_EQ(form.GroupBox2->height(), 66);
    EXPECT_EQ(form.GroupBox1->width(), 97);
    EXPECT_EQ(form.GroupBox1->geometry().right(), form.Panel1->width() - 2);
    // The designed places, each control widened as its caption needs.
    EXPECT_EQ(form.Button4->pos(), QPoint(5, 16));
    EXPECT_GE(form.Button4->width(), 75);
    EXPECT_EQ(form.Button4->height(), 25);
    EXPECT_GE(form.CheckBox1->x(), 401);
    EXPECT_EQ(form.CheckBox1->y(), 20);
    EXPECT_GE(form.CheckBox1->width(), 105);
    EXPECT_EQ(form.CheckBox2->geometry().topLeft(), QPoint(5, 44));
    EXPECT_GE(form.CheckBox2->width(), 105);
    EXPECT_GE(form.CheckBox3->x(), 120);
    EXPECT_EQ(form.CheckBox3->y(), 44);
    EXPECT_EQ(form.StatusBar1->height(), 19);
    EXPECT_EQ(form.ProgressBar1->parentWidget(), form.StatusBar1);
    EXPECT_EQ(form.ProgressBar1->x(), 0);
    EXPECT_EQ(form.ProgressBar1->width(), 420);
    EXPECT_GE(form.StatusPanel1->x(), 420);
  }
  // The splitter moves the line between the editors; a resize then keeps the input's height.
  form.EditorSplitter->setSizes({300, 200});
  form.resize(QSize(700, 600));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.RichEdit1->height(), 300);
  EXPECT_EQ(form.Panel1->height(), 68);
}

// Where `widget` draws its caption, by its style, and the captions it can show there.
struct CaptionArea {
  QRect rect;
  QStringList captions;
};

// Fills in the option that describes the widget to its style and asks the style for the rectangle
// of the caption, so the check holds for whichever style is in use instead of relying on fixed
// margins.
CaptionArea CaptionAreaOf(QWidget* widget) {
  QStyle* style = widget->style();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    // initFrom() copies just what all widgets share, such as state, rectangle and font metrics.
    // What belongs to the kind of widget, here the edit field and the frame, has to be set by hand
    // or the style works out another rectangle.
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    // The current item is drawn one pixel in from either side of the edit field.
    const QRect field =
        style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // All items are returned, not just the current one, because each of them can be chosen and
    // must then fit the same field.
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return {field.adjusted(1, 0, -1, 0), items};
  }
  if (auto* check = qobject_cast<QCheckBox*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    return {style->subElementRect(QStyle::SE_CheckBoxContents, &option, check), {check->text()}};
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // A style may reserve room for the default indicator around such a button, which makes the
    // area for the caption smaller.
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    return {style->subElementRect(QStyle::SE_PushButtonContents, &option, button),
            {button->text()}};
  }
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    // The intersection drops what lies outside the widget, since nothing is painted there.
    return {label & group->rect(), {group->title()}};
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) return {label->contentsRect(), {label->text()}};
  // A kind of widget that is not handled gives no captions, and the caller treats an empty list as
  // a failure, so a new widget cannot slip through unmeasured.
  return {};
}

TEST_F(FormTest, EveryCaptionIsShownWholeAndEveryControlInsideItsFrame) {
  QCoreApplication::processEvents();
  for (const char* name : {"GroupBox2", "Button4", "Label2", "ComboBox2", "Label1", "ComboBox1",
                           "CheckBox1", "GroupBox1", "StatusPanel1"}) {
    QWidget* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(widget, nullptr) << name;
    const CaptionArea area = CaptionAreaOf(widget);
    ASSERT_FALSE(area.captions.isEmpty()) << name;
    for (QString caption : area.captions) {
      SCOPED_TRACE(std::string(name) + " " + caption.toStdString());
      caption.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));  // a key's mark is not drawn
      const QRect needed = widget->fontMetrics().boundingRect(caption);
      EXPECT_GE(area.rect.width(), widget->fontMetrics().horizontalAdvance(caption));
      EXPECT_GE(area.rect.height(), std::max(needed.height(), widget->fontMetrics().height()));
    }
  }
  for (int i = 0; i < form.PageControl1->count(); ++i) {
    const QTabBar* tabs = form.PageControl1->tabBar();
    EXPECT_GE(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));
  }
  // The controls of each group lie inside its frame and clear of each other.
  for (QGroupBox* group : {form.GroupBox1, form.GroupBox2}) {
    const QList<QWidget*> controls = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* control : controls) {
      SCOPED_TRACE(control->objectName().toStdString());
      EXPECT_TRUE(group->contentsRect().contains(control->geometry()));
      for (QWidget* other : controls) {
        if (other != control) {
          EXPECT_FALSE(control->geometry().intersects(other->geometry()))
              << other->objectName().toStdString();
        }
      }
    }
  }
}

// Each case types "a", presses the key and types "b", so what the key inserted stands between the
// two letters. An unwanted character or a lost one both change the result.
TEST_F(FormTest, KeysOfTheEditors) {
  const struct {
    QWidget* editor;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString typed;
  } cases[] = {
      // Return, Enter and Shift+Return all start a new paragraph, the run's line.
      {form.RichEdit1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\nb")},
      {form.RichEdit1, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("a\nb")},
      {form.RichEdit1, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("a\nb")},
      // Tab moves the focus on (the "b" still goes to the editor); Ctrl+Tab is a tab.
      {form.RichEdit1, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("ab")},
      {form.RichEdit1, Qt::Key_Tab, Qt::ControlModifier, QStringLiteral("a\tb")},
      {form.RichEdit2, Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\nb")},
      {form.RichEdit2, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("a\nb")},
      {form.RichEdit2, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("ab")},
      {form.RichEdit2, Qt::Key_Tab, Qt::ControlModifier, QStringLiteral("a\tb")},
      {form.Memo1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\nb")},
      {form.Memo1, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("ab")},
      {form.Memo1, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("ab")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor->objectName().toStdString() + " " + std::to_string(c.key));
    qobject_cast<QPlainTextEdit*>(c.editor)->clear();
    // QTest hands the events to the widget it is given, whether or not that has the focus. That is
    // why "b" can reach the editor after Tab has moved on.
    QTest::keyClicks(c.editor, QStringLiteral("a"));
    QTest::keyClick(c.editor, c.key, c.modifiers);
    QTest::keyClicks(c.editor, QStringLiteral("b"));
    const QString text = qobject_cast<QPlainTextEdit*>(c.editor)->toPlainText();
    EXPECT_EQ(text, c.typed);
  }
}

TEST_F(FormTest, TabAndShiftTabMoveTheFocusOutOfEveryEditor) {
  form.activateWindow();
  // hasFocus() is true only in the active window, so without this wait the checks on the focus
  // would depend on the window system's timing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  for (QWidget* editor :
       std::initializer_list<QWidget*>{form.RichEdit1, form.RichEdit2, form.Memo1, form.Memo2}) {
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      SCOPED_TRACE(editor->objectName().toStdString() + " " + std::to_string(key));
      // A widget on a hidden page cannot take the focus, so the page of a memo has to be made
      // current first. The list starts with the two editors of the page that is shown from the
      // beginning.
      form.PageControl1->setCurrentWidget(editor->parentWidget());
      editor->setFocus();
      ASSERT_TRUE(editor->hasFocus());
      // Keyboards send Backtab together with Shift, so the modifier belongs to a lifelike key
      // press.
      QTest::keyClick(editor, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      EXPECT_FALSE(editor->hasFocus());
    }
  }
}

// The cases cover Ctrl+Return and Ctrl+Enter in the editors, F5 from another control, and the
// button's own keys. All of them must lead to the same run.
TEST_F(FormTest, StartFromTheKeyboardAndTheFocusStaysWhereItWas) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const struct {
    QWidget* focused;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {form.RichEdit1, Qt::Key_Return, Qt::ControlModifier},
      {form.RichEdit2, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
      {form.ComboBox2, Qt::Key_F5, Qt::NoModifier},
      {form.Button4, Qt::Key_Return, Qt::NoModifier},
      {form.Button4, Qt::Key_Space, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focused->objectName().toStdString() + " " + std::to_string(c.key));
    // Emptied for each case, so "fast" can only come from the run of this case.
    form.RichEdit2->clear();
    c.focused->setFocus();
    QTest::keyClick(c.focused, c.key, c.modifiers);
    EXPECT_EQ(Output(), QStringLiteral("fast"));
    EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("quick"));  // nothing typed
    // The hardest case is the Start button itself: it is disabled during a run, and Qt takes the
    // focus away from a widget that is disabled. The window has to give it back afterwards.
    EXPECT_TRUE(c.focused->hasFocus());
    // Index 2 is "Best". A key that reached the combo box as ordinary input could have moved the
    // choice.
    EXPECT_EQ(form.ComboBox2->currentIndex(), 2);
  }
}

TEST_F(FormTest, ReturnEnterAndSpacePressTheFocusedStartButton) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_Enter, Qt::KeypadModifier},
      {Qt::Key_Space, Qt::NoModifier},
  };
  // Aimed at the button alone and without an active window, so a failure here but not in the test
  // above points to the button's own handling of keys.
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    form.RichEdit2->clear();
    form.Button4->setFocus();
    QTest::keyClick(form.Button4, k.key, k.modifiers);
    EXPECT_EQ(Output(), QStringLiteral("fast"));
  }
}

TEST_F(FormTest, StartWithAnEmptyInputSaysSoAndLeavesNoCountsBehind) {
  WriteBest("\"quick\":\"fast\",\r\n");
  // Before any run: nothing is loaded, and the earlier text stays.
  form.RichEdit1->clear();
  form.RichEdit2->setPlainText(QStringLiteral("earlier output"));
  form.Button4Click();
  EXPECT_EQ(Status(), QStringLiteral("输入为空，没有可改写的文字"));
  EXPECT_EQ(Output(), QStringLiteral("earlier output"));
  EXPECT_TRUE(form.Button4->isEnabled());
  EXPECT_FALSE(form.thesauri()->ThesaurusLoaded[2]);
  // After a run: its counts go, its output stays, greyed as another run's.
  form.RichEdit2->clear();
  form.RichEdit1->setPlainText(QStringLiteral("The quick fox."));
  form.Button4Click();
  ASSERT_TRUE(Status().startsWith(QStringLiteral("替换 1 处")));
  for (const QString& input : {QString(), QStringLiteral(" \n\t\n")}) {
    SCOPED_TRACE(input.size());
    form.RichEdit1->setPlainText(input);
    form.Button4Click();
    EXPECT_EQ(Status(), QStringLiteral("输入为空，没有可改写的文字"));
    EXPECT_TRUE(StatusTip().isEmpty());
    EXPECT_EQ(form.ProgressBar1->value(), 0);
  }
  EXPECT_EQ(Output(), QStringLiteral("The fast fox."));
  EXPECT_EQ(form.RichEdit2->toolTip(), QStringLiteral("上次运行的结果"));
  EXPECT_TRUE(boxes.empty());
}

// The status line after a change of the settings: which thesaurus Start will load before a
// run; after one, that the output was made with other settings, and the run's counts again
// once its settings are back. Copy result's note gives way to the counts too.
TEST_F(FormTest, TheStatusLineFollowsTheSettingsAndComesBackAfterANote) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.ComboBox2->setCurrentIndex(0);
  EXPECT_EQ(Status(), QStringLiteral("开始替换时加载词库 Good"));
  form.ComboBox2->setCurrentIndex(2);
  EXPECT_EQ(Status(), QStringLiteral("开始替换时加载词库 Best"));
  form.RichEdit1->setPlainText(QStringLiteral("The quick fox."));
  form.Button4Click();
  const QString counts = Status();
  ASSERT_TRUE(counts.startsWith(QStringLiteral("替换 1 处"))) << counts.toStdString();
  const std::function<void(bool)> changes[] = {
      [&](bool back) { form.ComboBox2->setCurrentIndex(back ? 2 : 1); },
      [&](bool back) { form.ComboBox1->setCurrentIndex(back ? 4 : 0); },
      [&](bool back) { form.CheckBox1->setChecked(!back); },
      [&](bool back) { form.CheckBox2->setChecked(back); },
  };
  for (const auto& change : changes) {
    change(false);
    EXPECT_EQ(Status(), QStringLiteral("设置已改，输出是按上次的设置生成的"));
    EXPECT_FALSE(StatusTip().isEmpty());
    change(true);
    EXPECT_EQ(Status(), counts);
  }
  form.CopyResult();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("The fast fox."));
  EXPECT_EQ(Status(), QStringLiteral("已复制结果"));
  QTRY_COMPARE_WITH_TIMEOUT(Status(), counts, 5000);
  EXPECT_TRUE(StatusTip().startsWith(counts));
}

TEST_F(FormTest, AMissingThesaurusIsNamedAndTheEarlierOutputGreyed) {
  const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("tbs_best.txt")));
  const QColor text_colour = form.RichEdit2->palette().color(QPalette::Text);
  for (const bool as_folder : {false, true}) {
    SCOPED_TRACE(as_folder ? "a folder of that name" : "no file");
    if (as_folder) {
      ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tbs_best.txt")));
    }
    form.RichEdit2->setPlainText(QStringLiteral("earlier output"));
    form.StatusPanel1->setText(QStringLiteral("词库未加载"));
    form.Button4Click();
    // The line names the file; the whole path is its tooltip.
    EXPECT_EQ(Status(), QStringLiteral("找不到词库文件 tbs_best.txt"));
    EXPECT_EQ(form.StatusPanel1->toolTip(), QStringLiteral("找不到词库文件 %1").arg(path));
    EXPECT_EQ(Output(), QStringLiteral("earlier output"));
    EXPECT_NE(form.RichEdit2->palette().color(QPalette::Text), text_colour);
    EXPECT_TRUE(form.Button4->isEnabled());
    EXPECT_TRUE(boxes.empty());
  }
  // A run that completes gives the output its colour back.
  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("tbs_best.txt")));
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  form.Button4Click();
  EXPECT_EQ(Output(), QStringLiteral("fast"));
  EXPECT_EQ(form.RichEdit2->palette().color(QPalette::Text), text_colour);
}

TEST_F(FormTest, AThesaurusWithoutEntriesIsReportedAndReadAgainAtTheNextStart) {
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  // The length is given because the data contains NUL bytes: 4 bytes up to "ELF", 3 control bytes,
  // 3 NULs, then \x03, NUL, ">" and NUL make 14.
  WriteBest(
      QByteArray("\x7f"
                 "ELF\x02\x01\x01\0\0\0\x03\0>\0",
                 14));
  form.Button4Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(dir.filePath(QStringLiteral("tbs_best.txt"))));
  EXPECT_TRUE(Status().contains(QStringLiteral("没有可用的词条"))) << Status().toStdString();
  // A file that yields nothing does not count as loaded. The second Start depends on this: it has
  // to read the file again instead of going on with an empty thesaurus.
  EXPECT_FALSE(form.thesauri()->ThesaurusLoaded[2]);
  // The good file put back is read at the next Start.
  WriteBest("\"quick\":\"fast\",\r\n");
  form.Button4Click();
  EXPECT_EQ(Output(), QStringLiteral("fast"));
  // Still the one box from the first Start, so the second run raised none.
  EXPECT_EQ(boxes.size(), 1u);
}

// Positions of whole-word occurrences of `words` in `text`.
std::set<int> WordPositions(const QString& text, const QStringList& words) {
  std::set<int> positions;
  // The word boundaries keep "quick" from matching inside "quickly". The match is case-sensitive,
  // so callers list "fast" and "FAST" separately, and the words go into the pattern as they are,
  // so they must not hold characters special to it.
  const QRegularExpression pattern(QStringLiteral("\\b(%1)\\b").arg(words.join(QLatin1Char('|'))));
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    for (int i = 0; i < match.capturedLength(); ++i) {
      // These are UTF-16 indexes into the plain text. They equal positions in the document,
      // because a paragraph break takes one position there just as "\n" takes one character here.
      positions.insert(static_cast<int>(match.capturedStart()) + i);
    }
  }
  return positions;
}

// Positions of the output editor whose character is coloured pure blue, and whether any
// other character has a foreground of its own.
struct Colours {
  std::set<int> blue;
  bool other_foreground = false;
};

Colours ColoursOf(QTextDocument* document) {
  Colours colours;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    // A fragment is a stretch of one block in which all characters share a format, so one look at
    // the format covers its whole length.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      // foreground() returns a brush even when none was set. Just the property tells whether the
      // character has a colour of its own or takes the editor's.
      if (!format.hasProperty(QTextFormat::ForegroundBrush)) continue;
      if (format.foreground().color() == QColor(0, 0, 255)) {
        for (int i = 0; i < fragment.length(); ++i) colours.blue.insert(fragment.position() + i);
      } else {
        colours.other_foreground = true;
      }
    }
  }
  return colours;
}

TEST_F(FormTest, ARunWritesTheOutputAndColoursExactlyTheReplacements) {
  WriteBest("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n\"lazy\":\"idle\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral(
      "The quick brown fox, 快乐 quick.\nQUICK fox and a quickly lazy dog\n\nÜber 😀 fox end"));
  form.Memo1->setPlainText(QStringLiteral("lazy"));
  form.RichEdit2->setPlainText(QStringLiteral("earlier output"));
  form.CheckBox2->setChecked(false);  // "QUICK" is replaced too
  form.Button4Click();

  const QString expected = QStringLiteral(
      "The fast brown vixen, 快乐 fast.\nFAST vixen and a quickly lazy dog\n\nÜber 😀 vixen "
      "end");
  EXPECT_EQ(Output(), expected);
  const Colours colours = ColoursOf(form.RichEdit2->document());
  EXPECT_EQ(colours.blue, WordPositions(expected, {QStringLiteral("fast"), QStringLiteral("FAST"),
                                                   QStringLiteral("vixen")}));
  EXPECT_FALSE(colours.other_foreground);
  EXPECT_TRUE(StatusTip().endsWith(QStringLiteral(" · 替换完毕! （Best，100%）")))
      << StatusTip().toStdString();
  EXPECT_EQ(form.ProgressBar1->value(), 0);  // emptied when the run ends
  EXPECT_TRUE(form.Button4->isEnabled());
  EXPECT_TRUE(form.thesauri()->ThesaurusLoaded[2]);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormTest, ALongParagraphIsColouredInChunksThatFollowEditsOfTheOutput) {
  WriteBest("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n");
  QString paragraph;
  // Two replacements in each of 1000 repeats make 2000 marks in a single paragraph, enough for the
  // colouring to be split and for events to come in between.
  for (int i = 0; i < 1000; ++i) paragraph += QStringLiteral("quick brown fox jumps ");
  form.RichEdit1->setPlainText(paragraph);
  // The event loop works between every few dozen marks; once the output is there, the user
  // types before it.
  form.host().set_pump_interval(std::chrono::milliseconds(0));
  bool typed = false;
  QTimer typing;
  QObject::connect(&typing, &QTimer::timeout, &form, [&] {
    // Waits until replaced text can be seen in the output, then acts once. The timer runs at every
    // pass of the event loop and would otherwise type again and again.
    if (typed || !form.RichEdit2->toPlainText().contains(QStringLiteral("vixen"))) return;
    // A new cursor starts at position 0, so the 6 characters go in before all the marks. Those not
    // yet coloured have to move by 6, or the rest of the blue would sit 6 characters too far left.
    QTextCursor(form.RichEdit2->document()).insertText(QStringLiteral("typed "));
    typed = true;
  });
  typing.start(0);
  form.Button4Click();

  QString expected = paragraph;
  // A plain replace is enough here, as neither word occurs inside a longer one in this paragraph.
  expected.replace(QStringLiteral("quick"), QStringLiteral("fast"));
  expected.replace(QStringLiteral("fox"), QStringLiteral("vixen"));
  expected = QStringLiteral("typed ") + expected + QStringLiteral("");
  // Checked first: if nothing was typed during the run, the comparisons below would not test what
  // they are meant to.
  ASSERT_TRUE(typed);
  EXPECT_EQ(Output(), expected);
  const Colours colours = ColoursOf(form.RichEdit2->document());
  EXPECT_EQ(colours.blue,
            WordPositions(expected, {QStringLiteral("fast"), QStringLiteral("vixen")}));
  EXPECT_FALSE(colours.other_foreground);
}

TEST_F(FormTest, TheRunsOutputIsWhereTheOutputsHistoryStarts) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick fox"));
  form.RichEdit2->setPlainText(QStringLiteral("typed before"));
  // Leaves a typed change in the history before the run, which is what the undo below must not get
  // back to.
  QTest::keyClicks(form.RichEdit2, QStringLiteral("!"));
  form.Button4Click();
  const QString output = Output();
  const std::set<int> blue = ColoursOf(form.RichEdit2->document()).blue;
  ASSERT_FALSE(blue.empty());
  const auto key = [&](Qt::Key k) { QTest::keyClick(form.RichEdit2, k, Qt::ControlModifier); };
  // Undo never goes behind the run: neither the marks nor the output go.
  key(Qt::Key_Z);
  // Pressed twice, since the text and its colours could each have been a step of their own in the
  // history.
  key(Qt::Key_Z);
  EXPECT_EQ(Output(), output);
  EXPECT_EQ(ColoursOf(form.RichEdit2->document()).blue, blue);
  // What the user does after it is undone and redone.
  form.RichEdit2->moveCursor(QTextCursor::End);
  QTest::keyClicks(form.RichEdit2, QStringLiteral("x"));
  // Clearing must be an edit that can be undone. QPlainTextEdit::clear() would drop the history,
  // and the undo two lines below would bring nothing back.
  form.N3->trigger();  // clear
  EXPECT_TRUE(Output().isEmpty());
  key(Qt::Key_Z);
  EXPECT_EQ(Output(), output + QStringLiteral("x"));
  key(Qt::Key_Z);
  EXPECT_EQ(Output(), output);
  // The text that comes back must bring its colours with it, so the clearing has to be undone in
  // the document and not by setting plain text again.
  EXPECT_EQ(ColoursOf(form.RichEdit2->document()).blue, blue);
  key(Qt::Key_Y);
  EXPECT_EQ(Output(), output + QStringLiteral("x"));
}

TEST_F(FormTest, TheOutputSelectionLeavesTheMarksTheirColour) {
  // A selection drawn without a text brush leaves every character its own colour, so the
  // blue stays visible in a selection; without the focus the selection is not drawn.
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick fox"));
  form.Button4Click();
  form.N4->trigger();
  // Takes the focus from the output after everything in it was selected. The selection itself must
  // remain, as the comparison with Output() shows, although it is no longer drawn.
  form.RichEdit1->setFocus();
  const QPalette palette = form.RichEdit2->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(palette.brush(group, QPalette::HighlightedText).style(), Qt::NoBrush);
  }
  EXPECT_NE(palette.brush(QPalette::Active, QPalette::Highlight).style(), Qt::NoBrush);
  EXPECT_EQ(palette.brush(QPalette::Inactive, QPalette::Highlight).style(), Qt::NoBrush);
  EXPECT_EQ(form.RichEdit2->textCursor().selection().toPlainText(), Output());
  EXPECT_EQ(ColoursOf(form.RichEdit2->document()).blue, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(FormTest, TheInputGoesToTheRunAsOneTextOfCrLfLines) {
  form.RichEdit1->setPlainText(QStringLiteral("Über 😀\n\nlast\n"));
  // Four paragraphs go in. The empty one in the middle gives a lone CR LF, while the empty one at
  // the end gives nothing. The narrow literal is compared as UTF-8, the encoding that the run
  // works in.
  EXPECT_EQ(form.host().working_text(), "Über 😀\r\n\r\nlast\r\n");  // no line for the empty end
  form.RichEdit1->setPlainText(QStringLiteral("one\u2028two\u00a0three"));  // kept as they are
  // toPlainText() turns U+2028 into "\n" and a no-break space into a blank, so a working text
  // taken from it would fail here. U+2028 must not split the paragraph into two lines either.
  EXPECT_EQ(form.host().working_text(), "one\u2028two\u00a0three\r\n");
  form.RichEdit1->setPlainText(QString());
  EXPECT_EQ(form.host().working_text(), "");
}

TEST_F(FormTest, ALargeTextIsScannedAndWrittenWithTheWindowLive) {
  // 1.5 MiB: the scan pumps after its first MiB and the output goes in in six pieces of
  // 256 Ki characters with a pump after each but the last: a load entry, a candidate and
  // a marking step pump as well.
  // One replaced word, so that colouring (which works between chunks of marks) adds nothing.
  WriteBest("\"quick\":\"fast\",\r\n");
  QString article;
  while (article.size() < (3 << 19)) article += QStringLiteral("A slow fox, slow and quiet.\n");
  article += QStringLiteral("quick\n");
  form.RichEdit1->setPlainText(article);
  form.host().set_pump_interval(std::chrono::milliseconds(0));
  form.Button4Click();
  // The terms stand for the load entry, the candidate and the marking step, then the scan, then
  // the output. The counts are exact, so a changed piece size or a pump more or less shows up
  // here.
  EXPECT_EQ(form.host().pump_stats().pumps, 3u + 1u + 5u);
  // Every pump processes events, and so does the colouring before its one chunk of marks.
  EXPECT_EQ(form.host().pump_stats().processed, 3u + 1u + 5u + 1u);
  QString expected = article;
  expected.replace(QStringLiteral("quick"), QStringLiteral("fast"));
  EXPECT_EQ(Output(), expected.chopped(1));  // no empty line after the last
  EXPECT_TRUE(StatusTip().endsWith(QStringLiteral(" · 替换完毕! （Best，100%）")))
      << StatusTip().toStdString();
}

TEST_F(FormTest, AMenuOpenedOnTheOutputDuringARunCostsTheRunNothing) {
  // The output editor, focused (a right click gives it the focus) and with its menu opened
  // and closed again during the run, lays out no more of the output than an editor that
  // never had the focus: its caret stays where the output begins instead of being carried
  // to the end of the text being written, where every blink laid the whole output out. The
  // caret blinks every millisecond here and the event loop works at every pump, so that
  // such work would dwarf the run.
  WriteBest("\"quick\":\"fast\",\r\n");
  QString article;
  for (int i = 0; i < 10000; ++i) article += QStringLiteral("A quick fox and a slow one.\n");
  form.RichEdit1->setPlainText(article);
  form.host().set_pump_interval(std::chrono::milliseconds(0));
  // The flash time belongs to the whole application, so it is kept and put back after the second
  // run. Other tests in the same process would otherwise go on with a caret that blinks every
  // millisecond.
  const int flash_time = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(2);
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const auto timed_run = [&] {
    QElapsedTimer clock;
    clock.start();
    form.Button4Click();
    return clock.elapsed();
  };
  // The first run is the measure for the second: the focus is on the button, so no caret blinks in
  // the output.
  form.Button4->setFocus();
  const qint64 plain_ms = timed_run();

  form.RichEdit2->setFocus();
  bool opened = false;
  QTimer menu_timer;
  QObject::connect(&menu_timer, &QTimer::timeout, &form, [&] {
    if (opened) return;
    // Set before the signal goes out, so that a further tick of the timer cannot open the menu a
    // second time.
    opened = true;
    // Sends the editor's request for a menu directly instead of a mouse click. The next statement
    // has to be reached while the menu is still open, so the menu must be opened without waiting
    // for it to close.
    emit form.RichEdit2->customContextMenuRequested(QPoint(5, 5));
    QTimer::singleShot(5, form.PopupMenu1, [&] {
      // Closes the menu with Escape, which chooses no item, so the run is disturbed by the menu
      // alone.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form.PopupMenu1, &escape);
    });
  });
  menu_timer.start(0);
  const qint64 menu_ms = timed_run();
  QApplication::setCursorFlashTime(flash_time);

  EXPECT_TRUE(opened);
  EXPECT_FALSE(form.PopupMenu1->isVisible());
  EXPECT_EQ(form.RichEdit2->textCursor().position(), 0);
  EXPECT_TRUE(Output().startsWith(QStringLiteral("A fast fox")));
  // Generous: the same work, measured on a shared machine.
  EXPECT_LE(menu_ms, 2 * plain_ms + 250) << plain_ms;
}

TEST_F(FormTest, TheProgressFollowsTheWritingAndColouringOfTheOutput) {
  // Colouring thousands of replacements is most of a large run's time in the window: the
  // indicator moves through it instead of standing full.
  const auto word = [](int i) {  // letters only: a word with digits would be kept
    return QStringLiteral("w%1%2q").arg(QChar(u'a' + i % 26)).arg(QChar(u'a' + i / 26 % 26));
  };
  QByteArray entries;
  for (int i = 0; i < 300; ++i) {
    entries += "\"" + word(i).toUtf8() + "\":\"r" + word(i).toUtf8() + "\",\r\n";
  }
  WriteBest(entries);
  QString article;
  for (int i = 0; i < 6000; ++i) {
    article += QStringLiteral("A %1 and a %2.\n").arg(word(i % 300), word(i * 7 % 300));
  }
  form.RichEdit1->setPlainText(article);
  form.host().set_pump_interval(std::chrono::milliseconds(0));
  std::vector<int> seen;  // the indicator's positions once the output is there
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &form, [&] {
    // Nothing is recorded while the output is still empty, so the positions from loading and
    // searching stay out of the list.
    if (!form.RichEdit2->document()->isEmpty()) seen.push_back(form.ProgressBar1->value());
  });
  watch.start(0);
  form.Button4Click();
  watch.stop();
  ASSERT_TRUE(Output().startsWith(QStringLiteral("A rwaaq and a rwaaq.")));
  // Stops the test if there are too few samples: a short list would be sorted by chance, and
  // front() below needs at least one element.
  ASSERT_GT(seen.size(), 10u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  const std::set<int> distinct(seen.begin(), seen.end());
  EXPECT_GT(distinct.size(), 5u);
  // The indicator must still be in its lower half when the first text appears, or there would be
  // no room left to show the writing and the colouring.
  EXPECT_LT(seen.front(), 50);
}

TEST_F(FormTest, NamesAreKeptWhileTheirBoxIsChecked) {
  WriteBest("\"bush\":\"shrub\",\r\n\"quick\":\"fast\",\r\n\"example\":\"sample\",\r\n");
  // The first "Bush" opens the sentence, so its capital proves nothing and it is replaced. The
  // second stands inside the sentence and counts as a name, and "example" is kept as part of a
  // domain name. With the box unchecked all three are replaced.
  form.RichEdit1->setPlainText(QStringLiteral("Bush met a quick Bush at example.com."));
  form.Button4Click();
  EXPECT_EQ(Output(), QStringLiteral("Shrub met a fast Bush at example.com."));
  form.CheckBox2->setChecked(false);
  form.Button4Click();
  EXPECT_EQ(Output(), QStringLiteral("Shrub met a fast Shrub at sample.com."));
}

// The sample article that the window starts with, through a thesaurus of its words: the
// spintax copied from the menu gives the article back when every group takes its first
// option, and every version written is one of the texts it stands for.
TEST_F(FormTest, TheLastRunIsCopiedAsSpintaxAndVersionsAreDrawnFromIt) {
  WriteBest(
      "\"garden\":\"yard|plot\",\r\n\"soil\":\"earth|dirt\",\r\n"
      "\"small\":\"little|tiny\",\r\n\"water\":\"irrigate|moisten\",\r\n"
      "\"plants\":\"flora\",\r\n\"growing\":\"raising\",\r\n");
  const QString article = form.RichEdit1->toPlainText();
  EXPECT_FALSE(form.N10->isEnabled());
  EXPECT_FALSE(form.N11->isEnabled());
  form.Button4Click();
  ASSERT_TRUE(form.N10->isEnabled());
  ASSERT_TRUE(form.N11->isEnabled());
  // Whatever the settings become, both draw on this run, and say so.
  form.ComboBox2->setCurrentIndex(0);
  EXPECT_EQ(form.N10->toolTip(), QStringLiteral("取自上次运行（Best，100%）"));
  EXPECT_EQ(form.N11->toolTip(), form.N10->toolTip());

  // Known text on the clipboard first, so what is read back must come from the menu item.
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  form.N10->trigger();
  const QString spun = QGuiApplication::clipboard()->text();
  // Matches one group: the first option is captured, and at least one more must follow after a
  // bar. Braces and bars are excluded inside an option, so a match cannot run on into the next
  // group.
  static const QRegularExpression group(QStringLiteral("\\{([^|{}]*)(\\|[^{}|]+)+\\}"));
  EXPECT_EQ(spun.count(group), 17);
  EXPECT_TRUE(
      spun.contains(QStringLiteral("{Growing|Raising} a {Small|Little|Tiny} Kitchen "
                                   "{Garden|Yard|Plot}\n")))
      << spun.left(80).toStdString();
  QString first = spun;
  // Puts the first option in place of each group. As that option is the word of the article, this
  // must give back the input unchanged.
  first.replace(group, QStringLiteral("\\1"));
  EXPECT_EQ(first, article);
  // A pattern that every version must match: the text with each group as its choices.
  QString pattern = QRegularExpression::escape(spun);
  pattern.replace(QStringLiteral("\\{"), QStringLiteral("("))
      .replace(QStringLiteral("\\}"), QStringLiteral(")"))
      .replace(QStringLiteral("\\|"), QStringLiteral("|"));
  // Anchored, so that a version must match from end to end. The line feed is added because a
  // written file ends with one, while the copied text does not.
  const QRegularExpression any_version(QRegularExpression::anchoredPattern(pattern + "\n"));
  ASSERT_TRUE(any_version.isValid());

  // The menu's dialog is replaced: three versions into a new folder.
  const QString folder = dir.filePath(QStringLiteral("versions/new"));
  // The dialog hands back its choices through the two references, and true stands for OK. The
  // folder and its parent do not exist yet, so the writing has to create both.
  form.set_versions_dialog([&](int& count, QString& chosen) {
    count = 3;
    chosen = folder;
    return true;
  });
  form.N11->trigger();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Status(), QStringLiteral("已生成 3 个版本"));
  QStringList versions;
  for (int v = 1; v <= 3; ++v) {
    // The article came with the window and not from a file, so the versions get the default name
    // "article" and are numbered from 1.
    QFile file(QDir(folder).filePath(QStringLiteral("article.%1.txt").arg(v)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << v;
    versions << QString::fromUtf8(file.readAll());
    EXPECT_TRUE(any_version.match(versions.back()).hasMatch()) << versions.back().toStdString();
    EXPECT_NE(versions.back(), article + QLatin1Char('\n'));
  }
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("article.4.txt"))));
  EXPECT_TRUE(form.Button4->isEnabled());
}

TEST_F(FormTest, VersionsThatCannotBeWrittenAreReportedAndTheOthersKept) {
  WriteBest("\"quick\":\"fast|rapid\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  EXPECT_FALSE(form.WriteVersions(2, dir.path()));  // no run yet: nothing to draw from
  form.Button4Click();
  QFile plain(dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // A folder that cannot be made: the box says so, with the system's reason.
  EXPECT_FALSE(form.WriteVersions(2, plain.fileName() + QStringLiteral("/sub")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(
      QStringLiteral("无法写入文件夹 \"%1/sub\"。Not a directory").arg(plain.fileName())))
      << boxes[0].text.toStdString();

  // Eight of ten names are taken by folders: one question for all of them, then two
  // versions are written and a few of the eight failures are named, the rest counted.
  const QString out = dir.filePath(QStringLiteral("out"));
  // A folder in the place of a file cannot be replaced by it, so these eight names fail even after
  // the question was answered with yes. The names 9 and 10 stay free.
  for (int v = 1; v <= 8; ++v) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out/article.%1.txt").arg(v)));
  }
  replace_answer = false;
  // A "no" applies to the whole set: article.9.txt is free and still must not be written.
  EXPECT_FALSE(form.WriteVersions(10, out));
  ASSERT_EQ(replace_asked.size(), 1u);
  EXPECT_EQ(replace_asked[0].size(), 8);
  EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("article.9.txt"))));
  replace_answer = true;
  // True although eight versions failed: what counts here is that some were written. The box then
  // tells about the rest.
  EXPECT_TRUE(form.WriteVersions(10, out));
  ASSERT_EQ(boxes.size(), 2u);
  const QString& box = boxes[1].text;
  EXPECT_TRUE(box.startsWith(QStringLiteral("已写入 2 个版本。 8 个版本无法写入：\n")))
      << box.toStdString();
  EXPECT_TRUE(box.contains(QDir(out).filePath(QStringLiteral("article.5.txt"))));
  EXPECT_FALSE(box.contains(QStringLiteral("article.6.txt")));
  // Five of the eight failures are named, article.1.txt to article.5.txt, and the other 3 are just
  // counted, so the box keeps its size however many versions fail.
  EXPECT_TRUE(box.contains(QStringLiteral("\n另有 3 个"))) << box.toStdString();
  for (const char* kept : {"article.9.txt", "article.10.txt"}) {
    QFile file(QDir(out).filePath(QString::fromLatin1(kept)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kept;
    const QByteArray text = file.readAll();
    // Which of the two it is depends on the draw, so both are accepted. "quick" itself is not.
    EXPECT_TRUE(text == "fast\n" || text == "rapid\n") << text.toStdString();
  }
  EXPECT_EQ(Status(), QStringLiteral("已生成 2 个版本"));
  EXPECT_TRUE(form.Button4->isEnabled());
}

TEST_F(FormTest, VersionsAreNamedAfterTheArticlesFileAndOpenInItsFolder) {
  WriteBest("\"quick\":\"fast|rapid\",\r\n");
  const QString folder = dir.filePath(QStringLiteral("articles"));
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    QFile file(QDir(folder).filePath(QStringLiteral("garden.notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("quick");
  }
  // Loading through the window, not by setting the text, is what gives it the name and the folder
  // used below. The block above has closed the file by now.
  form.LoadArticleFile(QDir(folder).filePath(QStringLiteral("garden.notes.txt")));
  form.Button4Click();
  QString offered;
  // The folder comes in already filled with the suggestion. The stub records it and leaves it
  // alone, as a user does who presses OK straight away.
  form.set_versions_dialog([&](int& count, QString& chosen) {
    offered = chosen;
    count = 2;
    return true;
  });
  form.N11->trigger();
  EXPECT_EQ(offered, folder);
  // Just the last extension is taken off: "garden.notes.txt" keeps "garden.notes", and the number
  // goes before ".txt".
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("garden.notes.1.txt"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("garden.notes.2.txt"))));
  // Writing them again replaces them only after the question.
  form.N11->trigger();
  ASSERT_EQ(replace_asked.size(), 1u);
  EXPECT_EQ(replace_asked[0].size(), 2);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormTest, TheExclusionListIsReadAfreshAfterItChanges) {
  WriteBest("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick fox"));
  const struct {
    QString exclusions;
    QString output;
  } runs[] = {
      {QStringLiteral("fox"), QStringLiteral("fast fox")},
      {QStringLiteral("FOX\nquick\n"), QStringLiteral("quick fox")},
      {QString(), QStringLiteral("fast vixen")},
      // Blanks and tabs at the ends of a line are not part of the word it protects.
      {QStringLiteral("fox "), QStringLiteral("fast fox")},
      {QStringLiteral("\t quick\t\n  fox  "), QStringLiteral("quick fox")},
      {QStringLiteral("fo x\n\t\n"), QStringLiteral("fast vixen")},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.exclusions.toStdString());
    // The same window runs all rows, so a list kept from the run before would show up as a wrong
    // output. "FOX" protects "fox", so case does not matter, while "fo x" with its inner blank is
    // another word and protects nothing.
    form.Memo1->setPlainText(run.exclusions);
    form.Button4Click();
    EXPECT_EQ(Output(), run.output);
  }
}

TEST_F(FormTest, EachContextMenuItemActsOnItsOwnEditor) {
  enum class Op { kCopy, kPaste, kClear, kSelectAll };
  const struct {
    QAction* item;
    QPlainTextEdit* own;
    QPlainTextEdit* other;
    Op op;
  } cases[] = {
      {form.N2, form.RichEdit2, form.RichEdit1, Op::kCopy},
      {form.N1, form.RichEdit2, form.RichEdit1, Op::kPaste},
      {form.N3, form.RichEdit2, form.RichEdit1, Op::kClear},
      {form.N4, form.RichEdit2, form.RichEdit1, Op::kSelectAll},
      {form.N7, form.RichEdit1, form.RichEdit2, Op::kCopy},
      {form.N5, form.RichEdit1, form.RichEdit2, Op::kPaste},
      {form.N8, form.RichEdit1, form.RichEdit2, Op::kClear},
      {form.N6, form.RichEdit1, form.RichEdit2, Op::kSelectAll},
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item->objectName().toStdString());
    // Both editors are set up again for each item, since the one before may have cleared or
    // pasted.
    c.own->setPlainText(QStringLiteral("own text"));
    c.other->setPlainText(QStringLiteral("other text"));
    // The own editor has "text" selected, the other one "other"; the other has the focus.
    QTextCursor own_cursor = c.own->textCursor();
    // Positions 4 to 8 of "own text" hold "text". Pasting over this selection must therefore give
    // "own clip", and copying must yield just that word.
    own_cursor.setPosition(4);
    own_cursor.setPosition(8, QTextCursor::KeepAnchor);
    c.own->setTextCursor(own_cursor);
    QTextCursor other_cursor = c.other->textCursor();
    other_cursor.setPosition(0);
    other_cursor.setPosition(5, QTextCursor::KeepAnchor);
    c.other->setTextCursor(other_cursor);
    // The focus is on the wrong editor on purpose: an item that acted on the focused widget
    // instead of its own would change the other text.
    c.other->setFocus();
    clipboard->setText(QStringLiteral("clip"));

    c.item->trigger();

    switch (c.op) {
      case Op::kCopy:
        EXPECT_EQ(clipboard->text(), QStringLiteral("text"));
        EXPECT_EQ(c.own->toPlainText(), QStringLiteral("own text"));
        break;
      case Op::kPaste:
        EXPECT_EQ(c.own->toPlainText(), QStringLiteral("own clip"));
        break;
      case Op::kClear:
        EXPECT_TRUE(c.own->toPlainText().isEmpty());
        break;
      case Op::kSelectAll:
        EXPECT_EQ(c.own->textCursor().selectedText(), QStringLiteral("own text"));
        break;
    }
    EXPECT_EQ(c.other->toPlainText(), QStringLiteral("other text"));
    // The selection is compared too, since "select all" on the wrong editor would leave its text
    // as it was.
    EXPECT_EQ(c.other->textCursor().selectedText(), QStringLiteral("other"));
  }
}

TEST_F(FormTest, ADroppedFileReplacesTheInputUndoablyAndWhatIsNotTextIsRefused) {
  const auto drop_file = [this](const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // The text area of a QPlainTextEdit is its viewport, a child widget, and drags arrive there.
    // The drag must be accepted on entering before a drop can follow.
    QWidget* viewport = form.RichEdit1->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
  };
  const QString path = dir.filePath(QStringLiteral("article.txt"));
  const auto write = [&](const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  const struct {
    const char* name;
    QByteArray bytes;
    QString input;  // empty: refused, the input stays
    // Set for the two files whose bytes were not clean UTF-8. Their text is taken over, but the
    // status line has to say something about it; a plain UTF-8 file passes without a word.
    bool status_changed;
  } cases[] = {
      {"utf-8 with CR LF", "Quick fox\r\nna\xc3\xafve caf\xc3\xa9\r\n",
       QStringLiteral("Quick fox\nnaïve café\n"), false},
      {"latin-1", "caf\xe9 au lait", QStringLiteral("café au lait"), true},
      {"utf-8 with a stray byte", "na\xc3\xafve caf\xe9", QStringLiteral("naïve caf\uFFFD"), true},
      {"a program",
       QByteArray("\x7f"
                  "ELF\x02\x01\x01\0\0\0",
                  10),
       QString(), false},
  };
  size_t expected_boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.StatusPanel1->setText(QStringLiteral("词库未加载"));
    form.RichEdit1->setPlainText(QStringLiteral("the article before"));
    write(c.bytes);
    drop_file(path);
    if (c.input.isEmpty()) {
      EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("the article before"));
      // The macro evaluates its arguments once, so the count goes up by one for each refused file.
      // The total is compared again after the loop, to catch a box shown for a file that was
      // accepted.
      ASSERT_EQ(boxes.size(), ++expected_boxes);
      EXPECT_TRUE(boxes.back().text.contains(QStringLiteral("不是文本文件")))
          << boxes.back().text.toStdString();
      continue;
    }
    EXPECT_EQ(form.RichEdit1->toPlainText(), c.input);
    EXPECT_EQ(Status() != QStringLiteral("词库未加载"), c.status_changed) << Status().toStdString();
    // Ctrl+Z brings the article back, Ctrl+Y the file's text again.
    QTest::keyClick(form.RichEdit1, Qt::Key_Z, Qt::ControlModifier);
    // Setting the text with setPlainText() would clear the history. The load therefore has to be
    // an edit of the document, and one undo must take back all of it.
    EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("the article before"));
    QTest::keyClick(form.RichEdit1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(form.RichEdit1->toPlainText(), c.input);
  }
  EXPECT_EQ(boxes.size(), expected_boxes);

  // A file that cannot be read leaves the input and shows the error box.
  form.RichEdit1->setPlainText(QStringLiteral("kept"));
  // The drag is still accepted, as the check in drop_file demands; that the file is missing comes
  // out when it is read.
  drop_file(dir.filePath(QStringLiteral("no such file.txt")));
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("kept"));
  ASSERT_EQ(boxes.size(), expected_boxes + 1);
  EXPECT_TRUE(boxes.back().text.contains(QStringLiteral("no such file.txt")));
}

TEST_F(FormTest, AByteOrderMarkOfADroppedFileIsNoPartOfTheFirstWord) {
  // With a mark before it, "Quick" was no sentence start but a name, and kept.
  WriteBest("\"quick\":\"fast\",\r\n");
  const QString path = dir.filePath(QStringLiteral("article.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xef\xbb\xbfQuick fox. A quick one.");
  }
  form.LoadArticleFile(path);
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("Quick fox. A quick one."));
  // With this box unchecked names would be replaced as well, and the test would pass with the mark
  // still in the text.
  ASSERT_TRUE(form.CheckBox2->isChecked());
  form.Button4Click();
  EXPECT_TRUE(Output().startsWith(QStringLiteral("Fast fox. A fast one.")))
      << Output().toStdString();
}

// A Windows-1252 text behind a UTF-8 byte order mark keeps its characters, and the status
// line says how it was read.
TEST_F(FormTest, AMarkedWindows1252FileKeepsItsCharactersAndSaysHowItWasRead) {
  const QString path = dir.filePath(QStringLiteral("marked.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xef\xbb\xbf\x93" "Caf\xe9\x94 na\xefve \x96 r\xe9sum\xe9\r\n");
  }
  form.LoadArticleFile(path);
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("\u201cCafé\u201d naïve \u2013 résumé\n"));
  EXPECT_FALSE(form.RichEdit1->toPlainText().contains(QChar::ReplacementCharacter));
  EXPECT_EQ(form.status_line().whole(), QStringLiteral("文件不是 UTF-8，已按 Windows-1252 编码读取"));
  EXPECT_TRUE(StatusTip().contains(QStringLiteral("字节顺序标记"))) << StatusTip().toStdString();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormTest, SaveAsWritesTheOutputAsUtf8WithLineFeeds) {
  form.RichEdit2->setPlainText(QStringLiteral("Fast fox\nnaïve 狐狸"));
  const QString path = dir.filePath(QStringLiteral("out.txt"));
  QStringList opened_in;
  QStringList names;
  int asked = 0;
  form.set_save_file_chooser([&](const QString& suggested) {
    opened_in << QFileInfo(suggested).path();
    names << QFileInfo(suggested).fileName();
    ++asked;
    return asked == 1 ? QString() : path;  // the first time the user cancels
  });
  form.N9->trigger();
  EXPECT_FALSE(QFileInfo::exists(path));
  form.N9->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("Fast fox\nna\xc3\xafve \xe7\x8b\x90\xe7\x8b\xb8\n"));
  EXPECT_TRUE(boxes.empty());
  // Before anything was saved or read the dialog opens in the home folder, then in the
  // folder last saved to.
  form.set_save_file_chooser([&](const QString& suggested) {
    opened_in << QFileInfo(suggested).path();
    names << QFileInfo(suggested).fileName();
    return dir.filePath(QStringLiteral("plain"));  // no extension: ".txt" is added
  });
  form.N9->trigger();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("plain.txt"))));
  EXPECT_EQ(opened_in, QStringList({QDir::homePath(), QDir::homePath(), dir.path()}));
  // The name offered: "article.txt" for a text read from no file, else the article's own
  // name with "-rewritten".
  EXPECT_EQ(names, QStringList(3, QStringLiteral("article.txt")));
  for (const char* article : {"essay.txt", "notes.md", "README"}) {
    SCOPED_TRACE(article);
    const QString path = dir.filePath(QString::fromLatin1(article));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("Quick fox.");
    }
    form.LoadArticleFile(path);
    names.clear();
    form.N9->trigger();
    const QString expected = QString::fromLatin1(article) == QLatin1String("README")
                                 ? QStringLiteral("README-rewritten.txt")
                                 : QFileInfo(path).completeBaseName() + QStringLiteral("-rewritten.") +
                                       QFileInfo(path).suffix();
    EXPECT_EQ(names, QStringList{expected});
  }

  // A folder that does not exist: the error box names the file.
  form.set_save_file_chooser(
      [&](const QString&) { return dir.filePath(QStringLiteral("missing/out.txt")); });
  form.N9->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("out.txt"))) << boxes[0].text.toStdString();
}

TEST_F(FormTest, ARunsOutputCopiesAndSavesWithoutAnEmptyLineAfterIt) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick fox\nslow fox"));
  form.Button4Click();
  // Copying takes the document as it stands, so an empty last paragraph from the run's final line
  // break would show up on the clipboard. The saved file does end with one line feed, and not with
  // two.
  form.RichEdit2->selectAll();
  form.RichEdit2->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("fast fox\nslow fox"));
  form.SaveOutputFile(dir.filePath(QStringLiteral("out.txt")));
  QFile file(dir.filePath(QStringLiteral("out.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("fast fox\nslow fox\n"));
}

TEST_F(FormTest, OpenRecentFilesAndCopyTheResult) {
  QStringList paths;
  for (int i = 0; i < 10; ++i) {
    paths << dir.filePath(QStringLiteral("article%1.txt").arg(i));
    QFile file(paths.back());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text " + QByteArray::number(i));
  }
  QStringList opened_in;
  int next = 0;
  form.input_files().set_open_file_chooser([&](const QString& folder) {
    opened_in << folder;
    // Hands out the ten files in turn, so the position in the list also tells how many dialogs
    // have been answered.
    return paths[next++];
  });
  form.OpenButton->click();
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("text 0"));
  form.activateWindow();
  // Keyboard shortcuts work in the active window alone, so Ctrl+O below needs this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(form.RichEdit2, Qt::Key_O, Qt::ControlModifier);  // Ctrl+O from anywhere
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("text 1"));
  EXPECT_EQ(opened_in, QStringList({QDir::homePath(), dir.path()}));
  while (next < 10) form.OpenAction->trigger();
  // The newest first, eight at most; a file opened again moves to the front.
  QStringList expected;
  // Ten files were opened and eight are kept, so numbers 9 down to 2 remain and the two oldest
  // have dropped out.
  for (int i = 9; i >= 2; --i) expected << QFileInfo(paths[i]).absoluteFilePath();
  EXPECT_EQ(form.input_files().recent_files(), expected);
  ASSERT_EQ(form.RecentMenu->actions().size(), 8);
  // Index 3 of 9, 8, 7, 6 and so on is article6. Opening it moves it to the front, and the list
  // becomes 6, 9, 8, 7, 5, 4, 3, 2, which is why article9 is at index 1 further down.
  form.RecentMenu->actions()[3]->trigger();
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("text 6"));
  EXPECT_EQ(form.input_files().recent_files().front(), QFileInfo(paths[6]).absoluteFilePath());

  // A recent file that has gone is reported and leaves the list.
  ASSERT_TRUE(QFile::remove(paths[9]));
  form.RecentMenu->actions()[1]->trigger();  // paths[9], after paths[6]
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("article9.txt")));
  EXPECT_EQ(form.input_files().recent_files().size(), 7);
  EXPECT_FALSE(form.input_files().recent_files().contains(QFileInfo(paths[9]).absoluteFilePath()));

  form.RichEdit2->setPlainText(QStringLiteral("the whole\noutput"));
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  // Nothing is selected in the output, and the button still has to copy all of it.
  form.CopyResultButton->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the whole\noutput"));
}

TEST_F(FormTest, ClosingWithAnEditedOutputAsksFirst) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  form.Button4Click();
  int asked = 0;
  TForm1::CloseAnswer answer = TForm1::CloseAnswer::kCancel;
  form.set_close_question([&] {
    ++asked;
    return answer;
  });
  const QString saved = dir.filePath(QStringLiteral("saved.txt"));
  form.set_save_file_chooser([&](const QString&) { return saved; });
  // The run's own output: nothing to ask.
  ASSERT_TRUE(form.close());
  EXPECT_EQ(asked, 0);
  form.show();
  // The caret of a run's output is at its beginning, so the typed character goes in front, and the
  // saved file holds "!fast".
  QTest::keyClicks(form.RichEdit2, QStringLiteral("!"));
  EXPECT_FALSE(form.close());  // cancelled
  EXPECT_TRUE(form.isVisible());
  answer = TForm1::CloseAnswer::kSave;
  // Saving on closing goes through the same file chooser as "Save as", and the window closes once
  // the file is written.
  EXPECT_TRUE(form.close());
  EXPECT_EQ(asked, 2);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("!fast\n"));
}

TEST_F(FormTest, ARunOverAnEditedOutputAsksFirst) {
  WriteBest("\"quick\":\"fast\",\r\n");
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  form.Button4Click();
  ASSERT_EQ(Output(), QStringLiteral("fast"));
  // The run's own output is replaced without a question.
  form.Button4Click();
  EXPECT_EQ(run_asked, 0);
  EXPECT_EQ(Output(), QStringLiteral("fast"));

  // Typed into: "no" leaves the text, the status line and Start as they were.
  QTest::keyClicks(form.RichEdit2, QStringLiteral("!"));
  // Kept so that the refused run can be seen to leave even the status line alone.
  const QString status = Status();
  run_answer = false;
  form.Button4Click();
  EXPECT_EQ(run_asked, 1);
  EXPECT_EQ(Output(), QStringLiteral("!fast"));
  EXPECT_EQ(Status(), status);
  EXPECT_TRUE(form.Button4->isEnabled());
  EXPECT_FALSE(form.running());
  // Ctrl+Return asks the same.
  QTest::keyClick(form.RichEdit2, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(run_asked, 2);
  EXPECT_EQ(Output(), QStringLiteral("!fast"));

  // "Yes" runs; the new output is the run's own again.
  run_answer = true;
  form.Button4Click();
  EXPECT_EQ(run_asked, 3);
  EXPECT_EQ(Output(), QStringLiteral("fast"));
  // One more run after the "yes" must not ask: the count stays at 3, so the run has reset the mark
  // of an edited text.
  form.Button4Click();
  EXPECT_EQ(run_asked, 3);

  // Saved since the edit: nothing is lost, nothing to ask.
  QTest::keyClicks(form.RichEdit2, QStringLiteral("?"));
  const QString saved = dir.filePath(QStringLiteral("saved.txt"));
  // Saving resets that mark as well, though the output still differs from what the run wrote.
  form.SaveOutputFile(saved);
  form.Button4Click();
  EXPECT_EQ(run_asked, 3);
  EXPECT_EQ(Output(), QStringLiteral("fast"));
}

TEST_F(FormTest, AThesaurusThatCannotBeReadShowsTheErrorBox) {
  // Reading /proc/self/mem from its start fails even for root; the path itself exists.
  std::filesystem::create_symlink("/proc/self/mem",
                                  dir.filePath(QStringLiteral("tbs_best.txt")).toStdString());
  form.RichEdit2->setPlainText(QStringLiteral("earlier output"));
  const QString input = form.RichEdit1->toPlainText();
  form.Button4Click();

  ASSERT_EQ(boxes.size(), 1u);
  const QString path = QFileInfo(dir.filePath(QStringLiteral("tbs_best.txt"))).absoluteFilePath();
  // The reason is taken from strerror(), so the check does not depend on how the system words it.
  // A read at offset 0 of that file fails with EIO, because nothing is mapped at that address.
  EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot open file \"%1\". %2.")
                               .arg(path, QString::fromLocal8Bit(std::strerror(EIO))));
  EXPECT_EQ(boxes[0].caption, ApplicationTitle(QCoreApplication::applicationFilePath()));
  // Pins the actual caption as well, so the test program has to be built under the name
  // sorvanel_gui_test.
  EXPECT_EQ(boxes[0].caption, QStringLiteral("Sorvanel_gui_test"));
  EXPECT_TRUE(form.Button4->isEnabled());
  EXPECT_EQ(form.RichEdit1->toPlainText(), input);
  EXPECT_FALSE(form.running());
}

TEST_F(FormTest, TheContextFitRunsFromItsCheckBoxAndSaysWhenItCannot) {
  WriteBest("\"soil\":\"dirt|stain\",\r\n\"dirt\":\"soil\",\r\n\"big\":\"qzxqzx\",\r\n");
  // "dirt" is itself an entry that leads back to "soil". The expected output keeps it, so a word
  // put in by the run is not replaced a second time.
  form.RichEdit1->setPlainText(QStringLiteral("The soil is wet after the rain. A big dog."));
  form.CheckBox3->setChecked(true);
  // Needs the language model at its default place; without it the box is disabled and the test
  // ends here.
  ASSERT_TRUE(form.CheckBox3->isEnabled());
  form.Button4Click();
  EXPECT_TRUE(boxes.empty());
  // "big" stays: its only alternative is unknown to the model; "soil" takes the one that fits.
  EXPECT_EQ(Output().toStdString(), "The dirt is wet after the rain. A big dog.");

  // A model file that is not a model: the error box, then Start works again.
  QFile broken(dir.filePath(QStringLiteral("broken.lm.bin")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a model");
  broken.close();
  form.set_fit_model_path(QFile::encodeName(broken.fileName()).toStdString());
  // The file exists, so the box stays enabled. That it holds no model comes out at Start, when it
  // is read.
  EXPECT_TRUE(form.CheckBox3->isEnabled());
  form.Button4Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(broken.fileName())) << boxes[0].text.toStdString();
  EXPECT_TRUE(form.Button4->isEnabled());

  // No model at all: the box is disabled, its tooltip says where the model was looked for,
  // and Start gives the plain run.
  form.set_fit_model_path(QFile::encodeName(dir.filePath(QStringLiteral("none"))).toStdString());
  EXPECT_FALSE(form.CheckBox3->isEnabled());
  EXPECT_TRUE(form.CheckBox3->toolTip().contains(dir.filePath(QStringLiteral("none"))));
  form.Button4Click();
  EXPECT_EQ(boxes.size(), 1u);
  // The plain run does not ask a model, so "big" now gets the alternative that the context fit
  // refused.
  EXPECT_TRUE(Output().contains(QStringLiteral("A qzxqzx dog."))) << Output().toStdString();
}

TEST_F(FormTest, OutOfMemoryDuringARunIsShownWithAFullStop) {
  WriteBest("\"quick\":\"fast|rapid\",\r\n");
  form.set_seed_source(std::make_unique<FailingSeeds>());
  form.RichEdit1->setPlainText(QStringLiteral("quick"));
  form.Button4Click();
  ASSERT_EQ(boxes.size(), 1u);
  // Two rules meet here: the exception becomes "Out of memory", and the full stop is added because
  // the text ends in a letter.
  EXPECT_EQ(boxes[0].text, QStringLiteral("Out of memory."));
  EXPECT_TRUE(form.Button4->isEnabled());
  // The next run works again.
  form.set_seed_source(std::make_unique<FixedSeedSource>(3));
  form.Button4Click();
  EXPECT_TRUE(StatusTip().endsWith(QStringLiteral(" · 替换完毕! （Best，100%）")))
      << StatusTip().toStdString();
}

TEST_F(FormTest, TheWindowStaysLiveDuringALongLoad) {
  WriteLargeBest(200000);
  form.RichEdit1->setPlainText(QStringLiteral("word7 word8"));
  bool fired = false;
  // Queued before the click, which returns after the whole run. The timer can therefore fire in
  // time only if the run itself lets the event loop work.
  QTimer::singleShot(0, &form, [&] {
    fired = true;
    EXPECT_TRUE(form.running());
    EXPECT_FALSE(form.Button4->isEnabled());
    EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("Best词库共有")));
  });
  form.Button4Click();
  EXPECT_TRUE(fired);
  EXPECT_GT(form.host().pump_stats().processed, 1u);
  // The interval is left at its default here. Most pumps must return without processing events, at
  // least nine in ten, or a load of 200000 entries would spend its time in the event loop.
  EXPECT_LT(form.host().pump_stats().processed, form.host().pump_stats().pumps / 10);
  EXPECT_TRUE(StatusTip().endsWith(QStringLiteral(" · 替换完毕! （Best，100%）")))
      << StatusTip().toStdString();
}

TEST_F(FormTest, WhatShapesARunHoldsStillWhileItGoesOn) {
  WriteLargeBest(200000);
  form.RichEdit1->setPlainText(QStringLiteral("word7 word8"));
  const QString dropped = dir.filePath(QStringLiteral("dropped.txt"));
  {
    QFile file(dropped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dropped text");
  }
  // Collects the names of whatever could still be used during the run. One comparison with an
  // empty list then covers everything and prints the culprits.
  QStringList during;
  QTimer::singleShot(0, &form, [&] {
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.Button4, form.ComboBox1, form.ComboBox2,
                                         form.CheckBox1, form.CheckBox2, form.CheckBox3}) {
      if (w->isEnabled()) during << w->objectName();
    }
    if (form.OpenButton->isEnabled()) during << QStringLiteral("OpenButton");
    for (QAction* a : {form.N5, form.N8, form.N9, form.N10, form.N11, form.OpenAction}) {
      if (a->isEnabled()) during << a->objectName();
    }
    if (!form.RichEdit1->isReadOnly()) during << QStringLiteral("RichEdit1");
    if (!form.Memo1->isReadOnly()) during << QStringLiteral("Memo1");
    // A file dropped now is not taken.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.RichEdit1->viewport(), &enter);
    if (enter.isAccepted()) during << QStringLiteral("drop");
    // The direct call is tried too, since refusing the drag alone would leave other ways to load a
    // file open. The input is compared after the run.
    form.LoadArticleFile(dropped);
  });
  form.Button4Click();
  EXPECT_TRUE(during.isEmpty()) << during.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("word7 word8"));
  EXPECT_TRUE(StatusTip().contains(QStringLiteral("替换完毕!"))) << StatusTip().toStdString();
  // All of it comes back after the run.
  for (QWidget* w : std::initializer_list<QWidget*>{form.Button4, form.ComboBox2, form.CheckBox2}) {
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(form.N9->isEnabled());
  // This item was off before the run and is on now, because there is a finished run to draw
  // versions from.
  EXPECT_TRUE(form.N11->isEnabled());
  EXPECT_FALSE(form.RichEdit1->isReadOnly());
  EXPECT_FALSE(form.Memo1->isReadOnly());
}

TEST_F(FormTest, ClosingDuringALongLoadEndsTheRunThenTheWindow) {
  WriteLargeBest(200000);
  form.RichEdit2->setPlainText(QStringLiteral("earlier output"));
  bool stores_valid_after_close = false;
  QTimer::singleShot(0, &form, [&] {
    form.close();
    // Right after close() the window must still be there with its stores, as the load further up
    // the call stack is using them. Releasing them at this point would leave the run with dangling
    // data.
    stores_valid_after_close = form.thesauri() != nullptr && form.isVisible();
  });
  form.Button4Click();
  EXPECT_TRUE(stores_valid_after_close);
  EXPECT_FALSE(form.running());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.thesauri(), nullptr);  // released once the run had returned
  // The run had already taken the earlier output away when it was ended, and it writes nothing of
  // its own.
  EXPECT_TRUE(Output().isEmpty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormTest, ClosingTheIdleWindowReleasesTheStores) {
  // Makes sure that the stores were there, so the null pointer after closing comes from the
  // closing.
  ASSERT_NE(form.thesauri(), nullptr);
  EXPECT_TRUE(form.close());
  EXPECT_EQ(form.thesauri(), nullptr);
}

TEST_F(FormTest, ClickingTheFeedbackPictureOpensOnlyAnAllowedLink) {
  const struct {
    const char* link;
    bool opened;
  } cases[] = {
      {"mailto:feedback@sorvanel.invalid", true},
      {"https://example.org/contact", true},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    std::vector<QUrl> opened;
    form.set_url_opener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    form.set_feedback_link(QString::fromUtf8(c.link), {});
    notices.clear();
    QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(opened.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.link)));
      EXPECT_TRUE(notices.empty());
    } else {
      // No dead address: where the link is set instead.
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_TRUE(notices[0].text.contains(QStringLiteral("feedback_link=")));
      EXPECT_TRUE(notices[0].text.contains(QDir::toNativeSeparators(DefaultSettingsFile())))
          << notices[0].text.toStdString();
      EXPECT_EQ(Status(), QStringLiteral("没有设置反馈链接"));
    }
  }
  EXPECT_TRUE(boxes.empty());
}

// The link is the settings file's "feedback_link"; the build gives none, so that a fresh
// window has no placeholder to open, and a link set in the file stays there.
TEST_F(FormTest, TheFeedbackLinkIsReadFromTheSettingsFile) {
  TForm1 fresh(dir.path());
  EXPECT_EQ(fresh.feedback_link(), ConfiguredFeedbackLink());
  const QString path = dir.filePath(QStringLiteral("sorvanel.conf"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nfeedback_link=https://example.org/contact\n");
  }
  form.UseSettingsFile(path);
  std::vector<QUrl> opened;
  form.set_url_opener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/contact"))});
  ASSERT_TRUE(form.close());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("feedback_link=https://example.org/contact"));
}

TEST_F(FormTest, AFeedbackLinkThatNoProgramOpensIsReportedOnTheStatusLine) {
  form.set_feedback_link(QStringLiteral("mailto:feedback@sorvanel.invalid"), {});
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    form.StatusPanel1->setText(QStringLiteral("词库未加载"));
    form.set_url_opener([&](const QUrl&) { return opens; });
    notices.clear();
    QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(Status(), opens ? QStringLiteral("词库未加载") : QStringLiteral("无法打开反馈链接"));
    EXPECT_GE(form.StatusPanel1->contentsRect().width(),
              form.StatusPanel1->fontMetrics().horizontalAdvance(Status()));
    // Without a program the address is shown, to be written to by hand, in a sentence that
    // ends with one full stop.
    ASSERT_EQ(notices.size(), opens ? 0u : 1u);
    if (!opens) {
      EXPECT_TRUE(notices[0].text.contains(QStringLiteral("feedback@sorvanel.invalid")));
      EXPECT_TRUE(notices[0].text.endsWith(QStringLiteral("feedback@sorvanel.invalid。")))
          << notices[0].text.toStdString();
    }
  }
  EXPECT_TRUE(boxes.empty());
  // The picture says what it is and is reached and pressed from the keyboard.
  EXPECT_FALSE(form.Image1->toolTip().isEmpty());
  EXPECT_TRUE(form.Image1->focusPolicy() & Qt::TabFocus);
  int opened = 0;
  form.set_url_opener([&](const QUrl&) { return ++opened > 0; });
  QTest::keyClick(form.Image1, Qt::Key_Space);
  EXPECT_EQ(opened, 1);
}

// Each paragraph of the output reads in its own direction, whatever the others hold.
TEST_F(FormTest, OutputParagraphsTakeTheirOwnDirection) {
  QTextDocument* document = form.RichEdit2->document();
  form.RichEdit2->setPlainText(QStringLiteral("A plain sentence.\nAnother one."));
  // The right-to-left paragraph is added to an existing text through a cursor, so the direction
  // has to be worked out for paragraphs that arrive by editing too, and not just when the text is
  // set as a whole.
  QTextCursor end(document);
  end.movePosition(QTextCursor::End);
  end.insertText(QStringLiteral("\n") + QString::fromUtf8("שלום עולם"));
  EXPECT_EQ(document->lastBlock().textDirection(), Qt::RightToLeft);
  EXPECT_EQ(document->firstBlock().textDirection(), Qt::LeftToRight);
  // A long left-to-right paragraph before a single Arabic letter: its direction must neither pass
  // to the next paragraph nor be changed by it.
  form.RichEdit2->setPlainText(QString(5000, QLatin1Char('a')) + QString::fromUtf8("\nب"));
  EXPECT_EQ(document->firstBlock().textDirection(), Qt::LeftToRight);
  EXPECT_EQ(document->lastBlock().textDirection(), Qt::RightToLeft);
}

}  // namespace
}  // namespace sorvanel

