// Inflected forms of WordNet lemmas: noun plurals, verb -s, -ing and past forms, adjective
// comparatives and superlatives. A form is given only when the spelling list holds it, so
// each one is a real English word.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "word_lists.h"
#include "wordnet.h"

namespace sorvanel::builder {

enum class Slot : int {
  kPlural = 0,      // cars
  kThird = 1,       // runs
  kIng = 2,         // running
  kPast = 3,        // went (past tense only)
  kParticiple = 4,  // gone (past participle only)
  kEd = 5,          // walked, left: past tense and past participle alike
  kComparative = 6,
  kSuperlative = 7,
};
inline constexpr int kSlotCount = 8;

// The slots a part of speech can fill in text.
std::vector<Slot> SlotsOf(Pos pos);

class Inflector {
 public:
  Inflector(const Lexicon& lexicon, const SpellingList& spelling)
      : lexicon_(lexicon), spelling_(spelling) {}

  // The form of `base` (one word, or a phrase whose head word is inflected: the first word
  // of a verb phrase, the last of a noun phrase) in `slot`; nullopt when no reliable form.
  std::optional<std::string> Form(const std::string& base, Pos pos, Slot slot) const;

  // The form an alternative takes to stand in for an entry word inflected in `slot`. A past
  // entry accepts an alternative whose past tense and participle are one word; an entry whose
  // two forms are the same word accepts only such alternatives too.
  std::optional<std::string> Matching(const std::string& base, Pos pos, Slot slot) const;

 private:
  std::optional<std::string> WordForm(const std::string& word, Pos pos, Slot slot) const;
  std::optional<std::string> Regular(const std::string& word, Pos pos, Slot slot) const;
  std::optional<std::string> FirstKnown(const std::vector<std::string>& candidates) const;

  const Lexicon& lexicon_;
  const SpellingList& spelling_;
};

}  // namespace sorvanel::builder
