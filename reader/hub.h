// The Hugging Face Hub client: downloads a model's files into the cache that Hugging Face's
// own Python client keeps, in its layout, so that both share one copy of every model:
//   {cache}/models--{org}--{name}/blobs/{etag}          the files' contents
//   {cache}/models--{org}--{name}/snapshots/{commit}/{file} -> ../../blobs/{etag}
//   {cache}/models--{org}--{name}/refs/{revision}       holds the commit
// A blob is renamed into blobs/ only once it is complete and its content matches its ETag
// (sha256 for LFS files, git's blob sha1 for the others); a download that is cut, killed,
// cancelled or fails to write stays `blobs/{etag}.incomplete`, which the next download
// resumes with a Range request and checks again. The functions are safe to call from any
// thread; two processes that download one blob take turns on its lock file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sorvanel::reader {

// Where and how to reach the Hub. FromEnvironment reads the variables the Python client
// reads; tests and callers may then change any field.
struct HubSettings {
  std::string endpoint;            // HF_ENDPOINT, else https://huggingface.co; no trailing '/'
  std::filesystem::path cache;     // HF_HUB_CACHE, else $HF_HOME/hub, else $XDG_CACHE_HOME/...
  bool offline = false;            // HF_HUB_OFFLINE: 1, ON, YES or TRUE (any case)
  double etag_timeout_s = 10;      // HF_HUB_ETAG_TIMEOUT: the whole metadata request
  double download_timeout_s = 10;  // HF_HUB_DOWNLOAD_TIMEOUT: connecting, and any stall
  std::string token;  // HF_TOKEN, else the file HF_TOKEN_PATH or $HF_HOME/token; may be empty
  // FetchModel compares every cached file's size with the Hub's and downloads again one that
  // differs; with `verify` it checks each one's checksum too (reading all of it).
  bool verify = false;

  static HubSettings FromEnvironment();
  // The same from `variable`, which gives a variable's value (empty when it is not set):
  // the environment's getenv, or a table in a test.
  static HubSettings FromVariables(const std::function<std::string(const char*)>& variable);
};

// Told about a download as it goes, on the downloading thread. FileStarted comes once per
// file that is transferred (not for files already in the cache), with its size (0 when the
// Hub did not say) and the bytes a resumed download already had; Progress comes as bytes
// arrive and about once a second while none do (the same count again); Cancelled is asked
// as often and ends the download when it answers true.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  virtual void FileStarted(const std::string& file, uint64_t total, uint64_t already) {
    (void)file, (void)total, (void)already;
  }
  virtual void Progress(uint64_t done, uint64_t total) { (void)done, (void)total; }
  virtual bool Cancelled() { return false; }
};

// The files a model folder holds: the first three must be there, the others are fetched
// when the repository has them.
inline constexpr const char* kRequiredModelFiles[] = {"config.json", "vocab.txt",
                                                      "model.safetensors"};
inline constexpr const char* kOptionalModelFiles[] = {"tokenizer.json", "tokenizer_config.json",
                                                      "special_tokens_map.json"};

// The cache's folder of `repo`: {cache}/models--{org}--{name}.
std::filesystem::path RepoCacheFolder(const std::string& repo, const HubSettings& settings);

// Downloads the model files of `repo` at `revision` (a branch, a tag or a commit) into the
// cache, or finds them there, and returns the snapshot folder that holds them, every one of
// them from the one commit. Files that are cached already, with the Hub's size (and
// checksum, with settings.verify), are not downloaded again; a part left beside a complete
// file is removed. When the Hub cannot be reached (or answers
// with a server error) a complete cached copy of the revision is returned instead, as the
// Python client does. Throws ReaderError: kOffline (settings.offline and not cached),
// kNotFound (an invalid name, or 401/403/404 for a required file), kNoNetwork (a hub that
// answers for another commit than the one asked for among them), kTimeout,
// kChecksum, kDisk, kCancelled. `observer` may be null.
std::filesystem::path FetchModel(const std::string& repo, const HubSettings& settings,
                                 DownloadObserver* observer, const std::string& revision = "main");

// The bytes of `repo`'s files at `revision` that FetchModel would keep (the required ones
// and the optional ones the repository has), from the Hub's metadata alone: a request per
// file, no content. Throws ReaderError as FetchModel does (kOffline with settings.offline).
uint64_t ModelSize(const std::string& repo, const HubSettings& settings,
                   const std::string& revision = "main");

// The snapshot folder of `repo` at `revision` when the cache holds every required file of
// it (refs/{revision} names the commit unless `revision` is one); never touches the network.
std::optional<std::filesystem::path> FindCachedModel(const std::string& repo,
                                                     const HubSettings& settings,
                                                     const std::string& revision = "main");

// "17.7 MB", "830.0 kB", "12 B": bytes in decimal units, as the Hub gives sizes; for the
// download's progress in the command line and the window alike.
std::string ByteCount(uint64_t bytes);

}  // namespace sorvanel::reader
