// The stage of a run that chooses its candidates: which of the found words are tried, in
// which order (the share), and, when each one's turn comes, whether a protected word or an
// empty value keeps it as it stands and whether only its first occurrence goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/host.h"
#include "rewrite/protected_words.h"
#include "rewrite/random.h"
#include "thesaurus/word_forms.h"

namespace sorvanel {

// Takes the number of found words and the share choice (0..4); gives the candidates, the
// FoundWords indices in the order they are tried: every word in order of first occurrence
// for the whole share (4); else ShareTarget(share, found) distinct words drawn from
// `seeds`, a seed, a pump and a cancel check for each draw (a draw that hits a word drawn
// before is made again). nullopt: the host cancelled.
std::optional<std::vector<uint32_t>> ChooseCandidates(RunHost& host, SeedSource& seeds, int share,
                                                      size_t found);

// The rules that the host's settings set for each candidate, read when its turn comes, so
// that a change between two candidates counts from the next one on.
class CandidateRules {
 public:
  // `forms` (nullptr: none) must outlive the rules.
  explicit CandidateRules(const WordForms* forms = nullptr) : forms_(forms) {}

  // Takes a candidate's word and its thesaurus value. Reads the exclusion list (the host's
  // own set of it, when it has one); unless `word` is protected (ProtectsWord),
  // splits `value` into `items`, and unless that holds no alternative (an empty value never
  // deletes the word), reads the first-occurrence switch into `first_only` and gives true.
  // False: the word stays.
  bool Admit(RunHost& host, std::string_view word, std::string_view value,
             std::vector<std::string_view>& items, bool& first_only);

 private:
  ProtectedWords protected_;
  const WordForms* forms_;
  std::string marked_;  // "=" and the word, its room used again
};

// True when the exclusion list `set` protects `word`: a line equals it ignoring case, or a
// line "=word" (a single form protected on purpose), or a line equals a base word that
// `word` is a form of in `forms` (nullptr: none): "adult" protects "adults", "=adult" only
// "adult". `marked` is room for the "=" line.
bool ProtectsWord(const FoldedWordSet& set, std::string_view word, const WordForms* forms,
                  std::string& marked);

}  // namespace sorvanel
