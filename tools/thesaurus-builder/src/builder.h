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

}  // namespace sorvanel::builder
