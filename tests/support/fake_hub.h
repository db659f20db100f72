// A fake Hugging Face Hub for the tests: a small HTTP/1.1 server on a loopback address and an
// ephemeral port, one thread per connection, each response followed by closing the
// connection. It answers HEAD and GET (with Range) from a table of routes by path, records
// every request, and can cut a body short, stall, or answer with any status and headers.
// It stops itself when destroyed or after a minute, whichever comes first.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sorvanel::testing {

inline std::string HexOf(const uint8_t* digest, size_t size) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    // High half first, so byte 0x1f becomes "1f" and the text is always twice as long as the
    // digest.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

inline std::string Sha256Of(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  return HexOf(digest, SHA256_DIGEST_SIZE);
}

// The ETag the Hub gives a file kept in git: the sha1 of git's blob object.
inline std::string GitBlobSha1Of(std::string_view bytes) {
  // The zero byte that ends git's header is added as a one-character string, because appending the
  // literal "\0" would add nothing. Five bytes of content give "blob 5" and a zero byte; hashing
  // header and content in two updates equals hashing them joined.
  const std::string header = "blob " + std::to_string(bytes.size()) + std::string(1, '\0');
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, header.size(), reinterpret_cast<const uint8_t*>(header.data()));
  sha1_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
  return HexOf(digest, SHA1_DIGEST_SIZE);
}

// The accepting thread starts one thread per connection; each runs Serve, which parses one
// request, records it and copies its route, then hands both to Respond. Test threads and
// connection threads meet only in the members that mutex_ guards.
class FakeHub {
 public:
  struct Route {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // GET: the first `cuts` answers promise the whole body but close after `cut_after`
    // bytes of it.
    size_t cut_after = std::string::npos;
    int cuts = 0;
    bool stall_head = false;    // read the request and never answer
    bool stall_body = false;    // GET: send the headers and a few bytes, then nothing
    bool ignore_range = false;  // GET: the whole body with 200, whatever the Range
    std::string get_redirect;   // GET: 302 to this URL (HEAD answers as above)
  };

  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case

    std::string Header(const std::string& name) const {
      const auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  // On failure to bind or listen, the listener is closed and set to -1 and no thread starts, so
  // ok() is to be checked before url() is used.
  explicit FakeHub(const char* address = "127.0.0.1") : address_(address) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    // Port 0 lets the kernel pick a free port, which getsockname reads back after the bind.
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    socklen_t size = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }

  // The order matters: stop_ is set under the lock and waiters are woken so that stalled answers
  // end, then the accepting thread is joined so that connections_ can no longer grow, and only
  // then are its threads joined. The lock is released before joining because those threads take it
  // too.
  ~FakeHub() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (accepter_.joinable()) accepter_.join();
    for (std::thread& t : connections_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }

  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::string url() const { return "http://" + address_ + ":" + std::to_string(port_); }

  // Routes can be set or replaced while the hub is serving; an answer under way keeps its own
  // copy. The GET count of the path is not reset, so earlier GETs count against the new route's
  // `cuts`.
  void Set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Takes no lock itself: requests() locks and returns a copy, and locking the mutex twice from
  // one thread is not allowed.
  std::vector<Request> requests(const std::string& method) const {
    std::vector<Request> out;
    for (const Request& r : requests()) {
      if (r.method == method) out.push_back(r);
    }
    return out;
  }

