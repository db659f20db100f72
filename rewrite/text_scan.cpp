// The first stage of a run: the working text, the load and the word scan.
#include "rewrite/text_scan.h"

#include <limits>
#include <system_error>

#include "rewrite/scan.h"
#include "rewrite/scan_thread.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel {

namespace {

// The scan reports progress and pumps once per this many bytes of text.
constexpr size_t kScanSlice = 1 << 20;

// The lookups of a scan slice, a few words behind the scan: each word is hashed and its
// slot asked for from memory as the scan meets it, and compared once kDepth more words
// have been met, when the slot has arrived. `finish` gets every probe, in scan order.
template <typename Finish>
class LookupsBehind {
 public:
  explicit LookupsBehind(Finish& finish) : finish_(finish) {}

  [[gnu::always_inline]] void Add(const WordTable::Probe& probe) {
    if (count_ == kDepth) {
      finish_(ahead_[first_]);
      first_ = (first_ + 1) % kDepth;
      --count_;
    }
    ahead_[(first_ + count_) % kDepth] = probe;
    ++count_;
  }

  // Finishes the words still waiting.
  void Drain() {
    for (; count_ > 0; --count_, first_ = (first_ + 1) % kDepth) finish_(ahead_[first_]);
  }

 private:
  static constexpr size_t kDepth = 8;
  Finish& finish_;
  WordTable::Probe ahead_[kDepth];
  size_t first_ = 0;  // the oldest word not yet looked up
  size_t count_ = 0;
};

// Makes the working text and its scan; the scan looks words up in `store`, or numbers
// them until it is given one (store nullptr).
void TakeText(RunHost& host, bool keep_names, const ThesaurusStore* store,
              ScannedText& scanned) {
  scanned.text = BuildWorkingText(host.working_text());
  if (scanned.text.size() > std::numeric_limits<uint32_t>::max()) {
    throw EngineError("The text is 4 GB or more, more than the program handles");
  }
  scanned.scan = std::make_unique<WordScan>(scanned.text, store, keep_names);
}

// Loads the chosen thesaurus when it is not loaded yet; a host whose text cannot change
// meanwhile hands it over first, and the scan then starts on `scan_thread` while the load
// goes on (left null when no second thread can be started). Afterwards the text is taken
// and its scan knows the store. False: the load was cancelled.
bool LoadAndTakeText(RunHost& host, RunEnvironment& env, int thesaurus, ScannedText& scanned,
                     std::unique_ptr<ScanThread>& scan_thread) {
  const auto k = static_cast<size_t>(thesaurus);
  bool text_taken = false;
  if (!env.thesauri.ThesaurusLoaded[k]) {
    if (host.text_fixed_during_run()) {
      TakeText(host, env.keep_names, nullptr, scanned);
      text_taken = true;
      try {
        scan_thread = std::make_unique<ScanThread>(scanned.text, *scanned.scan);
      } catch (const std::system_error&) {
        // No second thread: the text is scanned after the load, on this one.
      }
    }
    if (LoadThesaurus(thesaurus, env.thesauri, env.folder, host) == LoadOutcome::kCancelled) {
      return false;
    }
  }
  const ThesaurusStore& store = env.thesauri.ThesaurusLists[k];
  scanned.store = &store;
  if (scan_thread) {
    scan_thread->UseStore(store);
  } else if (text_taken) {
    scanned.scan->Resolve(store);  // nothing scanned yet: the words are looked up as met
  } else {
    TakeText(host, env.keep_names, &store, scanned);
  }
  return true;
}

// Scans every word once. Progress, a pump and a cancel check come after each slice but the
// last, so that the window keeps answering; a text of one slice reports nothing more. With
// the scan on its thread, the reports come as it passes each slice. False: cancelled.
bool ScanWithProgress(RunHost& host, ScannedText& scanned, ScanThread* scan_thread) {
  const std::string& text = scanned.text;
  for (size_t from = 0; from < text.size();) {
    if (scan_thread) {
      from = SliceEnd(text, from);
      scan_thread->WaitFor(from);
    } else {
      from = scanned.scan->ScanSlice(from);
    }
    if (from < text.size()) {
      host.set_progress(
          static_cast<int>(static_cast<double>(from) / static_cast<double>(text.size()) * 100.0));
      host.pump();
      if (host.cancelled()) return false;
    }
  }
  return true;
}

}  // namespace

std::string BuildWorkingText(std::string input) {
  size_t size = 0;
  ForEachLine(input, [&](size_t, size_t length) { size += length + 2; });
  // Each line is as long in both; only a break other than CR LF, or a missing last one,
  // makes the working text longer than the input.
  if (size == input.size()) return input;
  std::string text;
  text.reserve(size);
  ForEachLine(input, [&](size_t start, size_t length) {
    text.append(input, start, length);
    text += "\r\n";
  });
  return text;
}

size_t SliceEnd(std::string_view text, size_t from) {
  if (text.size() - from <= kScanSlice) return text.size();
  const size_t lf = text.find('\n', from + kScanSlice);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

size_t WordScan::ScanSlice(size_t from) {
  const size_t to = SliceEnd(text_, from);
  auto finish = [&](const WordTable::Probe& probe) {
    const uint32_t id = table_.Finish(probe);
    if (id != kNoIndex) occurrences_.push_back(Occurrence{probe.start, id});
  };
  LookupsBehind<decltype(finish)> lookups(finish);
  ForEachWord(text_.substr(from, to - from), [&](size_t start, size_t length, bool ascii) {
    if (keep_names_ && names_.Keeps(from + start, length)) return;
    lookups.Add(table_.Prepare(from + start, length, ascii));
  });
  lookups.Drain();
  return to;
}

void WordScan::Resolve(const ThesaurusStore& store) {
  const std::vector<uint32_t> found_of = table_.Resolve(store);
  occurrences_.Renumber([&](uint32_t id) { return found_of[id]; });
}

bool TakeTextAndScan(RunHost& host, RunEnvironment& env, int thesaurus, ScannedText& scanned) {
  // The scan thread ends before this returns: it never outlives the stage.
  std::unique_ptr<ScanThread> scan_thread;
  if (!LoadAndTakeText(host, env, thesaurus, scanned, scan_thread)) return false;
  host.set_progress(0);
  host.set_status(kStatusMatching);
  if (!ScanWithProgress(host, scanned, scan_thread.get())) return false;
  if (scan_thread) {
    scan_thread->Finish();
    scan_thread.reset();
    if (!scanned.scan->table().resolved()) scanned.scan->Resolve(*scanned.store);
  }
  return true;
}

}  // namespace sorvanel
