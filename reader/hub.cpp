// The Hub client over libcurl. Each file goes the Python client's way: a HEAD request for
// its metadata (commit, ETag, size, and where its content lies), then, when the cache lacks
// its blob, a GET into `blobs/{etag}.incomplete`, the content's check against the ETag, the
// rename into `blobs/{etag}` and the snapshot's relative symlink to it.
#include "reader/hub.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "reader/error.h"
#include "reader/model_source.h"

namespace sorvanel::reader {
namespace {

namespace fs = std::filesystem;
using Kind = ReaderError::Kind;

// How often a download that was cut after it made progress is resumed on the spot, as the
// Python client does, before the failure is reported.
constexpr int kResumeAttempts = 3;
// Relative redirects (a renamed repository) followed for one file's metadata.
constexpr int kMaxRedirects = 10;

[[noreturn]] void Fail(Kind kind, const std::string& repo, std::string subject = {},
                       std::string detail = {}) {
  throw ReaderError(kind, ReaderError::Reason::kNone, repo, std::move(subject), std::move(detail));
}

// ---- The environment, read as the Python client reads it.

using Variables = std::function<std::string(const char*)>;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsTrue(std::string value) {
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return value == "1" || value == "ON" || value == "YES" || value == "TRUE";
}

fs::path ExpandUser(const std::string& path, const Variables& variable) {
  if (path == "~" || path.starts_with("~/")) return variable("HOME") + path.substr(1);
  return path;
}

// A positive number of seconds, else `fallback`; bounded so that it converts to
// milliseconds in a long.
double Seconds(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(value > 0)) return fallback;
  return std::min(value, 1e9);
}

fs::path HfHome(const Variables& variable) {
  if (const std::string home = variable("HF_HOME"); !home.empty()) {
    return ExpandUser(home, variable);
  }
  const std::string xdg = variable("XDG_CACHE_HOME");
  return ExpandUser(xdg.empty() ? "~/.cache" : xdg, variable) / "huggingface";
}

std::string Trimmed(std::string text) {
  const char* blank = " \t\r\n";
  const size_t begin = text.find_first_not_of(blank);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(blank) - begin + 1);
}

std::string ReadToken(const Variables& variable) {
  if (std::string token = Trimmed(variable("HF_TOKEN")); !token.empty()) return token;
  const std::string path_text = variable("HF_TOKEN_PATH");
  const fs::path path =
      path_text.empty() ? HfHome(variable) / "token" : ExpandUser(path_text, variable);
  std::ifstream in(path);
  std::string token;
  std::getline(in, token);
  return Trimmed(token);
}

// ---- Names that become paths in the cache: checked so that none can leave its folder.

// What the Hub sends as a commit or an ETag, used as a folder or file name.
bool IsSafeComponent(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

bool IsHex(std::string_view text, size_t size) {
  return text.size() == size && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool IsCommitHash(std::string_view revision) { return IsHex(revision, 40); }

// A branch, a tag ("v1.0", "refs/pr/1") or a commit: refs/{revision} is a path.
bool IsValidRevision(std::string_view revision) {
  if (revision.empty() || revision.size() > 256) return false;
  if (revision.front() == '/' || revision.back() == '/') return false;
  if (revision.find("..") != std::string_view::npos ||
      revision.find("//") != std::string_view::npos) {
    return false;
  }
  return std::all_of(revision.begin(), revision.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '/';
  });
}

std::string PercentEncoded(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// ---- libcurl.

// libcurl, opened at the first download instead of linked: it brings some thirty libraries
// (TLS, HTTP/2, LDAP, Kerberos...) that a run which downloads nothing would otherwise map at
// every start, in the command line's limited address space too. Only the few functions
// the client calls are looked up.
struct CurlLibrary {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned);
  void (*url_cleanup)(CURLU*);
  void (*free)(void*);
  curl_version_info_data* (*version_info)(CURLversion);
};

// Opens libcurl and initialises it, once per process; the failure's text (dlerror) is kept
// and reported by every later call.
const CurlLibrary* LoadCurl(std::string& error) {
  static CurlLibrary library;
  static std::string failure;
  static const bool loaded = [] {
    void* handle = nullptr;
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
      handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
    }
    if (!handle) {
      failure = ::dlerror();
      return false;
    }
    bool all = true;
    auto find = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      if (!function) {
        all = false;
        failure = std::string("libcurl lacks ") + name;
      }
    };
    find(library.global_init, "curl_global_init");
    find(library.easy_init, "curl_easy_init");
    find(library.easy_cleanup, "curl_easy_cleanup");
    find(library.easy_reset, "curl_easy_reset");
    find(library.easy_setopt, "curl_easy_setopt");
    find(library.easy_perform, "curl_easy_perform");
    find(library.easy_getinfo, "curl_easy_getinfo");
    find(library.easy_strerror, "curl_easy_strerror");
    find(library.slist_append, "curl_slist_append");
    find(library.slist_free_all, "curl_slist_free_all");
    find(library.url, "curl_url");
    find(library.url_set, "curl_url_set");
    find(library.url_get, "curl_url_get");
    find(library.url_cleanup, "curl_url_cleanup");
    find(library.free, "curl_free");
    find(library.version_info, "curl_version_info");
    if (all && library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      all = false;
      failure = "curl_global_init failed";
    }
    return all;
  }();
  if (!loaded) error = failure;
  return loaded ? &library : nullptr;
}

