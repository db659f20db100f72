// A thesaurus store: the ordered lines "name=value" of one thesaurus, with a name lookup
// that ignores letter case, and the four stores of the program with their loaded flags.
// Not thread-safe for writing; const methods may be called from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "thesaurus/catalogue.h"
#include "thesaurus/word_forms.h"

namespace sorvanel {

// Allocates large arrays on transparent huge pages where the system allows it: the name
// index is read at random, and with 4 KB pages most of those reads would also miss the
// address translation cache.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t) { std::free(p); }
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

// Large allocations are rounded up to whole 2 MB pages and marked for huge pages.
void* AllocateMaybeHuge(size_t bytes, size_t alignment);

template <typename T>
T* HugePageAllocator<T>::allocate(size_t n) {
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  return static_cast<T*>(AllocateMaybeHuge(n * sizeof(T), alignof(T)));
}

// Lines are kept in the order of their appending and never change. The name of a line is
// its text before the first "="; lookups compare names ignoring letter case and answer from
// a hash index with the same line that a search from the top would find.
class ThesaurusStore {
 public:
  ThesaurusStore() = default;
  ThesaurusStore(const ThesaurusStore&) = delete;
  ThesaurusStore& operator=(const ThesaurusStore&) = delete;
  ThesaurusStore(ThesaurusStore&&) = default;
  ThesaurusStore& operator=(ThesaurusStore&&) = default;

  size_t LineCount() const { return line_starts_.size(); }
  std::string_view Line(size_t i) const;

  // Index of the first line whose name equals `word` ignoring case, or nullopt.
  std::optional<size_t> NameLookup(std::string_view word) const;

  // NameLookup of every word of `words`: lines[i] is the line of words[i], or kNoLine. The
  // index and the names of words further on are fetched from memory while earlier ones are
  // compared, which makes many lookups of scattered names several times faster.
  static constexpr size_t kNoLine = SIZE_MAX;
  void NameLookups(std::span<const std::string_view> words, std::span<size_t> lines) const;

  // Empty when NameLookup finds nothing; else the found line after its name and the "="
  // that follows it (for a name holding "=", after the part before its first "=").
  std::string_view ValueLookup(std::string_view word) const;

  // The value of line `line`: what ValueLookup gives for a word that finds this line.
  std::string_view ValueAt(size_t line) const;

  // Appends the line name "=" value when no line has that name yet (the duplicate rule).
  // Returns whether the line was appended.
  bool AppendEntry(std::string_view name, std::string_view value);

  void Clear();

  // Asks the processor to fetch the index slot of `name` ahead of an AppendEntry or
  // NameLookup; a hint that changes nothing.
  void Prefetch(std::string_view name) const;

  // Asks the processor to fetch line `line`'s value ahead of a ValueAt.
  void PrefetchValue(size_t line) const {
    if (line < line_starts_.size()) __builtin_prefetch(text_.data() + line_starts_[line]);
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t line = kEmpty;
    uint32_t hash = 0;
  };

  std::string_view NameOf(size_t line) const;
  // The slot that holds `word`'s name, or the empty slot where it would go. `ascii` says
  // that `word` is ASCII, so that it is compared and hashed by ASCII folding alone;
  // otherwise `word` must already be folded.
  size_t FindSlot(std::string_view word, bool ascii, uint32_t hash) const;
  void Grow();
  void Rehash(size_t slot_count);  // a power of two

 public:
  // Makes room for `lines` lines and `bytes` more bytes of text without rehashing or
  // copying (a hint; loading passes the file's line count and size).
  void Reserve(size_t lines, size_t bytes = 0);

 private:
  std::string text_;                    // every line, one after another, without separators
  std::vector<uint64_t> line_starts_;   // start of each line in text_; line i ends where i+1 starts
  std::vector<uint32_t> name_lengths_;  // bytes before the first "=" of each line
  std::vector<Slot, HugePageAllocator<Slot>> slots_;  // open addressing over folded names;
                                                      // size a power of two
  size_t names_ = 0;                                  // occupied slots
};

// The program's four stores, indexed by thesaurus choice, and their per-process loaded
// flags. Owned by the host program (the window creates it when it is shown).
struct ThesaurusState {
  std::array<ThesaurusStore, kThesaurusCount> ThesaurusLists;
  std::array<bool, kThesaurusCount> ThesaurusLoaded{};
  // The forms of the thesauri's words (kFormsFileName in the thesaurus folder), read by the
  // first run that needs them and kept, like the stores, until the program ends.
  std::optional<WordForms> forms;
};

}  // namespace sorvanel
