// The review of the replacements: the places of the reviewed words over edits of the text
// (a table over the record beside the text), and the window driven as a user does: a click
// on a blue word and its menu, choices with their letter case and article, undo and redo,
// the tooltip, F8, hand edits, another run, and spintax and versions after choices.
#include "ui/review.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

#include "fit/doubt.h"
#include "rewrite/run.h"
#include "ui/form1.h"
#include "ui/form_host.h"
#include "ui/language.h"
#include "ui/output_actions.h"
#include "ui/reader_host.h"
#include "ui/review_menu.h"

namespace sorvanel {
namespace {

using State = Review::State;

// The entries of a review as "start+length" words of `text`.
std::vector<std::string> Words(const Review& review, const QString& text) {
  std::vector<std::string> words;
  for (const Review::Entry& e : review.entries()) {
    words.push_back(std::to_string(e.start) + ":" + text.mid(e.start, e.length).toStdString());
  }
  return words;
}

// A review of the words in `text` between brackets; the brackets are taken out.
struct Marked {
  QString text;
  Review review;
};

Marked Mark(const QString& marked) {
  Marked m;
  std::vector<Review::Entry> entries;
  for (qsizetype i = 0; i < marked.size(); ++i) {
    if (marked[i] == QLatin1Char('[')) {
      Review::Entry e;
      e.start = static_cast<int32_t>(m.text.size());
      e.source = static_cast<uint32_t>(entries.size());
      entries.push_back(e);
    } else if (marked[i] == QLatin1Char(']')) {
      entries.back().length = static_cast<int32_t>(m.text.size()) - entries.back().start;
    } else {
      m.text += marked[i];
    }
  }
  m.review.Reset(std::move(entries), 10);
  return m;
}

TEST(ReviewTest, EditsMoveTheWordsAfterThemAndDropTheWordsTheyTouch) {
  const struct {
    const char* name;
    const char* marked;
    int position, removed;
    const char* added;
    std::vector<std::string> expected;  // "start:word" after the edit
  } cases[] = {
      {"typing before all", "a [grant] b [fault].", 0, 0, "xx ", {"5:grant", "13:fault"}},
      {"typing between", "a [grant] b [fault].", 8, 0, "zz", {"2:grant", "12:fault"}},
      {"a space right after a word", "a [grant] b [fault].", 7, 0, " ", {"2:grant", "11:fault"}},
      {"a letter right after a word", "a [grant] b [fault].", 7, 0, "s", {"11:fault"}},
      {"a letter right before a word", "a [grant] b [fault].", 2, 0, "x", {"11:fault"}},
      {"a space right before a word", "a [grant] b [fault].", 2, 0, " ", {"3:grant", "11:fault"}},
      {"typing inside", "a [grant] b [fault].", 4, 0, "x", {"11:fault"}},
      {"deleting inside", "a [grant] b [fault].", 3, 2, "", {"8:fault"}},
      {"retyping a whole word", "a [grant] b [fault].", 2, 5, "gift", {"9:fault"}},
      {"deleting the space between two words", "[grant] [fault].", 5, 1, "", {}},
      {"deleting across two words", "a [grant] b [fault].", 4, 8, "", {}},
      {"deleting after all", "a [grant] b [fault].", 15, 1, "", {"2:grant", "10:fault"}},
      {"a line break between", "a [grant] b [fault].", 9, 0, "\n", {"2:grant", "11:fault"}},
      {"a format change of another word", "[a] [grant] b", 0, 1, "a", {"2:grant"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Marked m = Mark(QString::fromUtf8(c.marked));
    QString after = m.text;
    after.replace(c.position, c.removed, QString::fromUtf8(c.added));
    m.review.Change(c.position, c.removed, static_cast<int>(QString::fromUtf8(c.added).size()),
                    [&](int p) { return p >= 0 && p < after.size() && after[p].isLetter(); });
    EXPECT_EQ(Words(m.review, after), c.expected);
    EXPECT_EQ(m.review.replaced(), c.expected.size());
  }
}

TEST(ReviewTest, AnExpectedChangeReplacesItsWordAndFindAndNextWalkThePlaces) {
  Marked m = Mark(QStringLiteral("a [grant] b [fault] c [gift]."));
  Review& r = m.review;
  // The chosen word, two letters longer, in place of the first one.
  Review::Entry from = r.entries()[0];
  Review::Entry to = from;
  to.length = 7;
  to.state = State::kChosen;
  r.Expect(from, to);
  r.Change(2, 5, 7, [](int) { return false; });
  ASSERT_EQ(r.entries().size(), 3u);
  EXPECT_EQ(r.entries()[0], to);
  EXPECT_EQ(r.entries()[1].start, 12);
  EXPECT_EQ(r.entries()[2].start, 20);
  // Restoring counts as no replacement.
  Review::Entry restored = to;
  restored.state = State::kRestored;
  restored.differs = false;
  r.Expect(to, restored);
  r.Change(2, 7, 7, [](int) { return false; });
  EXPECT_EQ(r.replaced(), 2u);
  EXPECT_EQ(r.differing(), 2u);

  const struct {
    int position;
    size_t found;
  } finds[] = {{0, Review::kNone},  {2, 0},  {5, 0}, {9, 0}, {10, Review::kNone}, {12, 1}, {17, 1},
               {19, Review::kNone}, {20, 2}, {24, 2}};
  for (const auto& f : finds) EXPECT_EQ(r.Find(f.position), f.found) << f.position;
  // F8 passes over the restored word, round the end, both ways.
  EXPECT_EQ(r.Next(0, true, 0), 1u);
  EXPECT_EQ(r.Next(12, true, 0), 2u);
  EXPECT_EQ(r.Next(20, true, 0), 1u);
  EXPECT_EQ(r.Next(20, false, 0), 1u);
  EXPECT_EQ(r.Next(12, false, 0), 2u);
}

TEST(ReviewTest, DoubtfulWordsComeFirstThenTheOthers) {
  Marked m = Mark(QStringLiteral("[a] [b] [c] [d]"));
  std::vector<Review::Entry> entries = m.review.entries();
  const uint8_t chances[] = {60, 30, 70, 40};
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].chance = chances[i];
    entries[i].doubtful = fit::Doubtful(chances[i] / 100.0f);
  }
  m.review.Reset(entries, 4);
  EXPECT_EQ(m.review.Next(-1, true, true), 1u);
  EXPECT_EQ(m.review.Next(2, true, true), 3u);
  EXPECT_EQ(m.review.Next(6, true, true), 1u);
  EXPECT_EQ(m.review.Next(2, false, true), 3u);
  // The doubtful ones seen already are passed over; with all of them seen, every
  // replacement in order.
  const auto seen_b = [](const Review::Entry& e) { return e.start == 2; };
  EXPECT_EQ(m.review.Next(-1, true, true, seen_b), 3u);
  EXPECT_EQ(m.review.Next(0, true, true, [](const Review::Entry&) { return true; }), 1u);
  for (Review::Entry& e : entries) e.doubtful = false;
  m.review.Reset(entries, 4);
  // None doubtful: every replacement in order.
  EXPECT_EQ(m.review.Next(0, true, true), 1u);
}

// The contrast of `colour` against white, as the web's accessibility guidelines reckon it.
double ContrastOnWhite(const QColor& colour) {
  const auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double luminance = 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
                           0.0722 * linear(colour.blue());
  return 1.05 / (luminance + 0.05);
}

class ReviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    form.set_error_box([this](const QString& text, const QString&) { boxes.push_back(text); });
    form.set_seed_source(std::make_unique<FixedSeedSource>(7));
    form.CheckBox3->setChecked(false);
    form.CheckBox2->setChecked(false);
    // The 3-gram fit alone: the masked model's tests are in reader_host_test.cpp.
    form.reader_host().set_choice(QStringLiteral("none"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  void Run(const QByteArray& best, const QString& article) {
    QFile file(dir.filePath(QStringLiteral("tbs_best.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(best);
    file.close();
    form.RichEdit1->setPlainText(article);
    form.Button4Click();
    ASSERT_TRUE(boxes.empty());
    ASSERT_TRUE(review().live());
  }

  OutputReview& review() { return form.output_review(); }
  QPlainTextEdit* editor() { return form.RichEdit2; }
  QString Output() { return editor()->toPlainText(); }
  int At(const QString& word, int from = 0) {
    return static_cast<int>(Output().indexOf(QRegularExpression("\\b" + word + "\\b"), from));
  }

  // The middle of the character at `position`, in the editor's viewport.
  QPoint PointOf(int position) {
    QTextCursor c(editor()->document());
    c.setPosition(position);
    const QRect left = editor()->cursorRect(c);
    c.setPosition(position + 1);
    const QRect right = editor()->cursorRect(c);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
  }

  // Clicks the word at `position` and gives the menu that opens.
  QMenu* Click(int position) {
    QTest::mouseClick(editor()->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(position + 1));
    [&] { QTRY_VERIFY_WITH_TIMEOUT(review().menu() && review().menu()->isVisible(), 3000); }();
    return review().menu();
  }

  // The item of `menu` (or its submenu of other synonyms) whose caption starts with `text`.
  static QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
      if (action->menu()) {
        if (QAction* inner = Item(action->menu(), text)) return inner;
      }
      if (action->text().startsWith(text)) return action;
    }
    return nullptr;
  }

  static QStringList Captions(QMenu* menu) {
    QStringList captions;
    for (QAction* action : menu->actions()) {
      captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return captions;
  }

  void Pick(int position, const QString& caption) {
    QMenu* menu = Click(position);
    ASSERT_TRUE(menu);
    QAction* action = Item(menu, caption);
    ASSERT_TRUE(action) << Captions(menu).join(QLatin1Char('|')).toStdString();
    action->trigger();
    menu->close();
  }

  bool Blue(int position) {
    QTextCursor c(editor()->document());
    c.setPosition(position + 1);
    return c.charFormat().foreground().color() == QColor(0, 0, 255);
  }

  // The characters whose blue disagrees with the review: a blue one outside every replaced
  // word (and the article before one), a black one inside a replaced word. Empty when a
  // blue word always has its tooltip and menu.
  std::string StrayMarks() {
    const QString text = Output();
    std::vector<bool> replaced(static_cast<size_t>(text.size()) + 1, false);
    for (const Review::Entry& e : review().review().entries()) {
      if (e.state == State::kRestored) continue;
      for (int k = e.start; k < e.start + e.length; ++k) replaced[static_cast<size_t>(k)] = true;
    }
    std::vector<bool> article(replaced.size(), false);
    for (const Review::Entry& e : review().review().entries()) {
      int k = e.start;
      while (k > 0 && text[k - 1] == QLatin1Char(' ')) --k;
      int a = k;
      while (a > 0 && text[a - 1].isLetter()) --a;
      const QString word = text.mid(a, k - a).toLower();
      if (e.state != State::kRestored && (word == "a" || word == "an")) {
        for (int i = a; i < k; ++i) article[static_cast<size_t>(i)] = true;
      }
    }
    std::string stray;
    for (int k = 0; k < text.size(); ++k) {
      const bool blue = Blue(k);
      if (blue && !replaced[static_cast<size_t>(k)] && !article[static_cast<size_t>(k)]) {
        stray += " blue@" + std::to_string(k);
      } else if (!blue && replaced[static_cast<size_t>(k)]) {
        stray += " black@" + std::to_string(k);
      }
    }
    return stray;
  }

  void Keys(int position, const QString& keys) {
    QTextCursor c(editor()->document());
    c.setPosition(position);
    editor()->setTextCursor(c);
    editor()->setFocus();
    QTest::keyClicks(editor(), keys);
  }

  QTemporaryDir dir;
  TForm1 form{dir.path()};
  std::vector<QString> boxes;
};

TEST_F(ReviewWindowTest,
       AClickOnABlueWordOffersTheOriginalAndTheAlternativesAndUndoTakesChoicesBack) {
  Run("\"forgive\":\"grant|pardon\",\r\n\"mistakes\":\"faults\",\r\n",
      QStringLiteral("Start with plants that forgive mistakes.\nForgive me."));
  const QString first = Output();
  const QString run_word = first.mid(At(QStringLiteral("(grant|pardon)")), 5) == "grant"
                               ? QStringLiteral("grant")
                               : QStringLiteral("pardon");
  const QString other = run_word == "grant" ? QStringLiteral("pardon") : QStringLiteral("grant");
  const int word = At(run_word);
  EXPECT_EQ(review().ToolTipAt(word + 1), QStringLiteral("原词：forgive"));

  QMenu* menu = Click(word);
  ASSERT_TRUE(menu);
  const QStringList captions = Captions(menu);
  // The text replaced "forgive" twice: both can go back or take one word at once.
  ASSERT_EQ(captions.size(), 6) << captions.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(captions[0], QStringLiteral("恢复原词：forgive"));
  EXPECT_EQ(captions[1], QStringLiteral("全部恢复（2 处）"));
  EXPECT_EQ(captions[2], QStringLiteral("-"));
  EXPECT_EQ(captions[5], QStringLiteral("全部 2 处都用…"));
  EXPECT_TRUE(Item(menu, run_word)->isChecked());
  EXPECT_FALSE(Item(menu, other)->isChecked());
  Item(menu, other)->trigger();
  menu->close();
  QString expected = first;
  expected.replace(word, run_word.size(), other);
  EXPECT_EQ(Output(), expected);
  EXPECT_TRUE(Blue(word));
  EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("替换 3 处 · 改动 ")))
      << form.StatusPanel1->text().toStdString();
  // The counts fit the panel at the window's default width, three digits and all.
  QString widest = form.StatusPanel1->text();
  widest.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("100"));
  EXPECT_LE(form.StatusPanel1->fontMetrics().horizontalAdvance(widest),
            form.StatusPanel1->contentsRect().width())
      << widest.toStdString();

  // The original: in place, in black, and no longer counted.
  Pick(word, QStringLiteral("恢复原词"));
  expected.replace(word, other.size(), QStringLiteral("forgive"));
  EXPECT_EQ(Output(), expected);
  EXPECT_FALSE(Blue(word));
  EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("替换 2 处")));
  EXPECT_TRUE(review().ToolTipAt(word + 1).isEmpty());

