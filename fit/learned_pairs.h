// Learned pairs: (word, alternative) pairs that annotated substitutions show to fail, read
// from a small tab-separated file shipped beside the default thesauri. The context fit never
// chooses a listed pair; it works with any thesaurus, and without the file the fit runs as
// before.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace sorvanel::fit {

// The file's name in the thesaurus folder.
inline constexpr std::string_view kLearnedPairsFile = "tbs_pairs.txt";

// A pair file that cannot be used: missing, unreadable, empty or damaged. The message names
// the path and, for a damaged file, the line.
class PairFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LearnedPairs {
 public:
  // No pairs: every alternative may be chosen.
  LearnedPairs() = default;

  // Reads the file at `path`. Throws PairFileError when it is missing, unreadable, empty
  // (no pair) or damaged.
  static LearnedPairs Read(const std::string& path);

  // Parses the file's bytes: lines of word TAB alternative TAB acceptable TAB labels, lines
  // starting with "#" and blank lines skipped, CR LF or LF endings. Throws PairFileError
  // naming `path` and the line for a line of any other shape, a count that is not a whole
  // number or more acceptable labels than labels, a zero byte or bytes that are not UTF-8,
  // and when no pair is listed.
  static LearnedPairs Parse(std::string_view bytes, const std::string& path);

  // Whether choosing `alternative` for `word` is listed as failing, ignoring ASCII letter
  // case and blanks around the alternative.
  bool Fails(std::string_view word, std::string_view alternative) const;

  size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }

 private:
  std::unordered_set<std::string> pairs_;  // lower-case word, TAB, lower-case alternative
};

// The pairs in `path` for a run that goes on without them when the file cannot be used: an
// unusable file gives no pairs and sets `*warning` to the reason (naming the path); a usable
// one leaves `*warning` empty.
LearnedPairs ReadPairsOrWarn(const std::string& path, std::string* warning);

}  // namespace sorvanel::fit
