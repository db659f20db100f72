// Building the four default thesauri from WordNet: candidate alternatives scored by tagged
// sense frequency, the selection rules of each file, inflected entries and the file writers.
#pragma once

#include <string>
#include <vector>

#include "inflect.h"
#include "word_lists.h"
#include "wordnet.h"

namespace sorvanel::builder {

enum class Flavour { kGood, kBetter, kBest, kSynContent };

struct Entry {
  std::string name;
  std::vector<std::string> alternatives;  // best first
};

// Entries of one file, sorted by name, names unique, alternatives never the name.
std::vector<Entry> BuildEntries(const Lexicon& lexicon, const SpellingList& spelling,
                                const ProfanityList& profanity, Flavour flavour);

// "name":"alt1|alt2",\n lines.
std::string FormatColon(const std::vector<Entry>& entries);
// " name " => " alt1|alt2 ",\n lines.
std::string FormatArrow(const std::vector<Entry>& entries);

// The inflected forms of every one-word lemma of ASCII letters, one lemma a line, sorted:
// the lemma, a tab, then each of its forms (by the rules the entries use and what WordNet's
// exception lists add) with "/" and its slots: p plural, s third person, g -ing, t past
// tense only, n participle only, d past tense or participle, c comparative, u superlative;
// and l when the form is a lemma of its own ("glasses", "means"): "win\twinning/gl wins/ps".
std::string FormatForms(const Lexicon& lexicon, const SpellingList& spelling);

}  // namespace sorvanel::builder