  // The capitalised occurrence takes its own letter case.
  const int second = At(run_word == "grant" ? QStringLiteral("Grant") : QStringLiteral("Pardon"));
  ASSERT_GE(second, 0) << Output().toStdString();
  Pick(second, other == "grant" ? QStringLiteral("Grant") : QStringLiteral("Pardon"));
  EXPECT_TRUE(
      Output().endsWith((other == "grant" ? QStringLiteral("Grant") : QStringLiteral("Pardon")) +
                        QStringLiteral(" me.")))
      << Output().toStdString();

  // Each choice is one step back and forth; the run's output is where the history starts.
  editor()->setFocus();
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), expected);
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  expected.replace(word, 7, other);
  EXPECT_EQ(Output(), expected);
  EXPECT_TRUE(Blue(word));
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), first);
  EXPECT_TRUE(Blue(word));
  EXPECT_FALSE(editor()->document()->isUndoAvailable());
  // The word is the run's again: its menu works as at first.
  EXPECT_EQ(review().ToolTipAt(word + 1), QStringLiteral("原词：forgive"));
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  expected = first;
  expected.replace(word, run_word.size(), other);
  EXPECT_EQ(Output(), expected);
  Pick(word, QStringLiteral("恢复原词"));
  EXPECT_TRUE(Output().startsWith(QStringLiteral("Start with plants that forgive faults.\n")))
      << Output().toStdString();
}