// The library, once LoadCurl succeeded (FetchModel checks before any request).
const CurlLibrary& Lib() {
  std::string unused;
  return *LoadCurl(unused);
}

std::string UserAgent() {
  return std::string("sorvanel/") + SORVANEL_VERSION + "; libcurl/" +
         Lib().version_info(CURLVERSION_NOW)->version;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { Lib().easy_cleanup(curl); }
  void operator()(curl_slist* list) const { Lib().slist_free_all(list); }
  void operator()(CURLU* url) const { Lib().url_cleanup(url); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;
using Url = std::unique_ptr<CURLU, CurlDeleter>;

void AddHeader(HeaderList& list, const std::string& header) {
  list.reset(Lib().slist_append(list.release(), header.c_str()));
}

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (Lib().url_get(url, part, &text, flags) != CURLUE_OK) return {};
  std::string out(text);
  Lib().free(text);
  return out;
}

// "scheme://host:port" of `url`, the default port filled in; empty when it is no URL.
std::string Origin(const std::string& url) {
  Url parsed(Lib().url());
  if (!parsed || Lib().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  return UrlPart(parsed.get(), CURLUPART_SCHEME) + "://" + UrlPart(parsed.get(), CURLUPART_HOST) +
         ":" + UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// `location` (absolute, or relative to `base`) as an absolute URL; empty when it is none.
std::string Resolved(const std::string& base, const std::string& location) {
  Url parsed(Lib().url());
  if (!parsed || Lib().url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      Lib().url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  return UrlPart(parsed.get(), CURLUPART_URL);
}

bool IsRelativeLocation(std::string_view location) {
  return !location.empty() && location.find("://") == std::string_view::npos &&
         !location.starts_with("//");
}

long Milliseconds(double seconds) { return static_cast<long>(std::ceil(seconds * 1000.0)); }

// The options every request of the client shares: who asks, only HTTP(S) (a redirect to
// file:// or anything else is refused), no signals (the timeouts are safe on any thread).
// The proxy variables (http_proxy, https_proxy, no_proxy) are left for libcurl to read.
void SetCommonOptions(CURL* curl, const std::string& url, char* error_buffer) {
  Lib().easy_setopt(curl, CURLOPT_URL, url.c_str());
  Lib().easy_setopt(curl, CURLOPT_USERAGENT, UserAgent().c_str());
  Lib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  Lib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  Lib().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  error_buffer[0] = '\0';
}

// A transfer that libcurl ended, as the reader's error kind.
[[noreturn]] void FailTransfer(CURLcode code, const char* error_buffer, const std::string& repo,
                               const std::string& file) {
  std::string detail = error_buffer[0] ? error_buffer : Lib().easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      Fail(Kind::kTimeout, repo, file, detail);
    case CURLE_ABORTED_BY_CALLBACK:
      Fail(Kind::kCancelled, repo, file);
    default:
      Fail(Kind::kNoNetwork, repo, file, detail);
  }
}

// ---- The metadata of one file.

struct HeadResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case

  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HeadResponse*>(user);
  const std::string_view line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && !line.starts_with("HTTP/")) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response->headers[name] = Trimmed(std::string(line.substr(colon + 1)));
  }
  return size * count;
}

// What the HEAD request says of a file: where to GET its content, its ETag (the blob's
// name), the commit it belongs to, its size when known, and whether the token goes with the
// GET (only to the endpoint's own host, never to the storage a redirect names).
struct FileMeta {
  std::string url;
  std::string etag;
  std::string commit;
  uint64_t size = 0;  // 0: not said
  bool send_token = true;
};

