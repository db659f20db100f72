// The set of protected words: folded lines packed in one string, found by open addressing.
#include "rewrite/protected_words.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "thesaurus/text.h"

namespace sorvanel {

void FoldedWordSet::Fold(std::string_view word, std::string& out) {
  if (IsAscii(word)) {
    out.resize(word.size());
    char* const to = out.data();
    for (size_t i = 0; i < word.size(); ++i) to[i] = AsciiLower(word[i]);
  } else {
    out = FoldCase(word);
  }
}

namespace {

// A multiply-and-fold hash of eight bytes at a time: protected words are short, and a
// candidate's check is mostly this hash and one probe.
uint64_t HashOf(std::string_view key) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = key.size() * kMul;
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, key.data() + i, 8);
    h = (h ^ chunk) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ tail) * kMul;
  h ^= h >> 32;
  h *= kMul;
  return h ^ (h >> 29);
}

uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

size_t FoldedWordSet::FindSlot(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = TagOf(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == kEmpty) return i;
    if (slot.tag != tag) continue;
    const Entry& e = entries_[slot.entry];
    if (std::string_view(folded_).substr(e.start, e.length) == key) return i;
  }
}

void FoldedWordSet::Clear(size_t lines, size_t bytes) {
  folded_.clear();
  entries_.clear();
  count_ = 0;
  has_marked_lines_ = false;
  folded_.reserve(bytes);
  entries_.reserve(lines);
  // At most half the slots are taken.
  slots_.assign(std::bit_ceil(2 * lines + 2), Slot{kEmpty, 0});
}

void FoldedWordSet::Rehash(size_t slots) {
  slots_.assign(slots, Slot{kEmpty, 0});
  const size_t mask = slots - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    const uint64_t hash =
        HashOf(std::string_view(folded_).substr(entries_[e].start, entries_[e].length));
    size_t i = hash & mask;
    while (slots_[i].entry != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(e), TagOf(hash)};
  }
}

void FoldedWordSet::Insert(std::string_view line) {
  if (2 * (count_ + 1) > slots_.size()) Rehash(std::max<size_t>(4, 2 * slots_.size()));
  // The line is folded straight onto the end of folded_, and taken back off when the set
  // holds it already: no key of its own is built and copied.
  const size_t start = folded_.size();
  folded_.resize(start + line.size());
  char* const to = folded_.data() + start;
  unsigned char bytes = 0;  // every byte or'd: 0x80 is set when the line is not ASCII
  for (size_t i = 0; i < line.size(); ++i) {
    bytes |= static_cast<unsigned char>(line[i]);
    to[i] = AsciiLower(line[i]);
  }
  if (bytes & 0x80) {
    folded_.resize(start);
    folded_ += FoldCase(line);
  }
  const std::string_view key = std::string_view(folded_).substr(start);
  const uint64_t hash = HashOf(key);
  const size_t slot = FindSlot(key, hash);
  if (slots_[slot].entry != kEmpty) {  // the same word twice
    folded_.resize(start);
    return;
  }
  slots_[slot] = Slot{static_cast<uint32_t>(entries_.size()), TagOf(hash)};
  entries_.push_back(Entry{start, key.size()});
  ++count_;
  has_marked_lines_ = has_marked_lines_ || (!key.empty() && key.front() == '=');
}

void FoldedWordSet::Assign(const std::vector<std::string>& lines) {
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  Clear(lines.size(), bytes);
  for (const std::string& line : lines) Insert(line);
}

bool FoldedWordSet::Contains(std::string_view word) const {
  if (count_ == 0) return false;
  Fold(word, key_);
  return slots_[FindSlot(key_, HashOf(key_))].entry != kEmpty;
}

bool ProtectedWords::Protects(const std::vector<std::string>& lines, std::string_view word) {
  const FoldedWordSet* set = SetOf(lines);
  return set && set->Contains(word);
}

const FoldedWordSet* ProtectedWords::SetOf(const std::vector<std::string>& lines) {
  if (lines.empty()) {
    built_ = false;  // what comes next is another list
    return nullptr;
  }
  if (!built_ || list_ != &lines || storage_ != lines.data() || size_ != lines.size()) {
    set_.Assign(lines);
    list_ = &lines;
    storage_ = lines.data();
    size_ = lines.size();
    built_ = true;
  }
  return &set_;
}

}  // namespace sorvanel
