// sorvanel-cli --fetch-model: the failures' messages in both languages, the progress line on
// a terminal and elsewhere, and the command end to end against the Hub as the environment
// sets it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "cli/fetch.h"
#include "cli/options.h"
#include "reader/model_source.h"
#include "support/fake_hub.h"
#include "support/recording_host.h"

namespace sorvanel::cli {
namespace {

using Kind = reader::ReaderError::Kind;
using sorvanel::testing::TempDir;

TEST(CliFetchTest, EveryFailureNamesTheModelAndWhatToDoInBothLanguages) {
  reader::HubSettings settings;
  settings.endpoint = "https://hub.example";
  settings.cache = "/var/cache/hub";
  struct Case {
    Kind kind;
    const char* subject;
    const char* detail;
    std::vector<const char*> parts;  // in both languages
  };
  const Case cases[] = {
      {Kind::kNoNetwork,
       "config.json",
       "Could not resolve host",
       {"https://hub.example", "Could not resolve host", "HF_ENDPOINT", "--model DIR"}},
      {Kind::kNotFound,
       "config.json",
       "HTTP 404",
       {"https://hub.example", "HTTP 404", "--model DIR"}},
      {Kind::kTimeout, "config.json", "", {"HF_HUB_ETAG_TIMEOUT", "HF_HUB_DOWNLOAD_TIMEOUT"}},
      {Kind::kOffline, "", "", {"/var/cache/hub", "HF_HUB_OFFLINE", "--model DIR"}},
      {Kind::kChecksum,
       "model.safetensors",
       "expected ab, got cd",
       {"model.safetensors", "expected ab, got cd"}},
      {Kind::kDisk,
       "/var/cache/hub/x.incomplete",
       "No space left on device",
       {"/var/cache/hub/x.incomplete", "No space left on device", "HF_HUB_CACHE"}},
      {Kind::kCancelled, "", "", {}},
      {Kind::kBadModel, "vocab.txt", "", {"vocab.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const reader::ReaderError error(c.kind,
                                    c.kind == Kind::kBadModel
                                        ? reader::ReaderError::Reason::kMissingFile
                                        : reader::ReaderError::Reason::kNone,
                                    "acme/tiny", c.subject, c.detail);
    const std::string english = ReaderErrorText(error, "acme/tiny", settings, Language::kEnglish);
    const std::string chinese = ReaderErrorText(error, "acme/tiny", settings, Language::kChinese);
    EXPECT_NE(english, chinese);
    for (const std::string& text : {english, chinese}) {
      EXPECT_NE(text.find("\"acme/tiny\""), std::string::npos) << text;
      for (const char* part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << text;
      EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
  }
}

TEST(CliFetchTest, SizesAndTimesAreShort) {
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 B"},         {999, "999 B"},        {1000, "1.0 kB"},        {231508, "231.5 kB"},
      {999960, "1.0 MB"}, {17739144, "17.7 MB"}, {440473133, "440.5 MB"}, {3000000000, "3.0 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(ByteCount(bytes), text) << bytes;
  const std::pair<double, const char*> times[] = {
      {0, "0:00"}, {7.4, "0:07"}, {750, "12:30"}, {3723, "1:02:03"}, {-1, "0:00"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(Duration(seconds), text) << seconds;
}

// What a ProgressLine wrote for two files, the second cut off by a failure when `fails`.
std::string ProgressOf(bool terminal, bool fails) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  {
    ProgressLine line(stream, terminal, Language::kEnglish);
    line.FileStarted("config.json", 382, 0);
    line.Progress(382, 382);
    line.FileStarted("model.safetensors", 300000, 100000);
    line.Progress(150000, 300000);
    if (!fails) line.Progress(300000, 300000);
    line.Finish(!fails);
  }
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(CliFetchTest, TheProgressIsALineRedrawnOnATerminalAndPlainLinesElsewhere) {
  EXPECT_EQ(ProgressOf(false, false),
            "config.json: 382 B downloaded\nmodel.safetensors: 300.0 kB downloaded\n");
  EXPECT_EQ(ProgressOf(false, true), "config.json: 382 B downloaded\n");
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    const std::string text = ProgressOf(true, fails);
    EXPECT_NE(text.find("\rconfig.json: 382 B of 382 B, "), std::string::npos) << text;
    EXPECT_NE(text.find("\rmodel.safetensors: 100.0 kB of 300.0 kB, "), std::string::npos) << text;
    EXPECT_NE(text.find(fails ? "\rmodel.safetensors: 150.0 kB of 300.0 kB, "
                              : "\rmodel.safetensors: 300.0 kB of 300.0 kB, "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" left\x1b[K"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\x1b[K\n")) << text;
  }
}

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

// sorvanel-cli with `args`, the environment as the test found it but for `locale`.
CliRun RunCli(const std::string& args, const std::string& locale = "LANG=C") {
  TempDir io;
  const std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANG " + locale + " " +
                              SORVANEL_CLI_PATH + " " + args + " </dev/null >" + io.str() +
                              "/out 2>" + io.str() + "/err";
  const int status = std::system(command.c_str());
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(io.path() / "out"),
          slurp(io.path() / "err")};
}

TEST(CliFetchTest, FetchModelFillsTheCacheAndPrintsTheFolder) {
  const CliRun r = RunCli("--fetch-model google/bert_uncased_L-2_H-128_A-2");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  ASSERT_TRUE(r.out.ends_with("\n"));
  const std::filesystem::path folder = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(folder.parent_path().parent_path().filename(),
            "models--google--bert_uncased_L-2_H-128_A-2");
  for (const char* file : reader::kRequiredModelFiles) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / file)) << file;
  }
}

TEST(CliFetchTest, AModelThatCannotBeFetchedHasItsOwnExitCode) {
  for (const char* locale : {"LANG=C", "LANG=zh_CN.UTF-8"}) {
    SCOPED_TRACE(locale);
    const CliRun r = RunCli("--fetch-model ../escape", locale);
    EXPECT_EQ(r.code, kExitModelFetch);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("\"../escape\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--model DIR"), std::string::npos) << r.err;
  }
  const CliRun help = RunCli("--help");
  EXPECT_NE(help.out.find("13   the masked model cannot be fetched"), std::string::npos);
  EXPECT_NE(help.out.find("--fetch-model [NAME]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find(reader::kDefaultModel), std::string::npos);
}

// A small model on a fake Hub, and the variables that have sorvanel-cli fetch it from there
// into a cache of its own.
class FakeHubModel {
 public:
  static constexpr const char* kRepo = "acme/tiny-bert";
  static constexpr const char* kCommit = "0123456789abcdef0123456789abcdef01234567";

  FakeHubModel() {
    weights_ = std::string(200000, '\0');
    for (size_t i = 0; i < weights_.size(); ++i) weights_[i] = static_cast<char>(i * 7 % 251);
    for (const std::string& revision : {std::string("main"), std::string(kCommit)}) {
      for (const char* name : reader::kOptionalModelFiles) {
        hub_.Set(Path(revision, name),
                 {404, {{"X-Error-Code", "EntryNotFound"}, {"X-Repo-Commit", kCommit}}});
      }
      Serve(revision, "config.json", R"({"model_type": "bert"})", false);
      Serve(revision, "vocab.txt", "[PAD]\n[UNK]\n", false);
      Serve(revision, "model.safetensors", weights_, true);
    }
  }

  // The variables for sorvanel-cli, after the locale.
  std::string Environment() const {
    return "HF_ENDPOINT=" + hub_.url() + " HF_HUB_CACHE=" + cache_.str() + " HF_TOKEN= ";
  }
  std::filesystem::path WeightsBlob() const {
    return cache_.path() / "models--acme--tiny-bert" / "blobs" / testing::Sha256Of(weights_);
  }
  const std::string& weights() const { return weights_; }
  testing::FakeHub& hub() { return hub_; }

  static std::string Path(const std::string& revision, const std::string& file) {
    return std::string("/") + kRepo + "/resolve/" + revision + "/" + file;
  }
  void Serve(const std::string& revision, const std::string& file, const std::string& body,
             bool lfs, const std::string& commit = kCommit) {
    testing::FakeHub::Route route;
    const std::string etag = lfs ? testing::Sha256Of(body) : testing::GitBlobSha1Of(body);
    route.headers = {{"ETag", "\"" + etag + "\""}, {"X-Repo-Commit", commit}};
    route.body = body;
    hub_.Set(Path(revision, file), route);
  }

 private:
  testing::FakeHub hub_;
  TempDir cache_;
  std::string weights_;
};

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exit code of sorvanel-cli `args` with `environment` ("NAME=value ...") when its
// stdout is a pipe whose reader has ended; its stderr in `err`.
int RunIntoAClosedPipe(const std::string& args, const std::string& environment,
                       std::string& err) {
  TempDir io;
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  const std::string command = "env " + environment + " " + SORVANEL_CLI_PATH + " " + args +
                              " </dev/null >&" + std::to_string(ends[1]) + " 2>" + io.str() +
                              "/err";
  const int status = std::system(command.c_str());
  ::close(ends[1]);
  err = Slurp(io.path() / "err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder goes to stdout as a run's text does: a closed pipe ends the program with 141
// and no word, a full disk with 6 and the reason, in the messages' language.
TEST(CliFetchTest, TheFoldersLineIsWrittenAsARunsOutputIs) {
  FakeHubModel model;
  ASSERT_TRUE(model.hub().ok());
  const std::string fetch = std::string("--fetch-model ") + FakeHubModel::kRepo;
  const CliRun first = RunCli(fetch, "LANG=C " + model.Environment());
  ASSERT_EQ(first.code, kExitOk) << first.err;
  std::string err;
  EXPECT_EQ(RunIntoAClosedPipe(fetch, model.Environment(), err), kExitClosedOutput);
  EXPECT_EQ(err, "");
  const struct {
    const char* locale;
    const char* message;
  } full[] = {{"LANG=C", "sorvanel-cli: cannot write the output: No space left on device\n"},
              {"LANG=zh_CN.UTF-8", "sorvanel-cli: 无法写出结果：No space left on device\n"}};
  for (const auto& c : full) {
    SCOPED_TRACE(c.locale);
    TempDir io;
    const std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANG " + std::string(c.locale) +
                                " LANGUAGE=C " + model.Environment() + SORVANEL_CLI_PATH + " " +
                                fetch + " </dev/null >/dev/full 2>" + io.str() + "/err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitWriteError);
    EXPECT_EQ(Slurp(io.path() / "err"), c.message);
  }
}

// A cached copy with a byte changed passes a plain fetch (the sizes agree) and is downloaded
// again with --verify; --verify without --fetch-model means nothing.
TEST(CliFetchTest, VerifyDownloadsAgainWhatDoesNotMatchItsChecksum) {
  FakeHubModel model;
  const std::string fetch = std::string("--fetch-model ") + FakeHubModel::kRepo;
  ASSERT_EQ(RunCli(fetch, "LANG=C " + model.Environment()).code, kExitOk);
  {
    std::fstream blob(model.WeightsBlob(), std::ios::in | std::ios::out | std::ios::binary);
    blob.seekp(12345);
    blob.put('!');
  }
  EXPECT_EQ(RunCli(fetch, "LANG=C " + model.Environment()).code, kExitOk);
  EXPECT_NE(Slurp(model.WeightsBlob()), model.weights());
  const CliRun verified = RunCli(fetch + " --verify", "LANG=C " + model.Environment());
  EXPECT_EQ(verified.code, kExitOk) << verified.err;
  EXPECT_EQ(Slurp(model.WeightsBlob()), model.weights());
  EXPECT_NE(verified.err.find("model.safetensors: 200.0 kB downloaded"), std::string::npos)
      << verified.err;
  const CliRun alone = RunCli("--verify", "LANG=C " + model.Environment());
  EXPECT_EQ(alone.code, kExitUsage);
  EXPECT_NE(alone.err.find("--verify requires --fetch-model"), std::string::npos) << alone.err;
}

// A mirror that moves to another commit between two files: exit 13 and no folder printed,
// where it used to print a folder that held config.json alone.
TEST(CliFetchTest, AMirrorThatChangesCommitMidwayGivesNoFolder) {
  FakeHubModel model;
  model.Serve(FakeHubModel::kCommit, "vocab.txt", "[PAD]\n[UNK]\n", false,
              "fedcba9876543210fedcba9876543210fedcba98");
  const CliRun r =
      RunCli(std::string("--fetch-model ") + FakeHubModel::kRepo, "LANG=C " + model.Environment());
  EXPECT_EQ(r.code, kExitModelFetch);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("fedcba9876543210fedcba9876543210fedcba98"), std::string::npos) << r.err;
}

// Options that name nothing are refused before anything is fetched or read: an empty model
// name (which used to fetch the default, or to look for it in the cache), and FILEs given
// to a download (which used to be ignored).
TEST(CliFetchTest, OptionsThatNameNothingAreRefused) {
  const struct {
    std::string args;
    std::string english;
    std::string chinese;
  } cases[] = {
      {"--model ''", "--model: the name is empty", "--model：名称为空"},
      {"--fetch-model ''", "--fetch-model: the name is empty", "--fetch-model：名称为空"},
      {"--fetch-model=", "--fetch-model: the name is empty", "--fetch-model：名称为空"},
      {"--fetch-model acme/tiny article.txt", "but article.txt was given", "却给出了 article.txt"},
      {"article.txt --fetch-model", "but article.txt was given", "却给出了 article.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    for (const char* locale : {"LANG=C", "LANG=zh_CN.UTF-8"}) {
      // No Hub to reach: a download that went ahead would fail otherwise.
      const CliRun r =
          RunCli(c.args, std::string(locale) + " HF_ENDPOINT=http://127.0.0.1:9 HF_HUB_CACHE=/nonexistent");
      EXPECT_EQ(r.code, kExitUsage);
      EXPECT_TRUE(r.out.empty());
      const std::string& wanted = locale == std::string("LANG=C") ? c.english : c.chinese;
      EXPECT_NE(r.err.find(wanted), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace sorvanel::cli
