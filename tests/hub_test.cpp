// The Hub client against a fake Hub on loopback (what the real one cannot show: cut
// connections, wrong checksums, errors, stalls, redirects to another host) and once against
// the real Hub with the smallest BERT; the model names and the settings from the variables.
#include "reader/hub.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "reader/error.h"
#include "reader/model_source.h"
#include "support/fake_hub.h"
#include "support/recording_host.h"

namespace sorvanel::reader {
namespace {

namespace fs = std::filesystem;
using sorvanel::testing::FakeHub;
using sorvanel::testing::GitBlobSha1Of;
using sorvanel::testing::Sha256Of;
using sorvanel::testing::TempDir;
using Kind = ReaderError::Kind;

constexpr char kRepo[] = "acme/tiny-bert";
constexpr char kCommit[] = "0123456789abcdef0123456789abcdef01234567";

struct FakeFile {
  std::string name;
  std::string body;
  bool lfs = false;  // kept in LFS: its ETag is its sha256, else its git blob sha1

  std::string etag() const { return lfs ? Sha256Of(body) : GitBlobSha1Of(body); }
};

std::string RandomBytes(size_t size) {
  std::mt19937 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The files of a small model; tokenizer.json and special_tokens_map.json are absent.
std::vector<FakeFile> ModelFiles() {
  return {{"config.json", R"({"model_type": "bert", "hidden_size": 128})"},
          {"vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\nthe\n"},
          {"model.safetensors", RandomBytes(300000), true},
          {"tokenizer_config.json", R"({"do_lower_case": true})"}};
}

// Serves `files` of `repo` at main and at `commit` as the Hub does: each with its ETag and
// X-Repo-Commit; the model files not among them 404 with EntryNotFound.
void ServeModel(FakeHub& hub, const std::string& repo, const std::vector<FakeFile>& files,
                const std::string& commit = kCommit) {
  for (const std::string& revision : {std::string("main"), commit}) {
    for (const char* name : kOptionalModelFiles) {
      hub.Set("/" + repo + "/resolve/" + revision + "/" + name,
              {404, {{"X-Error-Code", "EntryNotFound"}, {"X-Repo-Commit", commit}}});
    }
    for (const FakeFile& file : files) {
      FakeHub::Route route;
      route.headers = {{"ETag", "\"" + file.etag() + "\""}, {"X-Repo-Commit", commit}};
      route.body = file.body;
      hub.Set("/" + repo + "/resolve/" + revision + "/" + file.name, route);
    }
  }
}

// Records what a download told its observer; cancels once bytes of `cancel_in` arrived.
struct RecordingObserver : DownloadObserver {
  void FileStarted(const std::string& file, uint64_t total, uint64_t already) override {
    started.push_back(file + " " + std::to_string(total) + " " + std::to_string(already));
    current = file;
    progress_in_file = 0;
  }
  void Progress(uint64_t done, uint64_t total) override {
    ++progress_in_file;
    last_done = done;
    last_total = total;
  }
  bool Cancelled() override {
    return !cancel_in.empty() && current == cancel_in && progress_in_file > 0;
  }

  std::vector<std::string> started;
  std::string current;
  int progress_in_file = 0;
  std::string cancel_in;
  uint64_t last_done = 0;
  uint64_t last_total = 0;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The blob files of a cache folder, .incomplete ones included.
std::vector<std::string> BlobNames(const fs::path& repo_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(repo_folder / "blobs", ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class HubTest : public ::testing::Test {
 protected:
  HubTest() {
    settings_.endpoint = hub_.url();
    settings_.cache = cache_.path() / "hub";
    settings_.etag_timeout_s = 5;
    settings_.download_timeout_s = 5;
  }

  fs::path Fetch(const std::string& repo = kRepo) {
    return FetchModel(repo, settings_, &observer_);
  }

  // The kind of the ReaderError that fetching `repo` throws.
  std::optional<Kind> FailureOf(const std::string& repo = kRepo) {
    try {
      Fetch(repo);
    } catch (const ReaderError& e) {
      return e.kind();
    }
    return std::nullopt;
  }

  fs::path RepoFolder(const std::string& repo = kRepo) { return RepoCacheFolder(repo, settings_); }

  // The snapshot holds each of `files` as a relative link to its blob, named by its ETag,
  // with the file's bytes; refs/main names the commit; nothing is left incomplete.
  void ExpectCached(const std::vector<FakeFile>& files, const std::string& repo = kRepo) {
    const fs::path folder = RepoFolder(repo);
    EXPECT_EQ(ReadAll(folder / "refs" / "main"), kCommit);
    for (const FakeFile& file : files) {
      SCOPED_TRACE(file.name);
      const fs::path pointer = folder / "snapshots" / kCommit / file.name;
      ASSERT_TRUE(fs::is_symlink(pointer));
      EXPECT_EQ(fs::read_symlink(pointer), fs::path("../../blobs") / file.etag());
      EXPECT_EQ(ReadAll(pointer), file.body);
    }
    for (const std::string& name : BlobNames(folder)) {
      EXPECT_FALSE(name.ends_with(".incomplete")) << name;
    }
  }

  // Nothing of `file` that a later run would trust: no blob, no link in any snapshot.
  void ExpectNothingTrusted(const FakeFile& file) {
    const fs::path folder = RepoFolder();
    EXPECT_FALSE(fs::exists(folder / "blobs" / file.etag()));
    EXPECT_FALSE(fs::exists(folder / "snapshots" / kCommit / file.name));
    EXPECT_FALSE(FindCachedModel(kRepo, settings_).has_value());
  }

  FakeHub hub_;
  TempDir cache_;
  HubSettings settings_;
  RecordingObserver observer_;
};

TEST_F(HubTest, DownloadFillsTheCacheInTheHubLayout) {
  ASSERT_TRUE(hub_.ok());
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const fs::path snapshot = Fetch();
  EXPECT_EQ(snapshot, RepoFolder() / "snapshots" / kCommit);
  ExpectCached(files);
  // The absent optional files are marked so, as the Python client marks them.
  EXPECT_TRUE(fs::exists(RepoFolder() / ".no_exist" / kCommit / "tokenizer.json"));
  EXPECT_FALSE(fs::exists(snapshot / "tokenizer.json"));
  EXPECT_EQ(FindCachedModel(kRepo, settings_), snapshot);
  // One FileStarted per file transferred, with its size; the last progress is the whole.
  ASSERT_EQ(observer_.started.size(), files.size());
  EXPECT_EQ(observer_.started[2], "model.safetensors 300000 0");
  EXPECT_EQ(observer_.last_done, files.back().body.size());
  // The first file fixes the commit: the others are asked for at it.
  const std::vector<FakeHub::Request> heads = hub_.requests("HEAD");
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads[0].path, std::string("/") + kRepo + "/resolve/main/config.json");
  EXPECT_EQ(heads[0].Header("accept-encoding"), "identity");
  EXPECT_TRUE(heads[0].Header("user-agent").starts_with("sorvanel/"));
  EXPECT_EQ(heads[1].path, std::string("/") + kRepo + "/resolve/" + kCommit + "/vocab.txt");

  // Again: the metadata is asked for, nothing is downloaded.
  const size_t gets = hub_.requests("GET").size();
  EXPECT_EQ(Fetch(), snapshot);
  EXPECT_EQ(hub_.requests("GET").size(), gets);
}

// The size of a model, asked before its download: the files a download keeps, from their
// metadata alone; a name the Hub does not have and an offline cache say so as a download would.
TEST_F(HubTest, AModelsSizeIsItsFilesSizesFromTheMetadataAlone) {
  ASSERT_TRUE(hub_.ok());
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  uint64_t bytes = 0;
  for (const FakeFile& f : files) bytes += f.body.size();
  EXPECT_EQ(ModelSize(kRepo, settings_), bytes);
  EXPECT_TRUE(hub_.requests("GET").empty());
  EXPECT_FALSE(fs::exists(RepoFolder()));
  try {
    ModelSize("someone/absent", settings_);
    ADD_FAILURE() << "no error for a model the Hub lacks";
  } catch (const ReaderError& e) {
    EXPECT_EQ(e.kind(), ReaderError::Kind::kNotFound);
  }
  HubSettings offline = settings_;
  offline.offline = true;
  try {
    ModelSize(kRepo, offline);
    ADD_FAILURE() << "no error offline";
  } catch (const ReaderError& e) {
    EXPECT_EQ(e.kind(), ReaderError::Kind::kOffline);
  }
}

TEST_F(HubTest, ACutDownloadIsResumedWithARange) {
  std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const std::string path = std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors";
  FakeHub::Route cut;
  cut.headers = {{"ETag", "\"" + files[2].etag() + "\""}, {"X-Repo-Commit", kCommit}};
  cut.body = files[2].body;
  cut.cut_after = 100000;
  cut.cuts = 1;
  hub_.Set(path, cut);
  Fetch();
  ExpectCached(files);
  std::vector<std::string> ranges;
  for (const FakeHub::Request& r : hub_.requests("GET")) {
    if (r.path == path) ranges.push_back(r.Header("range"));
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=100000-"}));
}

TEST_F(HubTest, ADownloadCutEveryTimeLeavesOnlyItsPartWhichTheNextRunResumes) {
  std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const std::string path = std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors";
  FakeHub::Route cut;
  cut.headers = {{"ETag", "\"" + files[2].etag() + "\""}, {"X-Repo-Commit", kCommit}};
  cut.body = files[2].body;
  cut.cut_after = 20000;
  cut.cuts = 100;
  hub_.Set(path, cut);
  EXPECT_EQ(FailureOf(), Kind::kNoNetwork);
  ExpectNothingTrusted(files[2]);
  const fs::path incomplete = RepoFolder() / "blobs" / (files[2].etag() + ".incomplete");
  ASSERT_TRUE(fs::exists(incomplete));
  const uint64_t kept = fs::file_size(incomplete);
  EXPECT_GT(kept, 20000u);

  cut.cuts = 0;
  hub_.Set(path, cut);
  Fetch();
  ExpectCached(files);
  std::string last_range;
  for (const FakeHub::Request& r : hub_.requests("GET")) {
    if (r.path == path) last_range = r.Header("range");
  }
  EXPECT_EQ(last_range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(observer_.started.end()[-2], "model.safetensors 300000 " + std::to_string(kept));
}

TEST_F(HubTest, APartLeftByAnEarlierRunIsResumedOrReplacedWhenTheRangeIsIgnored) {
  std::vector<FakeFile> files = ModelFiles();
  for (const bool ignore_range : {false, true}) {
    SCOPED_TRACE(ignore_range);
    TempDir cache;
    settings_.cache = cache.path();
    ServeModel(hub_, kRepo, files);
    const std::string path =
        std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors";
    FakeHub::Route route;
    route.headers = {{"ETag", "\"" + files[2].etag() + "\""}, {"X-Repo-Commit", kCommit}};
    route.body = files[2].body;
    route.ignore_range = ignore_range;
    hub_.Set(path, route);
    // The part a killed download left.
    const fs::path incomplete = RepoFolder() / "blobs" / (files[2].etag() + ".incomplete");
    fs::create_directories(incomplete.parent_path());
    std::ofstream(incomplete, std::ios::binary) << files[2].body.substr(0, 123456);
    Fetch();
    ExpectCached(files);
    std::string range;
    for (const FakeHub::Request& r : hub_.requests("GET")) {
      if (r.path == path) range = r.Header("range");
    }
    EXPECT_EQ(range, "bytes=123456-");
  }
}

// The GETs of `file` the hub answered.
size_t GetsOf(const FakeHub& hub, const std::string& file) {
  size_t gets = 0;
  for (const FakeHub::Request& r : hub.requests("GET")) gets += r.path.ends_with("/" + file);
  return gets;
}

// A cached copy that is not the Hub's file: cut short (found by its size on every fetch) or
// with a byte changed (found by its checksum with `verify`), downloaded again and replaced.
TEST_F(HubTest, ADamagedCachedFileIsDownloadedAgain) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const fs::path snapshot = Fetch();
  const fs::path blob = RepoFolder() / "blobs" / files[2].etag();
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool verify;
    bool downloaded;
  };
  const Case cases[] = {
      {"cut in half", [&] { fs::resize_file(blob, files[2].body.size() / 2); }, false, true},
      {"a byte changed, not verified",
       [&] {
         std::fstream f(blob, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(1000);
         f.put('X');
       },
       false, false},
      {"the same, verified", [] {}, true, true},
      {"whole, verified", [] {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    settings_.verify = c.verify;
    const size_t before = GetsOf(hub_, "model.safetensors");
    EXPECT_EQ(Fetch(), snapshot);
    EXPECT_EQ(GetsOf(hub_, "model.safetensors") - before, c.downloaded ? 1u : 0u);
    if (c.downloaded) ExpectCached(files);
  }
  // The small files' sizes are the HEAD's Content-Length: a cut one is found too.
  fs::resize_file(RepoFolder() / "blobs" / files[1].etag(), 3);
  settings_.verify = false;
  Fetch();
  ExpectCached(files);
}

// A mirror whose answers come from two commits (it was updated between two files) gives no
// folder: the one it would print would lack the files that went to the other snapshot.
TEST_F(HubTest, AHubThatChangesCommitBetweenFilesGivesNoFolder) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  FakeHub::Route moved;
  moved.headers = {{"ETag", "\"" + files[1].etag() + "\""}, {"X-Repo-Commit", other}};
  moved.body = files[1].body;
  hub_.Set(std::string("/") + kRepo + "/resolve/" + kCommit + "/vocab.txt", moved);
  try {
    Fetch();
    ADD_FAILURE() << "the fetch went through";
  } catch (const ReaderError& e) {
    EXPECT_EQ(e.kind(), Kind::kNoNetwork);
    EXPECT_EQ(e.subject(), "vocab.txt");
    EXPECT_NE(e.detail().find(other), std::string::npos) << e.detail();
  }
  EXPECT_FALSE(fs::exists(RepoFolder() / "snapshots" / other));
  EXPECT_FALSE(FindCachedModel(kRepo, settings_).has_value());
}

// A download killed in the middle leaves its part; when another client then completes the
// blob, the next fetch removes the part that nothing will resume.
TEST_F(HubTest, APartOfACompleteBlobIsRemoved) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  Fetch();
  const fs::path part = RepoFolder() / "blobs" / (files[2].etag() + ".incomplete");
  std::ofstream(part, std::ios::binary) << files[2].body.substr(0, 5000);
  const size_t gets = hub_.requests("GET").size();
  Fetch();
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(hub_.requests("GET").size(), gets);
  ExpectCached(files);
}

TEST_F(HubTest, TwoDownloadsOfOneModelAtOnceTakeTurnsOnEachBlob) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  fs::path first;
  fs::path second;
  std::thread other([&] { first = FetchModel(kRepo, settings_, nullptr); });
  second = FetchModel(kRepo, settings_, nullptr);
  other.join();
  EXPECT_EQ(first, second);
  ExpectCached(files);
  size_t weights = 0;
  for (const FakeHub::Request& r : hub_.requests("GET")) {
    weights += r.path.ends_with("/model.safetensors");
  }
  EXPECT_EQ(weights, 1u);
}

TEST_F(HubTest, ABodyLongerThanTheFileIsNotKept) {
  std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  FakeHub::Route route;
  route.headers = {{"ETag", "\"" + files[2].etag() + "\""},
                   {"X-Repo-Commit", kCommit},
                   {"X-Linked-Size", std::to_string(files[2].body.size())}};
  route.body = files[2].body + std::string(100000, 'x');
  hub_.Set(std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors", route);
  EXPECT_EQ(FailureOf(), Kind::kChecksum);
  ExpectNothingTrusted(files[2]);
  EXPECT_FALSE(fs::exists(RepoFolder() / "blobs" / (files[2].etag() + ".incomplete")));
}

TEST_F(HubTest, AWrongChecksumLeavesNothingTrusted) {
  struct Case {
    size_t file;             // of ModelFiles()
    std::string incomplete;  // a part left by an earlier run, or none
    std::string served;      // the body the Hub sends instead of the file's
  };
  const std::vector<FakeFile> files = ModelFiles();
  const std::string model = files[2].body;
  const Case cases[] = {
      {0, "", R"({"model_type": "bert", "hidden_size": 129})"},   // a git file's sha1
      {2, "", model.substr(0, 1000) + "X" + model.substr(1001)},  // an LFS file's sha256
      {2, std::string(5000, 'Z'), model},  // a damaged part, resumed: checked whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(files[c.file].name + " " + std::to_string(c.incomplete.size()));
    TempDir cache;
    settings_.cache = cache.path();
    ServeModel(hub_, kRepo, files);
    if (!c.served.empty()) {
      FakeFile served = files[c.file];
      FakeHub::Route route;
      route.headers = {{"ETag", "\"" + files[c.file].etag() + "\""}, {"X-Repo-Commit", kCommit}};
      route.body = c.served;
      for (const std::string& revision : {std::string("main"), std::string(kCommit)}) {
        hub_.Set("/" + std::string(kRepo) + "/resolve/" + revision + "/" + served.name, route);
      }
    }
    const fs::path incomplete = RepoFolder() / "blobs" / (files[c.file].etag() + ".incomplete");
    if (!c.incomplete.empty()) {
      fs::create_directories(incomplete.parent_path());
      std::ofstream(incomplete, std::ios::binary) << c.incomplete;
    }
    EXPECT_EQ(FailureOf(), Kind::kChecksum);
    ExpectNothingTrusted(files[c.file]);
    EXPECT_FALSE(fs::exists(incomplete));
  }
}

TEST_F(HubTest, TheHubsRefusalsAreNotFoundAndItsFailuresNoNetwork) {
  const std::map<int, Kind> cases = {{404, Kind::kNotFound},
                                     {401, Kind::kNotFound},
                                     {403, Kind::kNotFound},
                                     {500, Kind::kNoNetwork},
                                     {503, Kind::kNoNetwork}};
  for (const auto& [status, kind] : cases) {
    SCOPED_TRACE(status);
    hub_.Set(std::string("/") + kRepo + "/resolve/main/config.json",
             {status, {{"X-Error-Code", "RepoNotFound"}}});
    EXPECT_EQ(FailureOf(), kind);
    EXPECT_FALSE(fs::exists(RepoFolder() / "blobs"));
  }
  // A required file missing from a model that exists.
  std::vector<FakeFile> files = ModelFiles();
  files.erase(files.begin() + 1);
  ServeModel(hub_, kRepo, files);
  hub_.Set(std::string("/") + kRepo + "/resolve/" + kCommit + "/vocab.txt",
           {404, {{"X-Error-Code", "EntryNotFound"}, {"X-Repo-Commit", kCommit}}});
  EXPECT_EQ(FailureOf(), Kind::kNotFound);
}

TEST_F(HubTest, AHubThatStallsTimesOut) {
  struct Case {
    const char* what;
    bool stall_head;
  };
  for (const Case c : {Case{"metadata", true}, Case{"content", false}}) {
    SCOPED_TRACE(c.what);
    const std::vector<FakeFile> files = ModelFiles();
    ServeModel(hub_, kRepo, files);
    FakeHub::Route route;
    route.headers = {{"ETag", "\"" + files[0].etag() + "\""}, {"X-Repo-Commit", kCommit}};
    route.body = files[0].body;
    route.stall_head = c.stall_head;
    route.stall_body = !c.stall_head;
    hub_.Set(std::string("/") + kRepo + "/resolve/main/config.json", route);
    settings_.etag_timeout_s = 0.3;
    settings_.download_timeout_s = 1;
    const auto start = std::chrono::steady_clock::now();
    try {
      Fetch();
      ADD_FAILURE() << "no timeout";
    } catch (const ReaderError& e) {
      EXPECT_EQ(e.kind(), Kind::kTimeout);
      // The wait as a person writes it.
      if (!c.stall_head) {
        EXPECT_EQ(e.detail(), "no data for 1 s");
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    ExpectNothingTrusted(files[0]);
  }
}

TEST_F(HubTest, AnLfsFileRedirectedToAnotherHostGoesThereWithoutTheToken) {
  FakeHub storage("127.0.0.2");
  ASSERT_TRUE(storage.ok());
  std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const FakeFile& model = files[2];
  // The Hub answers with a redirect to its storage, the LFS file's ETag and size in
  // X-Linked-*; the storage's own ETag is something else.
  FakeHub::Route redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", storage.url() + "/lfs/blob?signature=abc"},
                      {"ETag", "\"git-object-etag\""},
                      {"X-Linked-Etag", "\"" + model.etag() + "\""},
                      {"X-Linked-Size", std::to_string(model.body.size())},
                      {"X-Repo-Commit", kCommit}};
  hub_.Set(std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors", redirect);
  storage.Set("/lfs/blob?signature=abc", {200, {{"ETag", "\"storage-etag\""}}, model.body});
  settings_.token = "hf_secret";
  Fetch();
  ExpectCached(files);
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_EQ(storage.requests()[0].method, "GET");
  EXPECT_EQ(storage.requests()[0].Header("authorization"), "");
  for (const FakeHub::Request& r : hub_.requests()) {
    EXPECT_EQ(r.Header("authorization"), "Bearer hf_secret") << r.path;
  }
}

TEST_F(HubTest, ADownloadRedirectedByTheHubItselfLeavesTheTokenBehind) {
  // The HEAD answers with the file; only the GET is sent elsewhere, and libcurl follows.
  FakeHub storage("127.0.0.2");
  ASSERT_TRUE(storage.ok());
  std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  const std::string path = std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors";
  FakeHub::Route route;
  route.headers = {{"ETag", "\"" + files[2].etag() + "\""}, {"X-Repo-Commit", kCommit}};
  route.body = files[2].body;
  route.get_redirect = storage.url() + "/lfs/blob";
  hub_.Set(path, route);
  storage.Set("/lfs/blob", {200, {}, files[2].body});
  settings_.token = "hf_secret";
  Fetch();
  ExpectCached(files);
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_EQ(storage.requests()[0].Header("authorization"), "");
  EXPECT_EQ(hub_.requests("GET").back().Header("authorization"), "Bearer hf_secret");
}

TEST_F(HubTest, ARenamedRepositoryIsFollowedAndCachedUnderTheNameAsked) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  std::vector<std::string> names(std::begin(kRequiredModelFiles), std::end(kRequiredModelFiles));
  names.insert(names.end(), std::begin(kOptionalModelFiles), std::end(kOptionalModelFiles));
  for (const std::string& revision : {std::string("main"), std::string(kCommit)}) {
    for (const std::string& name : names) {
      const std::string rest = "/resolve/" + revision + "/" + name;
      hub_.Set("/tiny-bert" + rest, {307, {{"Location", std::string("/") + kRepo + rest}}});
    }
  }
  const fs::path snapshot = Fetch("tiny-bert");
  EXPECT_EQ(snapshot, settings_.cache / "models--tiny-bert" / "snapshots" / kCommit);
  ExpectCached(files, "tiny-bert");
}

TEST_F(HubTest, OfflineUsesTheCacheAloneAndAnUnreachableHubFallsBackToIt) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  settings_.offline = true;
  EXPECT_EQ(FailureOf(), Kind::kOffline);
  EXPECT_TRUE(hub_.requests().empty());

  settings_.offline = false;
  const fs::path snapshot = Fetch();
  const size_t asked = hub_.requests().size();
  settings_.offline = true;
  EXPECT_EQ(Fetch(), snapshot);
  EXPECT_EQ(hub_.requests().size(), asked);

  // No Hub at all (a port nothing listens on): the cached copy, and without one kNoNetwork.
  settings_.offline = false;
  {
    FakeHub closed;
    settings_.endpoint = closed.url();
  }
  EXPECT_EQ(Fetch(), snapshot);
  settings_.cache = cache_.path() / "empty";
  EXPECT_EQ(FailureOf(), Kind::kNoNetwork);
}

TEST_F(HubTest, ACancelledDownloadLeavesNothingTrusted) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  FakeHub::Route slow;
  slow.headers = {{"ETag", "\"" + files[2].etag() + "\""}, {"X-Repo-Commit", kCommit}};
  slow.body = files[2].body;
  slow.stall_body = true;
  hub_.Set(std::string("/") + kRepo + "/resolve/" + kCommit + "/model.safetensors", slow);
  observer_.cancel_in = "model.safetensors";
  EXPECT_EQ(FailureOf(), Kind::kCancelled);
  ExpectNothingTrusted(files[2]);
}

TEST_F(HubTest, AFullDiskLeavesNothingTrusted) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  // Files of this process may grow to 100 000 bytes, a third of the weights: the write past
  // it fails (EFBIG, SIGXFSZ ignored) as a write to a full disk does.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::optional<Kind> failure = FailureOf();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(failure, Kind::kDisk);
  ExpectNothingTrusted(files[2]);
}

// A part planted in a shared cache as a link to someone's file: the download neither writes
// into that file nor follows the link, and the model still arrives.
TEST_F(HubTest, APartThatIsALinkIsNotFollowed) {
  const std::vector<FakeFile> files = ModelFiles();
  ServeModel(hub_, kRepo, files);
  TempDir elsewhere;
  const fs::path victim = elsewhere.Write("notes.txt", "my own notes\n");
  const fs::path incomplete = RepoFolder() / "blobs" / (files[2].etag() + ".incomplete");
  fs::create_directories(incomplete.parent_path());
  fs::create_symlink(victim, incomplete);
  // The lock too, which is opened for writing.
  const fs::path lock = settings_.cache / ".locks" / RepoFolder().filename() /
                        (files[2].etag() + ".lock");
  fs::create_directories(lock.parent_path());
  const fs::path lock_victim = elsewhere.path() / "lock-target";
  fs::create_symlink(lock_victim, lock);
  const std::optional<Kind> failure = FailureOf();
  EXPECT_EQ(ReadAll(victim), "my own notes\n");
  EXPECT_FALSE(fs::exists(lock_victim));
  // The planted lock stops the download of that one blob, said as a fault of the cache.
  EXPECT_EQ(failure, Kind::kDisk);
  fs::remove(lock);
  Fetch();
  ExpectCached(files);
  EXPECT_EQ(ReadAll(victim), "my own notes\n");
}

TEST_F(HubTest, NamesAndAnswersThatWouldLeaveTheCacheAreRefused) {
  for (const char* name : {"../escape", "acme/../../x", "acme/a--b", "/abs", "acme/x/y", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf(name), Kind::kNotFound);
  }
  EXPECT_TRUE(hub_.requests().empty());
  // A commit or an ETag that is a path.
  struct Case {
    const char* commit;
    const char* etag;
  };
  for (const Case c : {Case{"../../../evil", "\"0123456789abcdef0123456789abcdef01234567\""},
                       Case{kCommit, "\"../../evil\""}}) {
    SCOPED_TRACE(c.commit + std::string(" ") + c.etag);
    hub_.Set(std::string("/") + kRepo + "/resolve/main/config.json",
             {200, {{"ETag", c.etag}, {"X-Repo-Commit", c.commit}}, "{}"});
    EXPECT_TRUE(FailureOf().has_value());
    EXPECT_FALSE(fs::exists(settings_.cache.parent_path() / "evil"));
    EXPECT_FALSE(fs::exists(RepoFolder() / "evil"));
  }
}

TEST(ModelSourceTest, ATextIsNoneAFolderOrAHubName) {
  TempDir folder;
  struct Case {
    std::string text;
    ModelChoice::Kind kind;
  };
  const Case cases[] = {{"none", ModelChoice::kNone},
                        {"NONE", ModelChoice::kNone},
                        {folder.str(), ModelChoice::kFolder},
                        {"distilbert/distilbert-base-uncased", ModelChoice::kHubName},
                        {"bert-base-uncased", ModelChoice::kHubName},
                        {folder.str() + "/missing", ModelChoice::kHubName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ModelChoice choice = ParseModelChoice(c.text);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.text, c.kind == ModelChoice::kNone ? "" : c.text);
  }
  EXPECT_TRUE(IsValidRepoName(kDefaultModel));
  for (const char* bad : {"a/b/c", "-a/b", "a./b", "a/b.git", "a b", "a/..b", "a//b"}) {
    EXPECT_FALSE(IsValidRepoName(bad)) << bad;
  }
}

TEST(HubSettingsTest, TheVariablesAreReadAsThePythonClientReadsThem) {
  using Table = std::map<std::string, std::string>;
  struct Case {
    Table variables;
    std::string endpoint;
    std::string cache;
    bool offline;
    double etag_timeout;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}},
       "https://huggingface.co",
       "/home/u/.cache/huggingface/hub",
       false,
       10},
      {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/x"}},
       "https://huggingface.co",
       "/x/huggingface/hub",
       false,
       10},
      {{{"HOME", "/home/u"}, {"HF_HOME", "~/hf"}, {"XDG_CACHE_HOME", "/x"}},
       "https://huggingface.co",
       "/home/u/hf/hub",
       false,
       10},
      {{{"HF_HUB_CACHE", "/c"},
        {"HF_HOME", "/h"},
        {"HF_ENDPOINT", "http://mirror:8080/"},
        {"HF_HUB_OFFLINE", "yes"},
        {"HF_HUB_ETAG_TIMEOUT", "2.5"}},
       "http://mirror:8080",
       "/c",
       true,
       2.5},
      {{{"HF_HUB_CACHE", "/c"}, {"HF_HUB_OFFLINE", "0"}, {"HF_HUB_ETAG_TIMEOUT", "soon"}},
       "https://huggingface.co",
       "/c",
       false,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache);
    const HubSettings settings = HubSettings::FromVariables([&](const char* name) {
      const auto it = c.variables.find(name);
      return it == c.variables.end() ? std::string() : it->second;
    });
    EXPECT_EQ(settings.endpoint, c.endpoint);
    EXPECT_EQ(settings.cache, c.cache);
    EXPECT_EQ(settings.offline, c.offline);
    EXPECT_EQ(settings.etag_timeout_s, c.etag_timeout);
  }
}

// The real Hub, with the environment's HF_* variables as they are: the smallest BERT into
// the standard cache, in the layout the Python client reads.
TEST(RealHubTest, TheSmallestBertArrivesInTheStandardCache) {
  const std::string repo = "google/bert_uncased_L-2_H-128_A-2";
  const HubSettings settings = HubSettings::FromEnvironment();
  const fs::path snapshot = FetchModel(repo, settings, nullptr);
  const fs::path folder = RepoCacheFolder(repo, settings);
  EXPECT_EQ(snapshot.parent_path(), folder / "snapshots");
  if (!settings.offline) {
    EXPECT_EQ(ReadAll(folder / "refs" / "main"), snapshot.filename());
  }
  for (const char* file : kRequiredModelFiles) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::is_symlink(snapshot / file));
    const fs::path target = fs::read_symlink(snapshot / file);
    EXPECT_EQ(target.parent_path(), fs::path("../../blobs"));
    EXPECT_TRUE(fs::is_regular_file(snapshot / file));
  }
  const std::string weights = ReadAll(snapshot / "model.safetensors");
  EXPECT_EQ(fs::read_symlink(snapshot / "model.safetensors").filename(), Sha256Of(weights));
  EXPECT_EQ(FindCachedModel(repo, settings), snapshot);
}

}  // namespace
}  // namespace sorvanel::reader
