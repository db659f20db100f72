// The Start command and the rewrite run: loading on first use, the word scan, the choice of
// candidates, substitution, output and marking, all reported through a RunHost.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "rewrite/host.h"
#include "rewrite/random.h"
#include "thesaurus/store.h"

namespace sorvanel {

class AlternativeChooser;
class Pronunciations;
class ReadingStage;
class Spintax;

// What a run works with besides its host: the program's stores, the folder that holds the
// thesaurus files, the seed source of the random draw and the chooser of alternatives
// (nullptr: the plain random draw from `seeds`). With `keep_names`, names, addresses and
// words with digits are left as they stand (rewrite/names.h): the scan passes over them.
// When `spintax` is set, the run also records there every occurrence it replaced with the
// alternatives it drew among. An "a" or "an" before a replaced word takes the form the
// replacement's first sound asks for, by `pronunciations` (nullptr: the spelling rule
// alone); when `pronunciations_source` is set, the run asks it for them instead, once, after
// the text is scanned and before any alternative is chosen, so that a host can read the
// dictionary while the thesaurus loads. When `reader` is set and the chooser uses readings,
// the run has it read the sentences of the words it is about to choose for, after the
// candidates are chosen and before the first of them is begun. All must outlive the run.
struct RunEnvironment {
  ThesaurusState& thesauri;
  std::string folder;
  SeedSource& seeds;
  AlternativeChooser* chooser = nullptr;
  bool keep_names = false;
  Spintax* spintax = nullptr;
  const Pronunciations* pronunciations = nullptr;
  std::function<const Pronunciations*()> pronunciations_source;
  ReadingStage* reader = nullptr;
};

enum class StartOutcome {
  kEmptyInput,        // nothing happened
  kMissingThesaurus,  // "字典不存在" shown, Start enabled again
  kCompleted,         // output shown and marked, "替换完毕!" shown
  kCancelled,         // the host's cancelled() said yes; no output (or no further marking)
};

struct RunStats {
  size_t found_words = 0;   // distinct words of the text that the thesaurus knows
  size_t candidates = 0;    // words tried (with the share ordered by chance: all found words)
  size_t replacements = 0;  // occurrences replaced in the text
  size_t articles = 0;      // "a" and "an" changed to agree with a replacement
  size_t unfitted = 0;      // occurrences the chooser left because no alternative fitted
  // With a chooser that measures chance: the mean chance of the replacements made (0 when
  // none was made).
  double mean_chance = 0;
};

struct StartResult {
  StartOutcome outcome = StartOutcome::kEmptyInput;
  RunStats stats;
};

// The Start command. With an empty input it does nothing. Otherwise it disables Start,
// reports "字典不存在" and enables Start again when the chosen thesaurus file does not exist,
// or clears the output and runs ReplaceSynonyms. When the run throws, Start is enabled
// again and the error propagates to the caller.
StartResult Button4Click(RunHost& host, RunEnvironment& env);

// The rewrite run itself; the Start command's checks must have passed.
StartResult ReplaceSynonyms(RunHost& host, RunEnvironment& env);

// Number of bytes of `text` equal to `c`.
size_t CharCount(std::string_view text, char c);

// The share choice of 100%.
inline constexpr int kWholeShare = 4;

// The number that share choice `share` (0..4) picks out of `found` words (or occurrences):
// found * (20, 40, 60, 80, 100)[share] / 100, rounded down; 0 for any other choice.
size_t ShareTarget(int share, size_t found);

// The alternatives of a thesaurus value: its items between "|" bars, empty items dropped.
std::vector<std::string_view> SplitAlternatives(std::string_view value);
// The same into `items`, whose room is used again from one value to the next.
void SplitAlternatives(std::string_view value, std::vector<std::string_view>& items);

// `replacement` with the letter case of `original`, letter by letter through utf8proc
// (design item 11): all lower: as it stands; first letter upper and the rest lower: the
// replacement's first character capitalised when it is a letter ("élan" -> "Élan", "2nd"
// stays); all upper with two letters or more: every letter upper-cased ("ß" -> "ẞ"); any
// other mix: as it stands. The result may be longer or shorter than `replacement`.
std::string MatchCase(std::string_view original, std::string_view replacement);

// The length of MatchCase(original, replacement); replacement.size() when the replacement
// is ASCII.
size_t MatchingCaseLength(std::string_view original, std::string_view replacement);

// Writes MatchCase(original, replacement) to `out`, which has room for
// MatchingCaseLength(original, replacement) bytes, and returns that length.
size_t WriteMatchingCase(char* out, std::string_view original, std::string_view replacement);

// True when `original` is ASCII without an upper-case letter: then MatchCase gives the
// replacement as it stands.
bool IsAsciiWithoutUpper(std::string_view original);

}  // namespace sorvanel
