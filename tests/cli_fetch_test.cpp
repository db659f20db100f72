// sorvanel-cli --fetch-model: the failures' messages in both languages, the progress line on
// a terminal and elsewhere, and the command end to end against the Hub as the environment
// sets it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/fetch.h"
#include "cli/options.h"
#include "reader/model_source.h"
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
