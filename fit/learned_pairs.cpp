// Reading and looking up the learned pairs.
#include "fit/learned_pairs.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "thesaurus/loader.h"

namespace sorvanel::fit {

namespace {

// Changes only the bytes A to Z, whatever the locale. The bytes of a multi-byte UTF-8 character
// are all 0x80 or above, so accented letters pass through unchanged and match only in the same
// case.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result is a view into the caller's bytes and lives no longer than they do. A string of
// blanks alone gives an empty view, which Parse uses to spot blank lines and missing words.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsCount(std::string_view s, long long* value) {
  // Nine digits at most keep the value below 10^9, so the sum cannot overflow. On failure `*value`
  // is left as it was.
  if (s.empty() || s.size() > 9) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Whether `s` is well-formed UTF-8 (the pairs are words; other bytes mean a foreign file).
bool IsUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The last byte of the sequence is at i + extra and must lie inside the text, or the loop
    // below would read past the end: with n = 3, a three-byte lead at i = 1 is refused because 1 +
    // 2 >= 3.
    if (extra > 0 && i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

[[noreturn]] void Damaged(const std::string& path, size_t line, const std::string& why) {
  throw PairFileError("the pair file \"" + path + "\" is damaged at line " +
                      std::to_string(line) + ": " + why);
}

}  // namespace

LearnedPairs LearnedPairs::Read(const std::string& path) {
  ListFileProblem problem;
  const int fd = OpenListFile(path, problem);
  // Only kNone gets past this switch; the other cases throw, so the code below can count on an
  // open descriptor.
  switch (problem) {
    case ListFileProblem::kNone:
      break;
    case ListFileProblem::kCannotOpen:
      throw PairFileError("the pair file \"" + path +
                          "\" cannot be read: " + std::generic_category().message(errno));
    case ListFileProblem::kNotRegularFile:
      throw PairFileError("the pair file \"" + path + "\" is not a regular file");
    case ListFileProblem::kTooLarge:
      throw PairFileError("the pair file \"" + path + "\" is larger than " +
                          std::to_string(kMaxListFileBytes >> 20) + " MB");
  }
  // Closes the descriptor on every way out from here on, including the throws in the read loop and
  // in Parse.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw PairFileError("the pair file \"" + path +
                          "\" cannot be read: " + std::generic_category().message(errno));
    }
    if (got == 0) break;
    // Checked again before each append, because a file can grow after it was opened; `bytes` never
    // exceeds the limit.
    if (bytes.size() + static_cast<size_t>(got) > kMaxListFileBytes) {
      throw PairFileError("the pair file \"" + path + "\" is larger than " +
                          std::to_string(kMaxListFileBytes >> 20) + " MB");
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return Parse(bytes, path);
}

LearnedPairs LearnedPairs::Parse(std::string_view bytes, const std::string& path) {
  // A byte-order mark, as editors on some systems write, is no part of the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // A zero byte is valid UTF-8, so the check after this one would let it through.
  if (bytes.find('\0') != std::string_view::npos) {
    throw PairFileError("the pair file \"" + path + "\" is not a text file");
  }
  if (!IsUtf8(bytes)) throw PairFileError("the pair file \"" + path + "\" is not UTF-8 text");
  LearnedPairs out;
  size_t line_no = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    // Skipped lines count too, so the number in a message is the one an editor shows.
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The "#" must be the line's very first byte; after a blank it is read as part of the first
    // field.
    if (Trim(line).empty() || line.front() == '#') continue;
    std::string_view fields[4];
    size_t count = 0;
    size_t start = 0;
    // When the fourth field runs to the end of the line, `start` is set one past the line's size.
    // A further tab, even a trailing one, leaves it within the size: "a\tb\t1\t2\t" has 8 bytes
    // and ends with start = 8, so it is refused.
    while (count < 4) {
      const size_t tab = line.find('\t', start);
      fields[count++] = line.substr(start, tab == std::string_view::npos ? line.npos : tab - start);
      if (tab == std::string_view::npos) {
        start = line.size() + 1;
        break;
      }
      start = tab + 1;
    }
    if (count != 4 || start <= line.size()) {
      Damaged(path, line_no, "want word, alternative, acceptable and labels, tab-separated");
    }
    const std::string_view word = Trim(fields[0]);
    const std::string_view alternative = Trim(fields[1]);
    if (word.empty() || alternative.empty()) Damaged(path, line_no, "an empty word");
    long long acceptable = 0;
    long long labels = 0;
    if (!IsCount(Trim(fields[2]), &acceptable) || !IsCount(Trim(fields[3]), &labels) ||
        acceptable > labels) {
      Damaged(path, line_no, "the counts are not whole numbers with acceptable <= labels");
    }
    // 0 of 0 passes the comparison above but measures nothing.
    if (labels == 0) Damaged(path, line_no, "a pair with no labels");
    auto log_odds = [](double p) { return std::log(p / (1.0 - p)); };
    // The prior adds 0.8 to the acceptable labels and 2 to all labels, so the share stays strictly
    // between 0 and 1 and its logarithm finite, even for 0 of n or n of n. For 1 of 8 the share is
    // 1.8 / 10 = 0.18, and the adjustment is about -1.52 + 0.41 = -1.11.
    const double share = (static_cast<double>(acceptable) + kPrior * kStrength) /
                         (static_cast<double>(labels) + kStrength);
    // A pair listed twice keeps its first line, as a thesaurus keeps a name's first entry.
    out.pairs_.emplace(Lower(word) + '\t' + Lower(alternative),
                       static_cast<float>(log_odds(share) - log_odds(kPrior)));
  }
  // A file of comments alone is refused as well, so an empty object comes only from the default
  // constructor.
  if (out.pairs_.empty()) throw PairFileError("the pair file \"" + path + "\" lists no pair");
  return out;
}

float LearnedPairs::Adjustment(std::string_view word, std::string_view alternative) const {
  if (pairs_.empty()) return 0;
  // The key must be built exactly as in Parse. Fields are split at tabs, so a stored key holds
  // just one and cannot stand for two different pairs.
  const auto it = pairs_.find(Lower(Trim(word)) + '\t' + Lower(Trim(alternative)));
  return it == pairs_.end() ? 0 : it->second;
}

LearnedPairs ReadPairsOrWarn(const std::string& path, std::string* warning) {
  // Clears any reason left from an earlier call; `warning` must not be null.
  warning->clear();
  try {
    return LearnedPairs::Read(path);
  } catch (const PairFileError& e) {
    *warning = e.what();
    // With no pairs, Adjustment gives 0 for every query, so callers need no separate path.
    // Exceptions other than PairFileError still reach the caller.
    return LearnedPairs();
  }
}

}  // namespace sorvanel::fit
