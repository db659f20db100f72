// The review's places, counts and texts.
#include "ui/review.h"

#include <algorithm>

#include "fit/doubt.h"
#include "rewrite/run.h"

namespace sorvanel {
namespace {

// Keeps a list of replaced words in step with a changing document and writes that document out
// again as spintax or as a drawn version. The entries stay sorted by start and never overlap,
// which lets the lookups and Change use binary search. Each entry that joins or leaves the list
// goes through Count, so the totals need no rescan. Both writers make one pass from left to right:
// `copied` marks how much of the document is already dealt with, so the positions must belong to
// the very text passed in.
QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool IsReplacement(const Review::Entry& e) { return e.state != Review::State::kRestored; }

// Where the group of the run's word `e` starts in `document`: at the "a" or "an" before it
// (with the blanks between) when its group takes one and the document still has one there,
// not before `copied`; else at the word.
qsizetype GroupStart(const QString& document, const Review::Entry& e, const Spintax& spintax,
                     qsizetype copied) {
  // Example: in "eat an apple" with the word at 7, the blank takes k to 6 and the letters take a
  // to 4, so the group starts at 4.
  if (spintax.article_back(e.source) == 0) return e.start;
  qsizetype k = e.start;
  while (k > copied && (document[k - 1] == QLatin1Char(' ') || document[k - 1] == QLatin1Char('\t'))) {
    --k;
  }
  qsizetype a = k;
  while (a > copied && document[a - 1].isLetterOrNumber()) --a;
  const QString article = document.sliced(a, k - a).toLower();
  const bool word_before = a > 0 && document[a - 1].isLetterOrNumber();
  // At least one blank must separate article and word. `word_before` catches a scan that stopped
  // at `copied` in the middle of a longer word, whose tail could read as "a".
  if (k < e.start && !word_before &&
      (article == QLatin1String("a") || article == QLatin1String("an"))) {
    return a;
  }
  return e.start;
}

}  // namespace

void Review::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  added_originals_.clear();
  expect_from_.reset();
  expect_to_.reset();
  replaced_ = differing_ = words_ = 0;
  live_ = false;
}

void Review::Reset(std::vector<Entry> entries, size_t words) {
  Clear();
  entries_ = std::move(entries);
  words_ = words;
  for (const Entry& e : entries_) Count(e, +1);
  live_ = true;
}

// Originals are only appended until Clear, so a source stays valid in entries held by undo steps.
// The third original gets 0x80000002. Adding one can move the stored strings, so don't hold a view
// from Original across this call.
uint32_t Review::AddOriginal(std::string original) {
  added_originals_.push_back(std::move(original));
  return kAdded | static_cast<uint32_t>(added_originals_.size() - 1);
}

std::string_view Review::Original(const Entry& entry, const Spintax& spintax) const {
  if (entry.source & kAdded) return added_originals_[entry.source & ~kAdded];
  const Span span = spintax.span(entry.source);
  return std::string_view(spintax.text()).substr(span.start, span.length);
}

// Call with -1 while the entry still has the state it was counted with. The negative sign wraps in
// size_t arithmetic and subtracts one.
void Review::Count(const Entry& e, int sign) {
  if (IsReplacement(e)) replaced_ += sign;
  if (IsReplacement(e) && e.differs) differing_ += sign;
}

// The end counts as inside: an entry at 10 of length 4 answers for 10 to 14. If another entry
// starts at 14, that later one wins.
size_t Review::Find(int position) const {
  // The last entry that starts at or before the position.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), position,
                             [](int p, const Entry& e) { return p < e.start; });
  if (it == entries_.begin()) return kNone;
  --it;
  if (position > it->start + it->length) return kNone;
  return static_cast<size_t>(it - entries_.begin());
}

size_t Review::Find(int start, uint32_t source) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), start,
                             [](const Entry& e, int p) { return e.start < p; });
  for (; it != entries_.end() && it->start == start; ++it) {
    if (it->source == source) return static_cast<size_t>(it - entries_.begin());
  }
  return kNone;
}

void Review::Insert(const Entry& e) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e.start,
                             [](const Entry& x, int p) { return x.start < p; });
  entries_.insert(it, e);
  Count(e, +1);
}

