// Benchmarks of the review of a run's replacements on Qt's offscreen platform (unless
// another is chosen): over the output of a 10 MB article (the sample article again and
// again, the program's Best thesaurus beside the benchmark, the fit on when its model is
// installed) and of one 200 KB paragraph, the menu of a replaced word, a choice and its
// undo, F8, a hover, typing at the top, and the memory the review keeps per replacement.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/form1.h"
#include "ui/review_menu.h"

namespace sorvanel {
namespace {

QString Sample() {
  QFile file(QStringLiteral(":/sorvanel/sample_article.txt"));
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

// A window after a run over `article`; built once per kind, kept for every benchmark.
struct Reviewed {
  std::unique_ptr<TForm1> form;
  double run_ms = 0;
};

Reviewed Build(const QString& article) {
  Reviewed r;
  r.form = std::make_unique<TForm1>(QCoreApplication::applicationDirPath());
  r.form->set_seed_source(std::make_unique<FixedSeedSource>(11));
  r.form->show();
  r.form->RichEdit1->setPlainText(article);
  r.form->RichEdit1->document()->size();
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  r.form->Button4Click();
  r.run_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  r.form->RichEdit2->document()->size();  // laid out, as it is once the user looks at it
  QCoreApplication::processEvents();
  return r;
}

// The windows go before the application does (at the end of main).
std::unique_ptr<Reviewed> large;
std::unique_ptr<Reviewed> long_paragraph;

Reviewed& Large() {
  if (!large) {
    const QString sample = Sample();
    QString article;
    article.reserve(10 << 20);
    while (article.size() < (10 << 20)) article += sample;
    large = std::make_unique<Reviewed>(Build(article));
  }
  return *large;
}

Reviewed& LongParagraph() {
  if (!long_paragraph) {
    QString sample = Sample();
    sample.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString article;
    while (article.size() < (200 << 10)) article += sample;
    long_paragraph = std::make_unique<Reviewed>(Build(article));
  }
  return *long_paragraph;
}

Reviewed& Of(int kind) { return kind == 0 ? Large() : LongParagraph(); }

// The entry in the middle of the review.
const Review::Entry& Middle(TForm1& form) {
  const auto& entries = form.output_review().review().entries();
  return entries[entries.size() / 2];
}

void Counters(benchmark::State& state, Reviewed& r) {
  const Review& review = r.form->output_review().review();
  state.counters["replacements"] = static_cast<double>(review.entries().size());
  state.counters["run_ms"] = r.run_ms;
  state.counters["bytes_per_replacement"] =
      static_cast<double>(review.entries().capacity() * sizeof(Review::Entry)) /
      static_cast<double>(std::max<size_t>(1, review.entries().size()));
}

void BM_MenuOpens(benchmark::State& state) {
  Reviewed& r = Of(static_cast<int>(state.range(0)));
  OutputReview& review = r.form->output_review();
  const int at = Middle(*r.form).start + 1;
  for (auto _ : state) {
    if (!review.OpenMenu(at, false)) state.SkipWithError("no menu");
    state.PauseTiming();
    review.menu()->close();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  Counters(state, r);
}
BENCHMARK(BM_MenuOpens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A choice of the first alternative in the menu, then (untimed) its undo.
void BM_ChoiceApplies(benchmark::State& state) {
  Reviewed& r = Of(static_cast<int>(state.range(0)));
  OutputReview& review = r.form->output_review();
  const int at = Middle(*r.form).start + 1;
  QTextDocument* document = r.form->RichEdit2->document();
  for (auto _ : state) {
    state.PauseTiming();
    review.OpenMenu(at, false);
    QAction* restore = review.menu()->actions().first();
    state.ResumeTiming();
    restore->trigger();
    state.PauseTiming();
    review.menu()->close();
    document->undo();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  Counters(state, r);
}
BENCHMARK(BM_ChoiceApplies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoOfAChoice(benchmark::State& state) {
  Reviewed& r = Of(static_cast<int>(state.range(0)));
  OutputReview& review = r.form->output_review();
  const int at = Middle(*r.form).start + 1;
  QTextDocument* document = r.form->RichEdit2->document();
  for (auto _ : state) {
    state.PauseTiming();
    review.OpenMenu(at, false);
    review.menu()->actions().first()->trigger();
    review.menu()->close();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    document->undo();
  }
}
BENCHMARK(BM_UndoOfAChoice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// F8 (or Ctrl+F8) from the middle of the text, selecting and scrolling to the next one.
void BM_NextReplacement(benchmark::State& state) {
  Reviewed& r = Large();
  OutputReview& review = r.form->output_review();
  QTextCursor middle(r.form->RichEdit2->document());
  middle.setPosition(Middle(*r.form).start);
  for (auto _ : state) {
    state.PauseTiming();
    r.form->RichEdit2->setTextCursor(middle);
    state.ResumeTiming();
    review.Step(true, state.range(0) != 0);
  }
}
BENCHMARK(BM_NextReplacement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A letter typed at the very top of the output and taken out again: every place moves.
void BM_TypingAtTheTop(benchmark::State& state) {
  Reviewed& r = Large();
  QTextDocument* document = r.form->RichEdit2->document();
  QTextCursor top(document);
  for (auto _ : state) {
    top.setPosition(0);
    top.insertText(QStringLiteral("x"));
    top.setPosition(0);
    top.setPosition(1, QTextCursor::KeepAnchor);
    top.removeSelectedText();
  }
  Counters(state, r);
}
BENCHMARK(BM_TypingAtTheTop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The review's own part of an edit at the very top: every one of `range(0)` places moves.
void BM_ReviewMovesItsPlaces(benchmark::State& state) {
  std::vector<Review::Entry> entries(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].start = static_cast<int32_t>(10 + i * 22);
    entries[i].length = 6;
    entries[i].source = static_cast<uint32_t>(i);
  }
  Review review;
  review.Reset(std::move(entries), 2000000);
  const auto no_word = [](int) { return false; };
  for (auto _ : state) {
    review.Change(0, 0, 1, no_word);
    review.Change(0, 1, 0, no_word);
  }
  state.counters["places"] = static_cast<double>(review.entries().size());
}
BENCHMARK(BM_ReviewMovesItsPlaces)->Arg(456000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's own cost of one edit at the same place, to set the choice against: a letter
// typed at the start of the middle word, then (untimed) taken back.
void BM_KeystrokeInTheMiddle(benchmark::State& state) {
  Reviewed& r = Of(static_cast<int>(state.range(0)));
  QTextDocument* document = r.form->RichEdit2->document();
  const int at = Middle(*r.form).start;
  for (auto _ : state) {
    QTextCursor c(document);
    c.setPosition(at - 1);
    c.insertText(QStringLiteral(" "));
    state.PauseTiming();
    document->undo();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeystrokeInTheMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the mouse costs over the output: moves (range 0), and the tooltip when it rests on a
// replaced word (range 1).
void BM_Hover(benchmark::State& state) {
  Reviewed& r = Large();
  QWidget* viewport = r.form->RichEdit2->viewport();
  // The first replaced word, found while the review lasts.
  static const QPoint at = [&] {
    QTextCursor word(r.form->RichEdit2->document());
    word.setPosition(r.form->output_review().review().entries().front().start + 1);
    return r.form->RichEdit2->cursorRect(word).center();
  }();
  if (state.range(0) == 2) r.form->output_review().Drop();
  for (auto _ : state) {
    if (state.range(0) != 1) {
      QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    } else {
      QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
      QApplication::sendEvent(viewport, &help);
    }
  }
}
// Range 2: moves again once the review has ended, the editor's own cost (the last
// benchmark: the review is gone after it).
BENCHMARK(BM_Hover)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace sorvanel

using sorvanel::large;
using sorvanel::long_paragraph;

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  large.reset();
  long_paragraph.reset();
  return 0;
}
