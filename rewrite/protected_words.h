// The words an exclusion list protects, looked up by their case folding in a hash set, so
// that a candidate costs one lookup however long the list is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

// A set of words compared ignoring case as EqualsIgnoringCase compares them: a word is in
// the set when FoldCase gives the same bytes for it as for one of the set's lines. Lines
// are taken as they are (a host trims them, ExclusionWord); an empty line matches only an
// empty word. A lookup uses the set's own room for the folded word: one thread at a time.
// A set built on one thread may be used on another once the building thread is joined.
class FoldedWordSet {
 public:
  FoldedWordSet() = default;
  explicit FoldedWordSet(const std::vector<std::string>& lines) { Assign(lines); }

  // Empties the set and adds every line of `lines`.
  void Assign(const std::vector<std::string>& lines);
  // Empties the set and makes room for about `lines` lines of `bytes` bytes in all (a
  // hint: more may be added).
  void Clear(size_t lines = 0, size_t bytes = 0);
  // Adds one line; a line equal to one in the set ignoring case adds nothing.
  void Insert(std::string_view line);
  bool empty() const { return count_ == 0; }
  // True when some line starts with "=" (a protected word's single form, ProtectsWord).
  bool has_marked_lines() const { return has_marked_lines_; }
  // True when some line equals `word` ignoring case.
  bool Contains(std::string_view word) const;

 private:
  struct Entry {
    size_t start;  // in folded_
    size_t length;
  };
  // A slot holds an entry's index and the high bits of its word's hash, so that a probe of
  // a word not in the set rarely reads the entries or their bytes.
  struct Slot {
    uint32_t entry;
    uint32_t tag;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // Folds `word` into `out` (cleared first).
  static void Fold(std::string_view word, std::string& out);
  // The slot holding the folded word `key`, or the empty slot where it would go.
  size_t FindSlot(std::string_view key, uint64_t hash) const;
  // Makes `slots` slots (a power of two) and puts every entry back in them.
  void Rehash(size_t slots);

  std::string folded_;           // every distinct folded line, one after another
  std::vector<Entry> entries_;   // where each lies in folded_
  std::vector<Slot> slots_;  // by hash, open addressing; entry kEmpty: free; size a power
                             // of two
  size_t count_ = 0;
  bool has_marked_lines_ = false;
  mutable std::string key_;  // the folded word of the last lookup, its room used again
};

// The protected words of the run's host, for the check of each candidate. The host hands
// its exclusion list out afresh for every candidate; the set is built again whenever the
// list handed out is another one (another vector, other storage or another length) and
// kept while the same list comes back.
class ProtectedWords {
 public:
  // True when a line of `lines` equals `word` ignoring case.
  bool Protects(const std::vector<std::string>& lines, std::string_view word);
  // The set of `lines`, built as Protects builds it; nullptr for an empty list.
  const FoldedWordSet* SetOf(const std::vector<std::string>& lines);

 private:
  const std::vector<std::string>* list_ = nullptr;
  const std::string* storage_ = nullptr;
  size_t size_ = 0;
  bool built_ = false;
  FoldedWordSet set_;
};

}  // namespace sorvanel
