// The review in the output editor after a run: a tooltip with the original over every
// replaced word, the menu of a replaced word (the original, the alternatives the run drew
// among, the rest of the thesaurus entry) or of any word the thesaurus knows, choices that
// go on the editor's undo history, the doubtful words underlined, F8 from one replacement to
// the next, and the counts on the status line. Owned by TForm1; GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "rewrite/article.h"
#include "rewrite/random.h"
#include "rewrite/spintax.h"
#include "ui/fit_model.h"
#include "ui/review.h"

class QKeyEvent;
class QMenu;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

namespace sorvanel {

class StatusLine;
class TForm1;

// The colour of the doubtful words' wavy underline.
inline constexpr int kDoubtfulRed = 200;
inline constexpr int kDoubtfulGreen = 80;
inline constexpr int kDoubtfulBlue = 0;

class OutputReview : public QObject {
  Q_OBJECT

 public:
  // Reviews the output `editor`, whose own commands (`editor_menu`) follow a word's menu, and
  // puts its counts on `status`; `form` gives the stores, the fit and the window's guard.
  // All must outlive the review.
  OutputReview(TForm1& form, QPlainTextEdit& editor, QMenu& editor_menu, StatusLine& status);
  ~OutputReview() override;

  // The run's side, called by the window's host: the output was inserted at `position`;
  // one span of it, as positions from its start (every span of the run, in any order); the
  // output was cleared for a new run.
  void OutputShown(int position);
  void RunSpan(int from, int to);
  void OutputCleared();
  // The run completed with `spintax` (which must stay in place until the next run);
  // `chances` are what the fit measured, when it was on; `thesaurus` the choice the run
  // used. Starts the review, underlines the doubtful words and shows the counts.
  void RunCompleted(const Spintax& spintax, RunChances chances, bool fit, int thesaurus);
  // Ends the review; the text and its colours stay.
  void Drop();

  bool live() const { return review_.live(); }
  const Review& review() const { return review_; }
  // The output as edited, as spintax and as one drawn version (LF line ends, UTF-8).
  std::string EditedSpintax() const;
  std::string EditedVersion(SeedSource& seeds) const;

