// Learned pairs: how often annotators accepted each (word, alternative) pair in the annotated
// substitutions it was labelled in, read from a tab-separated file shipped beside the default
// thesauri. The context fit moves a listed pair's chance toward what was measured: down for
// a pair that mostly failed ("said" -> "told"), up for one that held ("said" -> "stated"). It
// works with any thesaurus, and without the file the fit runs on the ranker alone.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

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

  // Reads the file at `path`. Throws PairFileError when it is missing, unreadable, not a
  // regular file (a folder, a device, a FIFO: refused without reading), larger than
  // kMaxListFileBytes (refused by its size), empty (no pair) or damaged.
  static LearnedPairs Read(const std::string& path);

  // Parses the file's bytes: lines of word TAB alternative TAB acceptable TAB labels, lines
  // starting with "#" and blank lines skipped, CR LF or LF endings, a UTF-8 byte-order mark
  // at the start passed over. Throws PairFileError
  // naming `path` and the line for a line of any other shape, a count that is not a whole
  // number or more acceptable labels than labels, a zero byte or bytes that are not UTF-8,
  // and when no pair is listed.
  static LearnedPairs Parse(std::string_view bytes, const std::string& path);

  // What the measured labels add to the ranker's log-odds that `alternative` is acceptable
  // for `word`: the log-odds of the pair's smoothed share of acceptable labels, (acceptable
  // + kPrior * kStrength) / (labels + kStrength), less those of kPrior. Negative for a pair
  // that mostly failed, positive for one that mostly held, 0 for a pair not listed.
  // Matching ignores ASCII letter case and blanks around the words.
  float Adjustment(std::string_view word, std::string_view alternative) const;

  // The share of acceptable labels an unlisted pair is taken to have, and how many labels
  // that guess weighs against a listed pair's own.
  static constexpr double kPrior = 0.4;
  static constexpr double kStrength = 2.0;

  size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }

 private:
  // lower-case word, TAB, lower-case alternative -> adjustment
  std::unordered_map<std::string, float> pairs_;
};

// The pairs in `path` for a run that goes on without them when the file cannot be used: an
// unusable file gives no pairs and sets `*warning` to the reason (naming the path); a usable
// one leaves `*warning` empty.
LearnedPairs ReadPairsOrWarn(const std::string& path, std::string* warning);

}  // namespace sorvanel::fit