// W/"abc" and "abc" are both abc.
std::string NormalizedEtag(std::string etag) {
  if (etag.starts_with("W/")) etag.erase(0, 2);
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') {
    etag = etag.substr(1, etag.size() - 2);
  }
  return etag;
}

uint64_t SizeOf(const std::string& text) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// The HEAD request of `file`, relative redirects followed (a renamed repository answers
// with one), an absolute one taken as the content's location (LFS storage on a CDN).
// Nothing when an optional file is absent (401, 403 or 404).
std::optional<FileMeta> ReadMetadata(CURL* curl, const std::string& repo,
                                     const std::string& revision, const std::string& file,
                                     bool required, const HubSettings& settings) {
  std::string url = settings.endpoint + "/" + repo + "/resolve/" + PercentEncoded(revision) + "/" +
                    PercentEncoded(file);
  const std::string endpoint_origin = Origin(settings.endpoint);
  char error_buffer[CURL_ERROR_SIZE];
  for (int redirect = 0; redirect <= kMaxRedirects; ++redirect) {
    Lib().easy_reset(curl);
    SetCommonOptions(curl, url, error_buffer);
    HeaderList headers;
    AddHeader(headers, "Accept-Encoding: identity");
    if (!settings.token.empty() && Origin(url) == endpoint_origin) {
      AddHeader(headers, "Authorization: Bearer " + settings.token);
    }
    Lib().easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    Lib().easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Lib().easy_setopt(curl, CURLOPT_TIMEOUT_MS, Milliseconds(settings.etag_timeout_s));
    Lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(settings.etag_timeout_s));
    HeadResponse response;
    Lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    Lib().easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    if (const CURLcode code = Lib().easy_perform(curl); code != CURLE_OK) {
      FailTransfer(code, error_buffer, repo, file);
    }
    Lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    const long status = response.status;
    const std::string location = response.Header("location");
    if (status >= 300 && status < 400 && IsRelativeLocation(location)) {
      url = Resolved(url, location);
      if (url.empty()) Fail(Kind::kNoNetwork, repo, file, "bad redirect: " + location);
      continue;
    }
    if (status == 401 || status == 403 || status == 404) {
      if (!required) return std::nullopt;
      Fail(Kind::kNotFound, repo, file, "HTTP " + std::to_string(status));
    }
    const bool redirected = status >= 300 && status < 400;
    if (!(status >= 200 && status < 300) && !redirected) {
      Fail(Kind::kNoNetwork, repo, file, "HTTP " + std::to_string(status));
    }
    FileMeta meta;
    meta.commit = response.Header("x-repo-commit");
    meta.etag =
        NormalizedEtag(response.Header("x-linked-etag").empty() ? response.Header("etag")
                                                                : response.Header("x-linked-etag"));
    const std::string size = response.Header("x-linked-size");
    meta.size = SizeOf(!size.empty() ? size : redirected ? "" : response.Header("content-length"));
    meta.url = redirected ? Resolved(url, location) : url;
    meta.send_token = Origin(meta.url) == endpoint_origin;
    if (!IsSafeComponent(meta.commit)) {
      Fail(Kind::kNoNetwork, repo, file, "no valid X-Repo-Commit: not a model hub");
    }
    // The ETag names the blob and is what its content is checked against: an LFS file's
    // sha256 or a git file's blob sha1 (sha256 in a sha256 repository).
    if (!IsHex(meta.etag, 64) && !IsHex(meta.etag, 40)) {
      Fail(Kind::kChecksum, repo, file, "ETag is no sha256 or git sha1: " + meta.etag);
    }
    if (meta.url.empty()) Fail(Kind::kNoNetwork, repo, file, "bad redirect: " + location);
    return meta;
  }
  Fail(Kind::kNoNetwork, repo, file, "too many redirects");
}

// ---- The content's check.

std::string Hex(const uint8_t* digest, size_t size) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Nettle's sha256 or sha1, fed in pieces.
class Digest {
 public:
  explicit Digest(bool sha256) : sha256_(sha256) {
    if (sha256_) {
      sha256_init(&ctx256_);
    } else {
      sha1_init(&ctx1_);
    }
  }
  void Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (sha256_) {
      sha256_update(&ctx256_, size, bytes);
    } else {
      sha1_update(&ctx1_, size, bytes);
    }
  }
  std::string HexDigest() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    if (sha256_) {
      sha256_digest(&ctx256_, SHA256_DIGEST_SIZE, digest);
      return Hex(digest, SHA256_DIGEST_SIZE);
    }
    sha1_digest(&ctx1_, SHA1_DIGEST_SIZE, digest);
    return Hex(digest, SHA1_DIGEST_SIZE);
  }

 private:
  bool sha256_;
  sha256_ctx ctx256_{};
  sha1_ctx ctx1_{};
};

