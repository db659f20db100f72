// Reading the forms file into one sorted array of (form hash, base word, slots): a form is
// found by binary search, and a file of 100 000 forms reads in a few milliseconds.
#include "thesaurus/word_forms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sorvanel {

namespace {

// A larger file is no forms file of ours (the built one is about 1 MB).
constexpr off_t kMaxFormsBytes = off_t{64} << 20;

constexpr uint32_t SlotBit(char letter) { return uint32_t{1} << (letter - 'a'); }
constexpr uint32_t kFinite = SlotBit('p') | SlotBit('s') | SlotBit('t');
constexpr uint32_t kVerbFinite = SlotBit('s') | SlotBit('t');

// The file's bytes, or nothing when it cannot be read whole.
std::string ReadSmallFile(const std::string& path) {
  // Not blocking: a FIFO would otherwise wait for a writer before the check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFormsBytes) return {};
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t held = 0;
  while (held < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + held, bytes.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    held += static_cast<size_t>(got);
  }
  return bytes;
}

// FNV-1a over the lower-case letters of a word.
constexpr uint64_t kHashStart = 0xcbf29ce484222325ULL;
inline uint64_t HashStep(uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
}

}  // namespace

// The entries sorted by key: spread into buckets by the key's top bits, then each bucket,
// a few entries, sorted on its own; half the time of a comparison sort of the whole.
std::vector<WordForms::Entry> WordForms::SortedByKey(const std::vector<Entry>& entries) {
  int bits = 1;
  while (bits < 20 && (size_t{1} << bits) < entries.size()) ++bits;
  const int shift = 64 - bits;
  std::vector<uint32_t> first((size_t{1} << bits) + 1, 0);
  for (const Entry& e : entries) ++first[(e.key >> shift) + 1];
  for (size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
  std::vector<Entry> sorted(entries.size());
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  for (const Entry& e : entries) sorted[fill[e.key >> shift]++] = e;
  for (size_t b = 0; b + 1 < first.size(); ++b) {
    std::sort(sorted.begin() + first[b], sorted.begin() + first[b + 1],
              [](const Entry& x, const Entry& y) { return x.key < y.key; });
  }
  return sorted;
}

uint64_t WordForms::Key(std::string_view word) {
  if (word.empty()) return 0;
  uint64_t h = kHashStart;
  for (const char c : word) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (lower < 'a' || lower > 'z') return 0;
    h = HashStep(h, lower);
  }
  return h == 0 ? 1 : h;
}

size_t WordForms::First(uint64_t key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& e, uint64_t k) { return e.key < k; });
  return static_cast<size_t>(it - entries_.begin());
}

WordForms WordForms::Read(const std::string& path) {
  WordForms forms;
  const std::string bytes = ReadSmallFile(path);
  if (bytes.size() > UINT32_MAX) return forms;
  forms.entries_.reserve(bytes.size() / 10);
  // One pass over the bytes, a line at a time: the base word up to the tab, then each form,
  // hashed as it is read, up to its "/", and its slot letters up to a blank.
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!line_end) line_end = end;
    const char* const base = p;
    while (p < line_end && *p >= 'a' && *p <= 'z') ++p;
    const size_t base_length = static_cast<size_t>(p - base);
    if (p == line_end || *p != '\t' || base_length == 0 || base_length > UINT16_MAX) {
      p = line_end + 1;
      continue;
    }
    ++p;
    const auto base_start = static_cast<uint32_t>(forms.bases_.size());
    bool any = false;
    while (p < line_end) {
      uint64_t h = kHashStart;
      const char* const form = p;
      while (p < line_end && *p >= 'a' && *p <= 'z') h = HashStep(h, *p++);
      const bool word = p > form && p < line_end && *p == '/';
      uint32_t slot_bits = 0;
      if (word) {
        for (++p; p < line_end && *p != ' '; ++p) {
          if (*p >= 'a' && *p <= 'z') slot_bits |= SlotBit(*p);
        }
      }
      // A malformed item is passed over up to the next blank.
      while (p < line_end && *p != ' ') ++p;
      if (p < line_end) ++p;
      if (!word) continue;
      forms.entries_.push_back(Entry{h == 0 ? 1 : h, base_start,
                                     static_cast<uint16_t>(base_length), slot_bits});
      any = true;
    }
    if (any) forms.bases_.append(base, base_length);
    p = line_end + 1;
  }
  forms.entries_ = SortedByKey(forms.entries_);
  return forms;
}

bool WordForms::FollowsNoArticle(std::string_view word) const {
  const uint64_t key = Key(word);
  if (key == 0) return false;
  uint32_t slot_bits = 0;
  for (size_t i = First(key); i < entries_.size() && entries_[i].key == key; ++i) {
    slot_bits |= entries_[i].slot_bits;
  }
  return (slot_bits & kVerbFinite) != 0 && (slot_bits & ~kFinite) == 0;
}

}  // namespace sorvanel
