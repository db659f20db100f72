// The sentence reader in four steps: find the sentences that hold an occurrence, cut each,
// a group of its occurrences at a time, into the passes that read them, run the passes in
// batches, and turn each occurrence's outputs into its alternatives' readings once all its
// passes are in.
#include "reader/sentence_reader.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace sorvanel::reader {

// ---- Readings ----

const Readings::Entry* Readings::EntryAt(size_t start) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), start,
                                   [](const Entry& e, size_t s) { return e.start < s; });
  return it != entries_.end() && it->start == start ? &*it : nullptr;
}

const AlternativeReading* Readings::Find(size_t start, size_t index) const {
  const Entry* e = EntryAt(start);
  if (!e || index >= e->count) return nullptr;
  return &alternatives_[e->first + index];
}

std::span<const AlternativeReading> Readings::At(size_t start) const {
  const Entry* e = EntryAt(start);
  if (!e) return {};
  return std::span<const AlternativeReading>(alternatives_).subspan(e->first, e->count);
}

float Readings::OriginalLogProb(size_t start) const {
  const Entry* e = EntryAt(start);
  return e ? e->original_log_prob : 0.0f;
}

float Readings::OriginalMaskedLogProb(size_t start) const {
  const Entry* e = EntryAt(start);
  return e ? e->original_masked_log_prob : 0.0f;
}

float Readings::MaskedTopLogProb(size_t start) const {
  const Entry* e = EntryAt(start);
  return e ? e->masked_top_log_prob : 0.0f;
}

void Readings::Add(uint32_t start, float original_log_prob,
                   std::span<const AlternativeReading> readings, float original_masked_log_prob,
                   float masked_top_log_prob) {
  entries_.push_back(Entry{start, static_cast<uint32_t>(alternatives_.size()),
                           static_cast<uint32_t>(readings.size()), original_log_prob,
                           original_masked_log_prob, masked_top_log_prob});
  alternatives_.insert(alternatives_.end(), readings.begin(), readings.end());
}

void Readings::Reserve(size_t occurrences, size_t alternatives) {
  entries_.reserve(occurrences);
  alternatives_.reserve(alternatives);
}

void Readings::Sort() {
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.start < b.start; });
}

void Readings::Clear() {
  entries_.clear();
  alternatives_.clear();
}

// ---- Sentences ----

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || IsLineBreak(c); }
bool IsEndMark(char c) { return c == '.' || c == '!' || c == '?'; }
bool IsAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The length of a closing quote or bracket at `i` ('"', '\'', ')', ']', '’', '”'), or 0.
size_t CloserAt(std::string_view text, size_t i) {
  const char c = text[i];
  if (c == '"' || c == '\'' || c == ')' || c == ']') return 1;
  if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
      (text[i + 2] == '\x99' || text[i + 2] == '\x9D')) {
    return 3;
  }
  return 0;
}

}  // namespace

size_t SentenceEnd(std::string_view text, size_t from) {
  const size_t n = text.size();
  for (size_t i = from; i < n; ++i) {
    const char c = text[i];
    if (IsLineBreak(c)) return (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? i + 2 : i + 1;
    if (!IsEndMark(c)) continue;
    size_t j = i + 1;
    while (j < n && IsEndMark(text[j])) ++j;
    for (size_t len; j < n && (len = CloserAt(text, j)) > 0;) j += len;
    if (j == n) return n;
    if (!IsBlank(text[j])) {
      i = j - 1;
      continue;
    }
    // "Corp. said": a single full stop after a letter, a blank and a lower-case letter.
    if (c == '.' && j == i + 1 && i > from && IsAsciiLetter(text[i - 1])) {
      size_t k = j;
      while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k < n && text[k] >= 'a' && text[k] <= 'z') {
        i = k - 1;
        continue;
      }
    }
    return j;
  }
  return n;
}

// ---- The reading ----

