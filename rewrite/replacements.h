// The stage of a run that chooses the replacements: for every candidate in turn, through the
// chooser seam (rewrite/chooser.h), the alternative each occurrence gets or whether it stays,
// recorded as a plan that the output writer applies in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/chooser.h"
#include "rewrite/host.h"
#include "rewrite/reading_stage.h"
#include "rewrite/spintax.h"
#include "rewrite/text_scan.h"
#include "rewrite/word_table.h"

namespace sorvanel {

class WordForms;

// One replacement as the output passes need it, in one record, so that each occurrence
// costs one look into memory.
struct Decision {
  uint32_t used = kNoIndex;  // the replacement's number (marking order); kNoIndex: it stays
  uint32_t word_length = 0;
  uint32_t replacement_start = 0;  // in ReplacementPlan::replacement_bytes
  uint32_t replacement_length = 0;
};

// The replacements chosen, one number per replacement in the order they were recorded. A
// chooser that answers the same for every occurrence is asked once per word and its answer
// kept in the word's record (`per_word`: `by_word`, per FoundWords entry); any other is
// asked once per occurrence, and each occurrence then points at the record of the
// alternative it got (`by_occurrence`, into `records`; kNoIndex: it stays), a record kept
// once per word and alternative however many occurrences take it.
struct ReplacementPlan {
  bool per_word = true;
  std::vector<Decision> by_word;
  std::vector<Decision> records;
  std::vector<uint32_t> by_occurrence;
  // Per replacement: only its first occurrence goes (a word asked once with the switch on).
  std::vector<bool> first_only;
  std::string replacement_bytes;  // the chosen alternatives, one after another
  uint32_t used_count = 0;        // the replacements recorded
  // With a spintax: the draw of each word asked once, of each occurrence asked (kNoIndex).
  std::vector<uint32_t> word_draw;
  std::vector<uint32_t> occurrence_draw;
  size_t unfitted = 0;  // occurrences the chooser left because no alternative fitted
  // With a chooser that measures chance: the chances of the occurrences replaced, summed,
  // and how many they are. With the share ordered by chance, also each occurrence's chance
  // (by occurrence, as `by_occurrence`; 0 where it stays), until KeepLikeliest has used it.
  double chance_sum = 0;
  size_t chance_count = 0;
  std::vector<float> chance;

  // Appends an alternative's bytes to replacement_bytes; gives where they start.
  uint32_t KeepBytes(std::string_view replacement);
};

// Takes the scan, the candidates in the order they are tried, the chooser, and the spintax
// (nullptr: none). Sets the status "replacing"; for each candidate a pump, a cancel check
// and its progress, then the candidate rules (rewrite/candidates.h); an admitted word is
// begun in the chooser and the spintax, and asked once, or once for each occurrence in text
// order (only the first with the switch on; a pump and a cancel check every 256), every
// draw recorded in the spintax. With `by_chance` (a chooser that measures chance), every
// occurrence is asked and its chance kept for KeepLikeliest. Gives `plan`; false when the
// host cancelled. A protected word also protects its forms in `forms` (nullptr: none).
[[nodiscard]] bool ChooseReplacements(RunHost& host, ScannedText& scanned,
                                      const std::vector<uint32_t>& candidates,
                                      AlternativeChooser& chooser, Spintax* spintax, bool by_chance,
                                      ReplacementPlan& plan, const WordForms* forms = nullptr);

// Has `stage` read the sentences of the candidates' occurrences (every occurrence of every
// candidate, with the alternatives of its value), and hands the readings to the chooser.
// False when the host cancelled the reading.
[[nodiscard]] bool ReadSentences(RunHost& host, ScannedText& scanned,
                                 const std::vector<uint32_t>& candidates, ReadingStage& stage,
                                 AlternativeChooser& chooser);

// The share ordered by chance, on a plan chosen `by_chance`: of the occurrences the plan
// replaces, keeps ShareTarget(share, their number) (20% of 7 keeps 1), those with the
// highest chances, the earlier in the text first among equal chances; the others stay as
// they stand. A word left with no occurrence records no replacement: the replacements are
// numbered again, in their order. The chance sum and count become those of the kept ones.
void KeepLikeliest(int share, ReplacementPlan& plan);

}  // namespace sorvanel
