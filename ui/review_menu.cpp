// The review in the output editor: its menu, choices, history, tooltips, keys and counts.
#include "ui/review_menu.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractUndoItem>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include "fit/context_chooser.h"
#include "fit/doubt.h"
#include "fit/fit_factory.h"
#include "reader/sentence_reader.h"
#include "rewrite/run.h"
#include "rewrite/scan.h"
#include "ui/article_file.h"
#include "ui/form1.h"
#include "ui/form_host.h"
#include "ui/output_text.h"
#include "ui/reader_host.h"
#include "ui/status_line.h"

namespace sorvanel {
namespace {

QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Menu captions show "&" as it stands.
QString Caption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The chance as the review shows it: the whole percentage of fit/doubt.h.
uint8_t Percent(float chance) { return static_cast<uint8_t>(fit::ShownPercent(chance)); }

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// How far a marked article may stand from the word it goes before, in characters: blanks,
// one line break and opening quotes between them.
constexpr int kArticleReach = 64;

QTextCharFormat ChosenFormat() {
  QTextCharFormat format;
  format.setForeground(QColor(kMarkRed, kMarkGreen, kMarkBlue));
  format.setUnderlineStyle(QTextCharFormat::NoUnderline);
  return format;
}

QTextCharFormat DoubtfulFormat() {
  QTextCharFormat format;
  format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  // A dark orange, 4.6:1 against white: it reads as a line of its own beside the blue.
  format.setUnderlineColor(QColor(kDoubtfulRed, kDoubtfulGreen, kDoubtfulBlue));
  return format;
}

}  // namespace

// A step of the review on the output editor's history (a choice, or an edit that left
// words out of the review): undoing it tells the review that the change the editor now
// makes takes the step back, redoing it that the change makes it again.
class OutputReview::History : public QAbstractUndoItem {
 public:
  History(OutputReview* review, uint64_t generation, Review::Step step)
      : review_(review), generation_(generation), step_(std::move(step)) {}
  void undo() override {
    if (review_) review_->Replay(generation_, step_.Inverse());
  }
  void redo() override {
    if (review_) review_->Replay(generation_, step_);
  }

 private:
  QPointer<OutputReview> review_;
  uint64_t generation_;
  Review::Step step_;
};

OutputReview::OutputReview(TForm1& form, QPlainTextEdit& editor, QMenu& editor_menu,
                           StatusLine& status)
    : form_(form),
      editor_(&editor),
      editor_menu_(&editor_menu),
      status_(status),
      document_(editor.document()) {
  connect(
      document_, &QTextDocument::contentsChange, this,
      [this](int position, int removed, int added) { ContentsChanged(position, removed, added); });
  editor_->installEventFilter(this);
  editor_->viewport()->installEventFilter(this);
  click_timer_.setSingleShot(true);
  connect(&click_timer_, &QTimer::timeout, this, [this] {
    if (click_position_ >= 0) form_.Guarded([this] { OpenMenu(click_position_, false); });
    click_position_ = -1;
  });
}

OutputReview::~OutputReview() = default;

// Leaves out of `spans` (in text order) the articles that the run changed to agree with the
// word after them, so that the rest pair with the spintax groups in order: a marked "a" or
// "an" with only blanks between it and the next mark, which is no option of the group it
// would otherwise pair with (a word the thesaurus replaced by "a"), and no more of them
// than the spans exceed the groups.
void OutputReview::DropArticleSpans(const QString& output, const Spintax& spintax,
                                    std::vector<std::pair<int, int>>& spans) {
  size_t surplus = spans.size() > spintax.size() ? spans.size() - spintax.size() : 0;
  auto is_article = [&](size_t i, size_t g) {
    const auto [from, to] = spans[i];
    if (i + 1 == spans.size() || from < 0 || to > output.size() || to - from > 2) return false;
    const QString word = output.sliced(from, to - from).toLower();
    if (word != QStringLiteral("a") && word != QStringLiteral("an")) return false;
    const int next = spans[i + 1].first;
    // The next mark is the word the article stands before, by the engine's rule.
    if (next <= to || next > output.size() || next - from > kArticleReach) return false;
    if (next >= output.size()) return false;
    const QByteArray between = output.sliced(from, next - from).toUtf8();
    const QByteArray local = between + output.sliced(next, 1).toUtf8();
    if (WordAfterArticle(std::string_view(local.data(), static_cast<size_t>(local.size())),
                         static_cast<size_t>(to - from)) != static_cast<size_t>(between.size())) {
      return false;
    }
    if (g >= spintax.size()) return true;
    const uint32_t d = spintax.draw_of(g);
    for (size_t o = 0; o < spintax.option_count(d); ++o) {
      if (FromUtf8(spintax.option(d, o)).toLower() == word) return false;
    }
    return true;
  };
  size_t write = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (surplus > 0 && is_article(i, write)) {
      --surplus;
    } else {
      spans[write++] = spans[i];
    }
  }
  spans.resize(write);
}

