// The Start command and the rewrite run.
//
// Substitution works on the words of the working text as the scan found them. A candidate
// replaces only whole words, in any letter case, and text that a replacement brought in is
// never searched again; so the final text follows from one decision per candidate (its
// replacement and whether only its first occurrence goes), applied in one pass at the end.
// Every replaced word becomes one span of the output, reported to the host for marking.
#include "rewrite/run.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "rewrite/scan.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Hash of a word of ASCII letters, ignoring case: eight letters a step, each lowered by
// setting its 0x20 bit.
uint32_t HashLetters(std::string_view word) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ word.size();
  size_t i = 0;
  for (; i + 8 <= word.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, word.data() + i, 8);
    h = (h ^ (chunk | 0x2020202020202020ULL)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  for (size_t k = 0; i + k < word.size(); ++k) {
    tail |= static_cast<uint64_t>(static_cast<unsigned char>(word[i + k]) | 0x20) << (8 * k);
  }
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

bool SameLetters(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// The words of the working text, each distinct word (ignoring case) once, with what the
// store says of it: the index of its FoundWords entry, or kNone when the store lacks it.
// Every distinct word is looked up in the store once; later occurrences are answered from
// this table, whose busy slots stay in the cache. FoundWords holds the words that the store
// knows in order of first occurrence, with the letters of that occurrence; all words are
// views into the working text, which outlives the table.
class WordTable {
 public:
  WordTable(const ThesaurusStore& store, std::string_view text) : store_(store), text_(text) {}

  size_t found_size() const { return found_.size(); }
  std::string_view found(size_t i) const { return found_[i]; }

  uint32_t Lookup(size_t start, size_t length) {
    const std::string_view word = text_.substr(start, length);
    if (length > kMaxLength || start > kMaxStart) return LookupInStore(word);
    if ((distinct_ + 1) * 2 > slots_.size()) Grow();
    const uint32_t hash = HashLetters(word);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.length == 0) {
        slot = Slot{hash, LookupInStore(word), static_cast<uint32_t>(start),
                    static_cast<uint32_t>(length)};
        ++distinct_;
        return slot.found;
      }
      if (slot.hash == hash && slot.length == length &&
          SameLetters(text_.data() + slot.start, word.data(), length)) {
        return slot.found;
      }
    }
  }

 private:
  static constexpr size_t kMaxLength = std::numeric_limits<uint32_t>::max();
  static constexpr size_t kMaxStart = std::numeric_limits<uint32_t>::max();
  struct Slot {
    uint32_t hash = 0;
    uint32_t found = kNone;
    uint32_t start = 0;
    uint32_t length = 0;  // 0: empty slot (words are never empty)
  };

  // Words beyond the table's 32-bit fields go to the store every time; two such words that
  // are equal ignoring case still share their FoundWords entry through the store's line.
  uint32_t LookupInStore(std::string_view word) {
    const auto line = store_.NameLookup(word);
    if (!line) return kNone;
    for (size_t i = 0; i < found_lines_.size(); ++i) {
      if (found_lines_[i] == *line) return static_cast<uint32_t>(far_found_[i]);
    }
    const auto id = static_cast<uint32_t>(found_.size());
    found_.push_back(word);
    if (word.size() > kMaxLength || static_cast<size_t>(word.data() - text_.data()) > kMaxStart) {
      found_lines_.push_back(*line);
      far_found_.push_back(id);
    }
    return id;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 4096 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.length == 0) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].length != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  const ThesaurusStore& store_;
  std::string_view text_;
  std::vector<Slot> slots_;
  size_t distinct_ = 0;
  std::vector<std::string_view> found_;
  std::vector<size_t> found_lines_;  // store lines of FoundWords entries outside the table
  std::vector<size_t> far_found_;
};

bool HasLineBreak(const std::string& s) {
  return std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size());
}

// The working text as one string: every paragraph followed by CR LF. A paragraph that
// itself holds a line break becomes several lines, as the text form would cut it; a zero
// byte is kept as an ordinary character so that no text after it is lost.
std::string BuildWorkingText(std::vector<std::string> paragraphs) {
  size_t size = 0;
  for (const auto& p : paragraphs) size += p.size() + 2;
  std::string text;
  text.reserve(size);
  for (auto& p : paragraphs) {
    if (HasLineBreak(p)) {
      ForEachLine(p, [&](size_t start, size_t length) {
        text.append(p, start, length);
        text += "\r\n";
      });
    } else {
      text += p;
      text += "\r\n";
    }
    std::string().swap(p);  // release each paragraph as soon as it is copied
  }
  return text;
}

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