// The Hub keeps files above this size in LFS: only smaller ones can be git blobs.
constexpr off_t kMaxGitFileSize = 10 << 20;

// True when the file's content matches `etag`: a 64-hex ETag is the content's sha256 (an
// LFS file) or git's sha256 of "blob {size}\0" + content; a 40-hex one git's blob sha1.
// Read back from the disk, so that what was written is what is checked.
bool ContentMatches(const fs::path& path, const std::string& etag, std::string& actual) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  struct stat st {};
  ::fstat(::fileno(in), &st);
  const std::string blob_header = "blob " + std::to_string(st.st_size) + std::string(1, '\0');
  const bool lfs_form = etag.size() == 64;
  const bool git_form = !lfs_form || st.st_size <= kMaxGitFileSize;
  Digest content(true);
  Digest blob(lfs_form);
  blob.Update(blob_header.data(), blob_header.size());
  std::vector<char> buffer(1 << 20);
  bool read_ok = true;
  while (true) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0) {
      if (lfs_form) content.Update(buffer.data(), n);
      if (git_form) blob.Update(buffer.data(), n);
    }
    if (n < buffer.size()) {
      read_ok = !std::ferror(in);
      break;
    }
  }
  std::fclose(in);
  if (!read_ok) return false;
  const std::string blob_digest = blob.HexDigest();
  actual = lfs_form ? content.HexDigest() : blob_digest;
  return actual == etag || (git_form && blob_digest == etag);
}

// ---- The download of one blob.

// An exclusive flock on `.locks/models--org--name/{etag}.lock`, the lock the Python client
// takes, so that two processes never write one `.incomplete` at once.
class BlobLock {
 public:
  BlobLock(const fs::path& path, const std::string& repo, DownloadObserver* observer) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) Fail(Kind::kDisk, repo, path.string(), std::strerror(errno));
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        const int error = errno;
        ::close(fd_);
        Fail(Kind::kDisk, repo, path.string(), std::strerror(error));
      }
      if (observer && observer->Cancelled()) {
        ::close(fd_);
        Fail(Kind::kCancelled, repo);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~BlobLock() { ::close(fd_); }  // closing releases the lock
  BlobLock(const BlobLock&) = delete;
  BlobLock& operator=(const BlobLock&) = delete;

 private:
  int fd_ = -1;
};

// One GET's state, shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  std::FILE* out = nullptr;
  uint64_t already = 0;  // bytes in the file before this GET
  uint64_t written = 0;  // bytes this GET wrote
  uint64_t total = 0;    // the file's size; 0 when not known
  bool checked_status = false;
  int write_error = 0;  // errno of a failed write
  DownloadObserver* observer = nullptr;
  // A stall: no byte for `stall_limit`. Timed here, because libcurl's low-speed limit
  // averages over several seconds and would let a stall run on for long after a burst.
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  std::chrono::duration<double> stall_limit{10};
  bool stalled = false;
  bool oversize = false;  // more bytes came than the Hub said the file has
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (!t->checked_status) {
    t->checked_status = true;
    long status = 0;
    Lib().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (t->already > 0 && status != 206) {
      // The server ignored the Range: its body is the whole file.
      if (::ftruncate(::fileno(t->out), 0) != 0 || std::fseek(t->out, 0, SEEK_SET) != 0) {
        t->write_error = errno;
        return 0;
      }
      t->already = 0;
    }
  }
  // A body longer than the file's size is not the file: it stops here rather than filling
  // the disk.
  if (t->total != 0 && t->already + t->written + bytes > t->total) {
    t->oversize = true;
    return 0;
  }
  if (std::fwrite(data, 1, bytes, t->out) != bytes) {
    t->write_error = errno != 0 ? errno : EIO;
    return 0;
  }
  t->written += bytes;
  t->last_data = std::chrono::steady_clock::now();
  return bytes;
}

int OnProgress(void* user, curl_off_t download_total, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - t->last_data > t->stall_limit) {
    t->stalled = true;
    return 1;
  }
  if (!t->observer) return 0;
  if (t->observer->Cancelled()) return 1;
  // Told on every call, the same count again during a stall, so that an observer that
  // shows only every so often still shows the last count.
  const uint64_t total = t->total != 0        ? t->total
                         : download_total > 0 ? t->already + static_cast<uint64_t>(download_total)
                                              : 0;
  t->observer->Progress(t->already + t->written, total);
  return 0;
}