QMenu* OutputReview::menu() const { return menu_; }

void OutputReview::OutputShown(int position) {
  Drop();
  collecting_ = true;
  output_start_ = position;
}

void OutputReview::RunSpan(int from, int to) {
  if (collecting_) run_spans_.emplace_back(from, to);
}

void OutputReview::OutputCleared() { Drop(); }

void OutputReview::Drop() {
  review_.Clear();
  spintax_ = nullptr;
  run_chances_ = RunChances();
  doubtful_seen_.clear();
  collecting_ = false;
  run_spans_ = {};
  run_edits_ = {};
  ++generation_;
  if (menu_) menu_->close();
}

void OutputReview::RunCompleted(const Spintax& spintax, RunChances chances, bool fit,
                                int thesaurus) {
  if (!collecting_) return;
  collecting_ = false;
  std::vector<std::pair<int, int>> spans = std::move(run_spans_);
  std::vector<Edit> edits = std::move(run_edits_);
  run_spans_ = {};
  run_edits_ = {};
  // The spans come grouped by replacement; in text order they pair with the spintax groups,
  // once the articles the run changed before its words are left out. Anything else (a run
  // recorded without spans) leaves no review.
  std::sort(spans.begin(), spans.end());
  const QString& output = form_.host().output_text().text();
  if (spans.size() > spintax.size()) DropArticleSpans(output, spintax, spans);
  if (spans.size() != spintax.size()) return;
  std::vector<Review::Entry> entries(spans.size());
  for (size_t g = 0; g < spans.size(); ++g) {
    Review::Entry& e = entries[g];
    e.start = output_start_ + spans[g].first;
    e.length = spans[g].second - spans[g].first;
    e.source = static_cast<uint32_t>(g);
    const Span at = spintax.span(g);
    if (const float chance = chances.Chosen(at.start); fit && chance >= 0) {
      Review::SetChance(e, chance);
    }
    const std::string_view original = std::string_view(spintax.text()).substr(at.start, at.length);
    e.differs = spans[g].second > output.size() ||
                QStringView(output).sliced(spans[g].first, e.length) != FromUtf8(original);
  }
  size_t words = 0;
  ForEachWord(spintax.text(), [&](size_t, size_t) { ++words; });
  review_.Reset(std::move(entries), words);
  spintax_ = &spintax;
  run_chances_ = std::move(chances);
  fit_ = fit;
  thesaurus_ = thesaurus;
  // What the user typed into the output while the run went on moves the places as it would
  // have then.
  for (const Edit& edit : edits) {
    review_.Change(edit.position, edit.removed, edit.added,
                   [this](int p) { return WordCharAt(p); });
  }
  characters_ = document_->characterCount();
  std::vector<Review::Entry> doubtful;
  for (const Review::Entry& e : review_.entries()) {
    if (Review::Doubtful(e)) doubtful.push_back(e);
  }
  Underline(doubtful);
  run_report_ = status_.whole();
  ShowCounts();
  pronunciations();  // read once, here rather than at the first choice
}

void OutputReview::Underline(const std::vector<Review::Entry>& doubtful) {
  if (doubtful.empty()) return;
  // Part of the run's output: not on the editor's history.
  own_format_ = true;
  const bool undo = document_->isUndoRedoEnabled();
  const bool modified = document_->isModified();  // the marks are no edit of the user's
  document_->setUndoRedoEnabled(false);
  QTextCursor cursor(document_);
  cursor.beginEditBlock();
  const QTextCharFormat format = DoubtfulFormat();
  const int end = document_->characterCount() - 1;
  FormatMerger merger(cursor);
  for (const Review::Entry& e : doubtful) {
    if (e.start + e.length <= end) merger.Merge(e.start, e.start + e.length, format);
  }
  cursor.endEditBlock();
  document_->setUndoRedoEnabled(undo);
  document_->setModified(modified);
  own_format_ = false;
}

bool OutputReview::WordCharAt(int position) const {
  if (position < 0 || position >= document_->characterCount()) return false;
  return IsWordChar(document_->characterAt(position));
}

void OutputReview::ContentsChanged(int position, int removed, int added) {
  if (collecting_) {
    if (!form_.host().marking()) run_edits_.push_back({position, removed, added});
    return;
  }
  if (own_format_ || own_edit_ || !review_.live()) return;
  const int characters = document_->characterCount();
  // An undo or redo of steps of the review: the steps say what changed, each in the
  // positions of its own moment, where the editor reports one stretch over all of them.
  if (!replayed_.empty()) {
    for (const Review::Step& step : std::exchange(replayed_, {})) review_.Apply(step);
    characters_ = characters;
    ShowCounts();
    return;
  }
  // A change whose figures do not add up (the whole text set anew) ends the review.
  if (characters_ - removed + added != characters) {
    Drop();
    return;
  }
  characters_ = characters;
  std::vector<Review::Entry> dropped;
  review_.Change(
      position, removed, added, [this](int p) { return WordCharAt(p); }, &dropped);
  // An edit of the user's own (not the undo or redo of one, which brings its formats back
  // itself) leaves what it typed in black and takes the marks off the words it left out.
  if (document_->isUndoRedoEnabled() && document_->availableRedoSteps() == 0) {
    Settle(position, removed, added, std::move(dropped));
  }
  ShowCounts();
}

