// The choice of the candidates: the share drawn from the seeds, and the rules of each turn.
#include "rewrite/candidates.h"

#include "rewrite/run.h"

namespace sorvanel {

std::optional<std::vector<uint32_t>> ChooseCandidates(RunHost& host, SeedSource& seeds, int share,
                                                      size_t found) {
  std::vector<uint32_t> candidates;
  // The draw loop below ends only if this is no larger than `found`, since it collects distinct
  // indices.
  const size_t target = ShareTarget(share, found);
  // The whole share returns before any seed is taken, so it neither pumps the host nor checks for
  // a cancel.
  if (share == 4) {
    candidates.resize(found);
    for (size_t i = 0; i < found; ++i) candidates[i] = static_cast<uint32_t>(i);
    return candidates;
  }
  if (target == 0) return candidates;
  std::vector<bool> chosen(found, false);
  candidates.reserve(target);
  while (candidates.size() < target) {
    uint32_t seed = seeds.NextSeed();
    host.pump();
    if (host.cancelled()) return std::nullopt;
    const uint32_t i = DrawFromSeed(seed, static_cast<uint32_t>(found));
    // With a target of 3, draws of 5, 2, 5, 7 give 5, 2, 7 and use four seeds.
    if (!chosen[i]) {
      chosen[i] = true;
      candidates.push_back(i);
    }
  }
  return candidates;
}

bool ProtectsWord(const FoldedWordSet& set, std::string_view word, const WordForms* forms,
                  std::string& marked) {
  if (set.Contains(word)) return true;
  // The "=" line is built and looked up only when the set holds such lines.
  if (set.has_marked_lines()) {
    marked.assign(1, '=');
    marked += word;
    if (set.Contains(marked)) return true;
  }
  bool by_base = false;
  if (forms) {
    // A match doesn't stop the walk over the bases; it only spares the remaining lookups.
    forms->ForEachBase(word, [&](std::string_view base) { by_base = by_base || set.Contains(base); });
  }
  return by_base;
}

bool CandidateRules::Admit(RunHost& host, std::string_view word, std::string_view value,
                           std::vector<std::string_view>& items, bool& first_only) {
  const FoldedWordSet* host_set = host.exclusion_set();
  // The host's lines are asked for only when it has no set of its own.
  const FoldedWordSet* set = host_set ? host_set : protected_.SetOf(host.exclusion_lines());
  if (set && !set->empty() && ProtectsWord(*set, word, forms_, marked_)) return false;
  SplitAlternatives(value, items);
  if (items.empty()) return false;
  // Set only on admission; after false, the caller's `first_only` keeps its old value.
  first_only = host.first_occurrence_only();
  return true;
}

}  // namespace sorvanel
