// The grouping of the output's spans by replacement, in two steps that each write to few
// places at a time, so that a pass over millions of spans stays in the cache.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rewrite/page_release.h"

namespace sorvanel {

// A replacement span inside the run; the host gets them as Span.
struct PackedSpan {
  uint32_t start;
  uint32_t length;
};

// The output pass puts (start, replacement, length) records into one of up to 256 buckets
// of neighbouring replacements; Spread then spreads each bucket over its own small stretch
// of the final array. `group_start` gives, per replacement u, where its spans begin in that
// array (used + 1 prefix sums). The records are left uninitialised, so that a page is
// taken only when written. Without spans nothing is held.
class SpanBuckets {
 public:
  SpanBuckets(const std::vector<size_t>& group_start, size_t used, bool with_spans)
      : group_start_(group_start), with_spans_(with_spans) {
    while ((used >> shift_) >= 256) ++shift_;
    buckets_ = (used >> shift_) + 1;
    bucket_start_.resize(buckets_ + 1);
    for (size_t b = 0; b <= buckets_; ++b) {
      bucket_start_[b] = group_start[std::min(b << shift_, used)];
    }
    const size_t count = group_start.back();
    if (with_spans) pending_.reset(new Pending[std::max<size_t>(count, 1)]);
  }

  // The buckets' first free records for the pass over the whole output or its first half.
  std::vector<size_t> FirstFill() const { return bucket_start_; }
  // The same for a second half, whose records go after the first half's in each bucket;
  // `before_mid` counts the first half's spans per replacement (at u + 1).
  std::vector<size_t> SecondFill(const std::vector<size_t>& before_mid) const {
    std::vector<size_t> fill = bucket_start_;
    if (!with_spans_) return fill;
    for (size_t u = 0; u + 1 < group_start_.size(); ++u) fill[u >> shift_] += before_mid[u + 1];
    return fill;
  }

  // Records the span of replacement `used` at the next free record of its bucket in `fill`.
  [[gnu::always_inline]] void Put(std::vector<size_t>& fill, uint32_t start, uint32_t used,
                                  uint32_t length) {
    pending_[fill[used >> shift_]++] = Pending{start, used, length};
  }

  // Every replacement's spans in text order, at its group_start; frees the records, whose
  // pages go back to the system as they are read. Null without spans.
  std::unique_ptr<PackedSpan[]> Spread() {
    if (!with_spans_) return nullptr;
    const size_t count = group_start_.back();
    std::unique_ptr<PackedSpan[]> spans(new PackedSpan[std::max<size_t>(count, 1)]);
    PageReleaser release_pending(pending_.get(), count * sizeof(Pending), /*keep=*/false);
    std::vector<size_t> group_fill(group_start_.begin(), group_start_.end() - 1);
    for (size_t b = 0; b < buckets_; ++b) {
      for (size_t p = bucket_start_[b]; p < bucket_start_[b + 1]; ++p) {
        if ((p & 0xFFFF) == 0) release_pending.Upto(p * sizeof(Pending));
        const Pending& e = pending_[p];
        spans[group_fill[e.used]++] = PackedSpan{e.start, e.length};
      }
    }
    pending_.reset();
    return spans;
  }

 private:
  struct Pending {
    uint32_t start;
    uint32_t used;
    uint32_t length;  // of the replacement in this occurrence's letter case
  };
  const std::vector<size_t>& group_start_;
  bool with_spans_;
  int shift_ = 0;
  size_t buckets_ = 0;
  std::vector<size_t> bucket_start_;
  std::unique_ptr<Pending[]> pending_;
};

}  // namespace sorvanel
