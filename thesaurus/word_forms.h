// The inflected forms of the default thesauri's words (tbs_forms.txt, written beside them by
// the thesaurus builder from WordNet): which base words a form belongs to, for the protected
// words, and which forms cannot follow an article, for telling a label "a" from one. Const
// members may be called from any thread once the file is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

// The file beside the default thesauri.
inline constexpr std::string_view kFormsFileName = "tbs_forms.txt";

class WordForms {
 public:
  // No forms: every word stands alone.
  WordForms() = default;

  // Reads the forms file at `path`: one base word a line, a tab, then its forms separated by
  // blanks, each followed by "/" and the letters of its slots (p plural, s third person, g
  // -ing, t past tense only, n participle only, d past tense or participle, c comparative,
  // u superlative, l a base word of its own): "win\twinning/gl wins/ps won/dl". Lines
  // that do not hold that shape are passed over. A file that is missing, is no regular
  // file, cannot be read or holds more than 64 MB gives no forms: the run then goes without
  // them, as with a thesaurus folder of the user's own.
  static WordForms Read(const std::string& path);

  bool empty() const { return entries_.empty(); }

  // Calls visit(base) for every base word that `word` (any letter case) is a form of.
  template <typename Visit>
  void ForEachBase(std::string_view word, Visit&& visit) const {
    const uint64_t key = Key(word);
    if (key == 0) return;
    for (size_t i = First(key); i < entries_.size() && entries_[i].key == key; ++i) {
      visit(std::string_view(bases_).substr(entries_[i].base_start, entries_[i].base_length));
    }
  }

  // True when `word` (any letter case) is a verb's third-person or past-tense form (perhaps
  // also a plural) and nothing else: no base word, participle or -ing form ("happens",
  // "wins", "took"), so no article goes before it. A lone "a" before it is a label.
  bool FollowsNoArticle(std::string_view word) const;

 private:
  struct Entry {
    uint64_t key;  // Key() of the form
    uint32_t base_start;  // in bases_
    uint16_t base_length;
    uint32_t slot_bits;  // a bit per slot letter, 'a' at bit 0
  };
  // A hash of the lower-cased ASCII word; 0 for a word that is empty or not ASCII letters.
  static uint64_t Key(std::string_view word);
  static std::vector<Entry> SortedByKey(const std::vector<Entry>& entries);
  // The first entry of `key` (entries_.size() when none).
  size_t First(uint64_t key) const;

  std::string bases_;
  std::vector<Entry> entries_;  // sorted by key
};

}  // namespace sorvanel
