// Loading a store. The file's lines are matched one by one: an entry never spans a line,
// because the text form puts CR LF at every break and neither pattern can cross one. A
// linear pre-scan finds where each match must start and end, and PCRE2 then confirms and
// delimits an arrow match anchored at its start, so loading costs time linear in the
// file's size whatever its bytes, and no entry is lost to a match limit. For the colon
// pattern the pre-scan's answer is the match itself (a quotation mark, any byte, then the
// fewest bytes other than line ends up to `",`), so PCRE2 is not run per colon entry; the
// differential fuzzer holds both against PCRE2's own iteration.
#include "thesaurus/loader.h"

#define PCRE2_CODE_UNIT_WIDTH 8

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <pcre2.h>

#include "thesaurus/text.h"

namespace sorvanel {

namespace {

constexpr std::string_view kColonPattern = R"re("([\s\S].*?)",)re";
constexpr std::string_view kArrowPattern = R"re(" \b([\s\S].*?)\b " => " \b([\s\S].*?)\b ",)re";
constexpr std::string_view kArrow = " \" => \" ";

struct Markers {
  std::string_view name_start, name_end, value_start, value_end;
};

constexpr Markers kColonMarkers{"\"", "\"", ":\"", "\""};
constexpr Markers kArrowMarkers{"\" ", " \"", "=> \" ", " \","};

// The line-end characters of the any-newline convention other than CR and LF.
constexpr std::string_view kInnerBreaks = "\x0b\x0c\x85";

// Line-end characters of the any-newline convention that can stand inside a line.
inline bool IsNewlineChar(unsigned char c) {
  return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85;
}

// Answers "first position >= x where an item starts" for non-decreasing x in amortised
// O(1): `search(x)` gives the first item at or after x, or npos.
template <typename Search>
class ForwardFinder {
 public:
  explicit ForwardFinder(Search search) : search_(search) {}
  size_t Next(size_t x) {
    if (last_ != kUnset && (last_ == std::string_view::npos || last_ >= x)) return last_;
    last_ = search_(x);
    return last_;
  }

 private:
  static constexpr size_t kUnset = std::string_view::npos - 1;
  Search search_;
  size_t last_ = kUnset;
};

template <typename Search>
ForwardFinder<Search> MakeFinder(Search search) {
  return ForwardFinder<Search>(search);
}

inline uint64_t HasZeroByte(uint64_t v) {
  return (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL;
}
inline uint64_t HasByte(uint64_t v, unsigned char b) {
  return HasZeroByte(v ^ (0x0101010101010101ULL * b));
}

// First line-end character (LF, CR, VT, FF, 0x85) at or after `from`, eight bytes a step.
size_t FindNewlineChar(std::string_view t, size_t from) {
  const char* p = t.data();
  size_t i = from;
  for (; i + 8 <= t.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (HasByte(w, 0x0a) | HasByte(w, 0x0b) | HasByte(w, 0x0c) | HasByte(w, 0x0d) |
        HasByte(w, 0x85)) {
      break;
    }
  }
  for (; i < t.size(); ++i) {
    if (IsNewlineChar(static_cast<unsigned char>(p[i]))) return i;
  }
  return std::string_view::npos;
}

// First `",` at or after `from`, sixteen bytes a step.
size_t FindQuoteComma(std::string_view t, size_t from) {
  const char* p = t.data();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 17 <= t.size(); i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const int pairs = _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, quote), _mm_cmpeq_epi8(next, comma)));
    if (pairs != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(pairs)));
  }
#endif
  for (; i + 1 < t.size(); ++i) {
    if (p[i] == '"' && p[i + 1] == ',') return i;
  }
  return std::string_view::npos;
}

