// The window's masked language model: read from its folder on the first fit-on run and kept,
// read afresh when the choice changes; a model that cannot be read said once in the error
// box with its path and reason while the 3-gram fit runs; a Hub model not in the cache
// offered once, downloaded from a fake Hub beside the usable window and used by the next
// run; a close during the reading stops it; the choice kept in the settings file; the
// model dialog's kinds.
#include "ui/reader_host.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTabBar>
#include <QTimer>

#include "reader/model_source.h"
#include "support/fake_hub.h"
#include "support/hub_cache.h"
#include "support/recording_host.h"
#include "ui/form1.h"
#include "ui/model_download.h"
#include "ui/model_settings.h"
#include "ui/review_menu.h"
#include "ui/settings.h"
#include "ui/status_line.h"

namespace sorvanel {
namespace {

using testing::FakeHub;
using testing::TempDir;

constexpr char kTinyModel[] = "google/bert_uncased_L-2_H-128_A-2";
constexpr char kServedRepo[] = "acme/tiny-bert";
constexpr char kCommit[] = "0123456789abcdef0123456789abcdef01234567";

template <typename Predicate>
bool WaitFor(Predicate done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

QString PathText(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Serves the files of the model in `folder` as kServedRepo at main and at its commit; with
// `stall` the weights' body stops after its first bytes.
void ServeModel(FakeHub& hub, const std::filesystem::path& folder, bool stall = false) {
  for (const std::string& revision : {std::string("main"), std::string(kCommit)}) {
    const std::string base = std::string("/") + kServedRepo + "/resolve/" + revision + "/";
    for (const char* name : reader::kOptionalModelFiles) {
      hub.Set(base + name, {404, {{"X-Error-Code", "EntryNotFound"}, {"X-Repo-Commit", kCommit}}});
    }
    for (const char* name : reader::kRequiredModelFiles) {
      FakeHub::Route route;
      route.body = FileText(folder / name);
      const std::string etag = std::string(name) == "model.safetensors"
                                   ? testing::Sha256Of(route.body)
                                   : testing::GitBlobSha1Of(route.body);
      route.headers = {{"ETag", "\"" + etag + "\""}, {"X-Repo-Commit", kCommit}};
      route.stall_body = stall && std::string(name) == "model.safetensors";
      hub.Set(base + name, route);
    }
  }
}

class ReaderHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tiny = testing::CachedSnapshot(kTinyModel, "model.safetensors");
    if (!tiny) GTEST_SKIP() << kTinyModel << " is not in the Hugging Face cache";
    tiny_ = *tiny;
    ASSERT_TRUE(dir.isValid());
    QFile best(dir.filePath(QStringLiteral("tbs_best.txt")));
    ASSERT_TRUE(best.open(QIODevice::WriteOnly));
    best.write("\"soil\":\"dirt|ground|earth\",\r\n\"big\":\"large|huge\",\r\n"
               "\"wet\":\"damp|moist\",\r\n");
    best.close();
    form.set_error_box([this](const QString& text, const QString&) {
      boxes.push_back(text);
      if (form.running()) box_during_run = true;
    });
    form.set_seed_source(std::make_unique<FixedSeedSource>(7));
    // An empty fake Hub and cache: nothing of the machine's own is found or fetched.
    hub_settings.endpoint = hub.url();
    hub_settings.cache = cache.path();
    hub_settings.etag_timeout_s = 5;
    hub_settings.download_timeout_s = 20;
    reader().set_hub_settings(hub_settings);
    reader().set_threads(2);
    reader().set_download_question([this](const QString& repo, const QString& size) {
      asked.push_back(repo + QStringLiteral(" ") + size);
      return answer;
    });
    form.CheckBox3->setChecked(true);
    form.RichEdit1->setPlainText(
        QStringLiteral("The soil is wet after the rain. A big dog sleeps on the soil."));
    form.show();
    ASSERT_TRUE(form.CheckBox3->isEnabled()) << "the 3-gram fit's model is missing";
  }

  ReaderHost& reader() { return form.reader_host(); }
  QString Status() const { return form.StatusPanel1->text(); }
  QString Output() const { return form.RichEdit2->toPlainText(); }

  std::filesystem::path tiny_;
  QTemporaryDir dir;
  FakeHub hub;
  TempDir cache;
  reader::HubSettings hub_settings;
  TForm1 form{dir.path()};
  std::vector<QString> boxes;
  bool box_during_run = false;  // a modal box inside a run's pump would hold the run still
  std::vector<QString> asked;
  bool answer = false;
};

TEST_F(ReaderHostTest, AFolderModelReadsEveryRunAndIsReadAgainOnlyWhenTheChoiceChanges) {
  reader().set_choice(PathText(tiny_));
  form.Button4Click();
  EXPECT_TRUE(boxes.empty());
  ASSERT_NE(reader().model(), nullptr);
  EXPECT_EQ(reader().model_folder(), tiny_);
  EXPECT_FALSE(reader().last_reading().cancelled);
  EXPECT_EQ(reader().last_reading().occurrences, 4u);  // soil, wet, big, soil
  EXPECT_FALSE(Output().isEmpty());
  EXPECT_FALSE(Status().contains(QStringLiteral("三元模型")));
  EXPECT_TRUE(asked.empty());
  const reader::ReadingModel* kept = reader().model();

  form.Button4Click();
  EXPECT_EQ(reader().model(), kept);
  EXPECT_EQ(reader().last_reading().occurrences, 4u);

  // None: the 3-gram fit alone, nothing said about it; the model is let go.
  reader().set_choice(QStringLiteral("none"));
  EXPECT_EQ(reader().model(), nullptr);
  reader().set_choice(QStringLiteral("none"));
  form.Button4Click();
  EXPECT_EQ(reader().model(), nullptr);
  EXPECT_FALSE(Status().contains(QStringLiteral("三元模型")));
  EXPECT_FALSE(Output().isEmpty());

  reader().set_choice(PathText(tiny_));
  form.Button4Click();
  ASSERT_NE(reader().model(), nullptr);
  EXPECT_EQ(reader().last_reading().occurrences, 4u);
  EXPECT_TRUE(boxes.empty());
}

// The review menu weighs a replacement's alternatives as the run chose it, by the model's
// readings too: the word in place shows the chance its tooltip gives, where the 3-gram fit
// alone would weigh it otherwise.
TEST_F(ReaderHostTest, TheMenuWeighsTheAlternativesByTheModelAsTheRunDid) {
  reader().set_choice(PathText(tiny_));
  form.Button4Click();
  ASSERT_NE(reader().model(), nullptr);
  OutputReview& review = form.output_review();
  const auto& entries = review.review().entries();
  ASSERT_FALSE(entries.empty());
  for (const Review::Entry& e : entries) {
    SCOPED_TRACE(e.start);
    ASSERT_NE(e.chance, Review::kNoChance);
    ASSERT_TRUE(review.OpenMenu(e.start + 1, false));
    QMenu* menu = review.menu();
    const QString in_place = Output().mid(e.start, e.length) + QLatin1Char('\t');
    QString caption;
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(in_place)) caption = action->text();
    }
    EXPECT_EQ(caption.toStdString(), (in_place + QStringLiteral("%1%").arg(e.chance)).toStdString());
    menu->close();
  }
}