// The size of a regular file at `path`; 0 when there is none (a link is not followed).
// "300 s", "2.5 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

uint64_t FileSize(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool IsPlainFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Opens the part `part` for writing, appended to or emptied. Never through a symbolic link,
// nor into a FIFO or a device: in a cache that others can write to, a part planted as a link
// would otherwise have the download write into whatever file it names. Null with errno set
// when it cannot be opened so.
std::FILE* OpenPart(const fs::path& part, bool append) {
  const int fd = ::open(part.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                            (append ? O_APPEND : O_TRUNC),
                        0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::FILE* out = ::fdopen(fd, append ? "ab" : "wb");
  if (!out) ::close(fd);
  return out;
}

// What one GET came to.
enum class Got { kComplete, kCut, kRangeRefused };

// GETs the content into `incomplete`, from its end when it holds a part already. A cut
// connection returns kCut, leaving what arrived; any other failure throws.
Got GetInto(CURL* curl, const FileMeta& meta, const fs::path& incomplete, const std::string& repo,
            const std::string& file, const HubSettings& settings, DownloadObserver* observer) {
  Transfer t;
  t.curl = curl;
  t.already = FileSize(incomplete);
  t.total = meta.size;
  t.observer = observer;
  t.stall_limit = std::chrono::duration<double>(settings.download_timeout_s);
  t.out = OpenPart(incomplete, t.already > 0);
  if (!t.out) Fail(Kind::kDisk, repo, incomplete.string(), std::strerror(errno));

  char error_buffer[CURL_ERROR_SIZE];
  Lib().easy_reset(curl);
  SetCommonOptions(curl, meta.url, error_buffer);
  HeaderList headers;
  // libcurl sends this header to the first host only: a redirect to another host (or
  // port) goes without it unless CURLOPT_UNRESTRICTED_AUTH is set, which it is not.
  if (meta.send_token && !settings.token.empty()) {
    AddHeader(headers, "Authorization: Bearer " + settings.token);
  }
  Lib().easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  const std::string range = std::to_string(t.already) + "-";
  if (t.already > 0) Lib().easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  Lib().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  Lib().easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  Lib().easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  Lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(settings.download_timeout_s));
  Lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  Lib().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  Lib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  Lib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Lib().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode code = Lib().easy_perform(curl);

  // What was written reaches the disk before the file can be checked and trusted.
  int close_error = 0;
  if (std::fflush(t.out) != 0 || ::fsync(::fileno(t.out)) != 0) close_error = errno;
  if (std::fclose(t.out) != 0 && close_error == 0) close_error = errno;
  if (t.write_error != 0 || (code == CURLE_OK && close_error != 0)) {
    Fail(Kind::kDisk, repo, incomplete.string(),
         std::strerror(t.write_error != 0 ? t.write_error : close_error));
  }
  long status = 0;
  Lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (t.oversize) {
    std::error_code ec;
    fs::remove(incomplete, ec);
    Fail(Kind::kChecksum, repo, file,
         "more than the " + std::to_string(t.total) + " bytes the hub gave as its size");
  }
  if (t.stalled) {
    Fail(Kind::kTimeout, repo, file, "no data for " + SecondsText(settings.download_timeout_s));
  }
  switch (code) {
    case CURLE_OK:
      return Got::kComplete;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      if (t.written > 0) return Got::kCut;
      FailTransfer(code, error_buffer, repo, file);
    case CURLE_HTTP_RETURNED_ERROR:
      if (status == 416 && t.already > 0) return Got::kRangeRefused;
      if (status == 401 || status == 403 || status == 404) {
        Fail(Kind::kNotFound, repo, file, "HTTP " + std::to_string(status));
      }
      Fail(Kind::kNoNetwork, repo, file, "HTTP " + std::to_string(status));
    default:
      FailTransfer(code, error_buffer, repo, file);
  }
}

// Downloads the blob `meta` names into `blob`, resuming `{blob}.incomplete` when a part of
// it is there, checks it and renames it into place. A content that does not match its ETag
// is removed: resuming it would never give the right file.
void DownloadBlob(CURL* curl, const FileMeta& meta, const fs::path& blob, const std::string& repo,
                  const std::string& file, const HubSettings& settings,
                  DownloadObserver* observer) {
  const fs::path incomplete = blob.string() + ".incomplete";
  std::error_code ec;
  // Only a plain file can be a part this client or the Python one left; anything else in
  // its place (a link, a FIFO) is taken away, which leaves whatever a link names alone.
  if (Exists(incomplete) && !IsPlainFile(incomplete)) {
    fs::remove(incomplete, ec);
    if (ec) Fail(Kind::kDisk, repo, incomplete.string(), ec.message());
  }
  if (meta.size != 0 && FileSize(incomplete) > meta.size) fs::remove(incomplete, ec);
  if (observer) observer->FileStarted(file, meta.size, FileSize(incomplete));
  int cuts = 0;
  while (meta.size == 0 || FileSize(incomplete) < meta.size || !IsPlainFile(incomplete)) {
    const uint64_t before = FileSize(incomplete);
    const Got got = GetInto(curl, meta, incomplete, repo, file, settings, observer);
    if (got == Got::kComplete) break;
    if (got == Got::kRangeRefused) {
      fs::remove(incomplete, ec);
      continue;
    }
    if (++cuts > kResumeAttempts || FileSize(incomplete) <= before) {
      Fail(Kind::kNoNetwork, repo, file, "the connection was cut");
    }
  }
  std::string actual;
  if (!ContentMatches(incomplete, meta.etag, actual)) {
    fs::remove(incomplete, ec);
    Fail(Kind::kChecksum, repo, file, "expected " + meta.etag + ", got " + actual);
  }
  fs::rename(incomplete, blob, ec);
  if (ec) Fail(Kind::kDisk, repo, blob.string(), ec.message());
}

// ---- The snapshot and the refs.

// A name part no other process or thread uses at the same time: for the files that are
// written beside their place and renamed into it.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// snapshots/{commit}/{file} -> ../../blobs/{etag}, made beside and renamed over, so that a
// reader sees the old link or the new one.
void LinkIntoSnapshot(const fs::path& pointer, const std::string& etag, const std::string& repo) {
  const fs::path temporary = pointer.string() + ".link-" + UniqueSuffix();
  std::error_code ec;
  fs::create_symlink(fs::path("..") / ".." / "blobs" / etag, temporary, ec);
  if (!ec) fs::rename(temporary, pointer, ec);
  if (ec) {
    fs::remove(temporary, ec);
    Fail(Kind::kDisk, repo, pointer.string(), ec.message());
  }
}

// refs/{revision} holds `commit` (no newline, as the Python client writes it), replaced
// whole; a revision that is the commit has no ref. Returns the failure's text, empty when
// the ref is written.
std::string WriteRef(const fs::path& folder, const std::string& revision,
                     const std::string& commit) {
  if (revision == commit) return {};
  const fs::path ref = folder / "refs" / revision;
  if (ReadSmallFile(ref) == commit) return {};
  std::error_code ec;
  fs::create_directories(ref.parent_path(), ec);
  if (ec) return ec.message();
  const fs::path temporary = ref.string() + ".tmp-" + UniqueSuffix();
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!out) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return std::strerror(error);
  }
  const bool written = std::fwrite(commit.data(), 1, commit.size(), out) == commit.size();
  const int error = errno;
  if (std::fclose(out) != 0 || !written) {
    fs::remove(temporary, ec);
    return std::strerror(written ? errno : error);
  }
  fs::rename(temporary, ref, ec);
  return ec ? ec.message() : std::string();
}

