// Handing the pages of a large buffer back to the system behind a pass that reads it once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace sorvanel {

// Hands the pages of a buffer that lie wholly before a position back to the system, a few
// MiB at a time, once nothing reads them any more. The bytes there read as zero afterwards,
// so the buffer must not be read before that position again. Small buffers are left alone.
class PageReleaser {
 public:
  PageReleaser(const void* data, size_t size, bool keep)
      : page_(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE))),
        base_(reinterpret_cast<uintptr_t>(data)),
        end_(base_ + size),
        active_(!keep && size >= kMinimum && page_ > 0 && (page_ & (page_ - 1)) == 0) {
    released_ = active_ ? (base_ + page_ - 1) & ~(page_ - 1) : 0;
  }

  // Nothing before byte `position` of the buffer is read again.
  void Upto(size_t position) {
    if (!active_) return;
    const uintptr_t limit = (base_ + position) & ~(page_ - 1);
    if (limit < released_ + kStep || limit > end_) return;
    ::madvise(reinterpret_cast<void*>(released_), limit - released_, MADV_DONTNEED);
    released_ = limit;
  }

  static constexpr size_t kStep = 1u << 20;

 private:
  static constexpr size_t kMinimum = 4u << 20;
  uintptr_t page_;
  uintptr_t base_;
  uintptr_t end_;
  uintptr_t released_;
  bool active_;
};

}  // namespace sorvanel