TEST_F(ReviewWindowTest, TheArticleBeforeAChosenWordFollowsItsSound) {
  Run("\"mistake\":\"error|blunder\",\r\n", QStringLiteral("He made a mistake. A Mistake."));
  const bool error = Output().contains(QStringLiteral("error"));
  const int word = At(error ? QStringLiteral("error") : QStringLiteral("blunder"));
  Pick(word, error ? QStringLiteral("blunder") : QStringLiteral("error"));
  const QString line = Output().section(QLatin1Char('.'), 0, 0);
  EXPECT_EQ(line, error ? QStringLiteral("He made a blunder") : QStringLiteral("He made an error"));
  const int capital = At(error ? QStringLiteral("Error") : QStringLiteral("Blunder"));
  ASSERT_GE(capital, 0) << Output().toStdString();
  Pick(capital, error ? QStringLiteral("Blunder") : QStringLiteral("Error"));
  EXPECT_TRUE(
      Output().contains(error ? QStringLiteral(". A Blunder.") : QStringLiteral(". An Error.")))
      << Output().toStdString();
  // The undo takes the article back with the word.
  editor()->setFocus();
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Output().startsWith(error ? QStringLiteral("He made an error.")
                                        : QStringLiteral("He made a blunder.")))
      << Output().toStdString();
  // Restoring agrees too.
  Pick(At(error ? QStringLiteral("error") : QStringLiteral("blunder")), QStringLiteral("恢复原词"));
  EXPECT_TRUE(Output().startsWith(QStringLiteral("He made a mistake.")));
}

// A choice finds the article before its word as the run does: across a line break, past
// an opening quote.
TEST_F(ReviewWindowTest, AChoiceFindsTheArticleAsTheRunDoes) {
  const struct {
    const char* name;
    QString input;
  } cases[] = {
      {"a line break", QStringLiteral("He made a\nmistake today.")},
      {"a quote", QStringLiteral("He made a \"mistake\" today.")},
  };
  form.set_run_question([] { return true; });  // each case replaces the last one's choice
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run("\"mistake\":\"error|blunder\",\r\n", c.input);
    const bool error = Output().contains(QStringLiteral("error"));
    // The run wrote the article its word takes.
    ASSERT_EQ(Output().contains(QStringLiteral("an")), error) << Output().toStdString();
    Pick(At(error ? QStringLiteral("error") : QStringLiteral("blunder")),
         error ? QStringLiteral("blunder") : QStringLiteral("error"));
    QString expected = c.input;
    expected.replace(QStringLiteral("a\nmistake"), error ? QStringLiteral("a\nblunder")
                                                          : QStringLiteral("an\nerror"));
    expected.replace(QStringLiteral("a \"mistake"), error ? QStringLiteral("a \"blunder")
                                                            : QStringLiteral("an \"error"));
    EXPECT_EQ(Output().trimmed().toStdString(), expected.toStdString());
  }
}

TEST_F(ReviewWindowTest, HandEditsMoveTheReviewOrDropTheWordTheyTouch) {
  Run("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n",
      QStringLiteral("The quick fox and the quick dog."));
  ASSERT_EQ(Output(), QStringLiteral("The fast vixen and the fast dog."));
  ASSERT_EQ(review().review().entries().size(), 3u);
  // Typing before every word moves them all.
  QTextCursor c(editor()->document());
  c.setPosition(0);
  editor()->setTextCursor(c);
  editor()->setFocus();
  QTest::keyClicks(editor(), QStringLiteral("So "));
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("vixen")) + 2), QStringLiteral("原词：fox"));
  // Typing inside "vixen" drops it and only it.
  c.setPosition(At(QStringLiteral("vixen")) + 2);
  editor()->setTextCursor(c);
  QTest::keyClicks(editor(), QStringLiteral("Q"));
  EXPECT_TRUE(review().ToolTipAt(At(QStringLiteral("viQxen")) + 1).isEmpty());
  EXPECT_EQ(review().review().entries().size(), 2u);
  EXPECT_FALSE(review().OpenMenu(At(QStringLiteral("viQxen")) + 1, false));
  // The later "fast" still takes a choice at its new place, and what was typed stays.
  Pick(At(QStringLiteral("fast"), 10), QStringLiteral("恢复原词"));
  EXPECT_EQ(Output(), QStringLiteral("So The fast viQxen and the quick dog."));
  // Clearing the output leaves nothing to review; its undo brings the words back with it.
  form.N3->trigger();
  EXPECT_TRUE(review().review().entries().empty());
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), QStringLiteral("So The fast viQxen and the quick dog."));
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("fast")) + 1), QStringLiteral("原词：quick"));
}

