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
#include "rewrite/spintax.h"
#include "rewrite/text_scan.h"
#include "rewrite/word_table.h"

namespace sorvanel {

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

  // Appends an alternative's bytes to replacement_bytes; gives where they start.
  uint32_t KeepBytes(std::string_view replacement);
};

// Takes the scan, the candidates in the order they are tried, the chooser, and the spintax
// (nullptr: none). Sets the status "replacing"; for each candidate a pump, a cancel check
// and its progress, then the candidate rules (rewrite/candidates.h); an admitted word is
// begun in the chooser and the spintax, and asked once, or once for each occurrence in text
// order (only the first with the switch on; a pump and a cancel check every 256), every
// draw recorded in the spintax. Gives `plan`; false when the host cancelled.
[[nodiscard]] bool ChooseReplacements(RunHost& host, ScannedText& scanned,
                                      const std::vector<uint32_t>& candidates,
                                      AlternativeChooser& chooser, Spintax* spintax,
                                      ReplacementPlan& plan);

}  // namespace sorvanel