// After an article the run changed ("a chance" became "an opportunity") the menu still gives the
// word in place the tooltip's chance: both are what the run measured there.
TEST_F(ReaderHostTest, AfterAChangedArticleTheMenuGivesTheTooltipsChance) {
  QFile best(dir.filePath(QStringLiteral("tbs_best.txt")));
  ASSERT_TRUE(best.open(QIODevice::WriteOnly));
  best.write("\"chance\":\"opportunity|possibility\",\r\n\"picture\":\"image|photo\",\r\n");
  best.close();
  form.RichEdit1->setPlainText(
      QStringLiteral("She had a chance to take a picture. It was a chance to see a picture of "
                     "the sea, and a good chance of a picture in the paper."));
  reader().set_choice(PathText(tiny_));
  form.Button4Click();
  ASSERT_NE(reader().model(), nullptr);
  OutputReview& review = form.output_review();
  const auto& entries = review.review().entries();
  ASSERT_FALSE(entries.empty());
  int changed_articles = 0;
  for (const Review::Entry& e : entries) {
    if (Output().mid(e.start - 3, 3) == QStringLiteral("an ")) ++changed_articles;
  }
  for (const Review::Entry& e : entries) {
    SCOPED_TRACE(e.start);
    ASSERT_NE(e.chance, Review::kNoChance);
    ASSERT_TRUE(review.OpenMenu(e.start + 1, false));
    const QString in_place = Output().mid(e.start, e.length) + QLatin1Char('\t');
    QString caption;
    for (QAction* action : review.menu()->actions()) {
      if (action->text().startsWith(in_place)) caption = action->text();
    }
    EXPECT_EQ(caption.toStdString(), (in_place + QStringLiteral("%1%").arg(e.chance)).toStdString());
    review.menu()->close();
  }
  EXPECT_GT(changed_articles, 0) << Output().toStdString();
}