TEST_F(ReviewWindowTest, TheKeysOpenTheMenuAndF8WalksTheReplacements) {
  Run("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n\"dog\":\"hound\",\r\n\"brown\":\"tan\",\r\n",
      QStringLiteral("The quick brown fox and the lazy dog."));
  ASSERT_EQ(Output(), QStringLiteral("The fast tan vixen and the lazy hound."));
  editor()->setFocus();
  QTextCursor c(editor()->document());
  c.setPosition(4);  // at the start of the first replacement
  editor()->setTextCursor(c);
  const QStringList order = {QStringLiteral("fast"), QStringLiteral("tan"), QStringLiteral("vixen"),
                             QStringLiteral("hound"), QStringLiteral("fast")};
  for (const QString& word : order) {
    QTest::keyClick(editor(), Qt::Key_F8);
    EXPECT_EQ(editor()->textCursor().selectedText(), word);
  }
  QTest::keyClick(editor(), Qt::Key_F8, Qt::ShiftModifier);
  EXPECT_EQ(editor()->textCursor().selectedText(), QStringLiteral("hound"));
  // Shift+F10 on the selected word opens its menu.
  QTest::keyClick(editor(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(review().menu());
  EXPECT_EQ(review().menu()->actions().first()->text(), QStringLiteral("恢复原词：dog"));
  EXPECT_TRUE(review().menu()->actions().contains(form.N2));
  review().menu()->close();
  QTRY_VERIFY(!review().menu());
  // So does keypad Enter, with the word's items alone.
  QTest::keyClick(editor(), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(review().menu());
  EXPECT_FALSE(review().menu()->actions().contains(form.N2));
  review().menu()->close();
  QTRY_VERIFY(!review().menu());
  // A right click on a blue word gives its menu with the editor's commands after it; one
  // past the end of a line gives the editor's own menu.
  form.output_actions().ShowMenu(PointOf(At(QStringLiteral("tan")) + 1));
  ASSERT_TRUE(review().menu());
  EXPECT_EQ(review().menu()->actions().first()->text(), QStringLiteral("恢复原词：brown"));
  EXPECT_TRUE(review().menu()->actions().contains(form.N9));
  review().menu()->close();
  QTRY_VERIFY(!review().menu());
  form.output_actions().ShowMenu(PointOf(Output().size() - 1) + QPoint(200, 0));
  EXPECT_FALSE(review().menu());
  EXPECT_TRUE(form.PopupMenu1->isVisible());
  form.PopupMenu1->close();
  // A word no thesaurus entry names has no menu: the editor's own one opens.
  EXPECT_FALSE(review().OpenMenu(At(QStringLiteral("lazy")) + 1, false));
  EXPECT_FALSE(review().OpenMenu(At(QStringLiteral("and")), false));
}

// An article the run changed is no replacement of its own, but an "a" the thesaurus gave
// for a word is, with the original each one had.
TEST_F(ReviewWindowTest, ArticlesTheRunChangedAreNoReplacementsOfTheirOwn) {
  Run("\"one\":\"a\",\r\n\"big\":\"large\",\r\n\"honest\":\"sincere\",\r\n",
      QStringLiteral("one big dog and an honest man"));
  ASSERT_EQ(Output(), QStringLiteral("a large dog and a sincere man"));
  EXPECT_EQ(review().review().entries().size(), 3u);
  EXPECT_EQ(review().ToolTipAt(0), QStringLiteral("原词：one"));
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("large")) + 1), QStringLiteral("原词：big"));
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("sincere")) + 1), QStringLiteral("原词：honest"));
  // The blue article stands for its word: the word's tooltip and menu, never none.
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("a"), 10)), QStringLiteral("原词：honest"));
  ASSERT_TRUE(review().OpenMenu(At(QStringLiteral("a"), 10), false));
  EXPECT_EQ(review().menu()->actions().first()->text(), QStringLiteral("恢复原词：honest"));
  review().menu()->close();
}

// Undoing and redoing a choice leave the caret at the word, not at the top of the text.
TEST_F(ReviewWindowTest, UndoAndRedoOfAChoiceKeepTheCaretAtTheWord) {
  Run("\"fox\":\"vixen\",\r\n", QStringLiteral("The lazy cat and the quick fox."));
  const int at = At(QStringLiteral("vixen"));
  Pick(at, QStringLiteral("恢复原词"));
  editor()->setFocus();
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Output(), QStringLiteral("The lazy cat and the quick vixen."));
  EXPECT_EQ(editor()->textCursor().position(), at + 5);
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  ASSERT_EQ(Output(), QStringLiteral("The lazy cat and the quick fox."));
  EXPECT_EQ(editor()->textCursor().position(), at + 3);
}

// A click in the blank past a line's end is no click on the line's last word, on the last
// line or on any other.
TEST_F(ReviewWindowTest, TheBlankPastALineEndHasNoWordMenu) {
  Run("\"fox\":\"vixen\",\r\n\"dog\":\"hound\",\r\n",
      QStringLiteral("The quick fox\nand the lazy dog"));
  ASSERT_EQ(Output(), QStringLiteral("The quick vixen\nand the lazy hound"));
  for (const QString& word : {QStringLiteral("vixen"), QStringLiteral("hound")}) {
    SCOPED_TRACE(word.toStdString());
    const int last = At(word) + static_cast<int>(word.size()) - 1;
    form.output_actions().ShowMenu(PointOf(last));
    ASSERT_TRUE(review().menu());
    review().menu()->close();
    QTRY_VERIFY(!review().menu());
    form.output_actions().ShowMenu(PointOf(last) + QPoint(200, 0));
    EXPECT_FALSE(review().menu());
    EXPECT_TRUE(form.PopupMenu1->isVisible());
    form.PopupMenu1->close();
  }
}