// Marks `file` as absent at `commit` (.no_exist/{commit}/{file}), as the Python client
// does, so that an offline reader need not ask again. Best effort.
void MarkAbsent(const fs::path& folder, const std::string& commit, const std::string& file) {
  std::error_code ec;
  fs::create_directories(folder / ".no_exist" / commit, ec);
  const fs::path mark = folder / ".no_exist" / commit / file;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd >= 0) ::close(fd);
}

std::string CommitOf(const fs::path& folder, const std::string& revision) {
  if (IsCommitHash(revision)) return revision;
  const std::string commit = ReadSmallFile(folder / "refs" / revision);
  return IsSafeComponent(commit) ? commit : std::string();
}

// True when the snapshot holds every file, each optional one present or marked absent: a
// revision given as a commit then needs no request at all.
bool SnapshotComplete(const fs::path& folder, const std::string& commit) {
  std::error_code ec;
  for (const char* file : kRequiredModelFiles) {
    if (!fs::is_regular_file(folder / "snapshots" / commit / file, ec)) return false;
  }
  for (const char* file : kOptionalModelFiles) {
    if (!fs::is_regular_file(folder / "snapshots" / commit / file, ec) &&
        !fs::exists(folder / ".no_exist" / commit / file, ec)) {
      return false;
    }
  }
  return true;
}