TEST_F(ReaderHostTest, AModelThatCannotBeReadIsSaidOnceWithItsPathAndTheFitGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;  // none: the folder is missing
    QString reason;
  };
  const Case cases[] = {
      // Every file missing is named, not only the first the reader looks for.
      {"missing", {}, QStringLiteral("缺少这些文件：config.json、vocab.txt、model.safetensors")},
      {"empty", {{"notes.txt", "x"}},
       QStringLiteral("缺少这些文件：config.json、vocab.txt、model.safetensors")},
      {"bad vocabulary", {{"config.json", "{}"}, {"vocab.txt", "[PAD]\n"}},
       QStringLiteral("词表已损坏或与模型不符")},
      {"damaged config", {{"config.json", "{\"model_type\": \"bert\""},
                          {"vocab.txt", FileText(tiny_ / "vocab.txt")},
                          {"model.safetensors", "not weights"}}, QStringLiteral("config.json")},
      {"truncated", {{"config.json", FileText(tiny_ / "config.json")},
                     {"vocab.txt", FileText(tiny_ / "vocab.txt")},
                     {"model.safetensors", FileText(tiny_ / "model.safetensors").substr(0, 5000)}},
       QStringLiteral("model.safetensors")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    const std::filesystem::path folder = cache.path() / c.name;
    if (!c.files.empty()) std::filesystem::create_directories(folder);
    for (const auto& [name, body] : c.files) std::ofstream(folder / name, std::ios::binary) << body;
    reader().set_choice(PathText(folder));
    form.Button4Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(PathText(folder))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(c.reason)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("三元语言模型"))) << boxes[0].toStdString();
    EXPECT_EQ(reader().model(), nullptr);
    EXPECT_FALSE(Output().isEmpty());  // the 3-gram fit chose
    EXPECT_TRUE(Status().contains(QStringLiteral("无法读取"))) << Status().toStdString();
    // Said once: the next run is quiet about it.
    form.Button4Click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Output().isEmpty());
  }
}

TEST_F(ReaderHostTest, AHubModelNotCachedIsOfferedOnceAndWhenDeclinedTheStatusLineSaysSo) {
  reader().set_choice(kServedRepo);
  answer = false;
  // A Start with nothing to rewrite would not use the model: nothing is asked.
  const QString input = form.RichEdit1->toPlainText();
  form.RichEdit1->clear();
  form.Button4Click();
  EXPECT_TRUE(asked.empty());
  form.RichEdit1->setPlainText(input);
  form.Button4Click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringLiteral("acme/tiny-bert "));  // no size known for it
  EXPECT_EQ(form.status_line().whole(),
            QStringLiteral("只用三元模型选词：缓存中没有 acme/tiny-bert"));
  EXPECT_EQ(Status(), QStringLiteral("只用三元模型：模型未下载"));  // what fits the line
  EXPECT_FALSE(Output().isEmpty());
  EXPECT_EQ(reader().download(), nullptr);
  EXPECT_TRUE(reader().offered().contains(QStringLiteral("acme/tiny-bert")));
  form.Button4Click();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(hub.requests().empty());  // a run never goes to the network

  // The default is offered with its known size.
  reader().set_choice(QString());
  form.Button4Click();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], QString::fromUtf8(reader::kDefaultModel) + QStringLiteral(" 约 268 MB"));
}