 private:
  void Accept() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      pollfd p{listener_, POLLIN, 0};
      // The short timeout brings the loop back to check stop_ and the deadline even when no client
      // connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] {
        Serve(fd);
        ::close(fd);
      });
    }
  }

  // Waits until the hub stops, at most `limit`.
  void WaitForStop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other connections go on being served. The predicate also
    // covers a stop that came before the wait began.
    wake_.wait_for(lock, limit, [this] { return stop_; });
  }

  static bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
      // hung up into an error return instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  void Serve(int fd) {
    std::string text;
    char buffer[4096];
    // A request's head may arrive in several pieces, so reading goes on to the blank line or 64
    // KiB. A client silent for five seconds is dropped without being recorded.
    while (text.find("\r\n\r\n") == std::string::npos && text.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      text.append(buffer, static_cast<size_t>(n));
    }
    Request request;
    size_t line_end = text.find("\r\n");
    const std::string line = text.substr(0, line_end);
    const size_t space = line.find(' ');
    request.method = line.substr(0, space);
    // For "GET /a/b HTTP/1.1" the spaces are at 3 and 8, so 8 - 3 - 1 = 4 characters from position
    // 4 give "/a/b". A query string stays part of the path and must be in the route's key.
    request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    for (size_t at = line_end + 2; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      // An empty line, where the end is at the start, closes the headers.
      if (end == std::string::npos || end == at) break;
      const std::string header = text.substr(at, end - at);
      const size_t colon = header.find(':');
      if (colon != std::string::npos) {
        std::string value = header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[Lower(header.substr(0, colon))] = value;
      }
      at = end + 2;
    }
    Route route;
    int get_index = 0;
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything is answered, so a client that has its response will find its
      // request in requests().
      requests_.push_back(request);
      const auto it = routes_.find(request.path);
      if (it == routes_.end()) {
        route.status = 404;
        route.headers = {{"X-Error-Code", "RepoNotFound"}};
      } else {
        route = it->second;
      }
      // Counted from 0 for each path and for GET alone, so a HEAD uses up none of the `cuts`.
      if (request.method == "GET") get_index = gets_[request.path]++;
    }
    if (route.stall_head) {
      WaitForStop(std::chrono::seconds(20));
      return;
    }
    Respond(fd, request, route, get_index);
  }

  void Respond(int fd, const Request& request, const Route& route, int get_index) {
    int status = route.status;
    std::string body = route.body;
    std::string head;
    const std::string range = request.Header("range");
    size_t from = 0;
    // The redirect comes before the range, stall and cut handling, and the route's own status and
    // headers are not sent with it.
    if (request.method == "GET" && !route.get_redirect.empty()) {
      SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + route.get_redirect +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (request.method == "GET" && status == 200 && range.starts_with("bytes=") &&
        !route.ignore_range) {
      // Parsing stops at the dash, and the part sent runs to the end of the body: "bytes=4-" on 10
      // bytes gives 206 with "bytes 4-9/10" and 6 bytes. A start at or past the end gives 416,
      // which also keeps size - 1 from wrapping on an empty body.
      from = std::stoul(range.substr(6));
      if (from >= route.body.size()) {
        status = 416;
        body.clear();
      } else {
        status = 206;
        head += "Content-Range: bytes " + std::to_string(from) + "-" +
                std::to_string(route.body.size() - 1) + "/" + std::to_string(route.body.size()) +
                "\r\n";
        body = route.body.substr(from);
      }
    }
    std::string response = "HTTP/1.1 " + std::to_string(status) + " Fake\r\n" + head;
    for (const auto& [name, value] : route.headers) response += name + ": " + value + "\r\n";
    // The length promised is that of the whole part due, even when the stall or cut below sends
    // less; that is how a client can tell the body is incomplete. A HEAD gets the full body's
    // length.
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (request.method != "GET") {
      SendAll(fd, response);
      return;
    }
    if (route.stall_body) {
      SendAll(fd, response + body.substr(0, std::min<size_t>(body.size(), 16)));
      WaitForStop(std::chrono::seconds(20));
      return;
    }
    // With `cuts` at 2, GETs 0 and 1 are cut and the next is whole. `cut_after` counts from the
    // start of the part sent: 30 with a range from 40 ends after byte 69.
    if (get_index < route.cuts && route.cut_after < body.size()) {
      SendAll(fd, response + body.substr(0, route.cut_after));
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    SendAll(fd, response + body);
  }

  std::string address_;
  int listener_ = -1;
  int port_ = 0;
  std::thread accepter_;
  // Guards stop_, routes_, gets_ and requests_, and connections_ while the accepting thread runs.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> gets_;
  std::vector<Request> requests_;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> connections_;
};

}  // namespace sorvanel::testing