namespace {

// [begin, end) without the blanks at its ends.
struct Bounds {
  size_t begin;
  size_t end;
};
Bounds Trimmed(std::string_view text, size_t begin, size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return {begin, end};
}

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Where a window of `limit` items that holds [first, last) of `total` items starts: centred
// on it, moved inward at the ends.
size_t CentredWindow(size_t total, size_t first, size_t last, size_t limit) {
  if (total <= limit) return 0;
  const size_t centre = (first + last) / 2;
  const size_t half = limit / 2;
  const size_t begin = centre > half ? centre - half : 0;
  return std::min(begin, total - limit);
}

// The pieces of a window of `setting` pieces, within the model's `limit`; at least 8, so
// that its margins hold a piece.
size_t WindowOf(int setting, size_t limit) {
  return std::min(limit, static_cast<size_t>(std::max(8, setting)));
}

// An alternative as the model sees it: its pieces, and the length of the mean of their
// embeddings (the mean itself is never kept: its dot product with a vector is the mean of
// the pieces' dot products).
struct AlternativePieces {
  std::vector<int32_t> ids;
  float mean_norm = 0;
};

double Dot(std::span<const float> a, std::span<const float> b) {
  double sum = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

// One occurrence being read: what its passes have given so far.
struct OccurrenceState {
  uint32_t key = 0;  // the occurrence's index
  uint32_t word = 0;
  uint32_t start = 0;
  std::vector<int32_t> original_ids;
  float original = 0;
  std::vector<float> log_prob;     // per alternative
  std::vector<float> similarity;   // per alternative
  std::vector<float> masked;       // per alternative, with masked_reading
  float original_masked = 0;       // with masked_reading: the original at its [MASK]s
  float masked_top = 0;            // with masked_reading: the likeliest piece at the first
  int pending = 0;                 // passes not yet scored
};

// A pass and what its outputs are for.
struct PassJob {
  Pass pass;
  // An unmasked window: for each occurrence read in it, its state and the first of its
  // outputs (one per piece of the occurrence, in order).
  struct Target {
    uint32_t occurrence;
    uint32_t first_output;
  };
  std::vector<Target> targets;
  // A masked pass: the occurrence and the alternatives whose pieces stand at its [MASK]s
  // (every alternative of that many pieces: their passes are the same).
  bool masked = false;
  // A masked pass of the original's own pieces, every alternative read at its first [MASK]
  // (it may be one with `masked` too, when some alternative has as many pieces).
  bool masked_original = false;
  uint32_t occurrence = kNone;
  std::vector<uint32_t> alternatives;
  // The occurrences whose passes are all cut once this one is: set on the last of a group.
  uint32_t completes = 0;
};

class Reading {
 public:
  Reading(const ReadingModel& model, const ReaderSettings& settings, std::string_view text,
          std::span<const WordToRead> words, std::span<const OccurrenceToRead> occurrences,
          ReadingObserver* observer, Readings& out)
      : model_(model),
        settings_(settings),
        text_(text),
        words_(words),
        observer_(observer),
        out_(out),
        limit_(static_cast<size_t>(std::max(1, model.max_positions() - 2))),
        window_(WindowOf(settings.window_pieces, limit_)),
        window_margin_(window_ / 8),
        window_core_(window_ - 2 * window_margin_),
        masked_window_(WindowOf(settings.masked_window_pieces, limit_)) {
    TakeOccurrences(occurrences);
    // Room for every reading at once: grown by doubling, the readings of a long text (20
    // bytes an alternative, some 200 MB for 10 MB of text) would be held twice and more
    // while they move.
    size_t alternatives = 0;
    for (const OccurrenceToRead& o : occurrences_) {
      alternatives += words_[o.word].alternatives.size();
    }
    out_.Reserve(occurrences_.size(), alternatives);
  }

  bool Run() {
    FindSentences();
    size_t done = 0;
    std::deque<PassJob> queue;
    std::vector<PassJob> batch;
    while (true) {
      // Fill a batch from the queue, cutting more sentences into passes as it empties.
      batch.clear();
      size_t pieces = 0;
      size_t outputs = 0;
      while (true) {
        if (queue.empty()) {
          if (!CutMore(queue, done)) break;
          continue;
        }
        const PassJob& job = queue.front();
        const size_t more_pieces = job.pass.ids.size();
        const size_t more_outputs = job.pass.positions.size();
        if (!batch.empty() &&
            (batch.size() + 1 > static_cast<size_t>(settings_.batch_passes) ||
             pieces + more_pieces > static_cast<size_t>(settings_.batch_pieces) ||
             outputs + more_outputs > static_cast<size_t>(settings_.batch_outputs))) {
          break;
        }
        pieces += more_pieces;
        outputs += more_outputs;
        batch.push_back(std::move(queue.front()));
        queue.pop_front();
      }
      if (batch.empty()) break;
      if (observer_ && observer_->Cancelled()) return Finish(false);
      RunBatch(batch);
      for (const PassJob& job : batch) done += job.completes;
      if (observer_) observer_->OccurrencesRead(done, occurrences_.size());
    }
    // Occurrences after the last batch that had nothing to read.
    if (observer_ && done < occurrences_.size()) {
      observer_->OccurrencesRead(occurrences_.size(), occurrences_.size());
    }
    return Finish(true);
  }

 private:
  // An occurrence that can be read, with its pieces [first, last) of its sentence.
  struct Mapped {
    uint32_t occurrence;
    size_t first;
    size_t last;
  };
  struct Sentence {
    size_t begin;
    size_t end;
    uint32_t first;  // into occurrences_
    uint32_t last;
  };

  // The occurrences in text order, those out of the text, of no word or overlapping the one
  // before left out.
  void TakeOccurrences(std::span<const OccurrenceToRead> occurrences) {
    occurrences_.assign(occurrences.begin(), occurrences.end());
    std::stable_sort(occurrences_.begin(), occurrences_.end(),
                     [](const OccurrenceToRead& a, const OccurrenceToRead& b) {
                       return a.start < b.start;
                     });
    size_t kept = 0;
    uint64_t end_of_last = 0;
    for (const OccurrenceToRead& o : occurrences_) {
      const uint64_t end = uint64_t{o.start} + o.length;
      if (o.length == 0 || end > text_.size() || o.word >= words_.size() || o.start < end_of_last) {
        continue;
      }
      occurrences_[kept++] = o;
      end_of_last = end;
    }
    occurrences_.resize(kept);
  }

  // The sentences that hold an occurrence, in one sweep over the text up to the last one.
  void FindSentences() {
    size_t begin = 0;
    size_t end = 0;
    for (uint32_t k = 0; k < occurrences_.size(); ++k) {
      const size_t start = occurrences_[k].start;
      if (start < end && !sentences_.empty()) {
        ++sentences_.back().last;
        continue;
      }
      while (end <= start) {
        begin = end;
        end = SentenceEnd(text_, begin);
      }
      const Bounds b = Trimmed(text_, begin, end);
      sentences_.push_back(Sentence{b.begin, b.end, k, k + 1});
    }
  }

  const std::vector<AlternativePieces>& PiecesOf(uint32_t word) {
    auto [it, fresh] = alternatives_.try_emplace(word);
    if (!fresh) return it->second;
    std::vector<AlternativePieces>& alternatives = it->second;
    const auto& items = words_[word].alternatives;
    alternatives.resize(items.size());
    std::vector<double> mean(static_cast<size_t>(std::max(0, model_.hidden_size())));
    for (size_t j = 0; j < items.size(); ++j) {
      model_.Tokenize(items[j], pieces_);
      AlternativePieces& a = alternatives[j];
      for (const Piece& p : pieces_) a.ids.push_back(p.id);
      if (a.ids.empty()) continue;
      std::fill(mean.begin(), mean.end(), 0.0);
      for (const int32_t id : a.ids) {
        const std::span<const float> e = model_.WordEmbedding(id);
        for (size_t i = 0; i < mean.size() && i < e.size(); ++i) mean[i] += e[i];
      }
      double norm = 0;
      for (const double v : mean) norm += v * v;
      a.mean_norm = static_cast<float>(std::sqrt(norm) / static_cast<double>(a.ids.size()));
    }
    return alternatives;
  }

  // Cuts the next group of occurrences of the sentence under way into its passes, onto
  // `queue`, taking up the next sentence when that one is done. The occurrences that get no
  // reading are counted into `done` as their sentence is taken up. False when all are cut.
  bool CutMore(std::deque<PassJob>& queue, size_t& done) {
    while (next_group_ == mapped_.size()) {
      if (next_sentence_ == sentences_.size()) return false;
      const Sentence& s = sentences_[next_sentence_++];
      MapSentence(s);
      done += (s.last - s.first) - mapped_.size();
    }
    CutGroup(queue);
    return true;
  }

  // Tokenizes the sentence and finds its readable occurrences with their pieces.
  void MapSentence(const Sentence& s) {
    model_.Tokenize(text_.substr(s.begin, s.end - s.begin), sentence_pieces_);
    const std::vector<Piece>& pieces = sentence_pieces_;
    mapped_.clear();
    next_group_ = 0;
    for (uint32_t k = s.first; k < s.last; ++k) {
      const OccurrenceToRead& o = occurrences_[k];
      if (o.start < s.begin || o.start + o.length > s.end) continue;  // in the trimmed blanks
      const auto begin = static_cast<uint32_t>(o.start - s.begin);
      const uint32_t end = begin + o.length;
      const auto first = std::partition_point(pieces.begin(), pieces.end(),
                                              [&](const Piece& p) { return p.end <= begin; });
      const auto last = std::partition_point(first, pieces.end(),
                                             [&](const Piece& p) { return p.begin < end; });
      if (first == last || first->begin < begin || (last - 1)->end > end) continue;
      const auto count = static_cast<size_t>(last - first);
      if (count > limit_ / 2) continue;
      mapped_.push_back(Mapped{k, static_cast<size_t>(first - pieces.begin()),
                               static_cast<size_t>(last - pieces.begin())});
    }
  }

  // The next group of the sentence's occurrences: its unmasked pass, then the masked passes
  // of each of its occurrences. A sentence that fits a window is one group, read whole;
  // a longer one's groups each span at most the window's core, and are read in a window
  // centred on them, with the window's margins of context on either side where the
  // sentence has them.
  void CutGroup(std::deque<PassJob>& queue) {
    const std::vector<Piece>& pieces = sentence_pieces_;
    const bool whole = pieces.size() <= window_;
    const size_t g = next_group_;
    size_t h = g + 1;
    while (h < mapped_.size() && (whole || mapped_[h].last - mapped_[g].first <= window_core_)) ++h;
    next_group_ = h;
    const size_t span = mapped_[h - 1].last - mapped_[g].first;
    const size_t window = std::min(limit_, std::max(window_, span + 2 * window_margin_));
    const size_t begin = CentredWindow(pieces.size(), mapped_[g].first, mapped_[h - 1].last, window);
    const size_t end = std::min(pieces.size(), begin + window);
    PassJob job;
    job.pass.ids.reserve(end - begin + 2);
    job.pass.ids.push_back(model_.cls_id());
    for (size_t i = begin; i < end; ++i) job.pass.ids.push_back(pieces[i].id);
    job.pass.ids.push_back(model_.sep_id());
    for (size_t m = g; m < h; ++m) {
      const uint32_t state = StartOccurrence(mapped_[m].occurrence, pieces, mapped_[m].first,
                                             mapped_[m].last);
      job.targets.push_back({state, static_cast<uint32_t>(job.pass.positions.size())});
      for (size_t i = mapped_[m].first; i < mapped_[m].last; ++i) {
        job.pass.positions.push_back(static_cast<int32_t>(i - begin + 1));
      }
      states_[state].pending = 1;
    }
    queue.push_back(std::move(job));
    const std::span<const Mapped> group(mapped_.data() + g, h - g);
    for (const Mapped& m : group) {
      if (settings_.multi_piece == ReaderSettings::MultiPiece::kMaskedPass) {
        AddMaskedPasses(m.occurrence, pieces, m.first, m.last, settings_.masked_reading, queue);
      } else if (settings_.masked_reading) {
        queue.push_back(MaskedJob(m.occurrence, pieces, m.first, m.last, m.last - m.first));
        queue.back().masked_original = true;
      }
    }
    queue.back().completes = static_cast<uint32_t>(h - g);
  }

  uint32_t StartOccurrence(uint32_t k, const std::vector<Piece>& pieces, size_t first,
                           size_t last) {
    const OccurrenceToRead& o = occurrences_[k];
    OccurrenceState& state = states_[k];
    state.key = k;
    state.word = o.word;
    state.start = o.start;
    state.original_ids.clear();
    for (size_t i = first; i < last; ++i) state.original_ids.push_back(pieces[i].id);
    const size_t n = words_[o.word].alternatives.size();
    state.log_prob.assign(n, 0.0f);
    state.similarity.assign(n, 0.0f);
    state.masked.assign(n, 0.0f);
    state.original_masked = 0;
    state.masked_top = 0;
    return k;
  }

  // The pieces a masked pass with `masks` [MASK]s reads of a sentence of `pieces`: all of
  // one that fits an unmasked window, else the masked window around them.
  size_t MaskedWindow(size_t pieces, size_t masks) const {
    return pieces <= window_ ? limit_ : std::min(limit_, std::max(masked_window_, masks));
  }

  // A pass for every number of pieces that an alternative of several pieces has: the
  // sentence with the original's pieces replaced by as many [MASK], in a window centred on
  // them. Alternatives of the same number of pieces share the pass (its input is the same),
  // and so does the masked reading of the original when it has that many pieces too.
  void AddMaskedPasses(uint32_t k, const std::vector<Piece>& pieces, size_t first, size_t last,
                       bool masked_reading, std::deque<PassJob>& queue) {
    const std::vector<AlternativePieces>& alternatives = PiecesOf(occurrences_[k].word);
    const size_t own = last - first;
    bool original_read = false;
    std::vector<uint32_t> sharing;
    for (size_t j = 0; j < alternatives.size(); ++j) {
      const size_t m = alternatives[j].ids.size();
      if (m < 2 || m > limit_) continue;  // read at the first piece
      bool seen = false;
      for (size_t i = 0; i < j && !seen; ++i) seen = alternatives[i].ids.size() == m;
      if (seen) continue;
      sharing.clear();
      for (size_t i = j; i < alternatives.size(); ++i) {
        if (alternatives[i].ids.size() == m) sharing.push_back(static_cast<uint32_t>(i));
      }
      PassJob job = MaskedJob(k, pieces, first, last, m);
      job.masked = true;
      job.alternatives = sharing;
      if (masked_reading && m == own) {
        job.masked_original = true;
        original_read = true;
      }
      queue.push_back(std::move(job));
    }
    if (masked_reading && !original_read) {
      PassJob job = MaskedJob(k, pieces, first, last, own);
      job.masked_original = true;
      queue.push_back(std::move(job));
    }
  }

  // The sentence with the original's pieces [first, last) replaced by `m` [MASK], in a
  // window centred on them, its outputs at the [MASK]s; one more pass of occurrence k.
  PassJob MaskedJob(uint32_t k, const std::vector<Piece>& pieces, size_t first, size_t last,
                    size_t m) {
    const size_t total = pieces.size() - (last - first) + m;
    const size_t window = MaskedWindow(pieces.size(), m);
    const size_t begin = CentredWindow(total, first, first + m, window);
    const size_t end = std::min(total, begin + window);
    PassJob job;
    job.occurrence = k;
    job.pass.ids.reserve(end - begin + 2);
    job.pass.ids.push_back(model_.cls_id());
    for (size_t i = begin; i < end; ++i) {
      int32_t id;
      if (i < first) {
        id = pieces[i].id;
      } else if (i < first + m) {
        id = model_.mask_id();
        job.pass.positions.push_back(static_cast<int32_t>(i - begin + 1));
      } else {
        id = pieces[i - m + (last - first)].id;
      }
      job.pass.ids.push_back(id);
    }
    job.pass.ids.push_back(model_.sep_id());
    ++states_[k].pending;
    return job;
  }

  void RunBatch(std::vector<PassJob>& batch) {
    passes_.clear();
    for (PassJob& job : batch) passes_.push_back(std::move(job.pass));
    // outputs_ keeps its vectors from the batch before, which the model fills again.
    model_.Run(passes_, outputs_);
    for (size_t b = 0; b < batch.size(); ++b) {
      const std::vector<PassOutput>& out = outputs_[b];
      if (batch[b].masked || batch[b].masked_original) {
        if (batch[b].masked) ScoreMasked(batch[b], out);
        if (batch[b].masked_original) ScoreMaskedOriginal(batch[b], out);
        Done(states_.at(batch[b].occurrence));
      } else {
        for (const PassJob::Target& t : batch[b].targets) ScoreWindow(t, out);
      }
    }
  }

  // An occurrence's unmasked outputs: the original's log-probability, every alternative's
  // at the first piece (unless a masked pass reads it), and the similarities.
  void ScoreWindow(const PassJob::Target& t, const std::vector<PassOutput>& out) {
    OccurrenceState& state = states_.at(t.occurrence);
    const size_t count = state.original_ids.size();
    const std::span<const PassOutput> own(out.data() + t.first_output, count);
    double original = 0;
    for (size_t i = 0; i < count; ++i) original += own[i].log_probs[state.original_ids[i]];
    state.original = static_cast<float>(original / static_cast<double>(count));
    // The contextual vector: the mean of the hidden states at the occurrence's pieces.
    context_.assign(own[0].hidden.size(), 0.0f);
    for (const PassOutput& o : own) {
      for (size_t i = 0; i < context_.size() && i < o.hidden.size(); ++i) context_[i] += o.hidden[i];
    }
    for (float& v : context_) v /= static_cast<float>(count);
    const double context_norm = std::sqrt(Dot(context_, context_));
    const std::vector<float>& first = own[0].log_probs;
    const std::vector<AlternativePieces>& alternatives = PiecesOf(state.word);
    const bool masked = settings_.multi_piece == ReaderSettings::MultiPiece::kMaskedPass;
    for (size_t j = 0; j < alternatives.size(); ++j) {
      const std::vector<int32_t>& ids = alternatives[j].ids;
      if (ids.empty()) {
        // Nothing of it is known to the model: the least likely piece's log-probability.
        state.log_prob[j] = *std::min_element(first.begin(), first.end());
        state.similarity[j] = 0;
        continue;
      }
      double dot = 0;
      double log_prob = 0;
      for (const int32_t id : ids) {
        dot += Dot(context_, model_.WordEmbedding(id));
        log_prob += first[id];
      }
      const auto n = static_cast<double>(ids.size());
      if (!(masked && ids.size() >= 2 && ids.size() <= limit_)) {
        state.log_prob[j] = static_cast<float>(log_prob / n);
      }
      const double norms = context_norm * alternatives[j].mean_norm;
      state.similarity[j] = norms > 0 ? static_cast<float>(dot / n / norms) : 0.0f;
    }
    Done(state);
  }

  void ScoreMasked(const PassJob& job, const std::vector<PassOutput>& out) {
    OccurrenceState& state = states_.at(job.occurrence);
    const std::vector<AlternativePieces>& alternatives = PiecesOf(state.word);
    for (const uint32_t j : job.alternatives) {
      const std::vector<int32_t>& ids = alternatives[j].ids;
      double log_prob = 0;
      for (size_t i = 0; i < ids.size() && i < out.size(); ++i) {
        log_prob += out[i].log_probs[ids[i]];
      }
      state.log_prob[j] = static_cast<float>(log_prob / static_cast<double>(ids.size()));
    }
  }

  // Every alternative at the first [MASK]: one of several pieces by the mean of its pieces'
  // there, unless its own masked pass reads it (taken in Done).
  void ScoreMaskedOriginal(const PassJob& job, const std::vector<PassOutput>& out) {
    OccurrenceState& state = states_.at(job.occurrence);
    const std::vector<float>& first = out.at(0).log_probs;
    double original = 0;
    const size_t count = std::min(state.original_ids.size(), out.size());
    for (size_t i = 0; i < count; ++i) original += out[i].log_probs[state.original_ids[i]];
    state.original_masked = count > 0 ? static_cast<float>(original / static_cast<double>(count)) : 0;
    state.masked_top = *std::max_element(first.begin(), first.end());
    const std::vector<AlternativePieces>& alternatives = PiecesOf(state.word);
    for (size_t j = 0; j < alternatives.size(); ++j) {
      const std::vector<int32_t>& ids = alternatives[j].ids;
      if (ids.empty()) {
        state.masked[j] = *std::min_element(first.begin(), first.end());
        continue;
      }
      double log_prob = 0;
      for (const int32_t id : ids) log_prob += first[id];
      state.masked[j] = static_cast<float>(log_prob / static_cast<double>(ids.size()));
    }
  }

  // One pass of the occurrence scored; with the last, its readings are written.
  void Done(OccurrenceState& state) {
    if (--state.pending > 0) return;
    const auto n = static_cast<uint32_t>(state.log_prob.size());
    const std::vector<AlternativePieces>& alternatives = PiecesOf(state.word);
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return state.log_prob[a] > state.log_prob[b];
    });
    ranks_.resize(n);
    for (uint32_t r = 0; r < n; ++r) ranks_[order_[r]] = static_cast<int>(r + 1);
    written_.clear();
    const bool own_pass = settings_.multi_piece == ReaderSettings::MultiPiece::kMaskedPass;
    for (uint32_t j = 0; j < n; ++j) {
      const size_t m = alternatives[j].ids.size();
      float masked = 0;
      if (settings_.masked_reading) {
        masked = own_pass && m >= 2 && m <= limit_ ? state.log_prob[j] : state.masked[j];
      }
      written_.push_back(AlternativeReading{state.log_prob[j], state.log_prob[j] - state.original,
                                            state.similarity[j], ranks_[j], static_cast<int>(m),
                                            masked});
    }
    out_.Add(state.start, state.original, written_, state.original_masked, state.masked_top);
    states_.erase(state.key);  // `state` is gone from here on
  }