TEST_F(ReaderHostTest, AcceptedTheDownloadRunsBesideTheWindowAndTheNextRunReadsWithIt) {
  ServeModel(hub, tiny_);
  reader().set_choice(kServedRepo);
  answer = true;
  QSignalSpy ended(&reader(), &ReaderHost::DownloadEnded);
  form.Button4Click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(Output().isEmpty());  // this run chose with the 3-gram fit
  EXPECT_EQ(reader().model(), nullptr);
  EXPECT_FALSE(form.running());
  if (ended.isEmpty()) {
    EXPECT_EQ(form.status_line().whole(),
              QStringLiteral("只用三元模型选词：acme/tiny-bert 正在下载"));
    ASSERT_NE(reader().download(), nullptr);
    EXPECT_TRUE(reader().download()->isVisible());
    EXPECT_TRUE(form.Button4->isEnabled());  // the window stays usable
  }
  ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
  EXPECT_TRUE(ended.at(0).at(0).toBool());
  EXPECT_EQ(form.status_line().whole(),
            QStringLiteral("掩码语言模型 acme/tiny-bert 已下载，下次替换时使用"));
  EXPECT_EQ(form.StatusPanel1->toolTip(), form.status_line().whole());
  EXPECT_TRUE(reader::FindCachedModel(kServedRepo, hub_settings).has_value());

  form.Button4Click();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(boxes.empty());
  ASSERT_NE(reader().model(), nullptr);
  EXPECT_EQ(reader().last_reading().occurrences, 4u);
  EXPECT_FALSE(Status().contains(QStringLiteral("三元模型")));
}

TEST_F(ReaderHostTest, AFailedDownloadIsSaidInTheErrorBox) {
  reader().set_choice(kServedRepo);  // the fake Hub serves nothing: a 404
  answer = true;
  QSignalSpy ended(&reader(), &ReaderHost::DownloadEnded);
  form.Button4Click();
  ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
  EXPECT_FALSE(ended.at(0).at(0).toBool());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("\"acme/tiny-bert\""))) << boxes[0].toStdString();
  EXPECT_EQ(reader().download(), nullptr);
  EXPECT_FALSE(box_during_run);
}

// The window answers the user while the masked model reads, however long a batch takes:
// every batch is held until a click on a tab has been answered meanwhile (a large model's
// batch takes most of a second, which the window once waited out before it answered).
TEST_F(ReaderHostTest, TheWindowAnswersDuringTheReadingWhateverABatchTakes) {
  reader().set_choice(PathText(tiny_));
  QString text;
  for (int i = 0; i < 120; ++i) text += QStringLiteral("The soil is wet and big. ");
  form.RichEdit1->setPlainText(text);
  std::atomic<bool> answered{false};
  std::atomic<int> batches{0};
  std::atomic<int> answered_batches{0};
  reader().set_batch_hook([&] {
    ++batches;
    answered = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answered && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (answered) ++answered_batches;
  });
  QTabBar* tabs = form.PageControl1->tabBar();
  QTimer clicks;
  clicks.setInterval(5);
  QObject::connect(&clicks, &QTimer::timeout, [&] {
    if (!reader().reading() || answered) return;
    const int other = 1 - std::min(1, form.PageControl1->currentIndex());
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(other).center());
    if (form.PageControl1->currentIndex() == other) answered = true;
  });
  clicks.start();
  form.Button4Click();
  clicks.stop();
  reader().set_batch_hook({});
  EXPECT_GE(batches.load(), 2);
  EXPECT_EQ(answered_batches.load(), batches.load());
  EXPECT_FALSE(reader().last_reading().cancelled);
  EXPECT_EQ(reader().last_reading().occurrences, 360u);  // soil, wet, big in every sentence
  EXPECT_FALSE(Output().isEmpty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReaderHostTest, ClosingTheWindowDuringTheReadingStopsItAtOnce) {
  reader().set_choice(PathText(tiny_));
  QString text;
  for (int i = 0; i < 2000; ++i) text += QStringLiteral("The soil is wet and big. ");
  form.RichEdit1->setPlainText(text);
  QTimer watch;
  watch.setInterval(0);
  bool closed_while_reading = false;
  QString status_while_reading;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!reader().reading()) return;
    closed_while_reading = true;
    status_while_reading = Status();
    form.close();
    watch.stop();
  });
  watch.start();
  form.Button4Click();
  ASSERT_TRUE(closed_while_reading);
  EXPECT_EQ(status_while_reading, QStringLiteral("正在用掩码语言模型读句子..."));
  EXPECT_TRUE(reader().last_reading().cancelled);
  EXPECT_FALSE(reader().reading());
  EXPECT_TRUE(Output().isEmpty());
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(boxes.empty());
}