// First position >= from where `c` stands and `ok(i)` holds.
template <typename Ok>
size_t FindCharWhere(std::string_view t, size_t from, char c, Ok ok) {
  while (from < t.size()) {
    const size_t i = t.find(c, from);
    if (i == std::string_view::npos) return i;
    if (ok(i)) return i;
    from = i + 1;
  }
  return std::string_view::npos;
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

// The entry pattern of one format, compiled anchored (the pre-scan says where a match
// starts), caseless and with the any-newline convention; JIT-compiled where available.
class EntryMatcher {
 public:
  explicit EntryMatcher(EntryFormat format) {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
        pcre2_compile_context_create(nullptr));
    pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_ANY);
    const std::string_view pattern = EntryPattern(format);
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_CASELESS | PCRE2_ANCHORED, &error, &error_offset,
                              compile_context.get()));
    if (!code_) throw EngineError("cannot compile the thesaurus entry pattern");
    pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
    data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    context_.reset(pcre2_match_context_create(nullptr));
    // The match is already known to exist and to be short of the line's end; lift the
    // limits so that a long entry is never cut off by them.
    pcre2_set_match_limit(context_.get(), UINT32_MAX);
    pcre2_set_depth_limit(context_.get(), UINT32_MAX);
    pcre2_set_heap_limit(context_.get(), UINT32_MAX);
    if (!data_ || !context_) throw std::bad_alloc();
  }

  // The end of the match anchored at `start` in `line`; `expected_end` is the pre-scan's
  // answer, used when the matcher gives up for want of resources.
  std::optional<size_t> MatchAt(std::string_view line, size_t start, size_t expected_end) {
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(),
                         start, PCRE2_NOTEMPTY, data_.get(), context_.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
      rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(),
                       start, PCRE2_NOTEMPTY | PCRE2_NO_JIT, data_.get(), context_.get());
      if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
      if (rc < 0) return expected_end;
    }
    return pcre2_get_ovector_pointer(data_.get())[1];
  }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
};

// What the pre-scan says of a quotation mark at q: the match that starts there ends at
// `end` (and is exactly that, without confirming, when `exact`); or there is none, and the
// next start to try is at `next`; or no later start on the line can match (`stop`).
struct Prediction {
  size_t end = std::string_view::npos;
  size_t next = 0;
  bool stop = false;
  bool exact = false;
};

// Calls on_match(begin, end) for every match in one line, in order, trying each quotation
// mark as a start: predict(q) says whether a match starts there, and PCRE2 then delimits
// it unless the prediction is exact (then `matcher` may be null).
template <typename Predict, typename OnMatch>
bool MatchLine(std::string_view line, EntryMatcher* matcher, Predict&& predict,
               OnMatch&& on_match) {
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t q = line.find('"', pos);
    if (q == std::string_view::npos) break;
    const Prediction prediction = predict(q);
    if (prediction.stop) break;
    if (prediction.end == std::string_view::npos) {
      pos = prediction.next;
      continue;
    }
    const auto end = prediction.exact ? std::optional<size_t>(prediction.end)
                                      : matcher->MatchAt(line, q, prediction.end);
    if (!end) {
      pos = q + 1;
      continue;
    }
    if (!on_match(q, *end)) return false;
    pos = *end;
  }
  return true;
}

// The colon pattern: a match starts at a quotation mark q and ends after the first `",`
// that begins at q + 2 or later, provided no line-end character lies between q + 2 and that
// `",`.
template <typename OnMatch>
bool ColonMatches(std::string_view line, bool inner_breaks, OnMatch&& on_match) {
  auto close = MakeFinder([line](size_t x) { return FindQuoteComma(line, x); });
  auto newline = MakeFinder([line, inner_breaks](size_t x) {
    return inner_breaks ? FindNewlineChar(line, x) : std::string_view::npos;
  });
  auto predict = [&](size_t q) {
    Prediction p;
    const size_t e = q + 2 < line.size() ? close.Next(q + 2) : std::string_view::npos;
    if (e == std::string_view::npos) {
      p.stop = true;  // no later start can match either
      return p;
    }
    const size_t nl = newline.Next(q + 2);
    if (nl < e) {
      // Every start whose run begins at or before the line end fails the same way.
      p.next = std::max(q + 1, nl - 1);
      return p;
    }
    p.end = e + 2;
    p.exact = true;
    return p;
  };
  return MatchLine(line, nullptr, predict, on_match);
}