  // The menu of the word at document `position`, opened below it; false when no word there
  // has one. With `editor_actions` the output editor's own commands follow it.
  bool OpenMenu(int position, bool editor_actions);
  // The same for the word under `point` of the output editor's viewport, with the editor's
  // commands: its context menu.
  bool OpenContextMenu(const QPoint& point);
  // The last menu opened, while it is open.
  QMenu* menu() const;
  // Selects the next or previous replacement (the doubtful ones first) and scrolls to it.
  bool Step(bool forward, bool doubtful_first);
  // The tooltip of the word at `position`: empty when it is no replaced word.
  QString ToolTipAt(int position) const;
  // The status line's counts: "替换 128 处 · 改动 17%".
  QString CountsText() const;
  // Puts the counts on the status line. The panel is narrow: the run's report that followed
  // them (the thesaurus and share) goes to the panel's tooltip with the counts.
  void ShowCounts();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void DropArticleSpans(const QString& output, const Spintax& spintax,
                               std::vector<std::pair<int, int>>& spans);
  class History;
  // What a menu acts on: an entry of the review, or a word the run left.
  struct Target {
    std::optional<Review::Entry> entry;
    int start = 0;
    int length = 0;
    std::string original;  // UTF-8
    // The text the fit scores the word in (the run's own text, or `paragraph`), and where
    // the word stands there.
    std::string_view text;
    std::string paragraph;
    size_t text_start = 0;
    uint64_t generation = 0;  // of the review it was found in
  };
  std::optional<Target> TargetAt(int position) const;
  // For a position in a blue "a" or "an" right before a word of the review, where that word
  // starts; else `position`.
  int WordOfArticle(int position) const;
  // "a" or "an" before the word that starts at document position `word_start`, found as the
  // run finds it (ArticleBefore over the word's paragraph and the ones beside it); length 0
  // when there is none.
  struct ArticleInPlace {
    int start = 0;
    int length = 0;
    QString text;
  };
  ArticleInPlace ArticleBeforeWord(int word_start) const;
  // Where the word starts that an article ending at document position `article_end` stands
  // before (WordAfterArticle).
  int WordAfterArticleAt(int article_end) const;
  // The paragraph around a position with the ones before and after it, LF between: from
  // document position `start`, in UTF-16 and in UTF-8.
  struct TextAround {
    int start = 0;
    QString text;
    QByteArray utf8;
  };
  TextAround AroundPosition(int position) const;
  // The target of entry `e` of the review, for a choice made of it from another word's menu.
  Target EntryTarget(const Review::Entry& e) const;
  // The entries whose original is `original` in any letter case, in document order.
  std::vector<Review::Entry> SameOriginal(const std::string& original) const;
  // The fit's chance of each alternative of `target` (negative: not measured); empty without
  // the fit. A word of the run has the chances the run measured there; any other word is
  // measured as a run would measure it (fit::OccurrenceChances).
  std::vector<float> Chances(const Target& target, std::string_view value,
                             const std::vector<std::string_view>& alternatives);
  // What a menu offers: the words the run drew among (or a left word's best ones), the rest
  // of the entry, the original, the word in place and the review's words of that original.
  struct MenuWord {
    QString word;        // in the occurrence's letter case
    float chance;        // negative: not measured
    std::string option;  // as the thesaurus gives it
  };
  struct MenuWords {
    std::vector<MenuWord> drawn, rest;
    QString original, in_place;
    std::vector<Review::Entry> same;
  };
  // The steps of OpenMenu: the words, then the items that restore, choose one word and use
  // one word for all.
  std::optional<MenuWords> WordsFor(const Target& target);
  void AddRestoreItems(QMenu& menu, const std::shared_ptr<const Target>& target,
                       const MenuWords& words);
  void AddWordItem(QMenu& into, const std::shared_ptr<const Target>& target, const MenuWords& words,
                   const MenuWord& w);
  void AddUseForAllItems(QMenu& menu, const Target& target, const MenuWords& words);
  // A word put in place of a target's: a choice, or its original in a restore; `chance` is
  // the fit's, negative when it has none.
  struct Choice {
    Target target;
    QString word;
    Review::State state;
    float chance;
  };
  // Puts every choice in, as one step of the editor's history.
  void Choose(std::vector<Choice> choices);
  // The article a choice of `word` for `target` puts before it: its place (start -1: it
  // stays as it is), its text, and whether it is marked as the choice's.
  struct ArticleEdit {
    int start = -1;
    int length = 0;
    QString text;
    bool marked = false;
  };
  ArticleEdit ArticleFor(const Target& target, const QString& word, bool restored);
  // One choice, inside the edit block `cursor` holds; false when its word no longer reads as
  // it did when its menu opened.
  bool ChooseOne(QTextCursor& cursor, const Choice& choice);
  void ContentsChanged(int position, int removed, int added);
  // After an edit of the user's: what it inserted is no mark, and neither is the rest of a
  // word it took out of the review (`dropped`, positions before the edit). Joined to the
  // edit's step of the history, with the review's own record of the words.
  void Settle(int position, int removed, int added, std::vector<Review::Entry> dropped);
  bool MarkedBetween(int from, int to) const;
  // Types `key` (a character, Backspace or Delete) as an edit block of its own when it
  // lands at a mark or a word of the review; false for the editor to type it.
  bool TypeAtMark(const QKeyEvent& key);
  // From the editor's history: the change the editor makes next takes `step`.
  void Replay(uint64_t generation, Review::Step step);
  void Underline(const std::vector<Review::Entry>& doubtful);
  int PositionAt(const QPoint& viewport_point) const;
  bool WordCharAt(int position) const;
  const Pronunciations& pronunciations();

  TForm1& form_;
  QPlainTextEdit* editor_;
  QMenu* editor_menu_;
  StatusLine& status_;
  QTextDocument* document_;
  Review review_;
  const Spintax* spintax_ = nullptr;
  RunChances run_chances_;
  // The doubtful words Ctrl+F8 has been to, by source: it goes on to the next one.
  std::unordered_set<uint32_t> doubtful_seen_;
  bool fit_ = false;
  int thesaurus_ = 0;
  QString run_report_;  // the status line the run left, for the panel's tooltip
  uint64_t generation_ = 0;
  int characters_ = 0;  // the document's character count after the last change seen
  bool own_format_ = false;
  bool own_edit_ = false;               // while a choice puts its words in
  std::vector<Review::Step> replayed_;  // by the history, for the change under way
  // Between OutputShown and RunCompleted: where the output went, its spans and the edits
  // the user made meanwhile.
  bool collecting_ = false;
  int output_start_ = 0;
  std::vector<std::pair<int, int>> run_spans_;
  struct Edit {
    int position, removed, added;
  };
  std::vector<Edit> run_edits_;

  QPointer<QMenu> menu_;
  QTimer click_timer_;
  int click_position_ = -1;
  QPoint press_at_;
  std::optional<Pronunciations> pronunciations_;
};

}  // namespace sorvanel
