// The occurrences a run's scan found of the words the store knows, in text order, held in
// chunks that the output pass hands back as it passes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rewrite/word_table.h"

namespace sorvanel {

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

  // Renumbers every occurrence to renumber(id), in place, dropping those that get kNoIndex.
  template <typename Map>
  void Renumber(Map&& renumber) {
    size_t kept = 0;
    Occurrence* out = size_ > 0 ? chunks_[0].get() : nullptr;
    for (size_t c = 0; c < chunks_.size(); ++c) {
      const Occurrence* in = chunks_[c].get();
      const size_t count = std::min(kChunk, size_ - (c << kChunkBits));
      for (size_t j = 0; j < count; ++j) {
        const uint32_t id = renumber(in[j].id);
        if (id == kNoIndex) continue;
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

}  // namespace sorvanel