// The choice and the names the Hub refused are kept; the offers are not, so that the next
// start offers a model still not in the cache once again.
TEST_F(ReaderHostTest, TheChoiceAndTheRefusedNamesAreKeptInTheSettingsFile) {
  const QString file = dir.filePath(QStringLiteral("sorvanel.conf"));
  reader().set_choice(QStringLiteral("acme/other"));
  reader().set_offered({QStringLiteral("acme/other"), QString::fromUtf8(reader::kDefaultModel)});
  reader().set_refused({QStringLiteral("acme/gone")});
  SaveSettings(form, file);
  TForm1 restored{dir.path()};
  RestoreSettings(restored, file);
  EXPECT_EQ(restored.reader_host().choice(), QStringLiteral("acme/other"));
  EXPECT_TRUE(restored.reader_host().offered().isEmpty());
  EXPECT_EQ(restored.reader_host().refused(), QStringList{QStringLiteral("acme/gone")});
}

// A download cut short (cancelled here) is offered again at the next start, once, with what
// is left of it to download; the default model's offer and the model dialog say how much.
TEST_F(ReaderHostTest, ACancelledDownloadIsOfferedAgainAtTheNextStartWithWhatIsLeft) {
  ServeModel(hub, tiny_, /*stall=*/true);
  QSignalSpy ended(&reader(), &ReaderHost::DownloadEnded);
  reader().StartDownload(kServedRepo);
  ASSERT_TRUE(WaitFor([&] {
    return reader().download() &&
           reader().download()->progress_text().startsWith(QStringLiteral("model.safetensors"));
  }));
  reader().download()->reject();
  ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
  EXPECT_GT(reader().BytesOnDisk(kServedRepo), 0u);
  const QString left = reader().SizeText(kServedRepo);
  EXPECT_TRUE(left.startsWith(QStringLiteral("已下载 "))) << left.toStdString();

  const QString file = dir.filePath(QStringLiteral("sorvanel.conf"));
  reader().set_choice(kServedRepo);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    TForm1 next{dir.path()};
    next.set_error_box([](const QString&, const QString&) {});
    next.reader_host().set_hub_settings(hub_settings);
    std::vector<QString> offers;
    next.reader_host().set_download_question([&](const QString& repo, const QString& size) {
      offers.push_back(repo + QStringLiteral(" ") + size);
      return false;
    });
    if (start == 0) {
      SaveSettings(form, file);
    }
    RestoreSettings(next, file);
    next.RichEdit1->setPlainText(form.RichEdit1->toPlainText());
    next.show();
    next.Button4Click();
    next.Button4Click();  // once a start
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0], QStringLiteral("acme/tiny-bert ") + left);
    SaveSettings(next, file);
  }

  // The default model: what is left of its known size.
  const std::filesystem::path blobs =
      reader::RepoCacheFolder(std::string(reader::kDefaultModel), hub_settings) / "blobs";
  std::filesystem::create_directories(blobs);
  QFile part(PathText(blobs / "0123.incomplete"));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  ASSERT_TRUE(part.resize(128'000'000));  // sparse: nothing is written
  part.close();
  EXPECT_EQ(reader().SizeText(QString::fromUtf8(reader::kDefaultModel)),
            QStringLiteral("还需约 140 MB，已下载 128.0 MB"));
  reader().set_choice(QString());
  ModelSettingsDialog dialog(&form, reader());
  EXPECT_TRUE(dialog.state_label()->text().contains(QStringLiteral("还需约 140 MB")))
      << dialog.state_label()->text().toStdString();
}