TEST_F(ReviewWindowTest, AWordTheRunLeftCanBeReplacedAndPutBack) {
  form.Memo1->setPlainText(QStringLiteral("lazy"));  // the run leaves it
  Run("\"quick\":\"fast\",\r\n\"lazy\":\"idle|sluggish\",\r\n",
      QStringLiteral("The quick dog. A lazy cat."));
  ASSERT_EQ(Output(), QStringLiteral("The fast dog. A lazy cat."));
  const int lazy = At(QStringLiteral("lazy"));
  EXPECT_TRUE(review().ToolTipAt(lazy + 1).isEmpty());
  QTextCursor c(editor()->document());
  c.setPosition(lazy + 2);
  editor()->setTextCursor(c);
  editor()->setFocus();
  QTest::keyClick(editor(), Qt::Key_Menu);
  QMenu* menu = review().menu();
  ASSERT_TRUE(menu);
  // Its alternatives, then the editor's own commands.
  const QStringList captions = Captions(menu);
  ASSERT_GE(captions.size(), 3);
  EXPECT_EQ(captions.mid(0, 3),
            (QStringList{QStringLiteral("idle"), QStringLiteral("sluggish"), QStringLiteral("-")}));
  EXPECT_TRUE(menu->actions().contains(form.N2));
  Item(menu, QStringLiteral("idle"))->trigger();
  menu->close();
  EXPECT_EQ(Output(), QStringLiteral("The fast dog. An idle cat."));
  EXPECT_TRUE(Blue(lazy + 1));
  EXPECT_EQ(review().ToolTipAt(lazy + 2), QStringLiteral("原词：lazy"));
  EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("替换 2 处")));
  // Now a word of the review: its menu puts the original back.
  Pick(lazy + 1, QStringLiteral("恢复原词：lazy"));
  EXPECT_EQ(Output(), QStringLiteral("The fast dog. A lazy cat."));
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), QStringLiteral("The fast dog. An idle cat."));
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), QStringLiteral("The fast dog. A lazy cat."));
  EXPECT_TRUE(review().ToolTipAt(lazy + 1).isEmpty());
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(review().ToolTipAt(lazy + 2), QStringLiteral("原词：lazy"));
}

TEST_F(ReviewWindowTest, SpintaxAndVersionsKeepTheChoicesAndTheEdits) {
  Run("\"quick\":\"fast|rapid\",\r\n\"fox\":\"vixen|tod\",\r\n\"dog\":\"hound|cur\",\r\n",
      QStringLiteral("The quick fox.\nThe quick dog."));
  // Before any choice: the run's own spintax and versions.
  form.N10->trigger();
  const std::string run_spintax = form.last_spintax()->Text();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString() + "\n", run_spintax);
  {
    FixedSeedSource a(3);
    FixedSeedSource b(3);
    std::vector<uint32_t> picks;
    EXPECT_EQ(review().EditedVersion(a), form.last_spintax()->Version(b, picks));
  }
  // "fox" is put back, "dog" fixed to "cur", and a word typed at the end.
  Pick(At(QStringLiteral("(vixen|tod)")), QStringLiteral("恢复原词"));
  const int dog = At(QStringLiteral("(hound|cur)"));
  const bool cur = Output().mid(dog, 3) == QStringLiteral("cur");
  Pick(dog, cur ? QStringLiteral("hound") : QStringLiteral("cur"));
  const QString fixed = cur ? QStringLiteral("hound") : QStringLiteral("cur");
  QTextCursor c(editor()->document());
  c.setPosition(Output().indexOf(QLatin1Char('.'), dog));
  c.insertText(QStringLiteral(" here"));
  form.N10->trigger();
  EXPECT_EQ(
      QGuiApplication::clipboard()->text(),
      QStringLiteral("The {quick|fast|rapid} fox.\nThe {quick|fast|rapid} {%1} here.").arg(fixed));
  const QString folder = dir.filePath(QStringLiteral("versions"));
  form.set_versions_dialog([&](int& count, QString& chosen) {
    count = 4;
    chosen = folder;
    return true;
  });
  form.N11->trigger();
  for (int v = 1; v <= 4; ++v) {
    QFile file(QDir(folder).filePath(QStringLiteral("article.%1.txt").arg(v)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << v;
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The (fast|rapid) fox\\.\nThe (fast|rapid) %1 "
                                                  "here\\.\n$")
                                       .arg(fixed))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
  }
  // The output stays as it was, and so does its review.
  EXPECT_TRUE(review().live());
  EXPECT_TRUE(Output().contains(fixed + QStringLiteral(" here.")));
}

// An article the run changed goes into its word's group, as the command line writes it, so
// that the first options give back the input, before any choice and after choices.
TEST_F(ReviewWindowTest, SpintaxTakesTheChangedArticleIntoTheGroupAsTheRunWritesIt) {
  Run("\"simple\":\"easy\",\r\n\"entire\":\"full\",\r\n\"fox\":\"vixen\",\r\n",
      QStringLiteral("A simple fox and an entire day.\nAn Entire fox."));
  ASSERT_EQ(Output(), QStringLiteral("An easy vixen and a full day.\nA Full vixen."));
  const QString run_spintax =
      QStringLiteral("{A simple|An easy} {fox|vixen} and {an entire|a full} day.\n"
                     "{An Entire|A Full} {fox|vixen}.");
  form.N10->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), run_spintax);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString() + "\n",
            form.last_spintax()->Text());
  // Versions put each option after the article it takes, as the run's own versions do.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    FixedSeedSource a(seed);
    FixedSeedSource b(seed);
    std::vector<uint32_t> picks;
    const std::string version = review().EditedVersion(a);
    EXPECT_EQ(version, form.last_spintax()->Version(b, picks));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(A simple|An easy) (fox|vixen) and (an entire|a "
                                                  "full) day\\.\n(An Entire|A Full) (fox|vixen)\\.\n$"))
                    .match(QString::fromStdString(version))
                    .hasMatch())
        << version;
  }
  // Text typed around the groups stays as typed; a restored word and its article read as
  // the input, a chosen one is a group of its own after the article in place.
  QTextCursor c(editor()->document());
  c.setPosition(0);
  c.insertText(QStringLiteral("So "));
  Pick(At(QStringLiteral("full")), QStringLiteral("恢复原词"));
  ASSERT_TRUE(Output().startsWith(QStringLiteral("So An easy vixen and an entire day.")))
      << Output().toStdString();
  form.N10->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("So {A simple|An easy} {fox|vixen} and an entire day.\n"
                           "{An Entire|A Full} {fox|vixen}."));
  // An article the user took out leaves the group to its word.
  c.setPosition(At(QStringLiteral("A Full")));
  c.setPosition(At(QStringLiteral("A Full")) + 2, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  form.N10->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(
      QStringLiteral("\n{Entire|Full} {fox|vixen}.")))
      << QGuiApplication::clipboard()->text().toStdString();
}

// The review lives as long as its marks: an edit that leaves a word out takes its blue
// with it, and undoing back to a reviewed text brings the words back with their menus.
TEST_F(ReviewWindowTest, UndoingBackIntoTheReviewBringsItBackWithTheEditsKept) {
  Run("\"saved\":\"salvaged\",\r\n\"quick\":\"fast\",\r\n",
      QStringLiteral("Saved by the quick fox."));
  const QString run = QStringLiteral("Salvaged by the fast fox.");
  ASSERT_EQ(Output(), run);
  Keys(2, QStringLiteral("Z"));
  const QString edited = QStringLiteral("SaZlvaged by the fast fox.");
  ASSERT_EQ(Output(), edited);
  EXPECT_TRUE(review().ToolTipAt(1).isEmpty());
  EXPECT_EQ(StrayMarks(), "");
  form.N3->trigger();
  ASSERT_EQ(Output(), QString());
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Output(), edited);
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("fast")) + 1), QStringLiteral("原词：quick"));
  EXPECT_TRUE(review().ToolTipAt(1).isEmpty());
  EXPECT_EQ(StrayMarks(), "");
  form.N10->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("SaZlvaged by the {quick|fast} fox."));
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Output(), run);
  EXPECT_EQ(review().ToolTipAt(1), QStringLiteral("原词：Saved"));
  EXPECT_EQ(StrayMarks(), "");
  form.N10->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("{Saved|Salvaged} by the {quick|fast} fox."));
  EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("替换 2 处")));
  // And forward again, to the cleared output and back.
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Output(), QString());
  EXPECT_TRUE(review().review().entries().empty());
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), edited);
  EXPECT_EQ(review().review().entries().size(), 1u);
  EXPECT_EQ(StrayMarks(), "");
}

