// Reading inputs in pieces, and writing the report and versions whole or not at all.
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/interrupt.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

// Reads `fd` to its end in pieces: size(bytes) once when the size is known, then
// append(data, size) for every piece, at most `limit` bytes in all. Read by read(2) rather
// than stdio, so that on a terminal one end-of-file key at a line's start ends the input.
// False with the reason in `error` when a read fails or the file holds more than `limit`.
template <typename Size, typename Append>
bool ReadDescriptor(int fd, uint64_t limit, std::string& error, Size&& size, Append&& append) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    size(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), limit)));
  }
  char buffer[1 << 16];
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    total += static_cast<uint64_t>(got);
    if (total > limit) {
      error = std::strerror(EFBIG);
      return false;
    }
    append(buffer, static_cast<size_t>(got));
  }
}

// Reads the file at `path` ("-": stdin) in pieces, as ReadDescriptor does, without a limit.
template <typename Size, typename Append>
bool ReadInPieces(const std::string& path, std::string& error, Size&& size, Append&& append) {
  const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool read = ReadDescriptor(fd, UINT64_MAX, error, size, append);
  if (fd != STDIN_FILENO) ::close(fd);
  return read;
}

// A name for a file beside `target` that no other run of the program takes: its folder,
// "." and its name, and this process's id with a count.
std::string TemporaryNameBeside(const std::string& target) {
  static unsigned count = 0;
  const std::filesystem::path path(target);
  return (path.parent_path() / ("." + path.filename().string() + ".sorvanel-" +
                                std::to_string(::getpid()) + "-" + std::to_string(++count)))
      .string();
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

bool ReadListFile(const std::string& path, std::string& bytes, std::string& error,
                  Language language) {
  bytes.clear();
  ListFileProblem problem;
  const int fd = OpenListFile(path, problem);
  switch (problem) {
    case ListFileProblem::kNone:
      break;
    case ListFileProblem::kCannotOpen:
      error = std::strerror(errno);
      return false;
    case ListFileProblem::kNotRegularFile:
      error = MessageText(Message::kNotARegularFile, language);
      return false;
    case ListFileProblem::kTooLarge:
      error = FormatMessage(Message::kListFileTooLarge, language,
                            {std::to_string(kMaxListFileBytes >> 20)});
      return false;
  }
  const bool read = ReadDescriptor(
      fd, kMaxListFileBytes, error, [&](size_t size) { bytes.reserve(size); },
      [&](const char* data, size_t size) { bytes.append(data, size); });
  ::close(fd);
  if (!read && error == std::strerror(EFBIG)) {
    error = FormatMessage(Message::kListFileTooLarge, language,
                          {std::to_string(kMaxListFileBytes >> 20)});
  }
  return read;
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
  PendingFile file(PartialFile::kVersion);
  if (!file.Open(path, error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    error = std::strerror(errno);
    return false;
  }
  return file.Commit(error);
}

bool PendingFile::Open(const std::string& target, std::string& error) {
  Discard();
  target_ = target;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device or a FIFO takes the bytes as they come: there is nothing to keep whole.
    stream_ = std::fopen(target.c_str(), "wb");
  } else {
    temporary_ = TemporaryNameBeside(target);
    NotePartialFile(slot_, temporary_);
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    stream_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && !stream_) ::close(fd);
  }
  if (!stream_) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  return true;
}

bool PendingFile::Commit(std::string& error) {
  if (!stream_) {
    error = std::strerror(EBADF);
    return false;
  }
  const bool closed = std::fclose(stream_) == 0;
  const int saved = errno;
  stream_ = nullptr;
  if (!closed) {
    error = std::strerror(saved);
    Discard();
    return false;
  }
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  ForgetPartialFile(slot_);
  temporary_.clear();
  return true;
}

void PendingFile::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    ForgetPartialFile(slot_);
    temporary_.clear();
  }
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
