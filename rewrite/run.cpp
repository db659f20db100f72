// The Start command and the rewrite run.
//
// Substitution works on the words of the working text as the scan found them. A candidate
// replaces only whole words, in any letter case, and text that a replacement brought in is
// never searched again; so the final text follows from one decision per candidate (its
// replacement and whether only its first occurrence goes), applied in one pass at the end.
// Every replaced word becomes one span of the output, reported to the host for marking.
#include "rewrite/run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "rewrite/chooser.h"
#include "rewrite/names.h"
#include "rewrite/scan.h"
#include "rewrite/spintax.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// A chooser asked per occurrence may be slow: the run pumps between its answers too.
constexpr uint32_t kOccurrencesPerPump = 256;
// The scan reports progress and pumps once per this many bytes of text.
constexpr size_t kScanSlice = 1 << 20;
// An output of this many replaced words or more is written by two threads.
constexpr size_t kSplitOccurrences = 1 << 18;

// Hash of a word ignoring case, from its prefix (below) and its letters after the eighth,
// by multiplication, whose high half depends on every bit. may_over_read: the bytes up to
// eight past the tail's end may be read (and are then masked off).
uint32_t HashKey(uint64_t prefix, std::string_view tail, bool may_over_read = false) {
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ULL;
  constexpr uint64_t kLower = 0x2020202020202020ULL;
  uint64_t h = prefix * kOdd;
  size_t i = 0;
  for (; i + 8 <= tail.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, tail.data() + i, 8);
    h = (h ^ (chunk | kLower)) * kOdd;
  }
  if (i < tail.size()) {
    const size_t rest = tail.size() - i;
    uint64_t chunk = 0;
    if (may_over_read) {
      std::memcpy(&chunk, tail.data() + i, 8);
      chunk = (chunk | kLower) & ((uint64_t{1} << (8 * rest)) - 1);
    } else {
      for (size_t k = 0; k < rest; ++k) {
        chunk |= static_cast<uint64_t>(static_cast<unsigned char>(tail[i + k]) | 0x20) << (8 * k);
      }
    }
    h = (h ^ chunk ^ (static_cast<uint64_t>(tail.size()) << 56)) * kOdd;
  }
  return static_cast<uint32_t>(h >> 32);
}

