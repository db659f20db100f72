// The word lists the builder checks against: the curated stop list of function words, the
// profane word list with its sureness ratings, and the spelling word list that tells which
// inflected forms are real English words.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sorvanel::builder {

// True for English function words: articles, pronouns, prepositions, conjunctions,
// auxiliaries and modals, determiners, quantifiers, numerals and a few particles.
bool IsFunctionWord(std::string_view word);

// Words and phrases with a profanity rating 0 (unlikely), 1 (maybe) or 2 (likely profane).
class ProfanityList {
 public:
  // Reads "word<TAB>rating" lines; "#" starts a comment line. Throws when unreadable.
  static ProfanityList Load(const std::string& path);
  // The rating of `word` (lower case), or -1 when it is not listed.
  int Rating(std::string_view word) const;

 private:
  std::unordered_map<std::string, int> ratings_;
};

// The lower-case words of a spelling list (one word a line; capitalised words and words with
// other characters than letters or "-" are skipped).
class SpellingList {
 public:
  static SpellingList Load(const std::string& path);
  bool Contains(std::string_view word) const { return words_.count(std::string(word)) != 0; }

 private:
  std::unordered_set<std::string> words_;
};

}  // namespace sorvanel::builder