// What the user types is black, wherever it goes; a word that typing takes out of the
// review loses its blue, and an article goes back to black with its word.
TEST_F(ReviewWindowTest, TypedTextIsNoReplacementAndAWordLeftOutLosesItsMarks) {
  const struct {
    const char* name;
    const char* find;  // where the caret goes: after the first occurrence of this
    const char* keys;
    const char* expected;
    size_t entries;
  } cases[] = {
      {"a word after a blue one", "small", " little", "A small little fox and a sincere man.", 3},
      {"letters that grow a blue word", "small", "er", "A smaller fox and a sincere man.", 2},
      {"a letter inside a blue word", "sma", "a", "A smaall fox and a sincere man.", 2},
      {"a word before a blue one", "A", " very", "A very small fox and a sincere man.", 3},
  };
  form.set_run_question([] { return true; });  // each case runs over the last one's edits
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run("\"tiny\":\"small\",\r\n\"honest\":\"sincere\",\r\n\"cat\":\"fox\",\r\n",
        QStringLiteral("A tiny cat and an honest man."));
    ASSERT_EQ(Output(), QStringLiteral("A small fox and a sincere man."));
    const QString find = QString::fromUtf8(c.find);
    Keys(static_cast<int>(Output().indexOf(find) + find.size()), QString::fromUtf8(c.keys));
    EXPECT_EQ(Output(), QString::fromUtf8(c.expected));
    EXPECT_EQ(review().review().entries().size(), c.entries);
    EXPECT_EQ(StrayMarks(), "");
  }
  // Restored, "sincere" takes "an" back, in black.
  Pick(At(QStringLiteral("sincere")), QStringLiteral("恢复原词"));
  EXPECT_TRUE(Output().endsWith(QStringLiteral(" and an honest man."))) << Output().toStdString();
  EXPECT_FALSE(Blue(static_cast<int>(Output().indexOf(QStringLiteral(" an ")) + 1)));
  EXPECT_EQ(StrayMarks(), "");
}

// Every replacement of one original goes back, or takes one word, in one step.
TEST_F(ReviewWindowTest, AllReplacementsOfOneOriginalGoBackOrTakeOneWordInOneStep) {
  const QString input = QStringLiteral("The library. A library, Library and a library; a book.");
  Run("\"library\":\"room|office\",\r\n\"book\":\"volume\",\r\n", input);
  const QString run = Output();
  QMenu* menu = Click(At(QStringLiteral("(room|office)")));
  ASSERT_TRUE(menu);
  auto* for_all = menu->findChild<QMenu*>(QStringLiteral("UseForAll"));
  ASSERT_TRUE(for_all) << Captions(menu).join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(for_all->title(), QStringLiteral("全部 4 处都用…"));
  Item(for_all, QStringLiteral("office"))->trigger();
  menu->close();
  const QString office =
      QStringLiteral("The office. An office, Office and an office; a volume.");
  EXPECT_EQ(Output(), office);
  EXPECT_EQ(StrayMarks(), "");
  // A word replaced once has no such items.
  menu = Click(At(QStringLiteral("volume")));
  EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("RestoreAll")));
  EXPECT_FALSE(menu->findChild<QMenu*>(QStringLiteral("UseForAll")));
  menu->close();
  menu = Click(At(QStringLiteral("Office")));
  QAction* restore_all = menu->findChild<QAction*>(QStringLiteral("RestoreAll"));
  ASSERT_TRUE(restore_all);
  EXPECT_EQ(restore_all->text(), QStringLiteral("全部恢复（4 处）"));
  restore_all->trigger();
  menu->close();
  EXPECT_EQ(Output(), QStringLiteral("The library. A library, Library and a library; a volume."));
  EXPECT_EQ(StrayMarks(), "");
  EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("替换 1 处")));
  editor()->setFocus();
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), office);
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("Office")) + 1), QStringLiteral("原词：Library"));
  QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Output(), run);
  EXPECT_EQ(StrayMarks(), "");
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(Output().startsWith(QStringLiteral("The library. A library, Library and a library;")));
  EXPECT_EQ(StrayMarks(), "");
}

// A version of the edited output draws every option after the article it takes.
TEST_F(ReviewWindowTest, VersionsPutEachOptionAfterTheArticleItTakes) {
  Run("\"simple\":\"easy|plain\",\r\n", QStringLiteral("A simple day. An Apple."));
  std::set<std::string> seen;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    FixedSeedSource a(seed);
    FixedSeedSource b(seed);
    std::vector<uint32_t> picks;
    const std::string version = review().EditedVersion(a);
    EXPECT_EQ(version, form.last_spintax()->Version(b, picks));
    EXPECT_TRUE(version == "An easy day. An Apple.\n" || version == "A plain day. An Apple.\n")
        << version;
    seen.insert(version);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ReviewWindowTest, ANewRunDropsTheOldReviewAndAnotherThesaurusKeepsIt) {
  Run("\"quick\":\"fast\",\r\n", QStringLiteral("The quick fox."));
  const int fast = At(QStringLiteral("fast"));
  EXPECT_FALSE(review().ToolTipAt(fast).isEmpty());
  // Start with another text: the review is of the new output only.
  Run("\"quick\":\"fast\",\r\n", QStringLiteral("A fox, then a quick one."));
  EXPECT_EQ(review().review().entries().size(), 1u);
  EXPECT_FALSE(review().ToolTipAt(At(QStringLiteral("fast")) + 1).isEmpty());
  EXPECT_FALSE(editor()->document()->isUndoAvailable());
  // The blue words stay the run's, with their menus from the run's thesaurus, whatever the
  // list shows now; a wheel over a list without the focus changes nothing.
  for (QComboBox* box : {form.ComboBox2, form.ComboBox1}) {
    SCOPED_TRACE(box->objectName().toStdString());
    form.Button4->setFocus();
    const int index = box->currentIndex();
    const QPoint centre = box->rect().center();
    QWheelEvent wheel(centre, box->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    EXPECT_EQ(box->currentIndex(), index);
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
  }
  form.ComboBox2->setCurrentIndex(0);
  EXPECT_TRUE(review().live());
  EXPECT_EQ(review().ToolTipAt(At(QStringLiteral("fast")) + 1), QStringLiteral("原词：quick"));
  ASSERT_TRUE(review().OpenMenu(At(QStringLiteral("fast")) + 1, false));
  EXPECT_EQ(review().menu()->actions().first()->text(), QStringLiteral("恢复原词：quick"));
  review().menu()->close();
  form.N10->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("A fox, then a {quick|fast} one."));
}