// True when `path` (followed when it is the snapshot's link) holds the file `meta`
// describes: its size, when the Hub gave one, and with `verify` its checksum.
bool HoldsTheFile(const fs::path& path, const FileMeta& meta, bool verify) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || (meta.size != 0 && size != meta.size)) return false;
  std::string actual;
  return !verify || ContentMatches(path, meta.etag, actual);
}

// One file of the model into the snapshot: its metadata, then its blob when the cache lacks
// it or holds a damaged copy (another size than the Hub's, or with `settings.verify` another
// checksum), which is replaced. `commit` names the commit the other files came from, empty
// for the first: a hub that answers for another (a mirror being updated, one that ignores
// the commit asked for) would spread the model over two snapshots. Returns the commit, or
// nothing when an optional file is absent.
std::optional<std::string> FetchFile(CURL* curl, const std::string& repo,
                                     const std::string& commit, const std::string& asked,
                                     const std::string& file, bool required,
                                     const HubSettings& settings, DownloadObserver* observer) {
  const fs::path folder = RepoCacheFolder(repo, settings);
  const std::optional<FileMeta> meta =
      ReadMetadata(curl, repo, commit.empty() ? asked : commit, file, required, settings);
  if (!meta) return std::nullopt;
  if (!commit.empty() && meta->commit != commit) {
    Fail(Kind::kNoNetwork, repo, file,
         "the hub answered for commit " + meta->commit + ", not for " + commit +
             ", which the model's other files came from");
  }
  const fs::path pointer = folder / "snapshots" / meta->commit / file;
  const fs::path blob = folder / "blobs" / meta->etag;
  const fs::path part = blob.string() + ".incomplete";
  std::error_code ec;
  if (HoldsTheFile(pointer, *meta, settings.verify) && !Exists(part)) {
    WriteRef(folder, asked, meta->commit);  // best effort: the cache may be read-only
    return meta->commit;
  }
  fs::create_directories(folder / "blobs", ec);
  if (!ec) fs::create_directories(pointer.parent_path(), ec);
  if (ec) Fail(Kind::kDisk, repo, folder.string(), ec.message());
  if (const std::string error = WriteRef(folder, asked, meta->commit); !error.empty()) {
    Fail(Kind::kDisk, repo, (folder / "refs" / asked).string(), error);
  }
  const BlobLock lock(settings.cache / ".locks" / folder.filename() / (meta->etag + ".lock"), repo,
                      observer);
  if (!HoldsTheFile(blob, *meta, settings.verify)) {
    if (Exists(blob)) {
      fs::remove(blob, ec);
      if (ec) Fail(Kind::kDisk, repo, blob.string(), ec.message());
    }
    DownloadBlob(curl, *meta, blob, repo, file, settings, observer);
  } else if (Exists(part)) {
    // Left by a download that was killed while another client completed the blob: no
    // download will resume it now.
    fs::remove(part, ec);
  }
  LinkIntoSnapshot(pointer, meta->etag, repo);
  return meta->commit;
}

}  // namespace

HubSettings HubSettings::FromEnvironment() { return FromVariables(Env); }

HubSettings HubSettings::FromVariables(const Variables& variable) {
  HubSettings settings;
  settings.endpoint = variable("HF_ENDPOINT");
  if (settings.endpoint.empty()) settings.endpoint = "https://huggingface.co";
  while (settings.endpoint.ends_with('/')) settings.endpoint.pop_back();
  std::string cache = variable("HF_HUB_CACHE");
  if (cache.empty()) cache = variable("HUGGINGFACE_HUB_CACHE");
  settings.cache = cache.empty() ? HfHome(variable) / "hub" : ExpandUser(cache, variable);
  settings.offline = IsTrue(variable("HF_HUB_OFFLINE"));
  settings.etag_timeout_s = Seconds(variable("HF_HUB_ETAG_TIMEOUT"), 10);
  settings.download_timeout_s = Seconds(variable("HF_HUB_DOWNLOAD_TIMEOUT"), 10);
  settings.token = ReadToken(variable);
  return settings;
}

fs::path RepoCacheFolder(const std::string& repo, const HubSettings& settings) {
  std::string name = "models";
  size_t begin = 0;
  while (true) {
    const size_t slash = repo.find('/', begin);
    name += "--" + repo.substr(begin, slash - begin);
    if (slash == std::string::npos) break;
    begin = slash + 1;
  }
  return settings.cache / name;
}

