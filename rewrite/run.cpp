// The Start command and the rewrite run.
//
// Substitution works on the words of the working text as the scan found them. A candidate
// replaces only whole words, in any letter case, and text that a replacement brought in is
// never searched again; so the final text follows from one decision per candidate (its
// replacement and whether only its first occurrence goes), applied in one pass at the end.
// Every replaced word becomes one span of the output, reported to the host for marking.
#include "rewrite/run.h"

#include <filesystem>
#include <limits>
#include <optional>

#include "rewrite/scan.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel {

namespace {

constexpr uint32_t kNoWord = std::numeric_limits<uint32_t>::max();

uint32_t HashLowered(std::string_view word) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : word) {
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= 0x100000001b3ULL;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool EqualsAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// FoundWords: the distinct words (ignoring case) in order of first occurrence, with the
// letters of that occurrence, and a hash index over them. Words are views into the
// working text, which outlives the list.
class FoundWordList {
 public:
  size_t size() const { return words_.size(); }
  std::string_view operator[](size_t i) const { return words_[i]; }

  uint32_t Find(std::string_view word) const {
    if (slots_.empty()) return kNoWord;
    return slots_[SlotOf(word, HashLowered(word))].word;
  }

  uint32_t Add(std::string_view word) {
    if ((words_.size() + 1) * 2 > slots_.size()) Grow();
    const uint32_t hash = HashLowered(word);
    Slot& slot = slots_[SlotOf(word, hash)];
    if (slot.word != kNoWord) return slot.word;
    slot = Slot{static_cast<uint32_t>(words_.size()), hash};
    words_.push_back(word);
    return slot.word;
  }

 private:
  struct Slot {
    uint32_t word = kNoWord;
    uint32_t hash = 0;
  };

  size_t SlotOf(std::string_view word, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.word == kNoWord) return i;
      if (slot.hash == hash && EqualsAsciiIgnoringCase(words_[slot.word], word)) return i;
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.word == kNoWord) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].word != kNoWord) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<std::string_view> words_;
  std::vector<Slot> slots_;
};

// The working text as one string: every paragraph followed by CR LF. A paragraph that
// itself holds a line break becomes several lines, as the text form would cut it; a zero
// byte is kept as an ordinary character so that no text after it is lost.
std::string BuildWorkingText(std::vector<std::string> paragraphs) {
  size_t size = 0;
  bool has_breaks = false;
  for (const auto& p : paragraphs) {
    size += p.size() + 2;
    has_breaks = has_breaks || p.find_first_of("\r\n") != std::string::npos;
  }
  std::string text;
  text.reserve(size);
  for (auto& p : paragraphs) {
    if (has_breaks) {
      ForEachLine(p, [&](size_t start, size_t length) {
        text.append(p, start, length);
        text += "\r\n";
      });
      if (p.empty()) text += "\r\n";
    } else {
      text += p;
      text += "\r\n";
    }
    std::string().swap(p);  // release each paragraph as soon as it is copied
  }
  return text;
}

// One decision per candidate that is replaced.
struct Decision {
  std::string_view replacement;  // a view into the store's line
  bool first_only = false;
  bool done = false;  // first_only: the first occurrence has been replaced
  uint32_t used = 0;  // index in UsedReplacements
};

bool IsExcluded(const std::vector<std::string>& lines, std::string_view word) {
  for (const auto& line : lines) {
    if (EqualsIgnoringCase(line, word)) return true;
  }
  return false;
}

int ProgressOf(size_t i, size_t n) {
  if (n <= 1) return 100;  // one candidate: the only step is also the last
  return static_cast<int>(static_cast<double>(i) / static_cast<double>(n - 1) * 100.0);
}

}  // namespace

StartResult Button4Click(RunHost& host, RunEnvironment& env) {
  if (host.input_is_empty()) return {StartOutcome::kEmptyInput, {}};
  host.set_start_enabled(false);
  const std::string path = ThesaurusFilePath(env.folder, host.thesaurus_choice());
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    host.set_status(kStatusMissingThesaurus);
    host.set_start_enabled(true);
    return {StartOutcome::kMissingThesaurus, {}};
  }
  host.clear_output();
  try {
    return ReplaceSynonyms(host, env);
  } catch (...) {
    // Nothing stays locked after an error; the caller shows the message.
    host.set_start_enabled(true);
    throw;
  }
}