// The arrow pattern: a match starts at `" X` (X a word character) and uses the first
// ` " => " ` after it that has word characters on both sides; it matches when a ` ",`
// preceded by a word character follows with no line-end character before it.
template <typename OnMatch>
bool ArrowMatches(std::string_view line, bool inner_breaks, EntryMatcher& matcher,
                  OnMatch&& on_match) {
  // ` " => " ` is found by its "=", three bytes in.
  auto arrow = MakeFinder([line](size_t x) {
    const size_t at = FindCharWhere(line, x + 3, '=', [line](size_t i) {
      const size_t p = i - 3;
      return line.compare(p, kArrow.size(), kArrow) == 0 && p + kArrow.size() < line.size() &&
             p > 0 && IsWordChar(static_cast<unsigned char>(line[p - 1])) &&
             IsWordChar(static_cast<unsigned char>(line[p + kArrow.size()]));
    });
    return at == std::string_view::npos ? at : at - 3;
  });
  // ` ",` is found by its quotation mark, one byte in.
  auto close = MakeFinder([line](size_t x) {
    const size_t at = FindCharWhere(line, x + 1, '"', [line](size_t i) {
      return i >= 2 && line[i - 1] == ' ' && i + 1 < line.size() && line[i + 1] == ',' &&
             IsWordChar(static_cast<unsigned char>(line[i - 2]));
    });
    return at == std::string_view::npos ? at : at - 1;
  });
  auto newline = MakeFinder([line, inner_breaks](size_t x) {
    return inner_breaks ? FindNewlineChar(line, x) : std::string_view::npos;
  });
  auto predict = [&](size_t q) {
    Prediction p;
    p.next = q + 1;
    if (q + 3 >= line.size()) {
      p.stop = true;
      return p;
    }
    if (line[q + 1] != ' ' || !IsWordChar(static_cast<unsigned char>(line[q + 2]))) return p;
    const size_t arrow_at = arrow.Next(q + 3);
    const size_t r = arrow_at == std::string_view::npos ? std::string_view::npos
                                                        : close.Next(arrow_at + kArrow.size() + 1);
    if (r == std::string_view::npos) {
      p.stop = true;  // no later start can match either
      return p;
    }
    const size_t nl = newline.Next(q + 3);
    if (nl < r) return p;  // a line end in the name or the value
    p.end = r + 3;
    return p;
  };
  return MatchLine(line, &matcher, predict, on_match);
}

// Goes through every entry of `content` (already cut at its first zero byte). on_entry gets
// the trimmed name and value and the end of the match in the joined text (the file's lines
// each followed by CR LF) and returns false to stop. Returns false when stopped.
template <typename OnEntry>
bool ForEachEntry(std::string_view content, EntryFormat format, OnEntry&& on_entry) {
  // Only the arrow pattern needs PCRE2 per entry.
  std::optional<EntryMatcher> matcher;
  if (format == EntryFormat::kArrow) matcher.emplace(format);
  const Markers& markers = format == EntryFormat::kColon ? kColonMarkers : kArrowMarkers;
  // Lines are cut at CR and LF; the other line ends of the patterns (VT, FF, 0x85) can stand
  // inside a line, and are looked for there only when the file holds any.
  const bool inner_breaks = std::any_of(kInnerBreaks.begin(), kInnerBreaks.end(), [&](char c) {
    return !content.empty() && std::memchr(content.data(), c, content.size()) != nullptr;
  });
  size_t joined_offset = 0;
  bool go_on = true;
  ForEachLine(content, [&](size_t start, size_t length) {
    if (!go_on) return;
    const std::string_view line = content.substr(start, length);
    auto on_match = [&](size_t begin, size_t end) {
      const std::string_view match = line.substr(begin, end - begin);
      const std::string_view name =
          Trim(ExtractBetween(match, markers.name_start, markers.name_end));
      const std::string_view value =
          Trim(ExtractBetween(match, markers.value_start, markers.value_end));
      return on_entry(name, value, joined_offset + end);
    };
    go_on = format == EntryFormat::kColon ? ColonMatches(line, inner_breaks, on_match)
                                          : ArrowMatches(line, inner_breaks, *matcher, on_match);
    joined_offset += length + 2;
  });
  return go_on;
}

// The length of the joined text (every line followed by CR LF) and the number of lines.
std::pair<size_t, size_t> JoinedLengthAndLines(std::string_view content) {
  size_t total = 0;
  size_t lines = 0;
  ForEachLine(content, [&](size_t, size_t length) {
    total += length + 2;
    ++lines;
  });
  return {total, lines};
}

std::string_view UpToFirstZero(std::string_view bytes) {
  if (bytes.empty()) return bytes;
  const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
  if (!nul) return bytes;
  return bytes.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()));
}

