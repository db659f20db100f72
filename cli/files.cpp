// Reading inputs in pieces through stdio, and writing versions whole or not at all.
#include "cli/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

// Reads the file at `path` ("-": stdin) in pieces: size(bytes) once when the size is known,
// then append(data, size) for every piece. False with the reason in `error` when it cannot
// be opened or read.
template <typename Size, typename Append>
bool ReadInPieces(const std::string& path, std::string& error, Size&& size, Append&& append) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  // Only a regular file's st_size is taken as its length; for a pipe or a terminal `size` is not
  // called and the buffer grows piece by piece.
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    size(static_cast<size_t>(info.st_size));
  }
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  // Kept before fclose, which may overwrite errno.
  const int saved = errno;
  // stdin was not opened here, so it stays open.
  if (file != stdin) std::fclose(file);
  if (failed) {
    // An errno of 0 would read as success in the message, so a plain I/O error stands in for it.
    error = std::strerror(saved == 0 ? EIO : saved);
    return false;
  }
  return true;
}

}  // namespace

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  // The pieces are appended, so earlier contents would otherwise stay in front. After a failed
  // read `bytes` may hold the pieces read so far.
  bytes.clear();
  return ReadInPieces(
      path, error, [&](size_t size) { bytes.reserve(size); },
      [&](const char* data, size_t size) { bytes.append(data, size); });
}

bool ReadWorkingText(const std::string& path, std::string& text, std::string& error) {
  WorkingTextBuilder builder;
  if (!ReadInPieces(
          path, error, [&](size_t size) { builder.Reserve(size); },
          [&](const char* data, size_t size) { builder.Append(data, size); })) {
    return false;
  }
  // Assigned only after a full read: on failure the caller's `text` is left as it was.
  text = builder.Finish();
  return true;
}

bool PrepareOutputDir(const std::string& dir, Language language, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    error = MessageText(Message::kNotAFolder, language);
    return false;
  }
  // mkstemp writes the name it chose over the six X's, so the string must be writable, and the
  // removal below then finds the real file.
  std::string probe = (std::filesystem::path(dir) / ".sorvanel-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::close(fd);
  std::filesystem::remove(probe, ec);
  return true;
}

bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int saved = errno;
  // fclose flushes what stdio still buffers, so a full disk may show only here, after fwrite has
  // reported every byte as taken.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  // A failed fwrite gives its own saved reason; otherwise errno is still that of fclose.
  error = std::strerror(written ? errno : saved);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return false;
}

std::string Shown(const std::string& path) { return path == "-" ? std::string("<stdin>") : path; }

std::string VersionName(const std::string& file) {
  if (file == "-") return "stdin";
  // Only the last extension goes: "in/a.b.txt" gives "a.b", while "x/a.txt" and "y/a.md" both give
  // "a", a clash PrepareVariants refuses.
  return std::filesystem::path(file).filename().stem().string();
}

std::string ExecutableFolder(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // argv0 counts only when the link cannot be read; a relative one is resolved against the current
  // directory.
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

}  // namespace sorvanel::cli
