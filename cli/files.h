// The files sorvanel-cli reads and writes: inputs (a path or "-" for stdin), the exclusion
// list, the --output-dir folder and the versions in it. Each call reports a failure by
// returning false with the system's reason in `error`.
#pragma once

#include <string>
#include <string_view>

#include "cli/messages.h"

namespace sorvanel::cli {

// The whole file at `path` ("-": stdin) as it stands.
bool ReadFile(const std::string& path, std::string& bytes, std::string& error);

// An input FILE read straight into the run's working text (CR LF after every line).
bool ReadWorkingText(const std::string& path, std::string& text, std::string& error);

// Makes `dir` if needed and checks that a file can be made in it; `language` is that of
// the program's own reasons.
bool PrepareOutputDir(const std::string& dir, Language language, std::string& error);

// Writes `bytes` to `path`; a file that could not be written whole is removed.
bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error);

// The name an input goes by in messages: "<stdin>" for "-", the path otherwise.
std::string Shown(const std::string& path);

// The NAME of an input's versions: its file name without the extension, "stdin" for
// standard input. Only the last part of the path is taken, so the versions stay in DIR.
std::string VersionName(const std::string& file);

// The folder of the running executable, as the window uses its own.
std::string ExecutableFolder(const char* argv0);

}  // namespace sorvanel::cli
