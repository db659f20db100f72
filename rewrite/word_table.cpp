// The run's table of distinct words: the slow paths (new words, words beyond ASCII, growth
// and the lookup of the words numbered before the store was there).
#include "rewrite/word_table.h"

#include <stdexcept>

#include "thesaurus/text.h"

namespace sorvanel {

// Ids run in order of first occurrence and `known_` grows in that same order, so the entries keep
// it. If the store lacks the second of three numbered words, `found_of` is {0, kNoIndex, 1}.
std::vector<uint32_t> WordTable::Resolve(const ThesaurusStore& store) {
  store_ = &store;
  std::vector<size_t> lines(numbered_.size());
  store.NameLookups(numbered_, lines);
  std::vector<uint32_t> found_of(numbered_.size(), kNoIndex);
  for (size_t id = 0; id < numbered_.size(); ++id) {
    if (lines[id] == ThesaurusStore::kNoLine) continue;
    found_of[id] = static_cast<uint32_t>(known_.words.size());
    known_.words.push_back(numbered_[id]);
    known_.lines.push_back(lines[id]);
  }
  std::vector<std::string_view>().swap(numbered_);
  for (Slot& slot : slots_) {
    // An empty slot's value is not a number, so it must not be used as an index; with no words
    // numbered, `found_of` is empty.
    if (slot.prefix != 0) slot.value = found_of[slot.value];
  }
  for (auto& [folded, value] : unicode_) value = found_of[value];
  return found_of;
}

uint32_t WordTable::Insert(Slot& slot, uint64_t prefix, std::string_view key,
                           std::string_view word) {
  const size_t length = key.size();
  slot.prefix = prefix;
  slot.value = NewWord(word);
  if (length > 8) {
    // The letters after the eighth, lowered, with their count before them.
    if (tails_.size() > std::numeric_limits<uint32_t>::max() - length) {
      throw std::length_error("too many long words");
    }
    // "strawberry" appends ten bytes here: the count 2 in eight bytes, then "ry".
    slot.tail = static_cast<uint32_t>(tails_.size());
    const uint64_t rest = length - 8;
    tails_.append(reinterpret_cast<const char*>(&rest), sizeof rest);
    for (size_t k = 8; k < length; ++k) tails_ += static_cast<char>(key[k] | 0x20);
  }
  ++distinct_;
  return slot.value;
}

uint32_t WordTable::LookupUnicode(std::string_view word) {
  std::string folded = FoldCase(word);
  if (IsAscii(folded) && folded.size() == word.size()) {
    // `folded` is a string of its own, not a view into the text, so reading eight bytes from it
    // could pass its end.
    return LookupAscii(folded, word, false);  // "straße" is "strasse"
  }
  // The byte length becomes part of the key, which keeps words apart that fold alike but differ in
  // length.
  const uint64_t length = word.size();
  folded.append(reinterpret_cast<const char*>(&length), sizeof length);
  const auto [it, fresh] = unicode_.try_emplace(std::move(folded), kNoIndex);
  if (fresh) it->second = NewWord(word);
  return it->second;
}

uint32_t WordTable::NewWord(std::string_view word) {
  if (store_) return LookupInStore(word);
  numbered_.push_back(word);
  return static_cast<uint32_t>(numbered_.size() - 1);
}

uint32_t WordTable::LookupInStore(std::string_view word) {
  const auto line = store_->NameLookup(word);
  if (!line) return kNoIndex;
  known_.words.push_back(word);
  known_.lines.push_back(*line);
  return static_cast<uint32_t>(known_.words.size() - 1);
}

// Runs before a lookup would leave the table more than half full, so probing always meets an empty
// slot: 2048 words fit in 4096 slots, the next one doubles them. Sizes stay powers of two, as the
// mask needs.
void WordTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 4096 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.prefix == 0) continue;
    // The words are already distinct, so the first free slot will do without comparing. Tail
    // offsets stay valid because `tails_` is not touched.
    size_t i = HashOfSlot(slot) & mask;
    while (slots_[i].prefix != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// Must agree with the hash made from the text, or words would be lost after growth. The stored
// tail is already lowered, and HashKey's `| 0x20` leaves it unchanged.
uint32_t WordTable::HashOfSlot(const Slot& slot) const {
  if ((slot.prefix >> 63) == 0) return HashKey(slot.prefix, {});
  uint64_t rest = 0;
  std::memcpy(&rest, tails_.data() + slot.tail, sizeof rest);
  return HashKey(slot.prefix, std::string_view(tails_).substr(slot.tail + sizeof rest, rest));
}

}  // namespace sorvanel