// A name the Hub refused is not offered at the next start; the model dialog says why and
// still downloads it when asked.
TEST_F(ReaderHostTest, ANameTheHubRefusedIsNotOfferedAgain) {
  reader().set_choice(kServedRepo);  // the fake Hub serves nothing: a 404
  answer = true;
  QSignalSpy ended(&reader(), &ReaderHost::DownloadEnded);
  form.Button4Click();
  ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
  EXPECT_EQ(reader().refused(), QStringList{QStringLiteral("acme/tiny-bert")});
  const QString file = dir.filePath(QStringLiteral("sorvanel.conf"));
  SaveSettings(form, file);
  TForm1 next{dir.path()};
  next.set_error_box([](const QString&, const QString&) {});
  next.reader_host().set_hub_settings(hub_settings);
  int offers = 0;
  next.reader_host().set_download_question([&](const QString&, const QString&) {
    ++offers;
    return false;
  });
  RestoreSettings(next, file);
  next.RichEdit1->setPlainText(form.RichEdit1->toPlainText());
  next.show();
  next.Button4Click();
  EXPECT_EQ(offers, 0);
  ModelSettingsDialog dialog(&next, next.reader_host());
  EXPECT_TRUE(dialog.state_label()->text().contains(QStringLiteral("拒绝")))
      << dialog.state_label()->text().toStdString();
  EXPECT_TRUE(dialog.download_button()->isEnabled());
}

// The model dialog's Download shows its progress inside the dialog, which would otherwise
// hide the download's own dialog and block it; that one shows once the model dialog closes.
TEST_F(ReaderHostTest, TheModelDialogShowsTheDownloadInsideItselfUntilItCloses) {
  ServeModel(hub, tiny_, /*stall=*/true);
  ModelSettingsDialog dialog(&form, reader());
  dialog.show();
  dialog.kind_box()->setCurrentIndex(ModelSettingsDialog::kHubName);
  dialog.name_edit()->setText(kServedRepo);
  EXPECT_FALSE(dialog.progress_bar()->isVisible());
  dialog.download_button()->click();
  ASSERT_NE(reader().download(), nullptr);
  EXPECT_FALSE(reader().download()->isVisible());
  EXPECT_TRUE(dialog.progress_bar()->isVisible());
  ASSERT_TRUE(WaitFor([&] {
    return dialog.progress_label()->text().contains(QStringLiteral("model.safetensors：已下载"));
  })) << dialog.progress_label()->text().toStdString();
  EXPECT_TRUE(dialog.state_label()->text().contains(QStringLiteral("acme/tiny-bert")));
  dialog.accept();
  ASSERT_NE(reader().download(), nullptr);
  EXPECT_TRUE(reader().download()->isVisible());
  QSignalSpy ended(&reader(), &ReaderHost::DownloadEnded);
  reader().download()->reject();
  ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
}

// A folder is taken only with the model's files in it; the dialog names those missing.
TEST_F(ReaderHostTest, TheModelDialogTakesOnlyAFolderWithTheModelsFiles) {
  const std::filesystem::path folder = cache.path() / "half";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vocab.txt") << "[PAD]\n";
  ModelSettingsDialog dialog(&form, reader());
  dialog.kind_box()->setCurrentIndex(ModelSettingsDialog::kFolder);
  dialog.name_edit()->setText(PathText(folder));
  EXPECT_TRUE(dialog.state_label()->text().contains(QStringLiteral("config.json、model.safetensors")))
      << dialog.state_label()->text().toStdString();
  EXPECT_FALSE(dialog.ok_button()->isEnabled());
  dialog.name_edit()->setText(PathText(tiny_));
  EXPECT_TRUE(dialog.ok_button()->isEnabled());
  EXPECT_EQ(dialog.state_label()->text(), QStringLiteral("替换时读取这个文件夹中的模型。"));
}