[[noreturn]] void ThrowOpenError(const std::string& path, int error) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  const std::string shown = ec ? path : full.lexically_normal().string();
  throw EngineError("Cannot open file \"" + shown + "\". " + std::strerror(error));
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenError(path, errno);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowOpenError(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowOpenError(path, EISDIR);
  std::string bytes;
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowOpenError(path, errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

std::string_view EntryPattern(EntryFormat format) {
  return format == EntryFormat::kColon ? kColonPattern : kArrowPattern;
}

std::string_view ExtractBetween(std::string_view text, std::string_view start,
                                std::string_view end) {
  auto find = [](std::string_view haystack, std::string_view needle) -> size_t {
    if (needle.empty() || needle.size() > haystack.size()) return std::string_view::npos;
    bool has_letter = false;
    for (char c : needle) has_letter = has_letter || IsAsciiLetter(static_cast<unsigned char>(c));
    if (!has_letter) return haystack.find(needle);  // case plays no part
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
      size_t k = 0;
      while (k < needle.size() && AsciiLower(haystack[i + k]) == AsciiLower(needle[k])) ++k;
      if (k == needle.size()) return i;
    }
    return std::string_view::npos;
  };
  const size_t p1 = find(text, start);
  if (p1 == std::string_view::npos) return {};
  const std::string_view rest = text.substr(p1 + start.size());
  const size_t p2 = find(rest, end);
  if (p2 == std::string_view::npos) return {};
  return rest.substr(0, p2);
}

// Holds a few entries back so that the index slots they will need are fetched from memory
// while the next ones are matched; hands them on in order.
template <typename OnEntry>
class EntryBatch {
 public:
  EntryBatch(const ThesaurusStore& store, OnEntry& on_entry) : store_(store), on_entry_(on_entry) {}

  bool Add(std::string_view name, std::string_view value, size_t end) {
    store_.Prefetch(name);
    entries_[count_++] = Entry{name, value, end};
    return count_ < kSize || Flush();
  }

  bool Flush() {
    const size_t count = count_;
    count_ = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!on_entry_(entries_[i].name, entries_[i].value, entries_[i].end)) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kSize = 16;
  struct Entry {
    std::string_view name, value;
    size_t end;
  };
  const ThesaurusStore& store_;
  OnEntry& on_entry_;
  Entry entries_[kSize];
  size_t count_ = 0;
};

// ForEachEntry with the entries handed on through an EntryBatch.
template <typename OnEntry>
bool ForEachEntryPrefetched(std::string_view content, EntryFormat format,
                            const ThesaurusStore& store, OnEntry&& on_entry) {
  EntryBatch<OnEntry> batch(store, on_entry);
  return ForEachEntry(content, format,
                      [&](std::string_view name, std::string_view value, size_t end) {
                        return batch.Add(name, value, end);
                      }) &&
         batch.Flush();
}

size_t LoadEntries(std::string_view file_bytes, EntryFormat format, ThesaurusStore& store) {
  size_t matches = 0;
  const std::string_view content = UpToFirstZero(file_bytes);
  store.Reserve(store.LineCount() + JoinedLengthAndLines(content).second, content.size());
  ForEachEntryPrefetched(content, format, store,
                         [&](std::string_view name, std::string_view value, size_t) {
                           store.AppendEntry(name, value);
                           ++matches;
                           return true;
                         });
  return matches;
}

LoadOutcome LoadThesaurus(int choice, ThesaurusState& state, std::string_view folder,
                          LoadReporter& reporter) {
  if (!IsThesaurusChoice(choice)) throw EngineError("no such thesaurus");
  const CatalogueRow& row = kCatalogue[static_cast<size_t>(choice)];
  ThesaurusStore& store = state.ThesaurusLists[static_cast<size_t>(choice)];
  const std::string bytes = ReadWholeFile(ThesaurusFilePath(folder, choice));
  const std::string_view content = UpToFirstZero(bytes);
  const auto [joined_length, lines] = JoinedLengthAndLines(content);
  const double total = static_cast<double>(joined_length);
  store.Reserve(store.LineCount() + lines, content.size());

  const bool complete = ForEachEntryPrefetched(
      content, row.format, store, [&](std::string_view name, std::string_view value, size_t end) {
        // (O + L) / T x 100 with O the 1-based start: end + 1 is the 1-based position past it.
        reporter.set_progress(static_cast<int>(static_cast<double>(end + 1) / total * 100.0));
        store.AppendEntry(name, value);
        reporter.set_status(StatusMessage{StatusCode::kLoading, choice, store.LineCount()});
        reporter.pump();
        return !reporter.cancelled();
      });
  if (!complete) return LoadOutcome::kCancelled;
  state.ThesaurusLoaded[static_cast<size_t>(choice)] = true;
  return LoadOutcome::kComplete;
}

int OpenListFile(const std::string& path, ListFileProblem& problem) {
  problem = ListFileProblem::kNone;
  // O_NONBLOCK: opening a FIFO does not wait for its writer; fstat then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    problem = ListFileProblem::kCannotOpen;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    problem = ListFileProblem::kCannotOpen;
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    // As the thesaurus reader says it: the system's own words.
    ::close(fd);
    errno = EISDIR;
    problem = ListFileProblem::kCannotOpen;
    return -1;
  }
  if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxListFileBytes) {
    ::close(fd);
    problem = S_ISREG(info.st_mode) ? ListFileProblem::kTooLarge : ListFileProblem::kNotRegularFile;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace sorvanel