  bool Finish(bool complete) {
    out_.Sort();
    return complete;
  }

  const ReadingModel& model_;
  const ReaderSettings& settings_;
  std::string_view text_;
  std::span<const WordToRead> words_;
  ReadingObserver* observer_;
  Readings& out_;
  const size_t limit_;  // pieces a pass reads besides [CLS] and [SEP]
  const size_t window_;         // pieces of an unmasked window
  const size_t window_margin_;  // of a window, the least context on either side of its group
  const size_t window_core_;    // of a window, what its group may span
  const size_t masked_window_;  // pieces of a masked pass's window
  std::vector<OccurrenceToRead> occurrences_;
  std::vector<Sentence> sentences_;
  std::unordered_map<uint32_t, std::vector<AlternativePieces>> alternatives_;  // by word
  std::unordered_map<uint32_t, OccurrenceState> states_;  // by occurrence, while read
  std::vector<Piece> pieces_;
  // The sentence being cut into passes: its pieces, its readable occurrences with theirs,
  // the next of those to cut, and the next sentence.
  std::vector<Piece> sentence_pieces_;
  std::vector<Mapped> mapped_;
  size_t next_group_ = 0;
  size_t next_sentence_ = 0;
  std::vector<Pass> passes_;
  std::vector<std::vector<PassOutput>> outputs_;
  std::vector<float> context_;
  std::vector<uint32_t> order_;
  std::vector<int> ranks_;
  std::vector<AlternativeReading> written_;
};

// The run's host as the reading's observer.
class HostObserver : public ReadingObserver {
 public:
  explicit HostObserver(RunHost& host) : host_(host) {}
  void OccurrencesRead(size_t done, size_t total) override {
    host_.set_progress(total == 0 ? 100 : static_cast<int>(done * 100 / total));
  }
  bool Cancelled() override {
    host_.pump();
    return host_.cancelled();
  }

 private:
  RunHost& host_;
};

}  // namespace

SentenceReader::SentenceReader(const ReadingModel& model, ReaderSettings settings)
    : model_(model), settings_(settings) {}

bool SentenceReader::Read(std::string_view text, std::span<const WordToRead> words,
                          std::span<const OccurrenceToRead> occurrences, ReadingObserver* observer,
                          Readings& out) {
  out.Clear();
  Reading reading(model_, settings_, text, words, occurrences, observer, out);
  return reading.Run();
}

const Readings* SentenceReader::Read(RunHost& host, std::string_view text,
                                     std::span<const WordToRead> words,
                                     std::span<const OccurrenceToRead> occurrences) {
  HostObserver observer(host);
  if (!Read(text, words, occurrences, &observer, readings_)) return nullptr;
  return &readings_;
}

}  // namespace sorvanel::reader