void OutputReview::Settle(int position, int removed, int added,
                          std::vector<Review::Entry> dropped) {
  const int delta = added - removed;
  // Where a position before the edit is after it.
  auto after = [&](int p) {
    return p <= position ? p : p >= position + removed ? p + delta : position + added;
  };
  int from = position;
  int to = position + added;
  for (const Review::Entry& e : dropped) {
    from = std::min(from, after(e.start));
    to = std::max(to, after(e.start + e.length));
  }
  to = std::min(to, document_->characterCount() - 1);
  if (dropped.empty() && !MarkedBetween(from, to)) return;
  // Part of the user's edit: one undo takes it back with the edit, marks and review alike.
  own_format_ = true;
  QTextCursor cursor(document_);
  cursor.joinPreviousEditBlock();
  if (!dropped.empty()) {
    document_->appendUndoItem(new History(
        this, generation_, Review::Step{std::move(dropped), {{position, removed, added}}, {}}));
  }
  if (from < to) {
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.setCharFormat(QTextCharFormat());
  }
  cursor.endEditBlock();
  own_format_ = false;
}

bool OutputReview::MarkedBetween(int from, int to) const {
  for (QTextBlock block = document_->findBlock(from); block.isValid() && block.position() < to;
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.position() >= to) return false;
      if (fragment.position() + fragment.length() <= from) continue;
      const QTextCharFormat format = fragment.charFormat();
      if (format.hasProperty(QTextFormat::ForegroundBrush) ||
          format.underlineStyle() != QTextCharFormat::NoUnderline) {
        return true;
      }
    }
  }
  return false;
}

