// The files sorvanel-cli reads and writes: inputs (a path or "-" for stdin), the exclusion
// list, the --output-dir folder and the versions in it, the report. Each call reports a failure by
// returning false with the system's reason in `error`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/interrupt.h"
#include "cli/messages.h"

namespace sorvanel::cli {

// The whole file at `path` ("-": stdin) as it stands.
bool ReadFile(const std::string& path, std::string& bytes, std::string& error);

// The exclusion list at `path`: a regular file of at most kMaxListFileBytes, refused by
// what it is or by its size before it is read; `language` is that of the program's reasons.
bool ReadListFile(const std::string& path, std::string& bytes, std::string& error,
                  Language language);

// An input FILE read straight into the run's working text (CR LF after every line).
bool ReadWorkingText(const std::string& path, std::string& text, std::string& error);

// Makes `dir` if needed and checks that a file can be made in it; `language` is that of
// the program's own reasons.
bool PrepareOutputDir(const std::string& dir, Language language, std::string& error);

// Writes `bytes` to `path` through a PendingFile: a file is in place whole or not at all,
// and a file that stood there is kept when the write fails.
bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error);

// A file written under a temporary name beside its target and put in place by Commit, so
// that a failed or interrupted write leaves no part of a file and the old one whole. A
// target that exists and is not a regular file (a device, a FIFO) is written in place. The
// temporary file is noted in `slot` for the SIGINT handler, which removes it. Not copyable.
class PendingFile {
 public:
  explicit PendingFile(PartialFile slot) : slot_(slot) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { Discard(); }

  // Makes the temporary file (or opens the target in place). False with the reason.
  bool Open(const std::string& target, std::string& error);
  // The stream to write to, once open; nullptr otherwise.
  std::FILE* stream() const { return stream_; }
  // Closes the stream and renames the temporary file over the target. False with the
  // reason when either fails; the temporary file is then removed.
  bool Commit(std::string& error);
  // Closes the stream and removes the temporary file: the target stays as it stood.
  void Discard();

 private:
  PartialFile slot_;
  std::string target_;
  std::string temporary_;  // empty: written in place, or nothing under way
  std::FILE* stream_ = nullptr;
};

// The name an input goes by in messages: "<stdin>" for "-", the path otherwise.
std::string Shown(const std::string& path);

// The NAME of an input's versions: its file name without the extension, "stdin" for
// standard input. Only the last part of the path is taken, so the versions stay in DIR.
std::string VersionName(const std::string& file);

// The folder of the running executable, as the window uses its own.
std::string ExecutableFolder(const char* argv0);

}  // namespace sorvanel::cli
