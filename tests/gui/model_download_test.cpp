// The model download dialog against a fake Hub on loopback: it downloads into the cache and
// returns the folder, shows the file under way with its size while the window stays usable,
// leaves nothing trusted when cancelled, and says a failure through the error box.
#include "ui/model_download.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <random>

#include "support/fake_hub.h"
#include "support/recording_host.h"

namespace sorvanel {
namespace {

using testing::FakeHub;
using testing::TempDir;

constexpr char kRepo[] = "acme/tiny-bert";
constexpr char kCommit[] = "0123456789abcdef0123456789abcdef01234567";

// A model of three files at main and at its commit; the optional files are absent. The
// weights' body stalls after its first bytes when `stall`.
void ServeModel(FakeHub& hub, bool stall) {
  std::mt19937 random(7);
  std::string weights(300000, '\0');
  for (char& c : weights) c = static_cast<char>(random());
  const std::pair<std::string, std::string> files[] = {
      {"config.json", "{}"}, {"vocab.txt", "[PAD]\n"}, {"model.safetensors", weights}};
  for (const std::string& revision : {std::string("main"), std::string(kCommit)}) {
    const std::string base = std::string("/") + kRepo + "/resolve/" + revision + "/";
    for (const char* name : reader::kOptionalModelFiles) {
      hub.Set(base + name, {404, {{"X-Error-Code", "EntryNotFound"}, {"X-Repo-Commit", kCommit}}});
    }
    for (const auto& [name, body] : files) {
      FakeHub::Route route;
      const std::string etag =
          name == "model.safetensors" ? testing::Sha256Of(body) : testing::GitBlobSha1Of(body);
      route.headers = {{"ETag", "\"" + etag + "\""}, {"X-Repo-Commit", kCommit}};
      route.body = body;
      route.stall_body = stall && name == "model.safetensors";
      hub.Set(base + name, route);
    }
  }
}

// Processes events until `done` holds, at most `ms` milliseconds; whether it came to hold.
template <typename Predicate>
bool WaitFor(Predicate done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

struct Fixture {
  Fixture() {
    settings.endpoint = hub.url();
    settings.cache = cache.path();
    settings.etag_timeout_s = 5;
    settings.download_timeout_s = 20;
  }
  FakeHub hub;
  TempDir cache;
  reader::HubSettings settings;
};

TEST(ModelDownloadTest, FetchReturnsTheSnapshotFolder) {
  Fixture f;
  ServeModel(f.hub, false);
  std::vector<QString> errors;
  const auto folder = ModelDownloadDialog::Fetch(
      nullptr, kRepo, f.settings,
      [&errors](const QString& text, const QString&) { errors.push_back(text); });
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, reader::RepoCacheFolder(kRepo, f.settings) / "snapshots" / kCommit);
  EXPECT_TRUE(std::filesystem::is_regular_file(*folder / "model.safetensors"));
  EXPECT_TRUE(errors.empty());
}

TEST(ModelDownloadTest, TheDialogShowsTheFileAndItsSizeWhileTheWindowStaysUsableAndCancels) {
  Fixture f;
  ServeModel(f.hub, true);
  QWidget window;
  auto* edit = new QLineEdit(&window);
  window.show();
  ModelDownloadDialog dialog(&window, kRepo, f.settings);
  QSignalSpy finished(&dialog, &ModelDownloadDialog::Finished);
  dialog.show();
  dialog.Start();
  auto* bar = dialog.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  auto shows = [&dialog](const QString& part) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label->text().contains(part)) return true;
    }
    return false;
  };
  EXPECT_TRUE(shows(kRepo));
  // The weights' first bytes came and the rest stalls: the file, its size, the bar.
  ASSERT_TRUE(
      WaitFor([&] { return shows(QStringLiteral("model.safetensors：已下载 16 B / 300.0 kB")); }));
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(dialog.running());
  // The window takes input meanwhile.
  edit->setFocus();
  window.activateWindow();
  QTest::keyClicks(edit, "still here");
  EXPECT_EQ(edit->text(), QStringLiteral("still here"));

  auto* cancel = dialog.findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  const QElapsedTimer cancelled = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
  EXPECT_LT(cancelled.elapsed(), 5000);
  EXPECT_EQ(finished.at(0).at(0).toBool(), false);
  EXPECT_EQ(dialog.failure(), reader::ReaderError::Kind::kCancelled);
  EXPECT_TRUE(dialog.error_text().isEmpty());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.folder().has_value());
  EXPECT_FALSE(reader::FindCachedModel(kRepo, f.settings).has_value());
  EXPECT_FALSE(std::filesystem::exists(reader::RepoCacheFolder(kRepo, f.settings) / "snapshots" /
                                       kCommit / "model.safetensors"));
}

// The progress line gives the rate and the time left once there is a second to measure,
// over the bytes this transfer brought (not those a resumed download had).
TEST(ModelDownloadTest, TheProgressLineGivesTheRateAndTheTimeLeft) {
  const struct {
    quint64 done, total, already;
    double seconds;
    const char* expected;
  } cases[] = {
      {16, 300000, 0, 0.2, "w：已下载 16 B / 300.0 kB"},
      {2'000'000, 10'000'000, 0, 2.0, "w：已下载 2.0 MB / 10.0 MB · 1.0 MB/秒 · 还需 0:08"},
      {6'000'000, 10'000'000, 4'000'000, 1.0, "w：已下载 6.0 MB / 10.0 MB · 2.0 MB/秒 · 还需 0:02"},
      {3'000'000, 0, 0, 3.0, "w：已下载 3.0 MB · 1.0 MB/秒"},
      {1'000'000, 268'000'000, 0, 100.0,
       "w：已下载 1.0 MB / 268.0 MB · 10.0 kB/秒 · 还需 7:25:00"},
      {5, 5, 5, 9.0, "w：已下载 5 B / 5 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ModelDownloadDialog::ProgressText(QStringLiteral("w"), c.done, c.total, c.already,
                                                c.seconds)
                  .toStdString(),
              c.expected);
  }
}

TEST(ModelDownloadTest, ClosingTheWindowDuringADownloadStopsIt) {
  Fixture f;
  ServeModel(f.hub, true);
  QElapsedTimer closing;
  {
    auto window = std::make_unique<QWidget>();
    auto* dialog = new ModelDownloadDialog(window.get(), kRepo, f.settings);
    dialog->show();
    dialog->Start();
    ASSERT_TRUE(WaitFor([&] {
      for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("model.safetensors"))) return true;
      }
      return false;
    }));
    closing.start();
  }
  EXPECT_LT(closing.elapsed(), 5000);
  EXPECT_FALSE(reader::FindCachedModel(kRepo, f.settings).has_value());
}

TEST(ModelDownloadTest, AFailureIsSaidInTheErrorBoxNamingTheModel) {
  Fixture f;  // serves nothing: every path is a 404
  std::vector<std::pair<QString, QString>> errors;
  const auto folder = ModelDownloadDialog::Fetch(
      nullptr, kRepo, f.settings, [&errors](const QString& text, const QString& caption) {
        errors.emplace_back(text, caption);
      });
  EXPECT_FALSE(folder.has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].first.contains(QStringLiteral("\"acme/tiny-bert\"")))
      << errors[0].first.toStdString();
  EXPECT_TRUE(errors[0].first.contains(QStringLiteral("HTTP 404")))
      << errors[0].first.toStdString();
  EXPECT_EQ(errors[0].second, QStringLiteral("下载模型"));
}

}  // namespace
}  // namespace sorvanel
