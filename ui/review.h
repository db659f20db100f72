// The review of a run's replacements: for every occurrence the run replaced (and every word
// the user replaced since), where it stands in the output document now, what the user made
// of it and how sure the fit was of the word in place; and the output as spintax or as a
// drawn version with the user's choices kept. Edits of the document move the places along;
// an edit inside a word drops it. Plain data over positions of the document; GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "rewrite/random.h"
#include "rewrite/spintax.h"

namespace sorvanel {

class Review {
 public:
  enum class State : uint8_t {
    kRun,       // the word the run put there
    kChosen,    // a word the user chose in its place
    kRestored,  // the original, put back by the user
  };
  static constexpr uint8_t kNoChance = 255;
  // A source with this bit is a word the run left and the user replaced: the rest of it
  // numbers the word's original among added_originals(). Any other source is a spintax group.
  static constexpr uint32_t kAdded = 0x80000000u;
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  struct Entry {
    int32_t start = 0;  // document position
    uint32_t source = 0;
    int32_t length = 0;          // UTF-16 units
    uint8_t chance = kNoChance;  // the fit's chance of the word in place, as shown (percent)
    State state = State::kRun;
    bool differs = true;  // the word in place is not the original (always so once chosen)
    // The fit's chance of the word in place is doubtful (fit::Doubtful of the chance itself).
    bool doubtful = false;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // No review: Reset starts one.
  void Clear();
  bool live() const { return live_; }
  // Starts a review of `entries` (in document order, none overlapping) over a text of
  // `words` words.
  void Reset(std::vector<Entry> entries, size_t words);
  const std::vector<Entry>& entries() const { return entries_; }

  // Keeps the original of a word the run left; gives the source of its entry.
  uint32_t AddOriginal(std::string original);
  // The original of an entry: its spintax group's text, or the kept original.
  std::string_view Original(const Entry& entry, const Spintax& spintax) const;

  // The entry whose word holds `position` (its start up to its end), or kNone.
  size_t Find(int position) const;
  // The entry that starts at `start` with `source`, or kNone.
  size_t Find(int start, uint32_t source) const;

  // The document changed: [position, position + removed) became `added` characters. Entries
  // after it move; an entry that overlaps the removed stretch, holds the insertion point or
  // now touches a word character (`word_char_at` of a position) is dropped, and given in
  // `dropped` (positions before the change) when that is not null. A change the review
  // expects (Expect) takes its entry out and puts the new one in instead.
  void Change(int position, int removed, int added, const std::function<bool(int)>& word_char_at,
              std::vector<Entry>* dropped = nullptr);

  // One change of the document as the review follows it: the entries `from` go (positions
  // before it), the edits move the rest one after the other, and the entries `to` come in
  // (positions after it). The editor's history keeps steps, so that undoing and redoing
  // bring the review back with the text.
  struct Edit {
    int position = 0;
    int removed = 0;
    int added = 0;
  };
  struct Step {
    std::vector<Entry> from;
    std::vector<Edit> edits;
    std::vector<Entry> to;
    // The step that takes this one back.
    Step Inverse() const;
  };
  // Follows `step`. Its edits replace whole words, so no word grows into another.
  void Apply(const Step& step);
  // The next Change replaces the word of `from` (positions before the change), when given
  // and present, by `to` (positions after it), when given.
  void Expect(std::optional<Entry> from, std::optional<Entry> to);

  // Replacements: the entries whose word is the run's or the user's choice.
  size_t replaced() const { return replaced_; }
  // Replacements whose word is not the original.
  size_t differing() const { return differing_; }
  size_t words() const { return words_; }

  // Gives `e` the fit's `chance` of its word: the percentage shown and the doubt, both as
  // fit/doubt.h has them.
  static void SetChance(Entry& e, float chance);
  // True for a replacement in place, the run's or the user's, whose chance is doubtful.
  static bool Doubtful(const Entry& e) {
    return e.state != State::kRestored && e.chance != kNoChance && e.doubtful;
  }
  // The replacement after (forward) or before the one that starts at `from`, in document
  // order and round the end; with `doubtful_first` the doubtful ones that `seen` (when given)
  // does not hold come first: the next of them, or when none is left the next replacement.
  // kNone when there is none.
  size_t Next(int from, bool forward, bool doubtful_first,
              const std::function<bool(const Entry&)>& seen = {}) const;

  // The document's text as spintax: words the run put there as "{original|options...}",
  // each option in the original's letter case; a chosen word as "{word}"; a restored one and
  // everything else as it stands.
  QString SpintaxOver(const QString& document, const Spintax& spintax) const;
  // A version of the document's text: every word of the run drawn afresh as the run's
  // versions draw it (one draw for all the groups of a shared draw), chosen and restored
  // words as they stand.
  QString VersionOver(const QString& document, const Spintax& spintax, SeedSource& seeds) const;

 private:
  void Count(const Entry& e, int sign);
  void Insert(const Entry& e);

  std::vector<Entry> entries_;
  std::vector<std::string> added_originals_;
  std::optional<Entry> expect_from_;
  std::optional<Entry> expect_to_;
  size_t replaced_ = 0;
  size_t differing_ = 0;
  size_t words_ = 0;
  bool live_ = false;
};

}  // namespace sorvanel
