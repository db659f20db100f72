// The table of the run's distinct words: each word of the working text, ignoring case, looked
// up in the store once, later occurrences answered from a cache-friendly hash table. Used by
// the word scan (rewrite/text_scan.h); one table per run, on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "thesaurus/store.h"

namespace sorvanel {

// "No such entry" in the run's word and record indices.
inline constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();

// The words of the text that the store knows (FoundWords), in order of first occurrence,
// with the letters of that occurrence and their store line.
struct KnownWords {
  std::vector<std::string_view> words;
  std::vector<size_t> lines;
};

// The words of the working text, each distinct word (ignoring case) once, with what the
// store says of it: the index of its FoundWords entry, or kNoIndex when the store lacks it.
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
  // kNoIndex, before Resolve with its number among the distinct words. Words must be
  // finished in the order of the scan.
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

  // Looks up in `store` the words numbered so far; from now on Finish answers with
  // FoundWords indices. Gives, for each number, the FoundWords index or kNoIndex.
  std::vector<uint32_t> Resolve(const ThesaurusStore& store);

 private:
  // A word of up to eight letters is its prefix: letters are never zero bytes. The rest of
  // a longer word is kept in `tails_`, densely, so that comparing it rarely leaves the cache.
  struct Slot {
    uint64_t prefix = 0;  // 0: empty slot
    uint32_t tail = 0;    // offset in tails_ of a word longer than eight letters
    uint32_t value = 0;   // what Finish answers
  };

  // Hash of a word ignoring case, from its prefix (below) and its letters after the eighth,
  // by multiplication, whose high half depends on every bit. may_over_read: the bytes up to
  // eight past the tail's end may be read (and are then masked off).
  static uint32_t HashKey(uint64_t prefix, std::string_view tail, bool may_over_read = false) {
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
          chunk |= static_cast<uint64_t>(static_cast<unsigned char>(tail[i + k]) | 0x20)
                   << (8 * k);
        }
      }
      h = (h ^ chunk ^ (static_cast<uint64_t>(tail.size()) << 56)) * kOdd;
    }
    return static_cast<uint32_t>(h >> 32);
  }

  // The first eight letters of a word, lowered and zero-padded, as one number; the top bit
  // (never set in a letter) marks a word of more than eight letters.
  static uint64_t PrefixOf(std::string_view word, bool may_read_eight) {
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

  static bool SameLetters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    }
    return true;
  }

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
                                    std::string_view word);

  // A word with Latin letters beyond ASCII: compared by its Unicode case folding, as the
  // store compares names (the bytes of "Ġ" and "Ā" differ in one bit like an ASCII case
  // pair, so the ASCII slots' `| 0x20` would mix them up). Two words are the same entry
  // when they fold alike and have the same length in bytes: every occurrence of an entry
  // is then as long as its first one, which the output pass relies on ("straße" and
  // "STRAẞE" fold alike but are 7 and 8 bytes: two entries, found on the same store line).
  uint32_t LookupUnicode(std::string_view word);

  bool SameTail(uint32_t tail, std::string_view word) const {
    uint64_t rest = 0;
    std::memcpy(&rest, tails_.data() + tail, sizeof rest);
    return rest == word.size() - 8 &&
           SameLetters(tails_.data() + tail + sizeof rest, word.data() + 8, word.size() - 8);
  }

  // What Finish answers for a word new to the table.
  uint32_t NewWord(std::string_view word);
  // A new FoundWords entry when the store knows `word`.
  uint32_t LookupInStore(std::string_view word);
  void Grow();
  // The hash of the word a slot holds, from its prefix and tail.
  uint32_t HashOfSlot(const Slot& slot) const;

  const ThesaurusStore* store_;
  std::string_view text_;
  std::vector<Slot> slots_;
  std::string tails_;
  size_t distinct_ = 0;
  std::unordered_map<std::string, uint32_t> unicode_;  // folded word, its length -> value
  std::vector<std::string_view> numbered_;             // the distinct words before Resolve
  KnownWords known_;
};

}  // namespace sorvanel