// Another Hub name than the default is sized by the Hub once typing pauses: the dialog then
// says about how much its download takes, as it does for the default; asked once a name.
TEST_F(ReaderHostTest, TheModelDialogSaysTheSizeOfAnotherHubName) {
  ServeModel(hub, tiny_);
  quint64 bytes = 0;
  for (const char* name : reader::kRequiredModelFiles) bytes += std::filesystem::file_size(tiny_ / name);
  const QString about = QStringLiteral("约 %1 MB").arg((bytes + 500'000) / 1'000'000);
  reader().set_choice(QString());
  ModelSettingsDialog dialog(&form, reader());
  dialog.kind_box()->setCurrentIndex(ModelSettingsDialog::kHubName);
  dialog.name_edit()->setText(kServedRepo);
  EXPECT_FALSE(dialog.state_label()->text().contains(about));
  ASSERT_TRUE(WaitFor([&] { return dialog.state_label()->text().contains(about); }))
      << dialog.state_label()->text().toStdString();
  EXPECT_EQ(reader().SizeText(QString::fromUtf8(kServedRepo)), about);
  const size_t heads = hub.requests("HEAD").size();
  dialog.name_edit()->setText(QString::fromUtf8(kServedRepo) + QStringLiteral(" "));
  QTest::qWait(600);
  EXPECT_EQ(hub.requests("HEAD").size(), heads);  // known: not asked again
  EXPECT_TRUE(hub.requests("GET").empty());
}

TEST_F(ReaderHostTest, TheModelDialogEditsTheChoiceByItsKind) {
  struct Case {
    QString choice;
    ModelSettingsDialog::Kind kind;
    QString shown;  // in the name field
  };
  const Case cases[] = {
      {QString(), ModelSettingsDialog::kDefault, QString()},
      {QString::fromUtf8(reader::kDefaultModel), ModelSettingsDialog::kDefault, QString()},
      {QStringLiteral("acme/other"), ModelSettingsDialog::kHubName, QStringLiteral("acme/other")},
      {PathText(tiny_), ModelSettingsDialog::kFolder, PathText(tiny_)},
      {QStringLiteral("/no/such/folder"), ModelSettingsDialog::kFolder,
       QStringLiteral("/no/such/folder")},
      {QStringLiteral("None"), ModelSettingsDialog::kNone, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice.toStdString());
    reader().set_choice(c.choice);
    ModelSettingsDialog dialog(&form, reader());
    EXPECT_EQ(dialog.kind_box()->currentIndex(), c.kind);
    EXPECT_EQ(dialog.name_edit()->text(), c.shown);
    EXPECT_EQ(dialog.name_edit()->isEnabled(), !c.shown.isEmpty());
    const QString expected = c.kind == ModelSettingsDialog::kNone      ? QStringLiteral("none")
                             : c.kind == ModelSettingsDialog::kDefault ? QString()
                                                                       : c.choice;
    EXPECT_EQ(dialog.choice(), expected);
  }

  // A Hub model not in the cache is said so, and Download fetches it beside the dialog.
  ServeModel(hub, tiny_);
  reader().set_choice(QString());
  ModelSettingsDialog dialog(&form, reader());
  dialog.kind_box()->setCurrentIndex(ModelSettingsDialog::kHubName);
  dialog.name_edit()->setText(kServedRepo);
  EXPECT_TRUE(dialog.state_label()->text().contains(QStringLiteral("不在缓存")));
  ASSERT_TRUE(dialog.download_button()->isEnabled());
  QSignalSpy ended(&reader(), &ReaderHost::DownloadEnded);
  dialog.download_button()->click();
  EXPECT_FALSE(dialog.download_button()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
  EXPECT_EQ(dialog.state_label()->text(), QStringLiteral("模型 acme/tiny-bert 已在缓存中。"));
  EXPECT_FALSE(dialog.download_button()->isEnabled());
  EXPECT_EQ(dialog.choice(), QStringLiteral("acme/tiny-bert"));

  // Browse chooses a folder.
  dialog.set_folder_chooser([&](const QString&) { return PathText(tiny_); });
  dialog.browse_button()->setEnabled(true);
  dialog.kind_box()->setCurrentIndex(ModelSettingsDialog::kFolder);
  dialog.browse_button()->click();
  EXPECT_EQ(dialog.choice(), QDir::toNativeSeparators(PathText(tiny_)));
}

}  // namespace
}  // namespace sorvanel