TEST_F(ReviewWindowTest, WithTheFitTheChancesShowAndTheDoubtfulComeFirst) {
  form.CheckBox3->setChecked(true);
  ASSERT_TRUE(form.CheckBox3->isEnabled());
  Run("\"soil\":\"dirt|ground|earth|stain\",\r\n\"big\":\"large|huge|great\",\r\n"
      "\"wet\":\"damp|moist|soaked\",\r\n\"rain\":\"shower|downpour\",\r\n",
      QStringLiteral("The soil is wet after the rain. A big dog sleeps on the soil."));
  const auto& entries = review().review().entries();
  ASSERT_FALSE(entries.empty());
  for (const Review::Entry& e : entries) {
    ASSERT_NE(e.chance, Review::kNoChance);
    const QString tip = review().ToolTipAt(e.start + 1);
    EXPECT_TRUE(tip.endsWith(QStringLiteral(" · 把握 %1%").arg(e.chance))) << tip.toStdString();
  }
  // The menu gives every option its chance, the run's word at the chance the tooltip said.
  const Review::Entry first = entries.front();
  ASSERT_TRUE(review().OpenMenu(first.start + 1, false));
  QMenu* menu = review().menu();
  const QString in_place = Output().mid(first.start, first.length);
  QAction* current = Item(menu, in_place + QLatin1Char('\t'));
  ASSERT_TRUE(current) << Captions(menu).join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(current->text().endsWith(QStringLiteral("\t%1%").arg(first.chance)));
  menu->close();
  // Ctrl+F8 visits the doubtful ones first.
  std::vector<int> doubtful;
  for (const Review::Entry& e : entries) {
    if (Review::Doubtful(e)) doubtful.push_back(e.start);
  }
  editor()->setFocus();
  QTextCursor c(editor()->document());
  c.setPosition(0);
  editor()->setTextCursor(c);
  QTest::keyClick(editor(), Qt::Key_F8, Qt::ControlModifier);
  const int selected = editor()->textCursor().selectionStart();
  EXPECT_EQ(selected, doubtful.empty() ? entries.front().start : doubtful.front());
  // The doubtful ones carry a wavy line as well as the blue.
  for (const Review::Entry& e : entries) {
    QTextCursor at(editor()->document());
    at.setPosition(e.start + 1);
    EXPECT_EQ(at.charFormat().underlineStyle() == QTextCharFormat::WaveUnderline,
              Review::Doubtful(e))
        << e.start;
    if (Review::Doubtful(e)) {
      EXPECT_EQ(at.charFormat().underlineColor(),
                QColor(kDoubtfulRed, kDoubtfulGreen, kDoubtfulBlue));
    }
  }
  // The line reads against the page and is no second blue. A wavy line one pixel thick is
  // drawn smoothed and looks lighter than its colour: it is held to text's 4.5:1.
  const QColor line(kDoubtfulRed, kDoubtfulGreen, kDoubtfulBlue);
  EXPECT_GE(ContrastOnWhite(line), 4.5);
  EXPECT_GT(line.red(), line.blue());
}

// The menu's chance of the word in place is the tooltip's, an article the run changed before
// it or not ("a chance" became "an opportunity"): both are what the run measured there.
TEST_F(ReviewWindowTest, TheMenuGivesTheWordInPlaceTheTooltipsChance) {
  form.CheckBox3->setChecked(true);
  Run("\"chance\":\"opportunity|possibility\",\r\n\"picture\":\"image|photo\",\r\n",
      QStringLiteral("She had a chance to take a picture. It was a chance to see a picture of "
                     "the sea, and a good chance of a picture in the paper."));
  const auto& entries = review().review().entries();
  ASSERT_FALSE(entries.empty());
  int articles_changed = 0;
  for (const Review::Entry& e : entries) {
    ASSERT_NE(e.chance, Review::kNoChance);
    const QString in_place = Output().mid(e.start, e.length);
    if (Output().mid(e.start - 3, 3) == QStringLiteral("an ")) ++articles_changed;
    ASSERT_TRUE(review().OpenMenu(e.start + 1, false));
    QAction* current = Item(review().menu(), in_place + QLatin1Char('\t'));
    ASSERT_TRUE(current) << Captions(review().menu()).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(current->text().toStdString(),
              (in_place + QStringLiteral("\t%1%").arg(e.chance)).toStdString());
    EXPECT_TRUE(review().ToolTipAt(e.start + 1).endsWith(QStringLiteral("把握 %1%").arg(e.chance)));
    review().menu()->close();
  }
  EXPECT_GT(articles_changed, 0) << Output().toStdString();
}

