// The store's lines live in one buffer; names are indexed by an open-addressing table over
// their case-folded bytes. Because a name is indexed only by its first line, a lookup gives
// the same line as a search from the top.
#include "thesaurus/store.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "thesaurus/text.h"

namespace sorvanel {

namespace {

// FNV-1a over the ASCII-lowered bytes; for ASCII text that is the hash of its folded form.
uint32_t HashLowered(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= 0x100000001b3ULL;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// A name or word ready for the index: ASCII text as it stands (folded on the fly), other
// text folded once.
struct Key {
  explicit Key(std::string_view text) : ascii(IsAscii(text)) {
    if (ascii) {
      view = text;
    } else {
      folded = FoldCase(text);
      view = folded;
    }
    hash = HashLowered(view);
  }
  bool ascii;
  std::string folded;
  std::string_view view;
  uint32_t hash;
};

}  // namespace

void* AllocateMaybeHuge(size_t bytes, size_t alignment) {
  constexpr size_t kHugePage = size_t{2} << 20;
  void* p = nullptr;
  if (bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
  } else {
    const size_t a = std::max(alignment, alignof(std::max_align_t));
    p = std::aligned_alloc(a, (std::max<size_t>(bytes, 1) + a - 1) / a * a);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

std::string_view ThesaurusStore::Line(size_t i) const {
  const size_t begin = line_starts_[i];
  const size_t end = i + 1 < line_starts_.size() ? line_starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

std::string_view ThesaurusStore::NameOf(size_t line) const {
  return std::string_view(text_).substr(line_starts_[line], name_lengths_[line]);
}

size_t ThesaurusStore::FindSlot(std::string_view word, bool ascii, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.line == kEmpty) return i;
    if (slot.hash != hash) continue;
    // An ASCII word stands as it is; any other word comes folded.
    const std::string_view name = NameOf(slot.line);
    if (ascii ? EqualsIgnoringCase(name, word) : FoldCase(name) == word) return i;
  }
}

std::optional<size_t> ThesaurusStore::NameLookup(std::string_view word) const {
  if (slots_.empty()) return std::nullopt;
  const Key key(word);
  const Slot& slot = slots_[FindSlot(key.view, key.ascii, key.hash)];
  if (slot.line == kEmpty) return std::nullopt;
  return slot.line;
}

void ThesaurusStore::NameLookups(std::span<const std::string_view> words,
                                 std::span<size_t> lines) const {
  if (slots_.empty()) {
    std::fill(lines.begin(), lines.end(), kNoLine);
    return;
  }
  // Three fetches ahead of each lookup: the word's first slot, then the line's start and
  // name length that the slot names, then the name's bytes.
  constexpr size_t kSlotAhead = 24;
  constexpr size_t kLineAhead = 12;
  constexpr size_t kNameAhead = 6;
  constexpr size_t kRing = 32;  // a power of two above kSlotAhead
  const size_t mask = slots_.size() - 1;
  // Built in place, never moved: a folded key's view points into the key itself.
  std::array<std::optional<Key>, kRing> keys;
  auto key = [&](size_t i) -> const Key& { return *keys[i % kRing]; };
  const size_t n = words.size();
  for (size_t i = 0; i < n + kSlotAhead; ++i) {
    if (i < n) {
      keys[i % kRing].emplace(words[i]);
      __builtin_prefetch(&slots_[key(i).hash & mask]);
    }
    if (i >= kSlotAhead - kLineAhead && i - (kSlotAhead - kLineAhead) < n) {
      const Slot& slot = slots_[key(i - (kSlotAhead - kLineAhead)).hash & mask];
      if (slot.line != kEmpty) {
        __builtin_prefetch(&line_starts_[slot.line]);
        __builtin_prefetch(&name_lengths_[slot.line]);
      }
    }
    if (i >= kSlotAhead - kNameAhead && i - (kSlotAhead - kNameAhead) < n) {
      const Slot& slot = slots_[key(i - (kSlotAhead - kNameAhead)).hash & mask];
      if (slot.line != kEmpty) __builtin_prefetch(text_.data() + line_starts_[slot.line]);
    }
    if (i >= kSlotAhead) {
      const size_t j = i - kSlotAhead;
      const Key& k = key(j);
      const Slot& slot = slots_[FindSlot(k.view, k.ascii, k.hash)];
      lines[j] = slot.line == kEmpty ? kNoLine : slot.line;
    }
  }
}

std::string_view ThesaurusStore::ValueLookup(std::string_view word) const {
  const auto line_index = NameLookup(word);
  if (!line_index) return {};
  return ValueAt(*line_index);
}

std::string_view ThesaurusStore::ValueAt(size_t line_index) const {
  // The text after the line's own name and its "=". A word that equals the name ignoring
  // case has the name's length, except where Unicode folding joins texts of different
  // lengths (the Kelvin sign and "k"); counting from the word's length there would cut the
  // value in the middle of a character.
  const std::string_view line = Line(line_index);
  const size_t name_length = name_lengths_[line_index];
  if (line.size() <= name_length + 1) return {};
  return line.substr(name_length + 1);
}

void ThesaurusStore::Reserve(size_t lines, size_t bytes) {
  if (bytes > 0) text_.reserve(text_.size() + bytes);
  line_starts_.reserve(lines);
  name_lengths_.reserve(lines);
  size_t wanted = 1024;
  while (wanted * 3 < lines * 4) wanted *= 2;
  if (wanted > slots_.size()) Rehash(wanted);
}

void ThesaurusStore::Grow() { Rehash(slots_.empty() ? 1024 : slots_.size() * 2); }

void ThesaurusStore::Rehash(size_t slot_count) {
  std::vector<Slot, HugePageAllocator<Slot>> old = std::move(slots_);
  slots_.assign(slot_count, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.line == kEmpty) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].line != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

bool ThesaurusStore::AppendEntry(std::string_view name, std::string_view value) {
  if (line_starts_.size() >= kEmpty - 1) throw std::length_error("thesaurus store is full");
  if (slots_.empty() || (names_ + 1) * 4 > slots_.size() * 3) Grow();
  // The duplicate rule asks about the full name; the line's own name is its text before
  // the first "=", which is shorter when `name` itself holds "=".
  const Key key(name);
  const size_t slot = FindSlot(key.view, key.ascii, key.hash);
  if (slots_[slot].line != kEmpty) return false;
  const size_t line = line_starts_.size();
  const size_t eq = name.find('=');
  line_starts_.push_back(text_.size());
  name_lengths_.push_back(static_cast<uint32_t>(eq == std::string_view::npos ? name.size() : eq));
  text_.append(name);
  text_ += '=';
  text_.append(value);
  if (eq == std::string_view::npos) {
    slots_[slot] = Slot{static_cast<uint32_t>(line), key.hash};
    ++names_;
    return true;
  }
  // Index the line under its own name unless an earlier line already holds that name.
  const Key own(NameOf(line));
  const size_t own_slot = FindSlot(own.view, own.ascii, own.hash);
  if (slots_[own_slot].line == kEmpty) {
    slots_[own_slot] = Slot{static_cast<uint32_t>(line), own.hash};
    ++names_;
  }
  return true;
}

void ThesaurusStore::Prefetch(std::string_view name) const {
  if (slots_.empty()) return;
  const Key key(name);
  __builtin_prefetch(&slots_[key.hash & (slots_.size() - 1)]);
}

void ThesaurusStore::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  line_starts_.clear();
  line_starts_.shrink_to_fit();
  name_lengths_.clear();
  name_lengths_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  names_ = 0;
}

}  // namespace sorvanel
