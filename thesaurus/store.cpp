// The store's lines live in one buffer; names are indexed by an open-addressing table over
// their case-folded bytes. Because a name is indexed only by its first line, a lookup gives
// the same line as a search from the top.
#include "thesaurus/store.h"

#include <cstring>
#include <stdexcept>

#include "thesaurus/text.h"

namespace sorvanel {

namespace {

bool IsFoldedAscii(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return false;
  }
  return true;
}

// The folded form of `text`, in `scratch` unless `text` is already folded.
std::string_view Folded(std::string_view text, std::string& scratch) {
  if (IsFoldedAscii(text)) return text;
  scratch = FoldCase(text);
  return scratch;
}

uint32_t HashOf(std::string_view folded) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : folded) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

std::string_view ThesaurusStore::Line(size_t i) const {
  const size_t begin = line_starts_[i];
  const size_t end = i + 1 < line_starts_.size() ? line_starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

std::string_view ThesaurusStore::NameOf(size_t line) const {
  const std::string_view text = Line(line);
  const size_t eq = text.find('=');
  return text.substr(0, eq);
}

size_t ThesaurusStore::FindSlot(std::string_view folded, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  std::string scratch;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.line == kEmpty) return i;
    if (slot.hash != hash) continue;
    const std::string_view name = NameOf(slot.line);
    if (Folded(name, scratch) == folded) return i;
  }
}

std::optional<size_t> ThesaurusStore::NameLookup(std::string_view word) const {
  if (slots_.empty()) return std::nullopt;
  std::string scratch;
  const std::string_view folded = Folded(word, scratch);
  const Slot& slot = slots_[FindSlot(folded, HashOf(folded))];
  if (slot.line == kEmpty) return std::nullopt;
  return slot.line;
}

std::string_view ThesaurusStore::ValueLookup(std::string_view word) const {
  const auto line_index = NameLookup(word);
  if (!line_index) return {};
  const std::string_view line = Line(*line_index);
  if (line.size() <= word.size() + 1) return {};
  return line.substr(word.size() + 1);
}

void ThesaurusStore::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.line == kEmpty) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].line != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

bool ThesaurusStore::AppendEntry(std::string_view name, std::string_view value) {
  // The line's name is its text before the first "=", which is shorter than `name` when
  // `name` itself holds "="; the duplicate rule asks about the full name.
  if (NameLookup(name)) return false;
  if (line_starts_.size() >= kEmpty - 1) throw std::length_error("thesaurus store is full");
  if ((names_ + 1) * 4 > slots_.size() * 3) Grow();
  const size_t line = line_starts_.size();
  line_starts_.push_back(text_.size());
  text_.append(name);
  text_ += '=';
  text_.append(value);
  // Index the line under its own name unless an earlier line already holds that name.
  std::string scratch;
  const std::string_view folded = Folded(NameOf(line), scratch);
  const uint32_t hash = HashOf(folded);
  const size_t slot = FindSlot(folded, hash);
  if (slots_[slot].line == kEmpty) {
    slots_[slot] = Slot{static_cast<uint32_t>(line), hash};
    ++names_;
  }
  return true;
}

void ThesaurusStore::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  line_starts_.clear();
  line_starts_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  names_ = 0;
}

}  // namespace sorvanel