// A replacement span inside the run; the host gets them as Span.
struct PackedSpan {
  uint32_t start;
  uint32_t length;
};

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
  WordTable words(store, text);
  std::vector<uint32_t> word_ids;
  word_ids.reserve(text.size() / 6);
  ForEachWord(text, [&](size_t start, size_t length) {
    word_ids.push_back(words.Lookup(start, length));
  });
  host.set_progress(0);
  const size_t n = words.found_size();
  result.stats.found_words = n;

  // Selection.
  std::vector<uint32_t> candidates;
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
  std::vector<uint32_t> used_of(n, kNone);     // FoundWords entry -> UsedReplacements index
  std::vector<std::string_view> replacements;  // UsedReplacements: views into store lines
  std::vector<bool> first_only;                // per UsedReplacements entry
  for (size_t i = 0; i < candidates.size(); ++i) {
    host.pump();
    if (host.cancelled()) return cancel();
    const std::string_view w = words.found(candidates[i]);
    host.set_progress(ProgressOf(i, candidates.size()));
    if (IsExcluded(host.exclusion_lines(), w)) continue;
    const std::string_view value = store.ValueLookup(w);
    const std::vector<std::string_view> items = SplitAlternatives(value);
    if (items.empty()) continue;  // an empty value never deletes the word
    std::string_view replacement = value;
    if (value.find('|') != std::string_view::npos) {
      replacement = items[RandomDraw(env.seeds, static_cast<uint32_t>(items.size()))];
    }
    used_of[candidates[i]] = static_cast<uint32_t>(replacements.size());
    replacements.push_back(replacement);
    first_only.push_back(host.first_occurrence_only());
  }

  // Which occurrences are replaced: all, or the first one of a first-only candidate. The
  // first pass counts them per replacement and sizes the output; the second writes it.
  const size_t used_count = replacements.size();
  std::vector<size_t> group_start(used_count + 1, 0);
  std::vector<bool> done(used_count, false);
  size_t output_size = text.size();
  {
    size_t word = 0;
    ForEachWord(text, [&](size_t, size_t length) {
      const uint32_t id = word_ids[word++];
      if (id == kNone || used_of[id] == kNone) return;
      const uint32_t used = used_of[id];
      if (first_only[used] && done[used]) return;
      done[used] = true;
      ++group_start[used + 1];
      output_size = output_size - length + replacements[used].size();
    });
  }
  if (output_size > std::numeric_limits<uint32_t>::max()) {
    throw EngineError("The rewritten text would reach 4 GB, more than the program handles");
  }
  for (size_t g = 1; g < group_start.size(); ++g) group_start[g] += group_start[g - 1];
  std::vector<PackedSpan> spans(group_start.back());
  std::vector<size_t> group_fill(group_start.begin(), group_start.end() - 1);
  done.assign(used_count, false);

  std::string output;
  output.reserve(output_size);
  {
    size_t copied = 0;
    size_t word = 0;
    ForEachWord(text, [&](size_t start, size_t length) {
      const uint32_t id = word_ids[word++];
      if (id == kNone || used_of[id] == kNone) return;
      const uint32_t used = used_of[id];
      if (first_only[used] && done[used]) return;
      done[used] = true;
      output.append(text, copied, start - copied);
      const size_t at = output.size();
      AppendMatchingCase(output, std::string_view(text).substr(start, length),
                         replacements[used]);
      spans[group_fill[used]++] =
          PackedSpan{static_cast<uint32_t>(at), static_cast<uint32_t>(output.size() - at)};
      copied = start + length;
    });
    output.append(text, copied, std::string::npos);
  }
  std::vector<uint32_t>().swap(word_ids);
  result.stats.replacements = spans.size();

  host.show_output(output);

  // Marking: one step per recorded replacement.
  std::vector<Span> group;
  for (size_t j = 0; j < used_count; ++j) {
    host.pump();
    if (host.cancelled()) return cancel();
    group.clear();
    for (size_t s = group_start[j]; s < group_start[j + 1]; ++s) {
      group.push_back(Span{spans[s].start, spans[s].length});
    }
    host.mark_spans(group);
  }

  host.set_status(kStatusDone);
  host.repaint_status();
  host.set_start_enabled(true);
  return result;
}

}  // namespace sorvanel