void Review::Expect(std::optional<Entry> from, std::optional<Entry> to) {
  expect_from_ = from;
  expect_to_ = to;
}

Review::Step Review::Step::Inverse() const {
  Step back;
  back.from = to;
  back.to = from;
  // Each edit's position assumes the edits before it are done, so taking them back runs from the
  // last to the first. Edits {4,1,2}, {7,5,6} become {7,6,5}, {4,2,1}.
  back.edits.assign(edits.rbegin(), edits.rend());
  for (Edit& e : back.edits) std::swap(e.removed, e.added);
  return back;
}

void Review::Apply(const Step& step) {
  if (!live_) return;
  // These go before the edits because their positions are those of the text before the step;
  // afterwards Find would miss them.
  for (const Entry& e : step.from) {
    const size_t i = Find(e.start, e.source);
    if (i == kNone) continue;
    Count(entries_[i], -1);
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
  }
  for (const Edit& edit : step.edits) {
    Change(edit.position, edit.removed, edit.added, [](int) { return false; });
  }
  for (const Entry& e : step.to) {
    if (Find(e.start, e.source) == kNone) Insert(e);
  }
}

void Review::Change(int position, int removed, int added,
                    const std::function<bool(int)>& word_char_at, std::vector<Entry>* dropped) {
  // Taken out even when no review is live, so an expectation never outlasts the next change.
  const std::optional<Entry> from = std::exchange(expect_from_, std::nullopt);
  const std::optional<Entry> to = std::exchange(expect_to_, std::nullopt);
  if (!live_) return;
  if (from) {
    const size_t i = Find(from->start, from->source);
    if (i != kNone) {
      Count(entries_[i], -1);
      entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  // Example: replacing [10, 14) by 6 characters gives a delta of 2. An entry over 8 to 10 stays,
  // one starting at 12 goes, and one at 14 moves to 16. For a pure insertion at 10, an entry
  // starting at 10 moves along whole.
  const int end = position + removed;
  const int delta = added - removed;
  // From the first entry that ends at or after the position on: those that end before the
  // change stay, those that overlap it (or hold the point of an insertion) go, the rest move.
  auto first = std::lower_bound(entries_.begin(), entries_.end(), position,
                                [](const Entry& e, int p) { return e.start + e.length < p; });
  auto moved = first;
  while (moved != entries_.end() && moved->start < end) ++moved;
  if (delta != 0) {
    for (auto it = moved; it != entries_.end(); ++it) it->start += delta;
  }
  auto write = first;
  for (auto it = first; it != moved; ++it) {
    // Survivors are packed towards `first` and the gap is erased once, after the later entries
    // have been shifted in place.
    if (it->start + it->length <= position) {
      *write++ = *it;
    } else {
      Count(*it, -1);
      if (dropped) dropped->push_back(*it);
    }
  }
  if (write != moved) entries_.erase(write, moved);
  if (removed != 0 || added != 0) {
    // A word that now touches a word character has grown into another word.
    auto drop = [&](std::vector<Entry>::iterator it, int moved_by) {
      Count(*it, -1);
      if (dropped) {
        dropped->push_back(*it);
        // Callers get positions from before the change, so the shift already applied is taken off
        // again.
        dropped->back().start -= moved_by;
      }
      entries_.erase(it);
    };
    const int after = position + added;
    auto next = std::lower_bound(entries_.begin(), entries_.end(), after,
                                 [](const Entry& e, int p) { return e.start < p; });
    // Deleting the blank in "big cat" moves "cat" from 4 to 3, where it touches the "g": it is
    // dropped and reported at 4. The check below then drops "big" for touching the "c".
    // `word_char_at` must read the text after the change.
    if (next != entries_.end() && next->start == after && after > 0 && word_char_at(after - 1)) {
      drop(next, delta);  // it had moved with the change
    }
    auto previous = std::lower_bound(entries_.begin(), entries_.end(), position,
                                     [](const Entry& e, int p) { return e.start + e.length < p; });
    if (previous != entries_.end() && previous->start < position &&
        previous->start + previous->length == position && word_char_at(position)) {
      drop(previous, 0);
    }
  }
  // Inserted last, since its position already allows for the change and must not be shifted.
  if (to) Insert(*to);
}

void Review::SetChance(Entry& e, float chance) {
  e.chance = static_cast<uint8_t>(fit::ShownPercent(chance));
  e.doubtful = fit::Doubtful(chance);
}

size_t Review::Next(int from, bool forward, bool doubtful_first,
                    const std::function<bool(const Entry&)>& seen) const {
  const size_t n = entries_.size();
  if (n == 0) return kNone;
  // Where the walk starts: the first entry after `from` going forward, the last one before
  // it going backward.
  auto it = forward ? std::upper_bound(entries_.begin(), entries_.end(), from,
                                       [](int p, const Entry& e) { return p < e.start; })
                    : std::lower_bound(entries_.begin(), entries_.end(), from,
                                       [](const Entry& e, int p) { return e.start < p; });
  size_t i = static_cast<size_t>(it - entries_.begin());
  // Adding n before subtracting keeps the unsigned index from wrapping below zero: with n = 3,
  // going back from 0 gives 2. Going forward past the last entry, i = 3 becomes 0.
  if (!forward) i = (i + n - 1) % n;
  i %= n;
  auto walk = [&](auto&& wanted) -> size_t {
    size_t k = i;
    // Visits every entry once, including the one at `from`, so a lone replacement is found again.
    for (size_t step = 0; step < n; ++step) {
      if (wanted(entries_[k])) return k;
      k = forward ? (k + 1) % n : (k + n - 1) % n;
    }
    return kNone;
  };
  if (doubtful_first) {
    const size_t d = walk([&](const Entry& e) { return Doubtful(e) && !(seen && seen(e)); });
    if (d != kNone) return d;
  }
  return walk(IsReplacement);
}

QString Review::SpintaxOver(const QString& document, const Spintax& spintax) const {
  QString out;
  out.reserve(document.size() + document.size() / 2);
  qsizetype copied = 0;
  for (const Entry& e : entries_) {
    if (e.state == State::kRestored) continue;
    // Added words must branch off here, because their source is no group index and GroupStart
    // would look it up in the spintax. In "a big cat" a chosen "big" gives "a {big} cat".
    if (e.state == State::kChosen || (e.source & kAdded)) {
      out += QStringView(document).sliced(copied, e.start - copied);
      copied = e.start + e.length;
      out += QLatin1Char('{');
      out += QStringView(document).sliced(e.start, e.length);
      out += QLatin1Char('}');
      continue;
    }
    // A word of the run is written as the run's spintax writes its group; a group with an
    // article takes the article in the text with it, while one stands there.
    const qsizetype from = GroupStart(document, e, spintax, copied);
    out += QStringView(document).sliced(copied, from - copied);
    copied = e.start + e.length;
    out += FromUtf8(spintax.GroupText(e.source, /*with_article=*/from != e.start));
  }
  out += QStringView(document).sliced(copied);
  return out;
}

QString Review::VersionOver(const QString& document, const Spintax& spintax,
                            SeedSource& seeds) const {
  QString out;
  out.reserve(document.size() + document.size() / 4);
  qsizetype copied = 0;
  std::vector<size_t> shared_pick;
  for (const Entry& e : entries_) {
    // Skipped words stay behind `copied` and come out unchanged with the next slice or the tail.
    if (e.state != State::kRun || (e.source & kAdded)) continue;
    const qsizetype from = GroupStart(document, e, spintax, copied);
    out += QStringView(document).sliced(copied, from - copied);
    copied = e.start + e.length;
    const uint32_t d = spintax.draw_of(e.source);
    size_t o;
    if (spintax.draw_shared(d)) {
      if (shared_pick.empty()) shared_pick.assign(spintax.draw_count(), kNone);
      // The first group of a shared draw picks the option and later ones reuse it: if it picks
      // option 3, every group of that draw gets option 3. kNone marks a draw not made yet.
      if (shared_pick[d] == kNone) shared_pick[d] = spintax.PickOption(d, seeds);
      o = shared_pick[d];
    } else {
      o = spintax.PickOption(d, seeds);
    }
    // Drawn as the run's versions write it, the article agreeing with the option.
    out += FromUtf8(spintax.GroupVersion(e.source, o, /*with_article=*/from != e.start));
  }
  out += QStringView(document).sliced(copied);
  return out;
}

}  // namespace sorvanel
