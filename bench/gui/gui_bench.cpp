// Benchmarks of the main window on Qt's offscreen platform (unless another is chosen):
// the output of a 1 MB article with 20 000 replacements written and coloured, the same for
// one long paragraph, a whole run over an article, and the longest wait of a timer while a
// 200 000-entry thesaurus loads, a run under the output's menu and the load of a 5 MB file.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include "rewrite/host.h"
#include "ui/form1.h"
#include "ui/form_host.h"
#include "ui/reader_host.h"

namespace sorvanel {
namespace {

constexpr size_t kArticleBytes = 1 << 20;
constexpr size_t kReplacements = 20000;

// A 1 MB output text of CR LF lines with kReplacements replaced words, and their spans in
// groups of `per_group` (one group per recorded replacement, as the run marks them).
struct Output {
  std::string text;
  std::vector<std::vector<Span>> groups;
};

Output MakeOutput(size_t per_group) {
  Output out;
  out.text.reserve(kArticleBytes + 128);
  const size_t lines = kReplacements;
  const size_t line_bytes = kArticleBytes / lines;  // about 52 bytes a line
  out.groups.resize(kReplacements / per_group);
  for (size_t i = 0; i < lines; ++i) {
    const size_t start = out.text.size();
    out.text += "The garden needs ";
    out.groups[(i / per_group) % out.groups.size()].push_back({out.text.size(), 6});
    out.text += "steady";
    while (out.text.size() - start + 2 < line_bytes) out.text += " care";
    out.text += "\r\n";
  }
  return out;
}

// What a run and the window do with the output: write it, mark it group by group with a
// pump before each, repaint the status line at the end, return; then the editor lays out
// and paints what it got.
void WriteAndColour(FormHost& host, const Output& out) {
  host.BeginRun();
  host.clear_output();
  host.show_output(out.text);
  for (const auto& group : out.groups) {
    host.pump();
    host.mark_spans(group);
  }
  host.repaint_status();
  host.EndRun();
  QCoreApplication::processEvents();
}

void BM_WriteAndColourOutput(benchmark::State& state) {
  const Output out = MakeOutput(static_cast<size_t>(state.range(0)));
  TForm1 form;
  form.show();
  FormHost& host = form.host();
  for (auto _ : state) WriteAndColour(host, out);
  state.counters["bytes"] = static_cast<double>(out.text.size());
  state.counters["spans"] = static_cast<double>(kReplacements);
}
BENCHMARK(BM_WriteAndColourOutput)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes the thesaurus "Best" into `folder`: `count` entries of the colon format.
void WriteBest(const QString& folder, size_t count, const std::vector<std::string>& words) {
  QFile file(folder + QStringLiteral("/tbs_best.txt"));
  file.open(QIODevice::WriteOnly);
  std::string bytes;
  for (const std::string& word : words)
    bytes += "\"" + word + "\":\"" + word + "x|" + word + "y\",\r\n";
  for (size_t i = words.size(); i < count; ++i) {
    bytes += "\"entry" + std::to_string(i) + "\":\"first|second|third\",\r\n";
  }
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Measures how long events wait while `work` runs: a timer asks to run every millisecond,
// and the longest time between two of its runs (or between the start or the end of the
// work and the run nearest to it) is the longest wait.
template <typename Work>
double LongestEventWaitMs(Work&& work) {
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start();
  clock.start();
  work();
  longest = std::max(longest, clock.nsecsElapsed() - last);
  ticker.stop();
  return static_cast<double>(longest) / 1e6;
}

// One paragraph of range(0) bytes in which one word in four is a replacement, 400 different
// ones spread over the whole paragraph, and their spans grouped as the run marks them: one
// group per replacement, each in text order, the groups in the order of first use.
Output MakeParagraph(size_t bytes) {
  static const char* const kWords[] = {"the",    "quiet", "garden", "grew",  "under",
                                       "steady", "care",  "and",    "light", "rain"};
  constexpr size_t kGroups = 400;
  Output out;
  out.text.reserve(bytes + 16);
  out.groups.resize(kGroups);
  for (size_t i = 0; out.text.size() < bytes; ++i) {
    if (i > 0) out.text += ' ';
    if (i % 4 == 3) {
      const size_t group = (i / 4) % kGroups;
      const std::string word = "other" + std::to_string(group);
      out.groups[group].push_back({out.text.size(), word.size()});
      out.text += word;
    } else {
      out.text += kWords[i % 10];
    }
  }
  out.text += "\r\n";
  return out;
}

// Writing and colouring the output of one long paragraph, with the longest wait of a timer
// while it happens: the output editor lays the whole paragraph out as one block.
void BM_WriteAndColourLongParagraph(benchmark::State& state) {
  const Output out = MakeParagraph(static_cast<size_t>(state.range(0)));
  size_t spans = 0;
  for (const auto& group : out.groups) spans += group.size();
  TForm1 form;
  form.show();
  QCoreApplication::processEvents();
  FormHost& host = form.host();
  double wait_ms = 0;
  for (auto _ : state) {
    wait_ms = std::max(wait_ms, LongestEventWaitMs([&] { WriteAndColour(host, out); }));
  }
  state.counters["bytes"] = static_cast<double>(out.text.size());
  state.counters["spans"] = static_cast<double>(spans);
  state.counters["event_wait_ms"] = wait_ms;
}
BENCHMARK(BM_WriteAndColourLongParagraph)
    ->Arg(100 << 10)
    ->Arg(206 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole run, loading included, over an article of about range(0) bytes in which 500
// words that the thesaurus knows make one word in ten.
void BM_FullRun(benchmark::State& state) {
  QTemporaryDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 500; ++i) words.push_back("w" + std::to_string(i) + "q");
  WriteBest(dir.path(), 1000, words);
  QString article;
  const auto bytes = static_cast<qsizetype>(state.range(0));
  for (size_t i = 0; article.size() < bytes; ++i) {
    article += QString::fromStdString(words[i % words.size()]) +
               QStringLiteral(" and then the quiet garden grew under steady care.\n");
  }
  double wait_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TForm1 form(dir.path());
    form.set_seed_source(std::make_unique<FixedSeedSource>(11));
    form.show();
    form.RichEdit1->setPlainText(article);
    // The input as a user would have it by the time Start is pressed: laid out. The editor
    // lays a large document out bit by bit in idle time, which the run's pumps would
    // otherwise also give it.
    form.RichEdit1->document()->size();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    wait_ms = std::max(wait_ms, LongestEventWaitMs([&] { form.Button4Click(); }));
    QCoreApplication::processEvents();
  }
  state.counters["event_wait_ms"] = wait_ms;
}
BENCHMARK(BM_FullRun)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run whose time goes into loading a thesaurus of range(0) entries.
void BM_ResponsivenessDuringLoad(benchmark::State& state) {
  QTemporaryDir dir;
  WriteBest(dir.path(), static_cast<size_t>(state.range(0)), {"garden"});
  double wait_ms = 0;
  double pump_gap_ms = 0;
  double turns = 0;
  for (auto _ : state) {
    TForm1 form(dir.path());
    form.show();
    form.RichEdit1->setPlainText(QStringLiteral("A small garden."));
    wait_ms = std::max(wait_ms, LongestEventWaitMs([&] { form.Button4Click(); }));
    const auto& stats = form.host().pump_stats();
    pump_gap_ms =
        std::max(pump_gap_ms, std::chrono::duration<double, std::milli>(stats.longest_gap).count());
    turns = static_cast<double>(stats.processed);
  }
  state.counters["event_wait_ms"] = wait_ms;
  state.counters["pump_gap_ms"] = pump_gap_ms;
  state.counters["event_turns"] = turns;
}
BENCHMARK(BM_ResponsivenessDuringLoad)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run of the sample article repeated to range(0) bytes with the context fit and the masked
// model (SORVANEL_MODEL, or the default, from the Hugging Face cache) on 2 threads: the longest
// the window waited for its events while the model read (event_wait_ms, the target is
// 100 ms) and the longest batch of the reading, which the window's thread once waited out.
void BM_ResponsivenessDuringReading(benchmark::State& state) {
  const auto bytes = static_cast<qsizetype>(state.range(0));
  double wait_ms = 0;
  double batch_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TForm1 form(QStringLiteral(SORVANEL_BUILD_BIN));
    form.set_seed_source(std::make_unique<FixedSeedSource>(11));
    form.reader_host().set_choice(qEnvironmentVariable("SORVANEL_MODEL"));
    form.reader_host().set_threads(2);
    form.reader_host().set_download_question([](const QString&, const QString&) { return false; });
    form.show();
    const QString sample = form.RichEdit1->toPlainText() + QLatin1Char('\n');
    QString article;
    while (article.size() < bytes) article += sample;
    form.RichEdit1->setPlainText(article);
    form.RichEdit1->document()->size();
    QCoreApplication::processEvents();
    QElapsedTimer batches;
    qint64 last_batch = 0;
    form.reader_host().set_batch_hook([&] {
      const qint64 now = batches.nsecsElapsed();
      batch_ms = std::max(batch_ms, static_cast<double>(now - last_batch) / 1e6);
      last_batch = now;
    });
    state.ResumeTiming();
    batches.start();
    const double wait = LongestEventWaitMs([&] { form.Button4Click(); });
    state.PauseTiming();
    if (form.reader_host().last_reading().occurrences == 0) {
      state.SkipWithError("the masked model is not in the cache");
      break;
    }
    wait_ms = std::max(wait_ms, wait);
    form.reader_host().set_batch_hook({});
    state.ResumeTiming();
  }
  state.counters["event_wait_ms"] = wait_ms;
  state.counters["batch_ms"] = batch_ms;
}
BENCHMARK(BM_ResponsivenessDuringReading)
    ->Arg(8 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// A run of the sample article repeated to range(0) bytes with the default thesaurus Good, the
// share 100% and the context fit, as a user starts it; range(1) says what the user does
// 0.5 s into the run: 0 nothing, 1 opens the output editor's menu and closes it with Escape
// 0.1 s later, 2 the same with the input editor's menu, 3 a right click into the output
// editor and Escape through xdotool (on an X server: QT_QPA_PLATFORM=xcb; the click gives
// the editor the focus, as a user's does). Counters: the pumps of the run and how many of
// them processed events.
void BM_RunUnderMenu(benchmark::State& state) {
  const auto bytes = static_cast<qsizetype>(state.range(0));
  const int menu = static_cast<int>(state.range(1));
  double pumps = 0;
  double processed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TForm1 form(QStringLiteral(SORVANEL_BUILD_BIN));
    form.set_seed_source(std::make_unique<FixedSeedSource>(11));
    form.ComboBox2->setCurrentIndex(0);
    form.show();
    const QString sample = form.RichEdit1->toPlainText() + QLatin1Char('\n');
    QString article;
    while (article.size() < bytes) article += sample;
    form.RichEdit1->setPlainText(article);
    form.RichEdit1->document()->size();
    QCoreApplication::processEvents();
    QMenu* opened = menu == 1 ? form.PopupMenu1 : menu == 2 ? form.PopupMenu2 : nullptr;
    QTimer open_menu;
    open_menu.setSingleShot(true);
    QObject::connect(&open_menu, &QTimer::timeout, [&] {
      if (menu == 3) {
        const QPoint at = form.RichEdit2->mapToGlobal(form.RichEdit2->rect().center());
        // A real right click and Escape, from the X server's side.
        QProcess::startDetached(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("xdotool mousemove %1 %2 click 3; sleep 0.3; xdotool key Escape")
                 .arg(at.x())
                 .arg(at.y())});
      }
      if (!opened) return;
      opened->popup(QPoint(100, 100));
      QTimer::singleShot(100, opened, [opened] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(opened, &escape);
      });
    });
    state.ResumeTiming();
    open_menu.start(500);
    form.Button4Click();
    state.PauseTiming();
    pumps = static_cast<double>(form.host().pump_stats().pumps);
    processed = static_cast<double>(form.host().pump_stats().processed);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["pumps"] = pumps;
  state.counters["processed"] = processed;
}
BENCHMARK(BM_RunUnderMenu)
    ->Args({5 << 20, 0})
    ->Args({5 << 20, 1})
    ->Args({5 << 20, 2})
    ->Args({5 << 20, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Loading a file of range(0) bytes into the input editor as a drop or Open… does: decoded,
// and put in as one step that Ctrl+Z takes back; then laid out as the window shows it.
void BM_LoadArticleFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("article.txt"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    std::string bytes;
    while (bytes.size() < static_cast<size_t>(state.range(0))) {
      bytes += "A kitchen garden does not need a large yard, only some patience.\n";
    }
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  TForm1 form;
  form.show();
  for (auto _ : state) {
    form.LoadArticleFile(path);
    form.RichEdit1->document()->size();
    state.PauseTiming();
    form.RichEdit1->document()->clearUndoRedoStacks();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadArticleFile)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvanel

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