bool OutputReview::TypeAtMark(const QKeyEvent& key) {
  QPlainTextEdit* editor = editor_;
  if (editor->isReadOnly()) return false;
  if ((key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0) return false;
  const bool backspace = key.key() == Qt::Key_Backspace;
  const bool del = key.key() == Qt::Key_Delete;
  const QString text = key.text();
  const bool printable =
      !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
  if (!backspace && !del && !printable) return false;
  QTextCursor cursor = editor->textCursor();
  const int caret = cursor.position();
  // Elsewhere the editor types as ever; at a mark or a word of the review the letter or the
  // deletion is an edit block of its own, in black, which the review completes (Settle).
  const bool at_mark = cursor.hasSelection() || review_.Find(caret) != Review::kNone ||
                       MarkedBetween(std::max(0, caret - 1), caret + 1);
  if (!at_mark) return false;
  cursor.beginEditBlock();
  if (printable) {
    cursor.insertText(text, QTextCharFormat());
  } else if (cursor.hasSelection()) {
    cursor.removeSelectedText();
  } else if (backspace) {
    cursor.deletePreviousChar();
  } else {
    cursor.deleteChar();
  }
  cursor.endEditBlock();
  editor->setTextCursor(cursor);
  editor->ensureCursorVisible();
  return true;
}

void OutputReview::Replay(uint64_t generation, Review::Step step) {
  if (generation != generation_ || !review_.live()) return;
  replayed_.push_back(std::move(step));
}

void OutputReview::ShowCounts() {
  if (!review_.live()) return;
  // Only the counts fit the panel at the window's default width; the whole line, with the
  // run's report, is its tooltip.
  const QString counts = CountsText();
  status_.Show(counts, QString(),
               run_report_.isEmpty() ? counts : counts + QStringLiteral(" · ") + run_report_);
}

QString OutputReview::CountsText() const {
  const size_t words = review_.words();
  const long share = words == 0 ? 0
                                : std::lround(100.0 * static_cast<double>(review_.differing()) /
                                              static_cast<double>(words));
  return tr("替换 %n 处", nullptr, static_cast<int>(review_.replaced())) + QStringLiteral(" · ") +
         tr("改动 %1%").arg(share);
}

int OutputReview::WordOfArticle(int position) const {
  // The article the run or a choice changed is blue with its word: it stands for it.
  if (review_.Find(position) != Review::kNone) return position;
  const QTextBlock block = document_->findBlock(position);
  if (!block.isValid()) return position;
  const QString line = block.text();
  int from = position - block.position();
  int to = from;
  while (from > 0 && IsWordChar(line[from - 1])) --from;
  while (to < line.size() && IsWordChar(line[to])) ++to;
  const QString word = line.sliced(from, to - from).toLower();
  if (word != QLatin1String("a") && word != QLatin1String("an")) return position;
  if (!MarkedBetween(block.position() + from, block.position() + to)) return position;
  const int next = WordAfterArticleAt(block.position() + to);
  const size_t i = review_.Find(next);
  if (i == Review::kNone || review_.entries()[i].start != next) return position;
  return next;
}

OutputReview::TextAround OutputReview::AroundPosition(int position) const {
  // Blocks are paragraphs: an article and its word may stand on two lines of them.
  const QTextBlock block = document_->findBlock(position);
  TextAround around;
  const QTextBlock first = block.previous().isValid() ? block.previous() : block;
  around.start = first.position();
  around.text = first == block ? block.text() : first.text() + QLatin1Char('\n') + block.text();
  if (block.next().isValid()) around.text += QLatin1Char('\n') + block.next().text();
  around.utf8 = around.text.toUtf8();
  return around;
}

OutputReview::ArticleInPlace OutputReview::ArticleBeforeWord(int word_start) const {
  const TextAround around = AroundPosition(word_start);
  const int unit = word_start - around.start;
  if (unit <= 0 || unit > around.text.size()) return {};
  const auto byte = static_cast<size_t>(QStringView(around.text).first(unit).toUtf8().size());
  const ArticleAt at =
      ArticleBefore(std::string_view(around.utf8.data(), around.utf8.size()), byte);
  if (at.length == 0) return {};
  // The article is ASCII: its bytes are its characters.
  const int start = static_cast<int>(
      QString::fromUtf8(around.utf8.data(), static_cast<qsizetype>(at.start)).size());
  return {around.start + start, static_cast<int>(at.length),
          around.text.sliced(start, static_cast<qsizetype>(at.length))};
}

int OutputReview::WordAfterArticleAt(int article_end) const {
  const TextAround around = AroundPosition(article_end);
  const int unit = article_end - around.start;
  if (unit < 0 || unit > around.text.size()) return article_end;
  const auto byte = static_cast<size_t>(QStringView(around.text).first(unit).toUtf8().size());
  const size_t word =
      WordAfterArticle(std::string_view(around.utf8.data(), around.utf8.size()), byte);
  return around.start +
         static_cast<int>(
             QString::fromUtf8(around.utf8.data(), static_cast<qsizetype>(word)).size());
}

std::optional<OutputReview::Target> OutputReview::TargetAt(int at) const {
  if (!review_.live() || !spintax_ || at < 0) return std::nullopt;
  const int position = WordOfArticle(at);
  const QTextBlock block = document_->findBlock(position);
  if (!block.isValid()) return std::nullopt;
  const QString line = block.text();
  Target t;
  t.generation = generation_;
  const size_t i = review_.Find(position);
  if (i != Review::kNone) {
    const Review::Entry& e = review_.entries()[i];
    t.entry = e;
    t.start = e.start;
    t.length = e.length;
    t.original = std::string(review_.Original(e, *spintax_));
    if (!(e.source & Review::kAdded)) {
      // The run's words are scored where the run scored them: in the text it read.
      t.text = spintax_->text();
      t.text_start = spintax_->span(e.source).start;
      return t;
    }
    // A word the user replaced: its original in the paragraph as it now reads.
    const int from = e.start - block.position();
    const std::string left = line.left(from).toStdString();
    t.paragraph = left + t.original +
                  line.sliced(std::min<qsizetype>(line.size(), from + e.length)).toStdString();
    t.text_start = left.size();
    return t;
  }
  // A word the run left: the letters around the position, in its paragraph.
  int from = position - block.position();
  int to = from;
  while (from > 0 && IsWordChar(line[from - 1])) --from;
  while (to < line.size() && IsWordChar(line[to])) ++to;
  if (to == from) return std::nullopt;
  const std::string word = line.sliced(from, to - from).toStdString();
  // Only a word of the scan: letters alone.
  bool one_word = false;
  ForEachWord(word, [&](size_t s, size_t n) { one_word = s == 0 && n == word.size(); });
  if (!one_word) return std::nullopt;
  t.start = block.position() + from;
  t.length = to - from;
  t.original = word;
  t.paragraph = line.toStdString();
  t.text_start = static_cast<size_t>(line.left(from).toUtf8().size());
  return t;
}

std::vector<float> OutputReview::Chances(const Target& target, std::string_view value,
                                         const std::vector<std::string_view>& alternatives) {
  if (!fit_ || alternatives.empty() || !form_.thesauri()) return {};
  // A word of the run, wherever the review stands: the run measured it in the text it read.
  if (target.entry && !(target.entry->source & Review::kAdded)) {
    std::vector<float> measured =
        run_chances_.Of(static_cast<uint32_t>(target.text_start), alternatives);
    if (!measured.empty()) return measured;
  }
  try {
    const fit::LearnedPairs& pairs =
        form_.fit_model().Pairs(QFile::encodeName(form_.thesaurus_folder()).toStdString());
    // With the masked model the runs read with, the occurrence's sentence is read as it
    // stands now; the article before the word and the word forms as the run has them.
    const fit::FitRecipe recipe{&form_.fit_model().Get(), &pairs, thesaurus_,
                                form_.reader_host().model()};
    const ThesaurusState& thesauri = *form_.thesauri();
    fit::Occurrence occurrence;
    occurrence.text = target.paragraph.empty() ? target.text : target.paragraph;
    occurrence.start = target.text_start;
    occurrence.word = target.original;
    occurrence.value = value;
    occurrence.alternatives = alternatives;
    occurrence.store = &thesauri.ThesaurusLists[static_cast<size_t>(thesaurus_)];
    occurrence.sounds = &pronunciations();
    occurrence.forms = thesauri.forms ? &*thesauri.forms : nullptr;
    return fit::OccurrenceChances(recipe, occurrence);
  } catch (const std::exception&) {
    return {};  // without its model the menu shows the alternatives without chances
  }
}

OutputReview::Target OutputReview::EntryTarget(const Review::Entry& e) const {
  Target t;
  t.generation = generation_;
  t.entry = e;
  t.start = e.start;
  t.length = e.length;
  t.original = std::string(review_.Original(e, *spintax_));
  return t;
}

std::vector<Review::Entry> OutputReview::SameOriginal(const std::string& original) const {
  std::vector<Review::Entry> same;
  const QString wanted = FromUtf8(original);
  for (const Review::Entry& e : review_.entries()) {
    // Letter case keeps a word's length in bytes but for a few letters beyond ASCII, which
    // no thesaurus word of one case has in the other: the length sorts out most words at
    // once (a menu over 400 000 replacements opens in a few milliseconds).
    const std::string_view other = review_.Original(e, *spintax_);
    if (other.size() != original.size()) continue;
    if (other == original || FromUtf8(other).compare(wanted, Qt::CaseInsensitive) == 0) {
      same.push_back(e);
    }
  }
  return same;
}

bool OutputReview::OpenMenu(int position, bool editor_actions) {
  const std::optional<Target> found = TargetAt(position);
  if (!found || !form_.thesauri()) return false;
  // Shared by the menu's items, which outlive this call.
  const auto target = std::make_shared<const Target>(*found);
  std::optional<MenuWords> words = WordsFor(*target);
  if (!words) return false;
  if (menu_) menu_->close();
  auto* menu = new QMenu(editor_);
  menu->setObjectName(QStringLiteral("ReviewMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu_ = menu;
  AddRestoreItems(*menu, target, *words);
  for (const MenuWord& w : words->drawn) AddWordItem(*menu, target, *words, w);
  if (!words->rest.empty()) {
    QMenu* more = menu->addMenu(tr("其他同义词…"));
    more->setObjectName(QStringLiteral("OtherSynonyms"));
    for (const MenuWord& w : words->rest) AddWordItem(*more, target, *words, w);
  }
  AddUseForAllItems(*menu, *target, *words);
  if (editor_actions) {
    menu->addSeparator();
    menu->addActions(editor_menu_->actions());
  }
  QTextCursor at(document_);
  at.setPosition(target->start);
  const QRect word_rect = editor_->cursorRect(at);
  menu->popup(editor_->viewport()->mapToGlobal(word_rect.bottomLeft()));
  return true;
}

std::optional<OutputReview::MenuWords> OutputReview::WordsFor(const Target& target) {
  const ThesaurusStore& store = form_.thesauri()->ThesaurusLists[static_cast<size_t>(thesaurus_)];
  const std::string_view value = store.ValueLookup(target.original);
  const std::vector<std::string_view> alternatives = SplitAlternatives(value);
  const bool run_word = target.entry && !(target.entry->source & Review::kAdded);
  if (!target.entry && alternatives.empty()) return std::nullopt;
  const std::vector<float> chances = Chances(target, value, alternatives);
  auto chance_of = [&](std::string_view option) -> float {
    for (size_t k = 0; k < alternatives.size() && k < chances.size(); ++k) {
      if (alternatives[k] == option) return chances[k];
    }
    return -1;
  };
  // The run's options first, then the rest of the entry; each once, none equal to the
  // original, best first when the fit scored them.
  MenuWords words;
  words.original = FromUtf8(target.original);
  auto add = [&](std::vector<MenuWord>& to, std::string_view option) {
    QString word = FromUtf8(MatchCase(target.original, option));
    if (word.isEmpty() || word == words.original) return;
    for (const auto* list : {&words.drawn, &words.rest}) {
      for (const MenuWord& item : *list) {
        if (item.word == word) return;
      }
    }
    to.push_back({std::move(word), chance_of(option), std::string(option)});
  };
  if (run_word) {
    const uint32_t d = spintax_->draw_of(target.entry->source);
    for (size_t o = 0; o < spintax_->option_count(d); ++o) add(words.drawn, spintax_->option(d, o));
  }
  for (std::string_view a : alternatives) add(run_word ? words.rest : words.drawn, a);
  if (!chances.empty()) {
    auto by_chance = [](const MenuWord& a, const MenuWord& b) { return a.chance > b.chance; };
    std::stable_sort(words.drawn.begin(), words.drawn.end(), by_chance);
    std::stable_sort(words.rest.begin(), words.rest.end(), by_chance);
  }
  // A word the run left shows its best alternatives at once and the others further on.
  constexpr size_t kShownAtOnce = 8;
  if (!run_word && words.drawn.size() > kShownAtOnce) {
    words.rest.insert(words.rest.begin(), words.drawn.begin() + kShownAtOnce, words.drawn.end());
    words.drawn.resize(kShownAtOnce);
  }
  QTextCursor word_cursor(document_);
  word_cursor.setPosition(target.start);
  word_cursor.setPosition(target.start + target.length, QTextCursor::KeepAnchor);
  words.in_place = word_cursor.selectedText();
  // The words of the review with the same original (none for a word the run left).
  if (target.entry) words.same = SameOriginal(target.original);
  return words;
}

void OutputReview::AddWordItem(QMenu& into, const std::shared_ptr<const Target>& target,
                               const MenuWords& words, const MenuWord& w) {
  QString caption = Caption(w.word);
  if (w.chance >= 0) caption += QLatin1Char('\t') + QStringLiteral("%1%").arg(Percent(w.chance));
  QAction* action = into.addAction(caption);
  action->setCheckable(true);
  action->setChecked(w.word == words.in_place && target->entry &&
                     target->entry->state != Review::State::kRestored);
  connect(action, &QAction::triggered, this, [this, target, word = w.word, chance = w.chance] {
    form_.Guarded([&] { Choose({{*target, word, Review::State::kChosen, chance}}); });
  });
}

void OutputReview::AddRestoreItems(QMenu& menu, const std::shared_ptr<const Target>& target,
                                   const MenuWords& words) {
  if (!target->entry) return;
  QAction* restore = menu.addAction(tr("恢复原词：%1").arg(Caption(words.original)));
  restore->setObjectName(QStringLiteral("Restore"));
  restore->setCheckable(true);
  restore->setChecked(target->entry->state == Review::State::kRestored);
  connect(restore, &QAction::triggered, this, [this, target, original = words.original] {
    form_.Guarded([&] { Choose({{*target, original, Review::State::kRestored, -1.0f}}); });
  });
  // Every replacement of the same original, in one step: put back, or one word for all.
  const auto replaced =
      std::count_if(words.same.begin(), words.same.end(),
                    [](const Review::Entry& e) { return e.state != Review::State::kRestored; });
  if (replaced > 1) {
    QAction* all = menu.addAction(tr("全部恢复（%n 处）", nullptr, static_cast<int>(replaced)));
    all->setObjectName(QStringLiteral("RestoreAll"));
    connect(all, &QAction::triggered, this, [this, same = words.same] {
      form_.Guarded([&] {
        std::vector<Choice> choices;
        for (const Review::Entry& e : same) {
          if (e.state == Review::State::kRestored) continue;
          Target t = EntryTarget(e);
          QString word = FromUtf8(t.original);
          choices.push_back({std::move(t), std::move(word), Review::State::kRestored, -1.0f});
        }
        Choose(std::move(choices));
      });
    });
  }
  if (!words.drawn.empty()) menu.addSeparator();
}

void OutputReview::AddUseForAllItems(QMenu& menu, const Target& target, const MenuWords& words) {
  if (!target.entry || words.same.size() <= 1 || (words.drawn.empty() && words.rest.empty())) {
    return;
  }
  QMenu* for_all =
      menu.addMenu(tr("全部 %n 处都用…", nullptr, static_cast<int>(words.same.size())));
  for_all->setObjectName(QStringLiteral("UseForAll"));
  for (const auto* list : {&words.drawn, &words.rest}) {
    for (const MenuWord& w : *list) {
      QAction* action = for_all->addAction(Caption(w.word));
      connect(action, &QAction::triggered, this, [this, same = words.same, option = w.option] {
        form_.Guarded([&] {
          std::vector<Choice> choices;
          for (const Review::Entry& e : same) {
            Target t = EntryTarget(e);
            QString word = FromUtf8(MatchCase(t.original, option));
            choices.push_back({std::move(t), std::move(word), Review::State::kChosen, -1.0f});
          }
          Choose(std::move(choices));
        });
      });
    }
  }
}

bool OutputReview::OpenContextMenu(const QPoint& point) {
  const int position = PositionAt(point);
  return position >= 0 && OpenMenu(position, /*editor_actions=*/true);
}

const Pronunciations& OutputReview::pronunciations() {
  if (!pronunciations_) {
    // Without the dictionary the spelling rule decides; a run goes on without it too.
    pronunciations_ = Pronunciations::ReadOrWarn(std::string(kDefaultPronunciationPath),
                                                 [](const std::string&) {});
  }
  return *pronunciations_;
}

void OutputReview::Choose(std::vector<Choice> choices) {
  if (!review_.live() || choices.empty()) return;
  // From the last word to the first, so that each choice finds the words before it where
  // its menu saw them; all of them are one step on the editor's history.
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.target.start > b.target.start;
  });
  QTextCursor cursor(document_);
  own_edit_ = true;
  cursor.beginEditBlock();
  for (const Choice& choice : choices) ChooseOne(cursor, choice);
  cursor.endEditBlock();
  own_edit_ = false;
  characters_ = document_->characterCount();
  ShowCounts();
}

OutputReview::ArticleEdit OutputReview::ArticleFor(const Target& target, const QString& word,
                                                   bool restored) {
  // "a" or "an" right before the word follows its first sound. It is blue while it is not
  // the article the original takes there: a restored word's goes back in black. The article
  // is found as the run finds it (ArticleBefore).
  ArticleEdit edit;
  const ArticleInPlace before = ArticleBeforeWord(target.start);
  if (before.length == 0 || review_.Find(before.start) != Review::kNone) return edit;
  const std::string old_article = before.text.toStdString();
  const std::string_view agreeing =
      pronunciations().AgreeingArticle(old_article, word.toStdString());
  if (agreeing != old_article) {
    edit.start = before.start;
    edit.length = before.length;
    edit.text = FromUtf8(agreeing);
  }
  edit.marked =
      !restored && agreeing != pronunciations().AgreeingArticle(old_article, target.original);
  return edit;
}

bool OutputReview::ChooseOne(QTextCursor& cursor, const Choice& choice) {
  const Target& target = choice.target;
  const QString& word = choice.word;
  if (target.generation != generation_) return false;
  // The target must still read as it did when its menu opened.
  if (target.entry && review_.Find(target.entry->start, target.entry->source) == Review::kNone) {
    return false;
  }
  if (target.start + target.length >= document_->characterCount()) return false;
  if (!target.entry) {
    // A word the run left: only while it still reads as it did.
    cursor.setPosition(target.start);
    cursor.setPosition(target.start + target.length, QTextCursor::KeepAnchor);
    if (cursor.selectedText() != FromUtf8(target.original)) return false;
  }
  Review::Entry after;
  if (target.entry) {
    after = *target.entry;
  } else {
    after.source = review_.AddOriginal(target.original);
  }
  after.state = choice.state;
  after.differs = word != FromUtf8(target.original);
  if (!after.differs) after.state = Review::State::kRestored;
  after.chance = Review::kNoChance;
  after.doubtful = false;
  if (after.state != Review::State::kRestored && choice.chance >= 0) {
    Review::SetChance(after, choice.chance);
  }

  const ArticleEdit edit = ArticleFor(target, word, after.state == Review::State::kRestored);
  const int article_start = edit.start;
  const int article_length = edit.length;
  const QString& article = edit.text;
  const bool article_changed = edit.marked;
  const int shift = article_start >= 0 ? static_cast<int>(article.size()) - article_length : 0;
  after.start = target.start + shift;
  after.length = static_cast<int>(word.size());

  Review::Step step;
  if (target.entry) step.from.push_back(*target.entry);
  if (article_start >= 0) {
    step.edits.push_back({article_start, article_length, static_cast<int>(article.size())});
  }
  step.edits.push_back({target.start + shift, target.length, after.length});
  step.to.push_back(after);
  // The review's record of the choice goes first: an edit block is undone from its end, and
  // the item that comes last leaves the editor no place for its caret, which then went to
  // the top of the text (in a long output, away from the word).
  document_->appendUndoItem(new History(this, generation_, step));
  if (article_start >= 0) {
    cursor.setPosition(article_start);
    cursor.setPosition(article_start + article_length, QTextCursor::KeepAnchor);
    cursor.insertText(article, article_changed ? ChosenFormat() : QTextCharFormat());
  }
  cursor.setPosition(target.start + shift);
  cursor.setPosition(target.start + shift + target.length, QTextCursor::KeepAnchor);
  // A chosen word the fit doubts carries the doubt's line as the run's words do.
  QTextCharFormat format;
  if (after.state != Review::State::kRestored) format = ChosenFormat();
  if (Review::Doubtful(after)) format.merge(DoubtfulFormat());
  cursor.insertText(word, format);
  review_.Apply(step);
  return true;
}

bool OutputReview::Step(bool forward, bool doubtful_first) {
  if (!review_.live()) return false;
  QTextCursor cursor = editor_->textCursor();
  // From the selected replacement on; with nothing selected, a word that starts at the
  // caret is the next one.
  const int from = cursor.selectionStart() - (forward && !cursor.hasSelection() ? 1 : 0);
  const size_t i = review_.Next(from, forward, doubtful_first, [this](const Review::Entry& e) {
    return doubtful_seen_.contains(e.source);
  });
  if (i == Review::kNone) return false;
  const Review::Entry& e = review_.entries()[i];
  // Once it has been to a doubtful word, Ctrl+F8 goes on to the next one, and after the last
  // to the other replacements.
  if (doubtful_first && Review::Doubtful(e)) doubtful_seen_.insert(e.source);
  cursor.setPosition(e.start);
  cursor.setPosition(e.start + e.length, QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
  editor_->ensureCursorVisible();
  return true;
}

QString OutputReview::ToolTipAt(int position) const {
  if (!review_.live() || !spintax_ || position < 0) return QString();
  const size_t i = review_.Find(WordOfArticle(position));
  if (i == Review::kNone) return QString();
  const Review::Entry& e = review_.entries()[i];
  if (e.state == Review::State::kRestored) return QString();
  QString tip = tr("原词：%1").arg(FromUtf8(review_.Original(e, *spintax_)));
  if (e.chance != Review::kNoChance) tip += QStringLiteral(" · ") + tr("把握 %1%").arg(e.chance);
  return tip;
}

namespace {

// The editor's text as a file holds it: UTF-8, every line ended by one LF, and no empty
// lines after the last one (the editor keeps an empty paragraph after the output).
std::string AsLines(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1] == QLatin1Char('\n')) --end;
  text.truncate(end);
  return EncodeArticle(text).toStdString();
}

}  // namespace

