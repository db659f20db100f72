// Parses the WordNet 3.0 database files. Offsets in pointers are resolved to synset indices
// once every data file is read; tagged counts come from cntlist.rev through each lemma's
// sense numbers in index.*.
#include "wordnet.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace sorvanel::builder {
namespace {

// Loads the WordNet database into one Lexicon in passes that must keep this order. The data files
// come first, in Pos order, so that lexicon.synsets ends up sorted by part of speech and offset,
// as the binary search in FindSynset needs. Pointers wait in a pending list, because one may name
// a synset further on. The index files then turn offsets into sense lists, and the counts come
// last, as they reach a synset through a lemma's sense number.
constexpr const char* kPosFileNames[kPosCount] = {"noun", "verb", "adj", "adv"};

std::ifstream OpenOrThrow(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read WordNet file " + path);
  return in;
}

// Satellites share the adjective files, so 'a' and 's' give the same index. The -1 for other
// letters matches no synset in FindSynset, and LoadLexicon then drops that pointer.
int PosFromChar(char c) {
  switch (c) {
    case 'n': return 0;
    case 'v': return 1;
    case 'a':
    case 's': return 2;
    case 'r': return 3;
    default: return -1;
  }
}

std::string Spaced(std::string word) {
  std::replace(word.begin(), word.end(), '_', ' ');
  return word;
}

std::string Lower(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

// The source is an index, not a reference, because lexicon.synsets still grows and may move its
// elements.
struct PendingPointer {
  int source;
  std::string symbol;
  int pos;
  uint32_t offset;
};

}  // namespace

int FindSynset(const Lexicon& lexicon, Pos pos, uint32_t offset) {
  // Synsets of one part of speech are stored in file order, so offsets are ascending.
  const auto& all = lexicon.synsets;
  auto it = std::lower_bound(all.begin(), all.end(), std::make_pair(pos, offset),
                             [](const Synset& s, const std::pair<Pos, uint32_t>& key) {
                               return std::make_pair(s.pos, s.offset) < key;
                             });
  // lower_bound gives the first synset not below the key, which may be a later one or the end, so
  // only an exact match counts.
  if (it == all.end() || it->pos != pos || it->offset != offset) return -1;
  return static_cast<int>(it - all.begin());
}

Lexicon LoadLexicon(const std::string& dir) {
  Lexicon lexicon;
  std::vector<PendingPointer> pending;
  std::string line;
  for (int p = 0; p < kPosCount; ++p) {
    std::ifstream in = OpenOrThrow(dir + "/data." + kPosFileNames[p]);
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;  // licence header
      std::istringstream fields(line.substr(0, line.find(" | ")));
      Synset synset;
      std::string ss_type;
      int word_count = 0;
      // The word count is hexadecimal, so 0a means ten members; std::dec must follow, or the
      // pointer count and offsets would be misread too.
      fields >> synset.offset >> synset.lex_file >> ss_type >> std::hex >> word_count >>
          std::dec;
      synset.pos = static_cast<Pos>(p);
      synset.satellite = ss_type == "s";
      for (int i = 0; i < word_count; ++i) {
        std::string word, lex_id;
        fields >> word >> lex_id;
        // Adjectives can carry a position marker: galore(ip) becomes galore, the spelling that the
        // index files and the tag counts use.
        if (size_t paren = word.find('('); paren != std::string::npos) word.resize(paren);
        Member member;
        member.capitalised = Lower(word) != word;
        member.word = Lower(Spaced(word));
        synset.members.push_back(std::move(member));
      }
      int pointer_count = 0;
      fields >> pointer_count;
      // The index this synset gets once it is pushed below.
      const int source = static_cast<int>(lexicon.synsets.size());
      for (int i = 0; i < pointer_count; ++i) {
        std::string symbol, pos_char, source_target;
        uint32_t offset = 0;
        fields >> symbol >> offset >> pos_char >> source_target;
        // Only whole-synset pointers (source/target 0000) carry over; lexical ones are kept
        // too, since antonyms and pertainyms are given that way.
        pending.push_back({source, symbol, PosFromChar(pos_char[0]), offset});
      }
      lexicon.synsets.push_back(std::move(synset));
    }
  }
  for (const PendingPointer& pp : pending) {
    int target = FindSynset(lexicon, static_cast<Pos>(pp.pos), pp.offset);
    if (target >= 0) lexicon.synsets[pp.source].pointers.push_back({pp.symbol, target});
  }

  for (int p = 0; p < kPosCount; ++p) {
    std::ifstream in = OpenOrThrow(dir + "/index." + kPosFileNames[p]);
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      std::istringstream fields(line);
      std::string lemma, pos_char;
      int synset_count = 0, pointer_kinds = 0;
      fields >> lemma >> pos_char >> synset_count >> pointer_kinds;
      for (int i = 0; i < pointer_kinds; ++i) {
        std::string symbol;
        fields >> symbol;
      }
      int sense_count = 0, tagged_senses = 0;
      fields >> sense_count >> tagged_senses;
      LemmaSenses& senses = lexicon.lemmas[Spaced(lemma)][p];
      for (int i = 0; i < synset_count; ++i) {
        uint32_t offset = 0;
        fields >> offset;
        int index = FindSynset(lexicon, static_cast<Pos>(p), offset);
        if (index < 0) continue;
        senses.synsets.push_back(index);
        // Keeps counts as long as synsets, since the same sense number indexes both.
        senses.counts.push_back(0);
      }
    }
    std::ifstream exc = OpenOrThrow(dir + "/" + kPosFileNames[p] + ".exc");
    while (std::getline(exc, line)) {
      std::istringstream fields(line);
      std::string inflected, base;
      // The inflected form comes first, its bases after: "geese goose" files geese under goose.
      fields >> inflected;
      while (fields >> base) lexicon.exceptions[p][Spaced(base)].push_back(Spaced(inflected));
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    for (auto& [base, forms] : lexicon.exceptions[p]) {
      std::sort(forms.begin(), forms.end());
      forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    }
  }

  std::ifstream counts = OpenOrThrow(dir + "/cntlist.rev");
  while (std::getline(counts, line)) {
    std::istringstream fields(line);
    std::string sense_key;
    int sense_number = 0, tag_count = 0;
    fields >> sense_key >> sense_number >> tag_count;
    size_t percent = sense_key.find('%');
    if (percent == std::string::npos || percent + 1 >= sense_key.size()) continue;
    const std::string lemma = Lower(Spaced(sense_key.substr(0, percent)));
    const char type = sense_key[percent + 1];
    // The digit after % gives the part of speech: dog%1:05:00:: is a noun, 3 and 5 are both
    // adjectives, and whatever is left counts as an adverb.
    const int p = type == '1' ? 0 : type == '2' ? 1 : (type == '3' || type == '5') ? 2 : 3;
    auto it = lexicon.lemmas.find(lemma);
    if (it == lexicon.lemmas.end()) continue;
    LemmaSenses& senses = it->second[p];
    // Sense numbers start at 1. A lemma without senses in this part of speech has an empty list
    // and is skipped here.
    if (sense_number < 1 || sense_number > static_cast<int>(senses.synsets.size())) continue;
    senses.counts[sense_number - 1] += tag_count;
    // Credits only the member spelled like the lemma, not its synonyms in the synset.
    for (Member& member : lexicon.synsets[senses.synsets[sense_number - 1]].members) {
      if (member.word == lemma) member.tag_count += tag_count;
    }
  }
  return lexicon;
}

}  // namespace sorvanel::builder
