// Loading a thesaurus store from its file: the two entry patterns over PCRE2, the marker
// routine ExtractBetween, and the reports a load makes while it runs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "thesaurus/catalogue.h"
#include "thesaurus/status.h"
#include "thesaurus/store.h"

namespace sorvanel {

// The one error type of the engine: a failed load or run, carrying the message text that
// is shown to the user as it stands.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a load reports while it runs. LoadThesaurus calls set_status, set_progress and pump
// once per entry and asks cancelled() after every pump. The reporter must stay live while
// the load runs.
class LoadReporter {
 public:
  virtual ~LoadReporter() = default;
  virtual void set_status(const StatusMessage& message) = 0;
  virtual void set_progress(int position) = 0;  // 0..100
  virtual void pump() = 0;
  virtual bool cancelled() = 0;
};

// The text between the first occurrence of `start` in `text` and the first occurrence of
// `end` after it, searching ASCII letters without regard to case; empty when either marker
// is missing or `start` is empty.
std::string_view ExtractBetween(std::string_view text, std::string_view start,
                                std::string_view end);

// How a load ended.
enum class LoadOutcome { kComplete, kCancelled };

// Fills state.ThesaurusLists[choice] from the file `folder`/<file name of choice> and sets
// state.ThesaurusLoaded[choice] once every entry has been read. Names already in the store
// are not appended again, so a load that is repeated after a failure only adds what is new.
// When reporter.cancelled() says yes the load stops at once, keeps what it appended and
// leaves the flag false. Throws EngineError `Cannot open file "<path>". <reason>` when the
// file cannot be read; the store and the flag are then unchanged.
LoadOutcome LoadThesaurus(int choice, ThesaurusState& state, std::string_view folder,
                          LoadReporter& reporter);

// Appends every entry of `file_bytes` (the whole content of a thesaurus file) to `store`
// by the duplicate rule, as LoadThesaurus does, without reports. Returns the number of
// entries matched, dropped duplicates included.
size_t LoadEntries(std::string_view file_bytes, EntryFormat format, ThesaurusStore& store);

// The entry pattern of a format, as PCRE2 compiles it (caseless, any-newline).
std::string_view EntryPattern(EntryFormat format);

// The largest exclusion list, pair file or pronunciation dictionary read (256 MB): far
// above any real one (the shipped dictionary is 3 MB), and a bound on what a wrong file can
// take.
inline constexpr uint64_t kMaxListFileBytes = uint64_t{256} << 20;

// Why a list file was not opened.
enum class ListFileProblem { kNone, kCannotOpen, kNotRegularFile, kTooLarge };

// Opens the list file at `path` for reading: a regular file of at most kMaxListFileBytes.
// A FIFO is refused without waiting for a writer, a device for what it is, a larger file by
// its size, before a byte is read. Returns the descriptor, or -1 with the problem in
// `problem` (and errno set for kCannotOpen; EISDIR for a folder).
int OpenListFile(const std::string& path, ListFileProblem& problem);

}  // namespace sorvanel
