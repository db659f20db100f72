// The set of protected words: folded lines packed in one string, found by open addressing.
#include "rewrite/protected_words.h"

#include <bit>
#include <functional>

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

size_t FoldedWordSet::FindSlot(std::string_view key, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t e = slots_[i];
    if (e == kEmpty) return i;
    if (std::string_view(folded_).substr(entries_[e].start, entries_[e].length) == key) return i;
  }
}

void FoldedWordSet::Assign(const std::vector<std::string>& lines) {
  folded_.clear();
  entries_.clear();
  count_ = 0;
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  folded_.reserve(bytes);
  entries_.reserve(lines.size());
  // At most half the slots are taken.
  slots_.assign(std::bit_ceil(2 * lines.size() + 2), kEmpty);
  std::string key;
  for (const std::string& line : lines) {
    Fold(line, key);
    const size_t slot = FindSlot(key, std::hash<std::string_view>{}(key));
    if (slots_[slot] != kEmpty) continue;  // the same word twice
    slots_[slot] = static_cast<uint32_t>(entries_.size());
    entries_.push_back(Entry{folded_.size(), key.size()});
    folded_ += key;
    ++count_;
  }
}

bool FoldedWordSet::Contains(std::string_view word) const {
  if (count_ == 0) return false;
  Fold(word, key_);
  return slots_[FindSlot(key_, std::hash<std::string_view>{}(key_))] != kEmpty;
}

bool ProtectedWords::Protects(const std::vector<std::string>& lines, std::string_view word) {
  if (lines.empty()) {
    built_ = false;  // what comes next is another list
    return false;
  }
  if (!built_ || list_ != &lines || storage_ != lines.data() || size_ != lines.size()) {
    set_.Assign(lines);
    list_ = &lines;
    storage_ = lines.data();
    size_ = lines.size();
    built_ = true;
  }
  return set_.Contains(word);
}

}  // namespace sorvanel