StartResult ReplaceSynonyms(RunHost& host, RunEnvironment& env) {
  StartResult result{StartOutcome::kCompleted, {}};
  auto cancel = [&]() {
    host.set_start_enabled(true);
    result.outcome = StartOutcome::kCancelled;
    return result;
  };

  const int share = host.share_choice();
  const int choice = host.thesaurus_choice();
  if (!IsThesaurusChoice(choice)) throw EngineError("no such thesaurus");
  const auto k = static_cast<size_t>(choice);
  if (!env.thesauri.ThesaurusLoaded[k]) {
    if (LoadThesaurus(choice, env.thesauri, env.folder, host) == LoadOutcome::kCancelled) {
      return cancel();
    }
  }
  const ThesaurusStore& store = env.thesauri.ThesaurusLists[k];

  const std::string text = BuildWorkingText(host.working_lines());
  host.set_progress(0);
  host.set_status(kStatusMatching);

  // Scan: every word once, keeping for each the FoundWords entry it belongs to.
  FoundWordList found;
  std::vector<uint32_t> word_ids;
  ForEachWord(text, [&](size_t start, size_t length) {
    const std::string_view word(text.data() + start, length);
    uint32_t id = found.Find(word);
    if (id == kNoWord && store.NameLookup(word)) id = found.Add(word);
    word_ids.push_back(id);
  });
  host.set_progress(0);
  result.stats.found_words = found.size();

  // Selection.
  std::vector<uint32_t> candidates;
  const size_t n = found.size();
  const size_t target = ShareTarget(share, n);
  if (share == 4) {
    candidates.resize(n);
    for (size_t i = 0; i < n; ++i) candidates[i] = static_cast<uint32_t>(i);
  } else if (target > 0) {
    std::vector<bool> chosen(n, false);
    candidates.reserve(target);
    while (candidates.size() < target) {
      uint32_t seed = env.seeds.NextSeed();
      host.pump();
      if (host.cancelled()) return cancel();
      const uint32_t i = DrawFromSeed(seed, static_cast<uint32_t>(n));
      if (!chosen[i]) {
        chosen[i] = true;
        candidates.push_back(i);
      }
    }
  }
  result.stats.candidates = candidates.size();

  // Substitution: one decision per candidate, read and drawn in candidate order.
  host.set_status(kStatusReplacing);
  std::vector<std::optional<Decision>> decisions(n);
  uint32_t used_count = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    host.pump();
    if (host.cancelled()) return cancel();
    const std::string_view w = found[candidates[i]];
    host.set_progress(ProgressOf(i, candidates.size()));
    if (IsExcluded(host.exclusion_lines(), w)) continue;
    const std::string_view value = store.ValueLookup(w);
    const std::vector<std::string_view> items = SplitAlternatives(value);
    if (items.empty()) continue;  // an empty value never deletes the word
    std::string_view replacement = value;
    if (value.find('|') != std::string_view::npos) {
      replacement = items[RandomDraw(env.seeds, static_cast<uint32_t>(items.size()))];
    }
    decisions[candidates[i]] = Decision{replacement, host.first_occurrence_only(), false,
                                        used_count++};
  }

  // Output: the replaced words with the case of the words they replace; spans grouped by
  // the replacement that made them.
  std::vector<size_t> group_start(static_cast<size_t>(used_count) + 1, 0);
  {
    std::vector<bool> counted(n, false);
    size_t word = 0;
    ForEachWord(text, [&](size_t, size_t) {
      const uint32_t id = word_ids[word++];
      if (id == kNoWord || !decisions[id]) return;
      if (decisions[id]->first_only && counted[id]) return;
      counted[id] = true;
      ++group_start[decisions[id]->used + 1];
    });
  }
  for (size_t g = 1; g < group_start.size(); ++g) group_start[g] += group_start[g - 1];
  std::vector<Span> spans(group_start.back());
  std::vector<size_t> group_fill(group_start.begin(), group_start.end() - 1);

  std::string output;
  output.reserve(text.size() + text.size() / 8);
  {
    size_t copied = 0;
    size_t word = 0;
    ForEachWord(text, [&](size_t start, size_t length) {
      const uint32_t id = word_ids[word++];
      if (id == kNoWord || !decisions[id]) return;
      Decision& d = *decisions[id];
      if (d.first_only && d.done) return;
      d.done = true;
      output.append(text, copied, start - copied);
      const std::string cased = MatchCase(std::string_view(text).substr(start, length),
                                          d.replacement);
      spans[group_fill[d.used]++] = Span{output.size(), cased.size()};
      output += cased;
      copied = start + length;
    });
    output.append(text, copied, std::string::npos);
  }
  std::vector<uint32_t>().swap(word_ids);
  result.stats.replacements = spans.size();

  host.show_output(output);

  // Marking: one step per recorded replacement.
  for (uint32_t j = 0; j < used_count; ++j) {
    host.pump();
    if (host.cancelled()) return cancel();
    host.mark_spans(std::span<const Span>(spans.data() + group_start[j],
                                          group_start[j + 1] - group_start[j]));
  }

  host.set_status(kStatusDone);
  host.repaint_status();
  host.set_start_enabled(true);
  return result;
}

}  // namespace sorvanel
