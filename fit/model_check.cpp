// The checks of a language model's bytes: the binary trie layout sphinxbase's trie reader
// takes on trust (header, quantisation tables, unigrams, bit-packed n-gram levels,
// vocabulary) and the text layout its ARPA line reader walks.
#include "fit/model_check.h"

#define XXH_INLINE_ALL
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace sorvanel::fit {

namespace {

constexpr std::string_view kTrieHeader = "Trie Language Model";
constexpr int kMaxOrder = 6;  // the longest n-grams sphinxbase reads
// sphinxbase packs word ids and trie pointers in at most 25 bits: fewer than 2^25 words and
// fewer than 2^25 - 1 n-grams of one order.
constexpr uint32_t kMaxCount = (uint32_t{1} << 25) - 2;
// Each quantisation table of a binary model holds 2^16 floats: a probability and a back-off
// table per middle order, a probability table for the longest n-grams.
constexpr uint64_t kQuantTableBytes = uint64_t{1} << 18;
constexpr uint64_t kUnigramBytes = 12;  // probability, back-off, first child
constexpr uint32_t kMiddleQuantBits = 32;
constexpr uint32_t kLongestQuantBits = 16;

// The model pocketsphinx-en-us ships: a binary file with these counts and this size must
// be that file, byte for byte.
constexpr uint32_t kShippedCounts[] = {72547, 2051547, 1669625};
constexpr uint64_t kShippedSize = 27114385;
constexpr uint64_t kShippedHash = 0xa45c1d5c82e3fb27;  // XXH3, 64 bits

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw ModelError(path, why);
}

uint32_t ReadU32(std::string_view bytes, uint64_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

float ReadF32(std::string_view bytes, uint64_t at) {
  float v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

uint32_t RequiredBits(uint32_t max_value) {
  uint32_t bits = 0;
  for (; max_value != 0; max_value >>= 1) ++bits;
  return bits;
}

// One bit-packed level of n-grams of order 2 and up, as sphinxbase lays it out: `entries`
// records and a closing one, each a word id, quantised weights and (below the longest
// order) the index of its first child, then eight bytes of padding.
struct Level {
  uint64_t at = 0;
  uint32_t entries = 0;
  uint32_t word_bits = 0;
  uint32_t quant_bits = 0;
  uint32_t next_bits = 0;

  uint32_t total_bits() const { return word_bits + quant_bits + next_bits; }
  uint64_t size() const { return ((uint64_t{1} + entries) * total_bits() + 7) / 8 + 8; }
};

// A field of `bits` bits at bit `bit` of a level, read as sphinxbase reads it (four bytes,
// little-endian, shifted); the padding keeps these reads inside the level.
uint32_t ReadBits(std::string_view bytes, uint64_t bit, uint32_t bits) {
  const uint32_t v = ReadU32(bytes, bit >> 3) >> (bit & 7);
  return bits == 0 ? 0 : v & static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

// The first-child index of record `e` of a level below the longest order.
uint32_t NextOf(std::string_view bytes, const Level& level, uint32_t e) {
  return ReadBits(
      bytes, level.at * 8 + uint64_t{e} * level.total_bits() + level.word_bits + level.quant_bits,
      level.next_bits);
}

struct TrieLayout {
  int order = 0;
  uint32_t counts[kMaxOrder] = {};
  uint64_t quant_at = 0;
  uint64_t unigrams_at = 0;
  Level levels[kMaxOrder - 1];  // orders 2 to `order`
  uint64_t words_at = 0;        // the vocabulary's byte count, then its words
};

// The checks sphinxbase's lookups rely on, for a binary model that is not the shipped one:
// finite weights, first-child pointers that never go back and stay inside the next level,
// and word ids that are words of the vocabulary.
void CheckTrieTables(const std::string& path, std::string_view bytes, const TrieLayout& t) {
  const uint32_t words = t.counts[0];
  if (t.order > 1) {
    const uint64_t floats = (2 * (t.order - 2) + 1) * (kQuantTableBytes / 4);
    for (uint64_t i = 0; i < floats; ++i) {
      if (!std::isfinite(ReadF32(bytes, t.quant_at + 4 * i))) {
        Fail(path, "the file is damaged (a weight table holds a value that is not a number)");
      }
    }
  }
  // The unigrams' first-child pointers into the 2-grams, closing one included. A level may
  // hold fewer records than its count (the count was worked out before the trie was built):
  // its parents' closing pointer says how many, and the records after it are never read.
  uint32_t used = 0;  // records of the next level that the pointers reach
  for (uint32_t w = 0; w <= words; ++w) {
    const uint64_t at = t.unigrams_at + kUnigramBytes * w;
    if (w < words &&
        (!std::isfinite(ReadF32(bytes, at)) || !std::isfinite(ReadF32(bytes, at + 4)))) {
      Fail(path, "the file is damaged (a word's weight is not a number)");
    }
    const uint32_t next = ReadU32(bytes, at + 8);
    if (t.order > 1 && (next < used || next > t.counts[1])) {
      Fail(path, "the file is damaged (its words point to their 2-grams out of order)");
    }
    used = next;
  }
  for (int order = 2; order <= t.order; ++order) {
    const Level& level = t.levels[order - 2];
    const Level* parent = order > 2 ? &t.levels[order - 3] : nullptr;
    const uint32_t first = parent ? NextOf(bytes, *parent, 0) : ReadU32(bytes, t.unigrams_at + 8);
    const std::string what = "the file is damaged (its " + std::to_string(order) + "-grams";
    // Word ids of the records the pointers reach: words of the vocabulary.
    for (uint32_t e = first; e < used; ++e) {
      if (ReadBits(bytes, level.at * 8 + uint64_t{e} * level.total_bits(), level.word_bits) >=
          words) {
        Fail(path, what + " hold a word that is not in the vocabulary)");
      }
    }
    // First-child pointers of this level's records into the next one, closing one included.
    const uint32_t records = used;
    if (order < t.order) {
      for (uint32_t e = first, prev = 0; e <= records; ++e) {
        const uint32_t next = NextOf(bytes, level, e);
        if (next < prev || next > t.counts[order]) Fail(path, what + " point out of order)");
        prev = used = next;
      }
    }
  }
}

bool CheckTrieModel(const std::string& path, std::string_view bytes) {
  TrieLayout t;
  uint64_t at = kTrieHeader.size();
  if (bytes.size() < at + 1) Fail(path, "the file is truncated");
  t.order = static_cast<uint8_t>(bytes[at++]);
  if (t.order < 1 || t.order > kMaxOrder) Fail(path, "not a language model (bad order)");
  if (bytes.size() < at + 4u * t.order) Fail(path, "the file is truncated");
  for (int i = 0; i < t.order; ++i) {
    t.counts[i] = ReadU32(bytes, at + 4u * i);
    if (t.counts[i] > kMaxCount) {
      Fail(path, "the file is damaged (its n-gram counts are too large)");
    }
  }
  if (t.counts[0] == 0) Fail(path, "the model has no words");
  at += 4u * t.order;
  // The layout the counts give, as sphinxbase reads it: quantisation tables after a 32-bit
  // word, the unigrams and a closing one, the levels, the vocabulary.
  if (t.order > 1) {
    t.quant_at = at + 4;
    at = t.quant_at + (2 * (t.order - 2) + 1) * kQuantTableBytes;
  }
  t.unigrams_at = at;
  at += (uint64_t{t.counts[0]} + 1) * kUnigramBytes;
  for (int order = 2; order <= t.order; ++order) {
    Level& level = t.levels[order - 2];
    level.at = at;
    level.entries = t.counts[order - 1];
    level.word_bits = RequiredBits(t.counts[0]);
    level.quant_bits = order < t.order ? kMiddleQuantBits : kLongestQuantBits;
    level.next_bits = order < t.order ? RequiredBits(t.counts[order]) : 0;
    at += level.size();
  }
  t.words_at = at;
  // The vocabulary's byte count must take the file exactly to its end.
  const char* const short_file = "the file is truncated or its counts are damaged";
  if (bytes.size() < t.words_at + 4) Fail(path, short_file);
  const uint64_t vocabulary = ReadU32(bytes, t.words_at);
  const uint64_t end = t.words_at + 4 + vocabulary;
  if (end > bytes.size()) Fail(path, short_file);
  if (end < bytes.size()) Fail(path, "the file is damaged (it is longer than its counts lay out)");
  if (vocabulary > uint64_t{INT32_MAX}) Fail(path, "the file is damaged (bad vocabulary size)");
  // The vocabulary: exactly one NUL-terminated word per unigram.
  const std::string_view block = bytes.substr(t.words_at + 4);
  if (block.empty() || block.back() != '\0' ||
      static_cast<uint64_t>(std::count(block.begin(), block.end(), '\0')) != t.counts[0]) {
    Fail(path, "the file is damaged (its vocabulary does not match its word count)");
  }
  if (t.order == 3 && std::equal(std::begin(kShippedCounts), std::end(kShippedCounts), t.counts) &&
      bytes.size() == kShippedSize) {
    return true;
  }
  CheckTrieTables(path, bytes, t);
  return false;
}

// The lines sphinxbase's ARPA reader sees: the file split after each LF, a byte-order mark
// before the first line dropped, lines that start with '#' left out, and spaces, tabs, CRs
// and form feeds trimmed from both ends.
class ModelLines {
 public:
  // The lines of `bytes` from offset `from`, which starts line `number` + 1.
  explicit ModelLines(std::string_view bytes, size_t from = 0, size_t number = 0)
      : bytes_(bytes), next_(from), number_(number) {
    if (from == 0 && bytes_.substr(0, 3) == "\xEF\xBB\xBF") next_ = 3;
  }

  // Sets `line` to the next line; false at the end of the file.
  bool Next(std::string_view& line) {
    while (next_ < bytes_.size()) {
      const size_t start = next_;
      const size_t lf = bytes_.find('\n', start);
      const size_t stop = lf == std::string_view::npos ? bytes_.size() : lf;
      next_ = lf == std::string_view::npos ? bytes_.size() : lf + 1;
      ended_ = lf != std::string_view::npos;
      ++number_;
      const std::string_view raw = bytes_.substr(start, stop - start);
      if (!raw.empty() && raw.front() == '#') continue;
      const size_t first = raw.find_first_not_of(kBlanks);
      line = first == std::string_view::npos
                 ? std::string_view()
                 : raw.substr(first, raw.find_last_not_of(kBlanks) + 1 - first);
      return true;
    }
    return false;
  }

  // Where the line after the current one starts; the current line's number from 1; whether
  // it ended with a LF.
  size_t next() const { return next_; }
  size_t number() const { return number_; }
  bool ended() const { return ended_; }

  static constexpr std::string_view kBlanks = " \t\r\f";

 private:
  std::string_view bytes_;
  size_t next_ = 0;
  size_t number_ = 0;
  bool ended_ = false;
};

// Control bytes other than tab and CR: sphinxbase cuts a line at a NUL (and reads the rest
// of a long one as a line of its own) and splits fields at the others, so a line holding one
// would not be read as it looks.
bool HasControlByte(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r';
  });
}

// A whole field as a finite number, the way ARPA files write them.
bool IsNumber(std::string_view field) {
  double value = 0;
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

// The n words of an n-gram, by their ids, as one number.
uint64_t NgramKey(const uint32_t* ids, int n) {
  return XXH3_64bits(ids, sizeof *ids * static_cast<size_t>(n));
}

// A whole field as a decimal count.
bool ParseCount(std::string_view field, uint64_t& value) {
  if (field.empty() || field.size() > 12) return false;
  value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The fields of a line, split at spaces, tabs and CRs; false when it has more than `max`.
bool SplitFields(std::string_view line, std::string_view* fields, size_t max, size_t& n) {
  n = 0;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) return true;
    if (n == max) return false;
    const size_t stop = std::min(line.find_first_of(" \t\r", at), line.size());
    fields[n++] = line.substr(at, stop - at);
    at = stop;
  }
}

// The checks of a text (ARPA) model, one method a part of the file: where "\data\" stands,
// the counts after it, and the sections, each n-gram line on its own. Every failure throws
// FitError naming the path.
class ArpaCheck {
 public:
  ArpaCheck(const std::string& path, std::string_view bytes) : path_(path), bytes_(bytes) {}

  void Run() {
    ModelLines lines = FindData();
    lines_ = &lines;
    more_ = Next();
    ReadCounts();
    words_.reserve(counts_[0]);
    for (int n = 1; n <= order_; ++n) CheckSection(n);
    if (!more_) Fail(path_, "the file is truncated (no \\end\\ line)");
    if (line_ != "\\end\\") Fail(path_, AtLine("expected \"\\end\\\""));
  }

 private:
  // "\data\" on a line of its own within the first bytes; nothing after them is looked at
  // before it is found. Gives the lines that follow it.
  ModelLines FindData() {
    ModelLines sniff(bytes_.substr(0, kTextModelSniffBytes));
    std::string_view line;
    bool found = false;
    while (!found && sniff.Next(line)) {
      if (HasControlByte(line)) break;
      found = line == "\\data\\" && (sniff.ended() || sniff.next() == bytes_.size());
    }
    if (!found) Fail(path_, "not a language model");
    // sphinxbase drops the mark from its first line buffer with a copy one byte too long,
    // which runs past the buffer when the line fills it exactly (127, 255, ... bytes).
    if (bytes_.substr(0, 3) == "\xEF\xBB\xBF") {
      const size_t lf = bytes_.find('\n');
      if (lf != std::string_view::npos && lf >= 126 && ((lf + 2) & (lf + 1)) == 0) {
        Fail(path_, "the first line after the byte-order mark has a length sphinxbase misreads");
      }
    }
    return ModelLines(bytes_, sniff.next(), sniff.number());
  }

  std::string AtLine(const std::string& why) const {
    return "line " + std::to_string(lines_->number()) + ": " + why;
  }

  bool Next() {
    if (!lines_->Next(line_)) return false;
    if (HasControlByte(line_)) Fail(path_, AtLine("a control byte in a text model"));
    return true;
  }

  // The counts: "ngram N=COUNT" lines right after "\data\", N from 1 up.
  void ReadCounts() {
    while (more_ && line_.substr(0, 5) == "ngram") {
      const std::string_view rest = line_.substr(5);
      const size_t digits = rest.find_first_not_of(" \t");
      const size_t eq = rest.find('=');
      uint64_t n = 0;
      uint64_t count = 0;
      if (digits == 0 || digits == std::string_view::npos || eq == std::string_view::npos ||
          eq < digits || !ParseCount(rest.substr(digits, eq - digits), n) ||
          !ParseCount(rest.substr(eq + 1), count)) {
        Fail(path_, AtLine("not a count line (\"ngram N=COUNT\")"));
      }
      if (n != static_cast<uint64_t>(order_) + 1 || order_ == kMaxOrder) {
        Fail(path_, AtLine("the n-gram counts are not in order 1, 2, ... up to 6"));
      }
      if (count > kMaxCount) Fail(path_, AtLine("the count is too large"));
      counts_[order_++] = count;
      more_ = Next();
    }
    if (order_ == 0) Fail(path_, "the file is damaged (no \"ngram N=COUNT\" line after \\data\\)");
    if (counts_[0] == 0) Fail(path_, "the model has no words");
  }

  // The section of the n-grams: "\N-grams:" and then exactly its count of lines, with blank
  // lines only between sections.
  void CheckSection(int n) {
    const uint64_t count = counts_[n - 1];
    const std::string header = "\\" + std::to_string(n) + "-grams:";
    auto section = [&]() { return "the " + std::to_string(n) + "-gram section"; };
    auto ends_after = [&](uint64_t lines) {
      return section() + " ends after " + std::to_string(lines) + " of its " +
             std::to_string(count) + " lines";
    };
    while (more_ && line_.empty()) more_ = Next();
    if (!more_) Fail(path_, "the file is truncated (" + section() + " is missing)");
    if (line_ != header) Fail(path_, AtLine("expected \"" + header + "\""));
    current_.clear();
    for (uint64_t i = 0; i < count; ++i) {
      if (!Next()) Fail(path_, "the file is truncated (" + ends_after(i) + ")");
      if (line_.empty() || line_.front() == '\\') Fail(path_, AtLine(ends_after(i)));
      CheckNgramLine(n);
    }
    std::sort(current_.begin(), current_.end());
    shorter_.swap(current_);
    more_ = Next();
    while (more_ && line_.empty()) more_ = Next();
    if (more_ && line_.front() != '\\') {
      Fail(path_, AtLine(section() + " holds more lines than its count, " + std::to_string(count)));
    }
  }

  // One n-gram line: a weight, n words, and below the longest order perhaps a back-off weight
  // (sphinxbase takes at most seven fields). Its words are 1-grams, and its first n - 1 words
  // and its last n - 1 words are (n-1)-grams: sphinxbase fills in missing ones itself, and
  // then can write past the trie it builds or read outside of it.
  void CheckNgramLine(int n) {
    const size_t max_fields = static_cast<size_t>(std::min(n + 2, kMaxOrder + 1));
    size_t found = 0;
    if (!SplitFields(line_, fields_, max_fields, found) || found < static_cast<size_t>(n) + 1) {
      Fail(path_, AtLine("a " + std::to_string(n) + "-gram line needs a weight, " +
                         std::to_string(n) + " words and perhaps a back-off weight"));
    }
    if (!IsNumber(fields_[0]) ||
        (found == static_cast<size_t>(n) + 2 && !IsNumber(fields_[n + 1]))) {
      Fail(path_, AtLine("a weight is not a number"));
    }
    if (n == 1) {
      // The first line of a word gives its id.
      words_.emplace(fields_[1], static_cast<uint32_t>(words_.size()));
      return;
    }
    uint32_t ids[kMaxOrder];
    for (int w = 0; w < n; ++w) {
      const auto id = words_.find(fields_[w + 1]);
      if (id == words_.end()) {
        Fail(path_,
             AtLine("the word \"" + std::string(fields_[w + 1]) + "\" is not among the 1-grams"));
      }
      ids[w] = id->second;
    }
    for (int from = 0; n > 2 && from < 2; ++from) {
      if (!std::binary_search(shorter_.begin(), shorter_.end(), NgramKey(ids + from, n - 1))) {
        std::string part(fields_[1 + from]);
        for (int w = 2 + from; w < n + from; ++w) part += " " + std::string(fields_[w]);
        Fail(path_,
             AtLine("\"" + part + "\" is not among the " + std::to_string(n - 1) + "-grams"));
      }
    }
    if (n < order_) current_.push_back(NgramKey(ids, n));
  }

  const std::string& path_;
  std::string_view bytes_;
  ModelLines* lines_ = nullptr;
  std::string_view line_;
  bool more_ = false;
  uint64_t counts_[kMaxOrder] = {};
  int order_ = 0;
  std::unordered_map<std::string_view, uint32_t> words_;
  std::vector<uint64_t> shorter_;  // the (n-1)-grams' keys, sorted
  std::vector<uint64_t> current_;
  std::string_view fields_[kMaxOrder + 1];
};

void CheckArpaModel(const std::string& path, std::string_view bytes) {
  ArpaCheck(path, bytes).Run();
}

}  // namespace

FitError ModelError(const std::string& path, const std::string& why) {
  return FitError("Cannot read the language model \"" + path + "\": " + why);
}

bool IsShippedModelFile(int fd) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::vector<char> buffer(size_t{1} << 20);
  uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    XXH3_64bits_update(&state, buffer.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  return size == kShippedSize && XXH3_64bits_digest(&state) == kShippedHash;
}

bool CheckModelLayout(const std::string& path, std::string_view bytes) {
  if (bytes.substr(0, kTrieHeader.size()) == kTrieHeader) return CheckTrieModel(path, bytes);
  CheckArpaModel(path, bytes);
  return false;
}

}  // namespace sorvanel::fit
