// The stop list is written out here; the other two lists are read from files at build time.
#include "word_lists.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvanel::builder {
namespace {

// Function words never get an entry: the engine would otherwise swap grammar words, and
// WordNet lists many of them with rare noun or verb senses ("a", "in", "it", "can", "will").
// Kept sorted so it can be searched with std::binary_search.
constexpr std::array kFunctionWords = std::to_array<std::string_view>({
    "a", "aboard", "about", "above", "across", "after", "afterwards", "against", "ago", "albeit",
    "all", "almost", "along", "alongside", "already", "also", "although", "always", "am", "amid",
    "amidst", "among", "amongst", "an", "and", "another", "any", "anybody", "anyhow", "anyone",
    "anything", "anyway", "anywhere", "are", "aren", "around", "as", "aside", "astride", "at",
    "atop", "aught", "away", "be", "became", "because", "become", "becomes", "becoming", "been",
    "before", "beforehand", "behind", "being", "below", "beneath", "beside", "besides", "between",
    "beyond", "billion", "both", "but", "by", "can", "cannot", "cant", "could", "couldn", "couldst",
    "dare", "despite", "did", "didn", "do", "does", "doesn", "doing", "don", "done", "dost", "doth",
    "down", "during", "each", "eight", "eighteen", "eighteenth", "eighth", "eightieth", "eighty",
    "either", "eleven", "eleventh", "else", "elsewhere", "enough", "etc", "even", "ever", "every",
    "everybody", "everyone", "everything", "everywhere", "except", "few", "fewer", "fewest",
    "fifteen", "fifteenth", "fifth", "fiftieth", "fifty", "first", "five", "for", "fortieth",
    "forty", "four", "fourteen", "fourteenth", "fourth", "from", "further", "furthermore", "had",
    "hadn", "has", "hasn", "hast", "hath", "have", "haven", "having", "he", "hence", "her", "here",
    "hereby", "herein", "hers", "herself", "him", "himself", "his", "hither", "how", "however",
    "hundred", "hundredth", "i", "if", "in", "indeed", "inside", "instead", "into", "is", "isn",
    "it", "its", "itself", "just", "least", "less", "lest", "like", "ll", "many", "may", "mayest",
    "me", "meanwhile", "might", "million", "mine", "more", "moreover", "most", "much", "must",
    "mustn", "my", "myself", "naught", "near", "nearly", "neither", "never", "nevertheless", "next",
    "nigh", "nine", "nineteen", "nineteenth", "ninetieth", "ninety", "ninth", "no", "nobody",
    "none", "nonetheless", "noone", "nor", "not", "nothing", "notwithstanding", "now", "nowhere",
    "of", "off", "oft", "often", "on", "once", "one", "ones", "oneself", "only", "onto", "or",
    "other", "others", "otherwise", "ought", "our", "ours", "ourselves", "out", "outside", "over",
    "own", "past", "per", "perhaps", "plus", "quite", "rather", "re", "round", "second", "seven",
    "seventeen", "seventeenth", "seventh", "seventieth", "seventy", "several", "shall", "shalt",
    "shan", "she", "should", "shouldn", "since", "six", "sixteen", "sixteenth", "sixth", "sixtieth",
    "sixty", "so", "some", "somebody", "somehow", "someone", "something", "sometime", "sometimes",
    "somewhat", "somewhere", "such", "ten", "tenth", "than", "that", "the", "thee", "their",
    "theirs", "them", "themselves", "then", "thence", "there", "thereafter", "thereby", "therefore",
    "therein", "thereof", "thereupon", "these", "they", "thine", "third", "thirteen", "thirteenth",
    "thirtieth", "thirty", "this", "thither", "those", "thou", "though", "thousand", "thousandth",
    "three", "through", "throughout", "thru", "thus", "thy", "thyself", "till", "to", "together",
    "too", "toward", "towards", "twain", "twelfth", "twelve", "twentieth", "twenty", "twice", "two",
    "under", "underneath", "unless", "unlike", "until", "unto", "up", "upon", "us", "ve", "very",
    "via", "was", "wasn", "we", "were", "weren", "what", "whatever", "when", "whence", "whenever",
    "where", "whereas", "whereby", "wherein", "whereof", "whereupon", "wherever", "whether",
    "which", "whichever", "while", "whilst", "whither", "who", "whoever", "whole", "whom",
    "whomever", "whose", "why", "will", "wilt", "with", "within", "without", "would", "wouldn",
    "wouldst", "ye", "yes", "yet", "you", "your", "yours", "yourself", "yourselves", "zero",
});

}  // namespace

// The match is exact and case-sensitive: "the" is found, "The" is not, so callers need to pass
// lower case. The list also holds stems such as "couldn" and "doesn", so the part of "couldn't"
// before the apostrophe matches, while the full contraction does not.
bool IsFunctionWord(std::string_view word) {
  // Binary search relies on the array being in plain character order. A word added out of place
  // raises no error; it, or some of its neighbours, may just stop being found.
  return std::binary_search(kFunctionWords.begin(), kFunctionWords.end(), word);
}

// Reads one word per line, followed by a tab and an integer rating. The word is stored as written,
// with no trimming or case folding, so lookups must use the same spelling.
ProfanityList ProfanityList::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stopping here matters because an empty list would give -1 for every word, just as if none of
  // them were profane.
  if (!in) throw std::runtime_error("cannot read profane word list " + path);
  ProfanityList list;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    // Lines without a tab carry no rating and are skipped silently.
    if (tab == std::string::npos) continue;
    // The key is the text before the first tab. std::stoi reads the leading integer and ignores
    // what follows, so "word\t3\r" still gives 3. Text with no number after the tab throws, which
    // ends the whole run through the handler in main. A word listed twice keeps its last rating.
    list.ratings_[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
  }
  return list;
}

// Returns -1 for a word that is not listed, which keeps it distinct from a word listed with rating
// 0.
int ProfanityList::Rating(std::string_view word) const {
  auto it = ratings_.find(std::string(word));
  return it == ratings_.end() ? -1 : it->second;
}

SpellingList SpellingList::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Inflector accepts only forms found in this list, so carrying on with an empty one would leave
  // the thesauri without inflected entries.
  if (!in) throw std::runtime_error("cannot read word list " + path);
  SpellingList list;
  std::string line;
  while (std::getline(in, line)) {
    // std::getline removes only the newline. In a file with CRLF line ends the remaining '\r'
    // would fail the letter check below and every word would be dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Starting from the emptiness test keeps blank lines out, since the loop below has no
    // characters to reject in them.
    bool ok = !line.empty();
    // One character outside a-z and '-' rejects the whole line. "ice-cream" is kept, while
    // "Paris", "don't" and words with accented letters are left out, as is a word with a trailing
    // space. An inflected form containing such characters is therefore never confirmed by this
    // list.
    for (char c : line) ok = ok && ((c >= 'a' && c <= 'z') || c == '-');
    if (ok) list.words_.insert(line);
  }
  return list;
}

}  // namespace sorvanel::builder