std::string OutputReview::EditedSpintax() const {
  if (!live() || !spintax_) return {};
  return AsLines(review_.SpintaxOver(editor_->toPlainText(), *spintax_));
}

std::string OutputReview::EditedVersion(SeedSource& seeds) const {
  if (!live() || !spintax_) return {};
  return AsLines(review_.VersionOver(editor_->toPlainText(), *spintax_, seeds));
}

int OutputReview::PositionAt(const QPoint& point) const {
  // The word under the point itself, not merely the nearest caret place (a click past the
  // end of a line lands on its last word).
  // The point must lie on the caret place's own line, between the places before and after
  // it; at either end of a line, where those are on another line, the caret place itself
  // is that bound.
  const QTextCursor cursor = editor_->cursorForPosition(point);
  const int p = cursor.position();
  QTextCursor left(document_);
  left.setPosition(std::max(0, p - 1));
  QTextCursor right(document_);
  right.setPosition(std::min(document_->characterCount() - 1, p + 1));
  const QRect at = editor_->cursorRect(cursor);
  const QRect a = editor_->cursorRect(left);
  const QRect b = editor_->cursorRect(right);
  if (point.y() < at.top() || point.y() > at.bottom()) return -1;
  const int from = a.top() == at.top() ? a.left() : at.left();
  const int to = b.top() == at.top() ? b.right() : at.right();
  if (point.x() < from - 1 || point.x() > to + 1) return -1;
  return p;
}

