// sorvanel-cli --fetch-model: downloads a masked model from the Hub into its cache, with a
// progress line on a terminal, and the messages of the reader's failures in the catalogue's
// languages.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/messages.h"
#include "reader/error.h"
#include "reader/hub.h"

namespace sorvanel::cli {

// Downloads `name` (reader::kDefaultModel when empty) with the environment's Hub settings
// (the cached files' checksums checked too when `verify`) and prints the snapshot folder on
// stdout. Returns kExitOk, kExitModelFetch, kExitInterrupted (Ctrl+C cancels the download)
// or, when stdout cannot take the folder, kExitWriteError (kExitClosedOutput, silently, for
// a pipe whose reader ended), the failure said on stderr.
int FetchModelCommand(const std::string& name, bool verify, Language language);

// The message for `error` about the model `model`: what failed and what to do.
std::string ReaderErrorText(const reader::ReaderError& error, const std::string& model,
                            const reader::HubSettings& settings, Language language);

using reader::ByteCount;

// "0:07", "12:30", "1:02:03".
std::string Duration(double seconds);

// The download's progress on `stream` (stderr): on a terminal one line per file, redrawn in
// place at most every 100 ms (file, bytes done of its size, rate, time left); elsewhere one
// plain line per file once it is complete. Cancelled when Ctrl+C came.
class ProgressLine : public reader::DownloadObserver {
 public:
  ProgressLine(std::FILE* stream, bool terminal, Language language);
  ~ProgressLine() override;
  void FileStarted(const std::string& file, uint64_t total, uint64_t already) override;
  void Progress(uint64_t done, uint64_t total) override;
  bool Cancelled() override;
  // Ends the last file's line; after a failure only a terminal's open line is ended.
  void Finish(bool complete);

 private:
  using Clock = std::chrono::steady_clock;
  std::string Text(Clock::time_point now) const;
  void Draw(Clock::time_point now);

  std::FILE* stream_;
  bool terminal_;
  Language language_;
  std::string file_;  // empty: no file under way
  uint64_t total_ = 0;
  uint64_t already_ = 0;
  uint64_t done_ = 0;
  Clock::time_point started_;
  Clock::time_point drawn_;
  uint64_t drawn_done_ = 0;  // the bytes the line last showed
  bool line_open_ = false;
};

}  // namespace sorvanel::cli
