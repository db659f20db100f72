/*
 * Brings a model into the local cache for the command line and prints its folder on stdout, while
 * progress and errors go to stderr. FetchModelCommand hands a ProgressLine to reader::FetchModel
 * to report to, and turns a ReaderError or a std::bad_alloc into a message and an exit code. The
 * progress line holds one file at a time: FileStarted sets it, Progress updates it, Finish closes
 * it, and an empty file_ means that none is open. Finish must come before other output, or that
 * output would be glued to the line being redrawn.
 */
#include "cli/fetch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "cli/cli_host.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "reader/model_source.h"

namespace sorvanel::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// What failed, for the messages' parentheses: the file and the library's text.
std::string WhatFailed(const reader::ReaderError& error) {
  // Either part may be empty; the colon goes only between two that are there.
  if (error.subject().empty()) return error.detail();
  if (error.detail().empty()) return error.subject();
  return error.subject() + ": " + error.detail();
}

}  // namespace

std::string Duration(double seconds) {
  // Clamped at 0 first, as converting a negative double to an unsigned type is undefined. 59.6
  // rounds to 60 and gives 1:00; 3725 gives 1:02:05.
  const auto total = static_cast<uint64_t>(std::max(0.0, std::round(seconds)));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned long long>(total / 60 % 60),
                  static_cast<unsigned long long>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(total / 60),
                  static_cast<unsigned long long>(total % 60));
  }
  return text;
}

std::string ReaderErrorText(const reader::ReaderError& error, const std::string& model,
                            const reader::HubSettings& settings, Language language) {
  using Kind = reader::ReaderError::Kind;
  const std::string what = WhatFailed(error);
  switch (error.kind()) {
    case Kind::kNoNetwork:
      return FormatMessage(Message::kModelNoNetwork, language, {model, settings.endpoint, what});
    case Kind::kNotFound:
      return FormatMessage(Message::kModelNotFound, language, {model, settings.endpoint, what});
    case Kind::kTimeout:
      return FormatMessage(Message::kModelTimeout, language, {model, settings.endpoint, what});
    case Kind::kOffline:
      return FormatMessage(Message::kModelOffline, language, {model, settings.cache.string()});
    case Kind::kChecksum:
      return FormatMessage(Message::kModelChecksum, language,
                           {model, error.subject(), error.detail()});
    case Kind::kDisk:
      return FormatMessage(Message::kModelDisk, language, {model, error.subject(), error.detail()});
    case Kind::kCancelled:
      return FormatMessage(Message::kModelCancelled, language, {model});
    // Leaves the switch for the general message below, which also serves a kind without a case.
    case Kind::kBadModel:
      break;
  }
  return FormatMessage(Message::kModelUnusable, language, {model, error.what()});
}

ProgressLine::ProgressLine(std::FILE* stream, bool terminal, Language language)
    : stream_(stream), terminal_(terminal), language_(language) {}

ProgressLine::~ProgressLine() {
  // Only a line drawn and never finished is still open here.
  if (line_open_) std::fputc('\n', stream_);
}

void ProgressLine::FileStarted(const std::string& file, uint64_t total, uint64_t already) {
  // The start of a file is what ends the one before it, counted as complete; for the first file
  // this does nothing.
  Finish(true);
  file_ = file;
  total_ = total;
  already_ = already;
  done_ = already;
  started_ = Clock::now();
  if (terminal_) Draw(started_);
}

void ProgressLine::Progress(uint64_t done, uint64_t total) {
  done_ = done;
  // A total of 0 means unknown and does not overwrite one given earlier.
  if (total != 0) total_ = total;
  const Clock::time_point now = Clock::now();
  // Progress comes about once a second during a stall too: the line is redrawn only when
  // its time came or the file is complete, once.
  const bool completed = done_ == total_ && drawn_done_ != done_;
  if (terminal_ && (now - drawn_ >= kRedrawInterval || completed)) Draw(now);
}

bool ProgressLine::Cancelled() { return Interrupted(); }

// On a terminal the last state stays on screen whether or not the file is complete; elsewhere only
// a complete file gets a line. Clearing file_ makes a second call harmless.
void ProgressLine::Finish(bool complete) {
  if (file_.empty()) return;
  if (terminal_) {
    Draw(Clock::now());
    std::fputc('\n', stream_);
    line_open_ = false;
  } else if (complete) {
    std::fprintf(
        stream_, "%s\n",
        FormatMessage(Message::kFetchFileDone, language_, {file_, ByteCount(done_)}).c_str());
  }
  std::fflush(stream_);
  file_.clear();
}

std::string ProgressLine::Text(Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // Only bytes fetched since FileStarted count: resumed at 40 MB, with 50 of 100 MB done after 5
  // s, the rate is 2 MB/s and the time left 0:25. The floor of 1 ms avoids dividing by zero in the
  // first draw, where now equals started_.
  const double rate = static_cast<double>(done_ - already_) / std::max(seconds, 1e-3);
  const std::string rate_text = ByteCount(static_cast<uint64_t>(rate));
  if (total_ == 0) {
    return FormatMessage(Message::kFetchProgressSoFar, language_,
                         {file_, ByteCount(done_), rate_text});
  }
  // The subtraction is unsigned and would wrap to a huge number if more arrived than announced.
  const uint64_t left = total_ > done_ ? total_ - done_ : 0;
  const std::string time_left =
      rate > 0 ? Duration(static_cast<double>(left) / rate) : std::string("-:--");
  return FormatMessage(Message::kFetchProgress, language_,
                       {file_, ByteCount(done_), ByteCount(total_), rate_text, time_left});
}

// "\r", the line, and the rest of the terminal's line cleared.
void ProgressLine::Draw(Clock::time_point now) {
  std::fprintf(stream_, "\r%s\x1b[K", Text(now).c_str());
  std::fflush(stream_);
  drawn_ = now;
  drawn_done_ = done_;
  line_open_ = true;
}

int FetchModelCommand(const std::string& name, bool verify, Language language) {
  const std::string model = name.empty() ? std::string(reader::kDefaultModel) : name;
  reader::HubSettings settings = reader::HubSettings::FromEnvironment();
  settings.verify = verify;

  ProgressLine progress(stderr, ::isatty(STDERR_FILENO) != 0, language);
  try {
    const std::filesystem::path folder = reader::FetchModel(model, settings, &progress);
    progress.Finish(true);
    // As a run's output: a reader that ended wants no more and is told nothing.
    const std::string line = folder.string() + "\n";
    // Cleared so that a stale value is not taken for the cause; a failure that sets none is
    // reported as EIO. The flush is checked too, since buffered bytes may fail only there.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fflush(stdout) != 0) {
      const int error = errno != 0 ? errno : EIO;
      if (error == EPIPE) return kExitClosedOutput;
      std::cerr << "sorvanel-cli: "
                << FormatMessage(Message::kCannotWriteOutput, language, {std::strerror(error)})
                << "\n";
      return kExitWriteError;
    }
    return kExitOk;
  } catch (const reader::ReaderError& e) {
    // Passing false keeps a failed file from being reported as done when stderr is not a terminal.
    progress.Finish(false);
    std::cerr << "sorvanel-cli: " << ReaderErrorText(e, model, settings, language) << "\n";
    return e.kind() == reader::ReaderError::Kind::kCancelled ? kExitInterrupted : kExitModelFetch;
  } catch (const std::bad_alloc&) {
    progress.Finish(false);
    std::cerr << "sorvanel-cli: " << FormatMessage(Message::kOutOfMemory, language, {model})
              << "\n";
    return kExitOutOfMemory;
  }
}

}  // namespace sorvanel::cli