bool SameLetters(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// The first eight letters of a word, lowered and zero-padded, as one number; the top bit
// (never set in a letter) marks a word of more than eight letters.
uint64_t PrefixOf(std::string_view word, bool may_read_eight) {
  uint64_t prefix = 0;
  if (word.size() < 8 && may_read_eight) {
    // Eight bytes are there to read: keep the word's own bytes, lowered.
    std::memcpy(&prefix, word.data(), 8);
    const uint64_t keep = (1ULL << (8 * word.size())) - 1;
    return (prefix | 0x2020202020202020ULL) & keep;
  }
  if (word.size() >= 8) {
    std::memcpy(&prefix, word.data(), 8);
    prefix |= 0x2020202020202020ULL;
    if (word.size() > 8) prefix |= 1ULL << 63;
    return prefix;
  }
  for (size_t k = 0; k < word.size(); ++k) {
    prefix |= static_cast<uint64_t>(static_cast<unsigned char>(word[k]) | 0x20) << (8 * k);
  }
  return prefix;
}

// The words of the text that the store knows (FoundWords), in order of first occurrence,
// with the letters of that occurrence and their store line.
struct KnownWords {
  std::vector<std::string_view> words;
  std::vector<size_t> lines;
};

// The words of the working text, each distinct word (ignoring case) once, with what the
// store says of it: the index of its FoundWords entry, or kNone when the store lacks it.
// Every distinct word is looked up in the store once; later occurrences are answered from
// this table, whose busy slots stay in the cache and hold a word's first eight letters, so
// that most checks need not read the text.
//
// A table may start without its store, while the store is still being loaded: it then
// numbers the distinct words in order of first occurrence, and Resolve looks them all up
// once the store is there, turning each number into what the store says. Either way
// FoundWords comes out in order of first occurrence. All words are views into the working
// text, which outlives the table.
class WordTable {
 public:
  WordTable(std::string_view text, const ThesaurusStore* store) : store_(store), text_(text) {}

  bool resolved() const { return store_ != nullptr; }
  const KnownWords& known() const { return known_; }

  // The lookup of the word text_[start, start + length), which the scan found, in two
  // steps, so that the scan can have the slots of the next few words fetched from memory
  // while it compares the words before them: Prepare hashes a word (`ascii`: of ASCII
  // letters only) and asks for its first slot; Finish answers with its FoundWords index or
  // kNone, before Resolve with its number among the distinct words. Words must be finished
  // in the order of the scan.
  struct Probe {
    uint64_t prefix;
    uint32_t hash;
    uint32_t start;
    uint32_t length;
    bool ascii;
  };
  [[gnu::always_inline]] Probe Prepare(size_t start, size_t length, bool ascii) {
    Probe probe{0, 0, static_cast<uint32_t>(start), static_cast<uint32_t>(length), ascii};
    if (!ascii) return probe;
    const std::string_view word = text_.substr(start, length);
    probe.prefix = PrefixOf(word, start + 8 <= text_.size());
    probe.hash = HashKey(probe.prefix, length > 8 ? word.substr(8) : std::string_view(),
                         start + length + 8 <= text_.size());
    if (!slots_.empty()) __builtin_prefetch(&slots_[probe.hash & (slots_.size() - 1)]);
    return probe;
  }
  [[gnu::always_inline]] uint32_t Finish(const Probe& probe) {
    const std::string_view word = text_.substr(probe.start, probe.length);
    if (!probe.ascii) return LookupUnicode(word);
    return LookupAscii(word, word, probe.prefix, probe.hash);
  }

  // Looks up in `store` the words numbered so far; from now on Finish answers with FoundWords
  // indices. Gives, for each number, the FoundWords index or kNone.
  std::vector<uint32_t> Resolve(const ThesaurusStore& store) {
    store_ = &store;
    std::vector<size_t> lines(numbered_.size());
    store.NameLookups(numbered_, lines);
    std::vector<uint32_t> found_of(numbered_.size(), kNone);
    for (size_t id = 0; id < numbered_.size(); ++id) {
      if (lines[id] == ThesaurusStore::kNoLine) continue;
      found_of[id] = static_cast<uint32_t>(known_.words.size());
      known_.words.push_back(numbered_[id]);
      known_.lines.push_back(lines[id]);
    }
    std::vector<std::string_view>().swap(numbered_);
    for (Slot& slot : slots_) {
      if (slot.prefix != 0) slot.value = found_of[slot.value];
    }
    for (auto& [folded, value] : unicode_) value = found_of[value];
    return found_of;
  }

 private:
  // A word of up to eight letters is its prefix: letters are never zero bytes. The rest of
  // a longer word is kept in `tails_`, densely, so that comparing it rarely leaves the cache.
  struct Slot {
    uint64_t prefix = 0;  // 0: empty slot
    uint32_t tail = 0;    // offset in tails_ of a word longer than eight letters
    uint32_t value = 0;   // what Finish answers
  };

  // `key` is `word`, or its case folding when that is ASCII; it holds ASCII letters only,
  // which `| 0x20` lowers exactly. may_read_eight: eight bytes from key.data() can be read.
  // Inlined into the scan: almost every occurrence is a word seen before, found in a slot.
  [[gnu::always_inline]] uint32_t LookupAscii(std::string_view key, std::string_view word,
                                              bool may_read_eight) {
    const uint64_t prefix = PrefixOf(key, may_read_eight);
    return LookupAscii(key, word, prefix,
                       HashKey(prefix, key.size() > 8 ? key.substr(8) : std::string_view()));
  }
  [[gnu::always_inline]] uint32_t LookupAscii(std::string_view key, std::string_view word,
                                              uint64_t prefix, uint32_t hash) {
    const size_t length = key.size();
    if ((distinct_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.prefix == 0) return Insert(slot, prefix, key, word);
      if (slot.prefix == prefix && (length <= 8 || SameTail(slot.tail, key))) return slot.value;
    }
  }

  // A word new to the table, in the empty slot `slot`.
  [[gnu::noinline]] uint32_t Insert(Slot& slot, uint64_t prefix, std::string_view key,
                                    std::string_view word) {
    const size_t length = key.size();
    slot.prefix = prefix;
    slot.value = NewWord(word);
    if (length > 8) {
      // The letters after the eighth, lowered, with their count before them.
      if (tails_.size() > std::numeric_limits<uint32_t>::max() - length) {
        throw std::length_error("too many long words");
      }
      slot.tail = static_cast<uint32_t>(tails_.size());
      const uint64_t rest = length - 8;
      tails_.append(reinterpret_cast<const char*>(&rest), sizeof rest);
      for (size_t k = 8; k < length; ++k) tails_ += static_cast<char>(key[k] | 0x20);
    }
    ++distinct_;
    return slot.value;
  }

  // A word with Latin letters beyond ASCII: compared by its Unicode case folding, as the
  // store compares names (the bytes of "Ġ" and "Ā" differ in one bit like an ASCII case
  // pair, so the ASCII slots' `| 0x20` would mix them up). Two words are the same entry
  // when they fold alike and have the same length in bytes: every occurrence of an entry
  // is then as long as its first one, which the output pass relies on ("straße" and
  // "STRAẞE" fold alike but are 7 and 8 bytes: two entries, found on the same store line).
  uint32_t LookupUnicode(std::string_view word) {
    std::string folded = FoldCase(word);
    if (IsAscii(folded) && folded.size() == word.size()) {
      return LookupAscii(folded, word, false);  // "straße" is "strasse"
    }
    const uint64_t length = word.size();
    folded.append(reinterpret_cast<const char*>(&length), sizeof length);
    const auto [it, fresh] = unicode_.try_emplace(std::move(folded), kNone);
    if (fresh) it->second = NewWord(word);
    return it->second;
  }

  bool SameTail(uint32_t tail, std::string_view word) const {
    uint64_t rest = 0;
    std::memcpy(&rest, tails_.data() + tail, sizeof rest);
    return rest == word.size() - 8 &&
           SameLetters(tails_.data() + tail + sizeof rest, word.data() + 8, word.size() - 8);
  }

  // What Finish answers for a word new to the table.
  uint32_t NewWord(std::string_view word) {
    if (store_) return LookupInStore(word);
    numbered_.push_back(word);
    return static_cast<uint32_t>(numbered_.size() - 1);
  }

  // A new FoundWords entry when the store knows `word`.
  uint32_t LookupInStore(std::string_view word) {
    const auto line = store_->NameLookup(word);
    if (!line) return kNone;
    known_.words.push_back(word);
    known_.lines.push_back(*line);
    return static_cast<uint32_t>(known_.words.size() - 1);
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 4096 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.prefix == 0) continue;
      size_t i = HashOfSlot(slot) & mask;
      while (slots_[i].prefix != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  // The hash of the word a slot holds, from its prefix and tail.
  uint32_t HashOfSlot(const Slot& slot) const {
    if ((slot.prefix >> 63) == 0) return HashKey(slot.prefix, {});
    uint64_t rest = 0;
    std::memcpy(&rest, tails_.data() + slot.tail, sizeof rest);
    return HashKey(slot.prefix, std::string_view(tails_).substr(slot.tail + sizeof rest, rest));
  }

  const ThesaurusStore* store_;
  std::string_view text_;
  std::vector<Slot> slots_;
  std::string tails_;
  size_t distinct_ = 0;
  std::unordered_map<std::string, uint32_t> unicode_;  // folded word, its length -> value
  std::vector<std::string_view> numbered_;             // the distinct words before Resolve
  KnownWords known_;
};

// An occurrence of a word the store knows: where it starts, and its FoundWords entry
// (before the table is resolved: its number among the distinct words).
struct Occurrence {
  uint32_t start;
  uint32_t id;
};

// The occurrences of a run, in text order, in chunks of 64Ki: the list grows without
// moving what it holds (a moving array would hold its old and its new copy at once), it
// takes memory as it fills, and the output pass gives each chunk back once it has passed.
class OccurrenceList {
 public:
  size_t size() const { return size_; }
  Occurrence& operator[](size_t k) { return chunks_[k >> kChunkBits][k & kChunkMask]; }

  void push_back(Occurrence o) {
    if ((size_ & kChunkMask) == 0) chunks_.emplace_back(new Occurrence[kChunk]);
    chunks_.back()[size_ & kChunkMask] = o;
    ++size_;
  }

  // Renumbers every occurrence to renumber(id), in place, dropping those that get kNone.
  template <typename Map>
  void Renumber(Map&& renumber) {
    size_t kept = 0;
    Occurrence* out = size_ > 0 ? chunks_[0].get() : nullptr;
    for (size_t c = 0; c < chunks_.size(); ++c) {
      const Occurrence* in = chunks_[c].get();
      const size_t count = std::min(kChunk, size_ - (c << kChunkBits));
      for (size_t j = 0; j < count; ++j) {
        const uint32_t id = renumber(in[j].id);
        if (id == kNone) continue;
        out[kept & kChunkMask] = Occurrence{in[j].start, id};
        ++kept;
        if ((kept & kChunkMask) == 0 && (kept >> kChunkBits) < chunks_.size()) {
          out = chunks_[kept >> kChunkBits].get();
        }
      }
    }
    Truncate(kept);
  }

  // Keeps the first n occurrences only.
  void Truncate(size_t n) {
    chunks_.resize((n + kChunkMask) >> kChunkBits);
    size_ = n;
  }

  // Frees the chunks that lie wholly inside occurrences [from, to); they are not read
  // again. Two threads may free chunks of two such stretches that do not overlap.
  void Release(size_t from, size_t to) {
    for (size_t c = (from + kChunkMask) >> kChunkBits; c < (to >> kChunkBits); ++c) {
      chunks_[c].reset();
    }
  }

 private:
  static constexpr size_t kChunkBits = 16;
  static constexpr size_t kChunk = size_t{1} << kChunkBits;
  static constexpr size_t kChunkMask = kChunk - 1;
  std::vector<std::unique_ptr<Occurrence[]>> chunks_;
  size_t size_ = 0;
};

// Where the scan slice that starts at `from` ends: a large text is scanned in slices that
// end at a line break (never inside a word), so that progress can be reported between them.
size_t SliceEnd(std::string_view text, size_t from) {
  if (text.size() - from <= kScanSlice) return text.size();
  const size_t lf = text.find('\n', from + kScanSlice);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// The word scan of a run: its table and the occurrences of the words the store knows.
class WordScan {
 public:
  WordScan(std::string_view text, const ThesaurusStore* store, bool keep_names)
      : text_(text), table_(text, store), names_(text), keep_names_(keep_names) {}

  const WordTable& table() const { return table_; }
  OccurrenceList& occurrences() { return occurrences_; }

  // Scans the slice that starts at `from`; gives its end.
  size_t ScanSlice(size_t from) {
    const size_t to = SliceEnd(text_, from);
    // The words are looked up a few behind the scan, their slots fetched meanwhile.
    constexpr size_t kAhead = 8;
    WordTable::Probe ahead[kAhead];
    size_t first = 0;  // the oldest word not yet looked up
    size_t count = 0;
    auto finish = [&](const WordTable::Probe& probe) {
      const uint32_t id = table_.Finish(probe);
      if (id != kNone) occurrences_.push_back(Occurrence{probe.start, id});
    };
    ForEachWord(text_.substr(from, to - from), [&](size_t start, size_t length, bool ascii) {
      if (keep_names_ && names_.Keeps(from + start, length)) return;
      if (count == kAhead) {
        finish(ahead[first]);
        first = (first + 1) % kAhead;
        --count;
      }
      ahead[(first + count) % kAhead] = table_.Prepare(from + start, length, ascii);
      ++count;
    });
    for (; count > 0; --count, first = (first + 1) % kAhead) finish(ahead[first]);
    return to;
  }

  // Looks up in `store` the words met so far and drops the occurrences of those it lacks;
  // later words are looked up as they are met.
  void Resolve(const ThesaurusStore& store) {
    const std::vector<uint32_t> found_of = table_.Resolve(store);
    occurrences_.Renumber([&](uint32_t id) { return found_of[id]; });
  }

 private:
  std::string_view text_;
  WordTable table_;
  NameGuard names_;
  bool keep_names_;
  OccurrenceList occurrences_;
};

// The scan on a second thread, for a run that loads its thesaurus meanwhile: until the
// store is there, the scan numbers the words, and it looks them up as soon as it is. The
// thread touches nothing but the text, the scan and, once handed over, the store, which
// nothing changes any more; the run reads the scan only once it has joined the thread.
class ScanThread {
 public:
  static constexpr size_t kFinished = std::numeric_limits<size_t>::max();

  ScanThread(std::string_view text, WordScan& scan)
      : thread_([this, text, &scan] {
          try {
            for (size_t from = 0; from < text.size();) {
              if (!scan.table().resolved()) {
                if (const ThesaurusStore* store = store_.load(std::memory_order_acquire)) {
                  scan.Resolve(*store);
                }
              }
              from = scan.ScanSlice(from);
              if (from < text.size()) {
                reached_.store(from, std::memory_order_release);
                reached_.notify_all();
              }
              if (stop_.load(std::memory_order_relaxed)) break;
            }
          } catch (...) {
            error_ = std::current_exception();
          }
          reached_.store(kFinished, std::memory_order_release);
          reached_.notify_all();
        }) {}

  // Stops the scan at its next slice and waits for the thread.
  ~ScanThread() {
    stop_.store(true, std::memory_order_relaxed);
    Join();
  }

  // The loaded store; the scan looks its words up from its next slice on.
  void UseStore(const ThesaurusStore& store) { store_.store(&store, std::memory_order_release); }

  // Waits until the scan has passed byte `position` or ended.
  void WaitFor(size_t position) {
    size_t reached = reached_.load(std::memory_order_acquire);
    while (reached < position) {
      reached_.wait(reached, std::memory_order_acquire);
      reached = reached_.load(std::memory_order_acquire);
    }
  }

  // Waits for the whole scan; rethrows what ended it early.
  void Finish() {
    Join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<size_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::atomic<const ThesaurusStore*> store_{nullptr};
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once the members above exist
};

// The working text as one string: every line of the host's text, cut as the text form cuts
// it (at CR LF, a bare CR or LF), followed by CR LF; a zero byte is kept as an ordinary
// character so that no text after it is lost. A text that is in this form already is taken
// as it is; otherwise the input is released as soon as it has been copied, so that at most
// the input and the working text are held at once, whatever the lengths of the lines.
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

bool IsExcluded(const std::vector<std::string>& lines, std::string_view word) {
  for (const auto& line : lines) {
    if (EqualsIgnoringCase(line, word)) return true;
  }
  return false;
}

int ProgressOf(size_t i, size_t n) {
  if (n <= 1) return 100;  // one candidate: the only step is also the last
  return static_cast<int>(static_cast<double>(i) / static_cast<double>(n - 1) * 100.0);
}

// Hands the pages of a buffer that lie wholly before a position back to the system, a few
// MiB at a time, once nothing reads them any more. The bytes there read as zero afterwards,
// so the buffer must not be read before that position again. Small buffers are left alone.
class PageReleaser {
 public:
  PageReleaser(const void* data, size_t size, bool keep)
      : page_(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE))),
        base_(reinterpret_cast<uintptr_t>(data)),
        end_(base_ + size),
        active_(!keep && size >= kMinimum && page_ > 0 && (page_ & (page_ - 1)) == 0) {
    released_ = active_ ? (base_ + page_ - 1) & ~(page_ - 1) : 0;
  }

  // Nothing before byte `position` of the buffer is read again.
  void Upto(size_t position) {
    if (!active_) return;
    const uintptr_t limit = (base_ + position) & ~(page_ - 1);
    if (limit < released_ + kStep || limit > end_) return;
    ::madvise(reinterpret_cast<void*>(released_), limit - released_, MADV_DONTNEED);
    released_ = limit;
  }

  static constexpr size_t kStep = 1u << 20;

 private:
  static constexpr size_t kMinimum = 4u << 20;
  uintptr_t page_;
  uintptr_t base_;
  uintptr_t end_;
  uintptr_t released_;
  bool active_;
};

// Runs first() here and second() on a second thread at the same time, and returns once both
// are done; what either throws is thrown here. When no thread can be started, second()
// runs here after first().
template <typename First, typename Second>
void BothHalves(First&& first, Second&& second) {
  std::exception_ptr error;
  std::thread thread;
  try {
    thread = std::thread([&] {
      try {
        second();
      } catch (...) {
        error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    first();
    second();
    return;
  }
  try {
    first();
  } catch (...) {
    thread.join();
    throw;
  }
  thread.join();
  if (error) std::rethrow_exception(error);
}

// Copies n bytes from src to dst. A short copy moves sixteen bytes at once where both
// buffers hold them: the bytes past n are written over by what the output pass writes next.
[[gnu::always_inline]] inline void CopyShort(char* dst, const char* dst_end, const char* src,
                                             const char* src_end, size_t n) {
  if (n <= 16 && dst_end - dst >= 16 && src_end - src >= 16) {
    std::memcpy(dst, src, 16);
  } else {
    std::memcpy(dst, src, n);
  }
}

// True when the word of n bytes at p is lower-case ASCII letters (IsAsciiWithoutUpper for a
// scanned word), read eight bytes at once where the text holds them.
[[gnu::always_inline]] inline bool IsLowerAsciiWord(const char* p, size_t n, const char* end) {
  if (n > 8 || end - p < 8) return IsAsciiWithoutUpper(std::string_view(p, n));
  uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  // The bytes past the word count as lower-case letters.
  const uint64_t word = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  chunk = (chunk & word) | (0x6161616161616161ULL & ~word);
  return (chunk & 0x8080808080808080ULL) == 0 &&
         (chunk & 0x2020202020202020ULL) == 0x2020202020202020ULL;
}

// A replacement span inside the run; the host gets them as Span.
struct PackedSpan {
  uint32_t start;
  uint32_t length;
};

}  // namespace

StartResult Button4Click(RunHost& host, RunEnvironment& env) {
  if (host.input_is_empty()) return {StartOutcome::kEmptyInput, {}};
  host.set_start_enabled(false);
  const std::string path = ThesaurusFilePath(env.folder, host.thesaurus_choice());
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    host.set_status(kStatusMissingThesaurus);
    host.set_start_enabled(true);
    return {StartOutcome::kMissingThesaurus, {}};
  }
  host.clear_output();
  try {
    return ReplaceSynonyms(host, env);
  } catch (...) {
    // Nothing stays locked after an error; the caller shows the message.
    host.set_start_enabled(true);
    throw;
  }
}

StartResult ReplaceSynonyms(RunHost& host, RunEnvironment& env) {
  StartResult result{StartOutcome::kCompleted, {}};
  Spintax* const spintax = env.spintax;
  if (spintax) spintax->Clear();
  auto cancel = [&]() {
    if (spintax) spintax->Clear();
    host.set_start_enabled(true);
    result.outcome = StartOutcome::kCancelled;
    return result;
  };

  const int share = host.share_choice();
  const int choice = host.thesaurus_choice();
  if (!IsThesaurusChoice(choice)) throw EngineError("no such thesaurus");
  const auto k = static_cast<size_t>(choice);

  // The text is read once after any loading; a host whose text cannot change meanwhile
  // hands it over first, and the scan then runs on a second thread while the load goes on.
  std::string text;
  std::unique_ptr<WordScan> scan;
  std::unique_ptr<ScanThread> scan_thread;  // after the scan: it ends before the scan goes
  auto take_text = [&](const ThesaurusStore* store) {
    text = BuildWorkingText(host.working_text());
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
      throw EngineError("The text is 4 GB or more, more than the program handles");
    }
    scan = std::make_unique<WordScan>(text, store, env.keep_names);
  };
  bool text_taken = false;
  if (!env.thesauri.ThesaurusLoaded[k]) {
    if (host.text_fixed_during_run()) {
      take_text(nullptr);
      text_taken = true;
      try {
        scan_thread = std::make_unique<ScanThread>(text, *scan);
      } catch (const std::system_error&) {
        // No second thread: the text is scanned after the load, on this one.
      }
    }
    if (LoadThesaurus(choice, env.thesauri, env.folder, host) == LoadOutcome::kCancelled) {
      return cancel();
    }
  }
  const ThesaurusStore& store = env.thesauri.ThesaurusLists[k];
  if (scan_thread) {
    scan_thread->UseStore(store);
  } else if (text_taken) {
    scan->Resolve(store);  // nothing scanned yet: the words are looked up as they are met
  } else {
    take_text(&store);
  }
  host.set_progress(0);
  host.set_status(kStatusMatching);

  // Scan: every word once. Progress, a pump and a cancel check come after each slice but
  // the last, so that the window keeps answering; a text of one slice reports nothing more.
  // With the scan on its thread, the reports come as it passes each slice.
  for (size_t from = 0; from < text.size();) {
    if (scan_thread) {
      from = SliceEnd(text, from);
      scan_thread->WaitFor(from);
    } else {
      from = scan->ScanSlice(from);
    }
    if (from < text.size()) {
      host.set_progress(
          static_cast<int>(static_cast<double>(from) / static_cast<double>(text.size()) * 100.0));
      host.pump();
      if (host.cancelled()) return cancel();
    }
  }
  if (scan_thread) {
    scan_thread->Finish();
    scan_thread.reset();
    if (!scan->table().resolved()) scan->Resolve(store);
  }
  const KnownWords& known = scan->table().known();
  OccurrenceList& occurrences = scan->occurrences();
  host.set_progress(0);
  const size_t n = known.words.size();
  result.stats.found_words = n;

  // Selection.
  std::vector<uint32_t> candidates;
  const size_t target = ShareTarget(share, n);
  if (share == 4) {
    candidates.resize(n);
    for (size_t i = 0; i < n; ++i) candidates[i] = static_cast<uint32_t>(i);
  } else if (target > 0) {
    std::vector<bool> chosen(n, false);
    candidates.reserve(target);
    while (candidates.size() < target) {
      uint32_t seed = env.seeds.NextSeed();
      host.pump();
      if (host.cancelled()) return cancel();
      const uint32_t i = DrawFromSeed(seed, static_cast<uint32_t>(n));
      if (!chosen[i]) {
        chosen[i] = true;
        candidates.push_back(i);
      }
    }
  }
  result.stats.candidates = candidates.size();

  // Substitution: one decision per candidate, read and drawn in candidate order. The chosen
  // replacements are copied next to each other, and everything the output passes need of a
  // replaced word sits in one record, so that each occurrence costs one look into memory.
  // A chooser that answers the same for every occurrence is asked once per word and its
  // answer kept in the word's record; any other is asked once per occurrence, and each
  // occurrence then points at the record of the alternative it got.
  host.set_status(kStatusReplacing);
  RandomChooser random_chooser(env.seeds);
  AlternativeChooser& chooser = env.chooser ? *env.chooser : random_chooser;
  const bool per_word = chooser.SameForEveryOccurrence();
  struct Decision {
    uint32_t used = kNone;  // index in UsedReplacements, kNone: the word stays
    uint32_t word_length = 0;
    uint32_t replacement_start = 0;
    uint32_t replacement_length = 0;
  };
  std::vector<Decision> decisions(per_word ? n : 0);
  std::vector<bool> first_only;   // per UsedReplacements entry
  std::string replacement_bytes;  // the chosen alternatives, one after another
  uint32_t used_count = 0;
  // Asked per occurrence: the occurrences of each word in text order, and the record each
  // occurrence got (kNone: it stays).
  std::vector<uint32_t> word_first;
  std::vector<uint32_t> by_word;
  std::vector<uint32_t> occurrence_choice;
  std::vector<uint32_t> occurrence_draw;  // the spintax draw of each occurrence asked
  std::vector<uint32_t> word_draw;        // the spintax draw of each word asked once
  if (spintax && per_word) word_draw.assign(n, kNone);
  std::vector<Decision> chosen;
  std::vector<WeightedAlternative> drawn;
  if (!per_word) {
    word_first.assign(n + 1, 0);
    for (size_t k = 0; k < occurrences.size(); ++k) ++word_first[occurrences[k].id + 1];
    for (size_t i = 1; i <= n; ++i) word_first[i] += word_first[i - 1];
    by_word.resize(occurrences.size());
    std::vector<uint32_t> fill(word_first.begin(), word_first.end() - 1);
    for (size_t k = 0; k < occurrences.size(); ++k) {
      by_word[fill[occurrences[k].id]++] = static_cast<uint32_t>(k);
    }
    occurrence_choice.assign(occurrences.size(), kNone);
    if (spintax) occurrence_draw.assign(occurrences.size(), kNone);
  }
  auto keep_bytes = [&](std::string_view replacement) {
    if (replacement_bytes.size() + replacement.size() > std::numeric_limits<uint32_t>::max()) {
      throw EngineError("The chosen replacements reach 4 GB, more than the program handles");
    }
    const auto start = static_cast<uint32_t>(replacement_bytes.size());
    replacement_bytes += replacement;
    return start;
  };
  std::vector<std::string_view> items;  // the alternatives of the candidate at hand
  for (size_t i = 0; i < candidates.size(); ++i) {
    host.pump();
    if (host.cancelled()) return cancel();
    // The values of the candidates a few steps on are scattered over the store: fetch ahead.
    constexpr size_t kValueAhead = 8;
    if (i + kValueAhead < candidates.size()) {
      store.PrefetchValue(known.lines[candidates[i + kValueAhead]]);
    }
    const std::string_view w = known.words[candidates[i]];
    host.set_progress(ProgressOf(i, candidates.size()));
    if (IsExcluded(host.exclusion_lines(), w)) continue;
    const std::string_view value = store.ValueAt(known.lines[candidates[i]]);
    SplitAlternatives(value, items);
    if (items.empty()) continue;  // an empty value never deletes the word
    chooser.BeginWord(w, value, items, store);
    if (spintax) spintax->BeginWord(items);
    if (per_word) {
      const std::string_view replacement = items[chooser.Choose(text, 0, 0)];
      Decision& d = decisions[candidates[i]];
      if (spintax) {
        chooser.LastDraw(drawn);
        word_draw[candidates[i]] = spintax->AddDraw(drawn, /*shared=*/true);
      }
      d.used = used_count++;
      d.word_length = static_cast<uint32_t>(w.size());
      d.replacement_start = keep_bytes(replacement);
      d.replacement_length = static_cast<uint32_t>(replacement.size());
      first_only.push_back(host.first_occurrence_only());
      continue;
    }
    // Per occurrence: only the first one when the switch says so; an alternative's bytes
    // are kept once per word, however many occurrences take it.
    const bool only_first = host.first_occurrence_only();
    const uint32_t word_used = used_count;
    std::vector<uint32_t> record_of(items.size(), kNone);
    for (uint32_t p = word_first[candidates[i]]; p < word_first[candidates[i] + 1]; ++p) {
      if ((p - word_first[candidates[i]]) % kOccurrencesPerPump == kOccurrencesPerPump - 1) {
        host.pump();
        if (host.cancelled()) return cancel();
      }
      const uint32_t k = by_word[p];
      const uint32_t j = chooser.Choose(text, occurrences[k].start, w.size());
      if (j >= items.size()) {
        ++result.stats.unfitted;
      } else {
        if (record_of[j] == kNone) {
          record_of[j] = static_cast<uint32_t>(chosen.size());
          chosen.push_back(Decision{word_used, static_cast<uint32_t>(w.size()),
                                    keep_bytes(items[j]), static_cast<uint32_t>(items[j].size())});
        }
        occurrence_choice[k] = record_of[j];
        if (spintax) {
          chooser.LastDraw(drawn);
          occurrence_draw[k] = spintax->AddDraw(drawn, /*shared=*/false);
        }
      }
      if (only_first) break;
    }
    // A word none of whose occurrences took an alternative records no replacement.
    if (std::any_of(record_of.begin(), record_of.end(), [](uint32_t r) { return r != kNone; })) {
      ++used_count;
      first_only.push_back(false);  // the choice above already kept only the first
    }
  }

  // Which occurrences are replaced: all, or the first one of a first-only candidate, or
  // those the chooser gave an alternative. The first pass counts them per replacement and
  // sizes the output; the second writes it.
  std::vector<size_t> group_start(static_cast<size_t>(used_count) + 1, 0);
  size_t output_size = text.size();
  std::vector<bool> done(used_count, false);  // a first-only replacement has been made
  // The record that replaces occurrence k, or nullptr when it stays.
  auto replacing = [&](size_t k) -> const Decision* {
    if (!per_word) {
      const uint32_t c = occurrence_choice[k];
      return c == kNone ? nullptr : &chosen[c];
    }
    const Decision& d = decisions[occurrences[k].id];
    if (d.used == kNone) return nullptr;
    if (first_only[d.used]) {
      if (done[d.used]) return nullptr;
      done[d.used] = true;
    }
    return &d;
  };
  // A large output is written by two threads, each from its half of the occurrences, when
  // whether an occurrence is replaced depends on it alone (no first-only replacement, whose
  // first occurrence the other half could hold) and no spintax records the groups in order.
  const bool stateless =
      !per_word || std::none_of(first_only.begin(), first_only.end(), [](bool b) { return b; });
  const bool split = stateless && !spintax && occurrences.size() >= kSplitOccurrences &&
                     std::thread::hardware_concurrency() > 1;
  const size_t mid = split ? occurrences.size() / 2 : occurrences.size();
  size_t output_size_at_mid = 0;
  std::vector<size_t> spans_before_mid;  // per replacement, in the first half
  const bool with_spans = host.wants_spans();
  // The letter case may change the length of a non-ASCII replacement only.
  const bool ascii_replacements = IsAscii(replacement_bytes);
  // Counts the replaced occurrences among [k_from, k_to) per replacement into `counts` (at
  // the replacement's index + 1; all at 1 when no spans are wanted); gives how many bytes the
  // output of that stretch is longer than its text.
  auto size_part = [&](size_t k_from, size_t k_to, std::vector<size_t>& counts) {
    int64_t longer = 0;
    for (size_t k = k_from; k < k_to; ++k) {
      const Decision* replaced = replacing(k);
      if (!replaced) continue;
      const Decision& d = *replaced;
      // Without spans only the total counts: one counter stays in the cache.
      ++counts[with_spans ? d.used + 1 : 1];
      const size_t length =
          ascii_replacements
              ? d.replacement_length
              : MatchingCaseLength(
                    std::string_view(text).substr(occurrences[k].start, d.word_length),
                    std::string_view(replacement_bytes)
                        .substr(d.replacement_start, d.replacement_length));
      longer += static_cast<int64_t>(length) - static_cast<int64_t>(d.word_length);
    }
    return longer;
  };
  if (split) {
    // The halves are sized at once too; the first half's counts place the second's spans.
    std::vector<size_t> second_counts(group_start.size(), 0);
    int64_t first_longer = 0;
    int64_t second_longer = 0;
    BothHalves([&] { first_longer = size_part(0, mid, group_start); },
               [&] { second_longer = size_part(mid, occurrences.size(), second_counts); });
    output_size_at_mid = static_cast<size_t>(static_cast<int64_t>(text.size()) + first_longer);
    output_size = static_cast<size_t>(static_cast<int64_t>(output_size_at_mid) + second_longer);
    if (with_spans) spans_before_mid = group_start;
    for (size_t g = 0; g < group_start.size(); ++g) group_start[g] += second_counts[g];
  } else {
    output_size =
        static_cast<size_t>(static_cast<int64_t>(text.size()) + size_part(0, mid, group_start));
  }
  if (output_size > std::numeric_limits<uint32_t>::max()) {
    throw EngineError("The rewritten text would reach 4 GB, more than the program handles");
  }
  for (size_t g = 1; g < group_start.size(); ++g) group_start[g] += group_start[g - 1];
  done.assign(used_count, false);

  // Spans are grouped by replacement in two steps, each of which writes to few places at a
  // time: the output pass puts (start, replacement) pairs into one of up to 256 buckets of
  // neighbouring replacements; then each bucket is spread over its own small stretch of the
  // final array.
  int bucket_shift = 0;
  while ((static_cast<size_t>(used_count) >> bucket_shift) >= 256) ++bucket_shift;
  const size_t buckets = (static_cast<size_t>(used_count) >> bucket_shift) + 1;
  std::vector<size_t> bucket_fill(buckets + 1, 0);
  for (size_t b = 0; b <= buckets; ++b) {
    bucket_fill[b] = group_start[std::min(b << bucket_shift, static_cast<size_t>(used_count))];
  }
  const std::vector<size_t> bucket_start = bucket_fill;
  // The second half's records go after the first half's in each bucket.
  std::vector<size_t> bucket_fill_second = bucket_fill;
  if (split && with_spans) {
    for (size_t u = 0; u < used_count; ++u) {
      bucket_fill_second[u >> bucket_shift] += spans_before_mid[u + 1];
    }
  }
  struct Pending {
    uint32_t start;
    uint32_t used;
    uint32_t length;  // of the replacement in this occurrence's letter case
  };
  // Both arrays of spans are left uninitialised, so that a page is taken only when written.
  const size_t span_count = group_start.back();
  std::unique_ptr<Pending[]> pending(with_spans ? new Pending[std::max<size_t>(span_count, 1)]
                                                : nullptr);

  // The output is written straight into its final buffer. Unless the spintax keeps it, the
  // working text is not read again behind the copy, nor the occurrences behind the one at
  // hand: their pages are handed back to the system as the copy passes them, so that the
  // input side and the output are not both held whole.
  // Left uninitialised: a large buffer's pages are then taken only as the copy writes them.
  const std::unique_ptr<char[]> output(new char[std::max<size_t>(output_size, 1)]);
  // Writes the output of occurrences [k_from, k_to), which lie in the text [text_from,
  // text_to), from output byte `at` on; `fill` are the buckets' next records.
  // Writes the output bytes [at, out_to) from the occurrences [k_from, k_to), which lie in
  // the text [text_from, text_to); `fill` are the buckets' next records.
  const char* const replacements_end = replacement_bytes.data() + replacement_bytes.size();
  auto write_part = [&](size_t k_from, size_t k_to, size_t text_from, size_t text_to, size_t at,
                        size_t out_to, std::vector<size_t>& fill) {
    char* const out = output.get();
    char* const out_end = out + out_to;
    const char* const in = text.data();
    const char* const in_end = in + text.size();
    size_t copied = text_from;
    PageReleaser release(in + text_from, text_to - text_from, /*keep=*/spintax != nullptr);
    // Copies the text from `copied` up to `to` to the output, releasing as it goes.
    auto copy_upto = [&](size_t to) {
      if (to - copied <= 16) {
        CopyShort(out + at, out_end, in + copied, in_end, to - copied);
        at += to - copied;
        copied = to;
        release.Upto(copied - text_from);
        return;
      }
      while (copied < to) {
        const size_t piece = std::min(to - copied, PageReleaser::kStep);
        std::memcpy(out + at, in + copied, piece);
        at += piece;
        copied += piece;
        release.Upto(copied - text_from);
      }
    };
    for (size_t k = k_from; k < k_to; ++k) {
      // The occurrences are read once, in order, here and never after.
      if ((k & 0xFFFF) == 0) occurrences.Release(k_from, k);
      const Decision* replaced = replacing(k);
      if (!replaced) continue;
      const Decision& d = *replaced;
      const size_t start = occurrences[k].start;
      const size_t length = d.word_length;
      copy_upto(start);
      const char* const replacement = replacement_bytes.data() + d.replacement_start;
      size_t written = d.replacement_length;
      if (IsLowerAsciiWord(in + start, length, in_end)) {
        // The common case: the replacement as it stands.
        CopyShort(out + at, out_end, replacement, replacements_end, written);
      } else {
        written = WriteMatchingCase(out + at, std::string_view(in + start, length),
                                    std::string_view(replacement, d.replacement_length));
      }
      if (with_spans) {
        pending[fill[d.used >> bucket_shift]++] =
            Pending{static_cast<uint32_t>(at), d.used, static_cast<uint32_t>(written)};
      }
      if (spintax) {
        spintax->AddGroup(static_cast<uint32_t>(start), static_cast<uint32_t>(length),
                          per_word ? word_draw[occurrences[k].id] : occurrence_draw[k]);
      }
      at += written;
      copied = start + length;
    }
    copy_upto(text_to);
  };
  if (split) {
    // The halves meet at the start of the middle occurrence, in the text and the output.
    const size_t text_mid = occurrences[mid].start;
    const size_t output_mid = output_size_at_mid + text_mid - text.size();
    BothHalves([&] { write_part(0, mid, 0, text_mid, 0, output_mid, bucket_fill); },
               [&] {
                 write_part(mid, occurrences.size(), text_mid, text.size(), output_mid, output_size,
                            bucket_fill_second);
               });
  } else {
    write_part(0, occurrences.size(), 0, text.size(), 0, output_size, bucket_fill);
  }
  occurrences.Truncate(0);
  std::unique_ptr<PackedSpan[]> spans(with_spans ? new PackedSpan[std::max<size_t>(span_count, 1)]
                                                 : nullptr);
  if (with_spans) {
    // The pending records are read once, in order: their pages go back as they are read.
    PageReleaser release_pending(pending.get(), span_count * sizeof(Pending), /*keep=*/false);
    std::vector<size_t> group_fill(group_start.begin(), group_start.end() - 1);
    for (size_t b = 0; b < buckets; ++b) {
      for (size_t p = bucket_start[b]; p < bucket_start[b + 1]; ++p) {
        if ((p & 0xFFFF) == 0) release_pending.Upto(p * sizeof(Pending));
        const Pending& e = pending[p];
        spans[group_fill[e.used]++] = PackedSpan{e.start, e.length};
      }
    }
  }
  pending.reset();
  result.stats.replacements = span_count;

  host.show_output(std::string_view(output.get(), output_size));

  // Marking: one step per recorded replacement.
  std::vector<Span> group;
  for (size_t j = 0; j < used_count; ++j) {
    host.pump();
    if (host.cancelled()) return cancel();
    if (!with_spans) continue;
    group.clear();
    for (size_t s = group_start[j]; s < group_start[j + 1]; ++s) {
      group.push_back(Span{spans[s].start, spans[s].length});
    }
    host.mark_spans(group);
  }

  if (spintax) spintax->SetText(std::move(text));
  host.set_status(kStatusDone);
  host.repaint_status();
  host.set_start_enabled(true);
  return result;
}

}  // namespace sorvanel