bool OutputReview::eventFilter(QObject* watched, QEvent* event) {
  QPlainTextEdit* editor = editor_;
  if (watched == editor && event->type() == QEvent::KeyPress && review_.live()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int caret = editor->textCursor().position();
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
        (key->key() == Qt::Key_Enter && mods == Qt::NoModifier)) {
      bool opened = false;
      form_.Guarded([&] { opened = OpenMenu(caret, key->key() != Qt::Key_Enter); });
      return opened;
    }
    if (key->key() == Qt::Key_F8 && (mods & ~(Qt::ShiftModifier | Qt::ControlModifier)) == 0) {
      form_.Guarded([&] { Step(!(mods & Qt::ShiftModifier), (mods & Qt::ControlModifier) != 0); });
      return true;
    }
    bool typed = false;
    form_.Guarded([&] { typed = TypeAtMark(*key); });
    return typed;
  }
  if (watched != editor->viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      press_at_ = mouse->position().toPoint();
      click_timer_.stop();
      click_position_ = -1;
      return false;
    }
    case QEvent::MouseButtonDblClick:
      click_timer_.stop();
      click_position_ = -1;
      return false;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier ||
          !review_.live() ||
          (mouse->position().toPoint() - press_at_).manhattanLength() >
              QApplication::startDragDistance()) {
        return false;
      }
      // A click on a replaced word opens its menu once it is clear that it was no double
      // click (which selects the word as in any editor).
      const int p = PositionAt(mouse->position().toPoint());
      if (p >= 0 && review_.Find(p) != Review::kNone) {
        click_position_ = p;
        click_timer_.start(QApplication::doubleClickInterval());
      }
      return false;
    }
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(event);
      const int p = PositionAt(help->pos());
      const QString tip = p >= 0 ? ToolTipAt(p) : QString();
      if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
      } else {
        QToolTip::showText(help->globalPos(), tip, editor->viewport());
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sorvanel