// What the doubt's marks say agrees with them: a percentage under the bar is underlined,
// whether the run or the user put the word there, and Ctrl+F8 goes from each doubtful word to
// the next and then on to the others.
TEST_F(ReviewWindowTest, TheDoubtsMarksAgreeWithTheirPercentages) {
  // The bar as a percentage: a chance just under it shows one less and is doubtful.
  const int bar = fit::ShownPercent(fit::kDoubtfulBelow);
  Review::Entry e;
  Review::SetChance(e, fit::kDoubtfulBelow - 0.004f);
  EXPECT_EQ(e.chance, bar - 1);
  EXPECT_TRUE(Review::Doubtful(e));
  Review::SetChance(e, fit::kDoubtfulBelow);
  EXPECT_EQ(e.chance, bar);
  EXPECT_FALSE(Review::Doubtful(e));

  form.CheckBox3->setChecked(true);
  Run("\"soil\":\"dirt|ground|earth|stain|filth|territory\",\r\n"
      "\"wet\":\"damp|moist|soaked|rainy\",\r\n\"rain\":\"shower|downpour|precipitation\",\r\n",
      QStringLiteral("The soil is wet after the rain. The soil is wet. The rain is wet. "
                     "Wet soil and rain."));
  auto wavy = [&](int position) {
    QTextCursor at(editor()->document());
    at.setPosition(position + 1);
    return at.charFormat().underlineStyle() == QTextCharFormat::WaveUnderline;
  };
  // A pick of the user's at a doubtful chance carries the line.
  const Review::Entry first = review().review().entries().front();
  ASSERT_TRUE(review().OpenMenu(first.start + 1, false));
  QAction* doubtful_pick = nullptr;
  for (QAction* action : review().menu()->actions()) {
    const int tab = static_cast<int>(action->text().indexOf(QLatin1Char('\t')));
    if (tab < 0 || action->isChecked()) continue;
    const int percent = action->text().mid(tab + 1).chopped(1).toInt();
    if (percent < bar) doubtful_pick = action;
  }
  ASSERT_TRUE(doubtful_pick) << Captions(review().menu()).join(QLatin1Char('|')).toStdString();
  doubtful_pick->trigger();
  review().menu()->close();
  const size_t picked = review().review().Find(first.start + 1);
  ASSERT_NE(picked, Review::kNone);
  const Review::Entry chosen = review().review().entries()[picked];
  EXPECT_EQ(chosen.state, Review::State::kChosen);
  EXPECT_LT(chosen.chance, bar);
  EXPECT_TRUE(Review::Doubtful(chosen));
  EXPECT_TRUE(wavy(chosen.start));
  // Every entry: the line where the percentage is under the bar, and only there.
  std::vector<int> doubtful;
  for (const Review::Entry& entry : review().review().entries()) {
    EXPECT_EQ(wavy(entry.start), entry.chance < bar) << entry.start;
    if (entry.chance < bar) doubtful.push_back(entry.start);
  }
  ASSERT_GT(doubtful.size(), 1u);
  // Ctrl+F8: each doubtful word once, in order from the top, then on.
  editor()->setFocus();
  QTextCursor c(editor()->document());
  c.setPosition(0);
  editor()->setTextCursor(c);
  for (const int start : doubtful) {
    QTest::keyClick(editor(), Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(editor()->textCursor().selectionStart(), start);
  }
  // With every doubtful word seen, the replacements in order: the one after the last doubtful
  // word, round the end.
  const auto& entries = review().review().entries();
  int expected = entries.front().start;
  for (const Review::Entry& entry : entries) {
    if (!doubtful.empty() && entry.start > doubtful.back()) {
      expected = entry.start;
      break;
    }
  }
  QTest::keyClick(editor(), Qt::Key_F8, Qt::ControlModifier);
  EXPECT_EQ(editor()->textCursor().selectionStart(), expected);
}

// Each replaced word of the output, with its original from the run's record: they must be
// the words the run replaced, wherever the text puts them (other scripts, surrogate pairs,
// line ends of every kind, tabs, letter case, a word at either end).
TEST_F(ReviewWindowTest, EveryReplacedWordStandsWhereTheRecordSays) {
  const struct {
    const char* name;
    const char* input;
    std::vector<std::string> expected;  // "replacement<original" in text order
  } cases[] = {
      {"plain", "the quick fox", {"fast<quick", "vixen<fox"}},
      {"at both ends", "quick fox", {"fast<quick", "vixen<fox"}},
      {"other scripts before", "快乐 quick Über 😀 fox 😀", {"fast<quick", "vixen<fox"}},
      {"line ends",
       "quick\r\nfox\rquick\n\nfox",
       {"fast<quick", "vixen<fox", "fast<quick", "vixen<fox"}},
      {"tabs and case", "\tQUICK\tFox quick", {"FAST<QUICK", "Vixen<Fox", "fast<quick"}},
      {"nothing known", "slow dog", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    Run("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n", QString::fromUtf8(c.input));
    const QString output = Output();
    const Spintax& record = *form.last_spintax();
    std::vector<std::string> found;
    for (const Review::Entry& e : review().review().entries()) {
      found.push_back(output.mid(e.start, e.length).toStdString() + "<" +
                      std::string(review().review().Original(e, record)));
    }
    EXPECT_EQ(found, c.expected) << output.toStdString();
  }
}

TEST_F(ReviewWindowTest, TypingIntoTheOutputDuringTheRunMovesTheReviewAsItWouldAfter) {
  QString paragraph;
  for (int i = 0; i < 300; ++i) paragraph += QStringLiteral("quick brown fox jumps ");
  form.host().set_pump_interval(std::chrono::milliseconds(0));
  bool typed = false;
  QTimer typing;
  QObject::connect(&typing, &QTimer::timeout, &form, [&] {
    const QString now = editor()->toPlainText();
    if (typed || !now.contains(QStringLiteral("vixen"))) return;
    QTextCursor at(editor()->document());
    at.insertText(QStringLiteral("typed "));
    at.setPosition(static_cast<int>(editor()->toPlainText().indexOf(QStringLiteral("vixen"))) + 2);
    at.insertText(QStringLiteral("Q"));
    typed = true;
  });
  typing.start(0);
  Run("\"quick\":\"fast\",\r\n\"fox\":\"vixen\",\r\n", paragraph);
  ASSERT_TRUE(typed);
  const QString output = Output();
  ASSERT_TRUE(output.startsWith(QStringLiteral("typed fast brown viQxen jumps fast")));
  const auto& entries = review().review().entries();
  EXPECT_EQ(entries.size(), 599u);
  for (const Review::Entry& e : entries) {
    const QString word = output.mid(e.start, e.length);
    ASSERT_TRUE(word == QStringLiteral("fast") || word == QStringLiteral("vixen"))
        << e.start << " " << word.toStdString();
  }
  EXPECT_TRUE(review().ToolTipAt(output.indexOf(QStringLiteral("viQxen")) + 1).isEmpty());
}

TEST(ReviewLanguageTest, TheTooltipMenuAndCountsInEnglish) {
  InstallLanguage(Language::kEnglish);
  QTemporaryDir dir;
  {
    QFile file(dir.filePath(QStringLiteral("tbs_best.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"quick\":\"fast\",\r\n");
  }
  TForm1 form(dir.path());
  form.set_seed_source(std::make_unique<FixedSeedSource>(7));
  form.CheckBox3->setChecked(false);
  form.show();
  form.RichEdit1->setPlainText(QStringLiteral("The quick fox."));
  form.Button4Click();
  // The panel shows the counts; the whole line, with the run's report, is its tooltip.
  EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("1 replaced · 33% changed"));
  EXPECT_EQ(form.StatusPanel1->toolTip(),
            QStringLiteral("1 replaced · 33% changed · Replacement done! (Best, 100%)"));
  EXPECT_LE(form.StatusPanel1->fontMetrics().horizontalAdvance(
                QStringLiteral("100 replaced · 100% changed")),
            form.StatusPanel1->contentsRect().width());
  EXPECT_EQ(form.output_review().ToolTipAt(5), QStringLiteral("Original: quick"));
  ASSERT_TRUE(form.output_review().OpenMenu(5, false));
  EXPECT_EQ(form.output_review().menu()->actions().first()->text(),
            QStringLiteral("Restore: quick"));
  form.output_review().menu()->close();
  InstallLanguage(Language::kChinese);
}

}  // namespace
}  // namespace sorvanel
