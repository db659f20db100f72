// Reading the WordNet 3.0 database files (data.*, index.*, *.exc, cntlist.rev) into memory:
// synsets with their members and pointers, the sense order of every lemma, the tagged sense
// counts and the morphological exception lists.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanel::builder {

// Part of speech, in the order of WordNet's file names. Adjective satellites are kAdj.
enum class Pos : int { kNoun = 0, kVerb = 1, kAdj = 2, kAdv = 3 };
inline constexpr int kPosCount = 4;

struct Member {
  std::string word;          // lower case, "_" turned into " "
  bool capitalised = false;  // the lemma is written with a capital letter in WordNet
  int tag_count = 0;         // tagged occurrences of this word in this sense (cntlist.rev)
};

struct Pointer {
  std::string symbol;  // "@", "&", ";u", ...
  int target = -1;     // index into Lexicon::synsets
};

struct Synset {
  Pos pos = Pos::kNoun;
  uint32_t offset = 0;
  int lex_file = 0;
  bool satellite = false;  // adjective satellite (ss_type "s")
  std::vector<Member> members;
  std::vector<Pointer> pointers;
};

// One lemma's senses in one part of speech, most frequent first as index.* lists them.
struct LemmaSenses {
  std::vector<int> synsets;  // indices into Lexicon::synsets
  std::vector<int> counts;   // tagged count of the lemma in each of those synsets
};

struct Lexicon {
  std::vector<Synset> synsets;
  // lemma (lower case, spaces) -> senses per part of speech
  std::map<std::string, std::array<LemmaSenses, kPosCount>> lemmas;
  // per part of speech: base form -> inflected forms listed for it in POS.exc, sorted
  std::array<std::map<std::string, std::vector<std::string>>, kPosCount> exceptions;
};

// Reads the database in `dir`; throws std::runtime_error naming the file when one is missing.
Lexicon LoadLexicon(const std::string& dir);

// The synset index of (pos, byte offset), or -1.
int FindSynset(const Lexicon& lexicon, Pos pos, uint32_t offset);

}  // namespace sorvanel::builder
