// The choice of the candidates: the share drawn from the seeds, and the rules of each turn.
#include "rewrite/candidates.h"

#include "rewrite/run.h"

namespace sorvanel {

std::optional<std::vector<uint32_t>> ChooseCandidates(RunHost& host, SeedSource& seeds, int share,
                                                      size_t found) {
  std::vector<uint32_t> candidates;
  const size_t target = ShareTarget(share, found);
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
    if (!chosen[i]) {
      chosen[i] = true;
      candidates.push_back(i);
    }
  }
  return candidates;
}

bool CandidateRules::Admit(RunHost& host, std::string_view word, std::string_view value,
                           std::vector<std::string_view>& items, bool& first_only) {
  const FoldedWordSet* host_set = host.exclusion_set();
  if (host_set) {
    if (!host_set->empty() &&
        ProtectsWord([&](std::string_view line) { return host_set->Contains(line); }, word,
                     forms_, marked_)) {
      return false;
    }
  } else {
    const std::vector<std::string>& lines = host.exclusion_lines();
    // An empty list is still handed on: it tells the lookup that the next one is another.
    if (lines.empty() ? protected_.Protects(lines, word)
                      : ProtectsWord([&](std::string_view line) { return protected_.Protects(lines, line); },
                                     word, forms_, marked_)) {
      return false;
    }
  }
  SplitAlternatives(value, items);
  if (items.empty()) return false;
  first_only = host.first_occurrence_only();
  return true;
}

}  // namespace sorvanel
