// "a" or "an" by the first sound of the next word: the sound a pronunciation dictionary
// gives (the CMU dictionary of pocketsphinx-en-us), or a spelling rule for words it lacks.
// Only the dictionary words whose sound the rule gets wrong are kept, as sorted hashes.
// Const members may be called from any thread once the dictionary is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "thesaurus/loader.h"

namespace sorvanel {

// A pronunciation dictionary that cannot be used: missing, unreadable, empty, or holding a
// line that is not a word and its sounds. The message names the path.
class PronunciationError : public EngineError {
 public:
  using EngineError::EngineError;
};

// The dictionary shipped by Debian's pocketsphinx-en-us: about 134 000 words of US English.
inline constexpr std::string_view kDefaultPronunciationPath =
    "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

// Which sound a word starts with. The word is the leading stretch of the text given, up to
// the first blank or punctuation mark other than ' . and -; only the part before a hyphen
// counts ("x-ray" is the letter x), and a final "'s" does not. A word the dictionary knows
// takes its first pronunciation's sound. Otherwise: a word of two letters or more with no
// lower-case letter (an acronym, a final "s" allowed) is read letter by letter ("an MBA",
// "a UFO"); one letter alone or before a digit or dot is its name ("an F1", "a U.N."); a
// number by how it is spoken ("an 8", "an 11", "a 110"); any other word by its spelling:
// a vowel letter is a vowel sound, except "eu", "ew", "one", "once" and "u" before a
// consonant and a vowel ("a unit", "a usual", but "an umbrella", "an unusual"), and a
// silent h ("hour", "honest", "honour", "heir") is a vowel sound.
class Pronunciations {
 public:
  // The spelling rule alone, without a dictionary.
  Pronunciations() = default;

  // Reads the dictionary at `path`: one word a line, then its ARPAbet sounds ("hour AW ER",
  // stress digits allowed), separated by blanks; further pronunciations ("hour(2) AW R"),
  // comment lines (";;;") and comments after a " #" are passed over; lines may end in CR LF.
  // Throws PronunciationError naming the path when the file is missing or unreadable, is not
  // a regular file (refused without reading) or larger than kMaxListFileBytes (refused by its
  // size), holds no word, or holds a line of any other form.
  static Pronunciations Read(const std::string& path);

  // Read(path); when that throws, calls `warn` once with the error's message and returns the
  // spelling rule alone. For a dictionary the user did not name: the run goes on without it.
  static Pronunciations ReadOrWarn(const std::string& path,
                                   const std::function<void(const std::string&)>& warn);

  // True when a dictionary was read.
  bool has_dictionary() const { return has_dictionary_; }
  // The bytes the exceptions to the rules take.
  size_t memory_bytes() const;

  // True when the word that opens `text` (see above) starts with a vowel sound; false also
  // when `text` opens with no letter or digit.
  bool StartsWithVowelSound(std::string_view text) const;

  // The indefinite article that goes before `next`, in the letter case of `article`: "a"
  // and "an" become each other, "A" becomes "An" ("AN" before a word of capitals), "An" and
  // "AN" become "A". `article` itself when it is already right, when it is not "a" or "an"
  // in some case, or when `next` opens with no letter or digit.
  std::string_view AgreeingArticle(std::string_view article, std::string_view next) const;

  // The article that goes before `replacement` (as the thesaurus writes it) where it takes
  // the place of `original`, in the letter case of `article`: the sound is the
  // replacement's own, whatever case the original lends it ("AN HONEST" gives "A SINCERE",
  // not the letters S-I-N...), and "A" becomes "AN" before an original in capitals.
  std::string_view ArticleForReplacement(std::string_view article, std::string_view original,
                                         std::string_view replacement) const;

 private:
  enum class Sound { kNone, kVowel, kConsonant };
  Sound FirstSound(std::string_view text) const;

  bool has_dictionary_ = false;
  // Hashes of the lower-cased dictionary words whose sound differs from the spelling rule,
  // and of those whose sound differs from the letter rule (used for words in capitals).
  std::vector<uint64_t> spelling_exceptions_;
  std::vector<uint64_t> letter_exceptions_;
};

// An indefinite article in a text: its bytes [start, start + length); length 0 when none.
struct ArticleAt {
  size_t start = 0;
  size_t length = 0;
};

namespace article_internal {
// ArticleBefore past its first checks: the article ends at `end`.
ArticleAt ArticleEndingAt(std::string_view text, size_t word_start, size_t end);
// ArticleBefore for a word that does not follow one blank after a letter other than "a" or
// "n": the stretch between the article and the word is walked back.
ArticleAt ArticleAcross(std::string_view text, size_t word_start);
}  // namespace article_internal

// The "a" or "an" (any letter case) that stands before the word at `word_start` of `text`:
// a word of its own, so the byte before it is no word character of the scan
// (rewrite/scan.h), and between them at least one blank, tab, no-break space (U+00A0) or
// line break, at most one line break (LF, CR LF or CR: a blank line ends the paragraph),
// then any opening quotes and brackets (" ' “ ‘ ( [ {) right before the word:
// 'an "honest" man', "an (honest)". A capital "A" after a letter, a digit or a comma, before
// a word that opens in lower case, is a name ("vitamin A intake"), not an article. Length 0
// when there is none. Most words follow one blank after a word that does not end in "a" or
// "n": those are told apart inline, without a call.
inline ArticleAt ArticleBefore(std::string_view text, size_t word_start) {
  if (word_start < 2) return {};
  const char c = text[word_start - 1];
  if (c == ' ') {
    const char before = text[word_start - 2];
    if ((before | 0x20) != 'a' && (before | 0x20) != 'n' && before != ' ' && before != '\t' &&
        before != '\n' && before != '\r' && before != '\xA0') {
      return {};
    }
  } else if (c != '\t' && c != '\n' && c != '\r' && c != '\xA0' && c != '"' && c != '\'' &&
             c != '(' && c != '[' && c != '{' && c != '\x98' && c != '\x9C') {
    return {};
  }
  return article_internal::ArticleAcross(text, word_start);
}

// Where the word starts that an article ending at `article_end` would stand before: past the
// blanks, no-break spaces, one line break and opening quotes and brackets that ArticleBefore
// allows between them.
size_t WordAfterArticle(std::string_view text, size_t article_end);

}  // namespace sorvanel