std::optional<fs::path> FindCachedModel(const std::string& repo, const HubSettings& settings,
                                        const std::string& revision) {
  if (!IsValidRepoName(repo) || !IsValidRevision(revision)) return std::nullopt;
  const fs::path folder = RepoCacheFolder(repo, settings);
  const std::string commit = CommitOf(folder, revision);
  if (commit.empty()) return std::nullopt;
  const fs::path snapshot = folder / "snapshots" / commit;
  std::error_code ec;
  for (const char* file : kRequiredModelFiles) {
    if (!fs::is_regular_file(snapshot / file, ec)) return std::nullopt;
  }
  return snapshot;
}

uint64_t ModelSize(const std::string& repo, const HubSettings& settings,
                   const std::string& revision) {
  if (!IsValidRepoName(repo)) Fail(Kind::kNotFound, repo, {}, "not a valid model name");
  if (!IsValidRevision(revision)) Fail(Kind::kNotFound, repo, revision, "not a valid revision");
  if (settings.offline) Fail(Kind::kOffline, repo);
  std::string curl_error;
  if (!LoadCurl(curl_error)) Fail(Kind::kNoNetwork, repo, {}, curl_error);
  Curl curl(Lib().easy_init());
  if (!curl) Fail(Kind::kNoNetwork, repo, {}, "libcurl could not start");
  // The first file fixes the commit, as for a download.
  std::string commit = IsCommitHash(revision) ? revision : std::string();
  uint64_t total = 0;
  auto add = [&](const char* file, bool required) {
    const std::optional<FileMeta> meta = ReadMetadata(
        curl.get(), repo, commit.empty() ? revision : commit, file, required, settings);
    if (!meta) return;
    if (commit.empty()) commit = meta->commit;
    total += meta->size;
  };
  for (const char* file : kRequiredModelFiles) add(file, true);
  for (const char* file : kOptionalModelFiles) add(file, false);
  return total;
}

fs::path FetchModel(const std::string& repo, const HubSettings& settings,
                    DownloadObserver* observer, const std::string& revision) {
  if (!IsValidRepoName(repo)) Fail(Kind::kNotFound, repo, {}, "not a valid model name");
  if (!IsValidRevision(revision)) Fail(Kind::kNotFound, repo, revision, "not a valid revision");
  if (settings.offline) {
    if (auto cached = FindCachedModel(repo, settings, revision)) return *cached;
    Fail(Kind::kOffline, repo);
  }
  const fs::path folder = RepoCacheFolder(repo, settings);
  if (IsCommitHash(revision) && SnapshotComplete(folder, revision)) {
    return folder / "snapshots" / revision;
  }
  std::string curl_error;
  if (!LoadCurl(curl_error)) Fail(Kind::kNoNetwork, repo, {}, curl_error);
  Curl curl(Lib().easy_init());
  if (!curl) Fail(Kind::kNoNetwork, repo, {}, "libcurl could not start");

  // The first file fixes the commit (a revision that is one fixes it at once); the others
  // are asked for at that commit, so that the snapshot holds one revision even when the
  // branch moves meanwhile.
  std::string commit = IsCommitHash(revision) ? revision : std::string();
  auto fetch = [&](const char* file, bool required) {
    if (observer && observer->Cancelled()) Fail(Kind::kCancelled, repo);
    const std::optional<std::string> got =
        FetchFile(curl.get(), repo, commit, revision, file, required, settings, observer);
    if (got && commit.empty()) commit = *got;
    if (!got && !commit.empty()) MarkAbsent(folder, commit, file);
  };
  try {
    fetch(kRequiredModelFiles[0], true);
  } catch (const ReaderError& e) {
    // The Hub out of reach or failing: a complete cached copy does, as for the Python client.
    if (e.kind() == Kind::kNoNetwork || e.kind() == Kind::kTimeout) {
      if (auto cached = FindCachedModel(repo, settings, revision)) return *cached;
    }
    throw;
  }
  for (size_t i = 1; i < std::size(kRequiredModelFiles); ++i) fetch(kRequiredModelFiles[i], true);
  for (const char* file : kOptionalModelFiles) fetch(file, false);
  // The folder given back holds every file a reader needs, whatever came between.
  const fs::path snapshot = folder / "snapshots" / commit;
  for (const char* file : kRequiredModelFiles) {
    std::error_code ec;
    if (!fs::is_regular_file(snapshot / file, ec)) {
      Fail(Kind::kDisk, repo, (snapshot / file).string(), "missing once the download ended");
    }
  }
  return snapshot;
}

std::string ByteCount(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  const char* units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace sorvanel::reader
