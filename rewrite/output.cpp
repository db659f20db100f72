// The output pass: the rewritten text sized, then written straight into its final buffer,
// by two threads for a large text, with the spans grouped by replacement.
#include "rewrite/output.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "rewrite/article.h"
#include "rewrite/both_halves.h"
#include "rewrite/page_release.h"
#include "rewrite/run.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel {

namespace {

// An output of this many replaced words or more is written by two threads.
constexpr size_t kSplitOccurrences = 1 << 18;

// Copies n bytes from src to dst. A short copy moves sixteen bytes at once where both
// buffers hold them: the bytes past n are written over by what the output pass writes next.
[[gnu::always_inline]] inline void CopyShort(char* dst, const char* dst_end, const char* src,
                                             const char* src_end, size_t n) {
  if (n <= 16 && dst_end - dst >= 16 && src_end - src >= 16) {
    std::memcpy(dst, src, 16);
  } else {
    std::memcpy(dst, src, n);
  }
}

// True when the word of n bytes at p is lower-case ASCII letters (IsAsciiWithoutUpper for a
// scanned word), read eight bytes at once where the text holds them.
[[gnu::always_inline]] inline bool IsLowerAsciiWord(const char* p, size_t n, const char* end) {
  if (n > 8 || end - p < 8) return IsAsciiWithoutUpper(std::string_view(p, n));
  uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  // The bytes past the word count as lower-case letters.
  const uint64_t word = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  chunk = (chunk & word) | (0x6161616161616161ULL & ~word);
  return (chunk & 0x8080808080808080ULL) == 0 &&
         (chunk & 0x2020202020202020ULL) == 0x2020202020202020ULL;
}

// The article before a replaced occurrence that takes the other form: where it stands and
// what it becomes.
struct ArticleChange {
  ArticleAt at;
  std::string_view now;
};

// The article before the occurrence [start, start + length) of `text` (ArticleBefore),
// unless it is a lone "a" before a word that no article goes before (`forms`, nullptr:
// none): then the "a" is a label ("in case a happens", "team a wins").
[[gnu::always_inline]] inline ArticleAt ArticleOf(std::string_view text, size_t start,
                                                  size_t length, const WordForms* forms) {
  const ArticleAt at = ArticleBefore(text, start);
  if (at.length == 1 && forms && forms->FollowsNoArticle(text.substr(start, length))) return {};
  return at;
}

// The change of the article before the occurrence [start, start + length) of `text` that
// `replacement` replaces (ArticleOf); `at.length` 0 when none changes. An article that
// starts before `replaced_end`, where the last replaced occurrence ended, is that
// occurrence: its own replacement stands.
[[gnu::always_inline]] inline ArticleChange ChangedArticle(
    std::string_view text, size_t start, size_t length, std::string_view replacement,
    size_t replaced_end, const Pronunciations& pronunciations, const WordForms* forms) {
  const ArticleAt at = ArticleOf(text, start, length, forms);
  if (at.length == 0 || at.start < replaced_end) return {};
  const std::string_view article = text.substr(at.start, at.length);
  const std::string_view now =
      pronunciations.ArticleForReplacement(article, text.substr(start, length), replacement);
  if (now == article) return {};
  return {at, now};
}

// A stretch of the output pass: occurrences [k_from, k_to), which lie in the text
// [text_from, text_to), written to the output bytes [at, out_to).
struct OutputPart {
  size_t k_from;
  size_t k_to;
  size_t text_from;
  size_t text_to;
  size_t at;
  size_t out_to;
};

class OutputWriter {
 public:
  OutputWriter(std::string_view text, OccurrenceList& occurrences, const ReplacementPlan& plan,
               Spintax* spintax, bool with_spans, const Pronunciations& pronunciations,
               const WordForms* forms)
      : text_(text),
        occurrences_(occurrences),
        plan_(plan),
        spintax_(spintax),
        with_spans_(with_spans),
        ascii_replacements_(IsAscii(plan.replacement_bytes)),
        pronunciations_(pronunciations),
        forms_(forms),
        done_(plan.used_count, false) {}

  RewrittenText Write() {
    RewrittenText out;
    DecideHalves();
    Size(out);
    done_.assign(plan_.used_count, false);
    SpanBuckets buckets(out.group_start, plan_.used_count, with_spans_);
    // Left uninitialised: a large buffer's pages are then taken only as the copy writes them.
    out.bytes.reset(new char[std::max<size_t>(out.size, 1)]);
    WriteAll(out, buckets);
    occurrences_.Truncate(0);
    out.spans = buckets.Spread();
    return out;
  }

 private:
  // The record that replaces occurrence k, or nullptr when it stays. A first-only
  // replacement is made at the first occurrence asked, so occurrences are asked in order.
  [[gnu::always_inline]] const Decision* Replacing(size_t k) {
    if (!plan_.per_word) {
      const uint32_t c = plan_.by_occurrence[k];
      return c == kNoIndex ? nullptr : &plan_.records[c];
    }
    const Decision& d = plan_.by_word[occurrences_[k].id];
    if (d.used == kNoIndex) return nullptr;
    if (plan_.first_only[d.used]) {
      if (done_[d.used]) return nullptr;
      done_[d.used] = true;
    }
    return &d;
  }

  // A large output is written by two threads, each from its half of the occurrences, when
  // whether an occurrence is replaced depends on it alone (no first-only replacement, whose
  // first occurrence the other half could hold) and no spintax records the groups in order.
  void DecideHalves() {
    const bool stateless =
        !plan_.per_word ||
        std::none_of(plan_.first_only.begin(), plan_.first_only.end(), [](bool b) { return b; });
    split_ = stateless && !spintax_ && occurrences_.size() >= kSplitOccurrences &&
             std::thread::hardware_concurrency() > 1;
    mid_ = split_ ? occurrences_.size() / 2 : occurrences_.size();
    // The halves meet at an occurrence with no article before it, which would lie in the
    // first half's text.
    while (mid_ < occurrences_.size() &&
           ArticleBefore(text_, occurrences_[mid_].start).length != 0) {
      ++mid_;
    }
    if (mid_ == occurrences_.size()) split_ = false;
  }

  std::string_view ReplacementOf(const Decision& d) const {
    return std::string_view(plan_.replacement_bytes).substr(d.replacement_start,
                                                            d.replacement_length);
  }
  int64_t SizePart(size_t k_from, size_t k_to, std::vector<size_t>& counts, size_t& articles);
  void Size(RewrittenText& out);
  void WriteAll(RewrittenText& out, SpanBuckets& buckets);
  void WritePart(const OutputPart& part, char* output, SpanBuckets& buckets,
                 std::vector<size_t>& fill);

  std::string_view text_;
  OccurrenceList& occurrences_;
  const ReplacementPlan& plan_;
  Spintax* const spintax_;
  const bool with_spans_;
  // The letter case may change the length of a non-ASCII replacement only.
  const bool ascii_replacements_;
  const Pronunciations& pronunciations_;
  const WordForms* const forms_;
  std::vector<bool> done_;  // a first-only replacement has been made
  bool split_ = false;
  size_t mid_ = 0;                      // where the second half's occurrences begin
  size_t output_size_at_mid_ = 0;       // the output's length up to the text at mid_
  std::vector<size_t> spans_before_mid_;  // per replacement (at + 1), in the first half
};

// Counts the spans among [k_from, k_to) per replacement into `counts` (at the replacement's
// index + 1; all at 1 when no spans are wanted): its replaced occurrences and the articles
// they change, which are also counted in `articles`; gives how many bytes the output of
// that stretch is longer than its text.
int64_t OutputWriter::SizePart(size_t k_from, size_t k_to, std::vector<size_t>& counts,
                               size_t& articles) {
  int64_t longer = 0;
  size_t replaced_end = 0;
  for (size_t k = k_from; k < k_to; ++k) {
    const Decision* replaced = Replacing(k);
    if (!replaced) continue;
    const Decision& d = *replaced;
    const size_t start = occurrences_[k].start;
    // Without spans only the total counts: one counter stays in the cache.
    ++counts[with_spans_ ? d.used + 1 : 1];
    const ArticleChange article = ChangedArticle(text_, start, d.word_length, ReplacementOf(d),
                                                 replaced_end, pronunciations_, forms_);
    if (article.at.length != 0) {
      ++counts[with_spans_ ? d.used + 1 : 1];
      ++articles;
      longer += static_cast<int64_t>(article.now.size()) - static_cast<int64_t>(article.at.length);
    }
    replaced_end = start + d.word_length;
    const size_t length =
        ascii_replacements_
            ? d.replacement_length
            : MatchingCaseLength(text_.substr(start, d.word_length), ReplacementOf(d));
    longer += static_cast<int64_t>(length) - static_cast<int64_t>(d.word_length);
  }
  return longer;
}

// The output's length, and where each replacement's spans begin.
void OutputWriter::Size(RewrittenText& out) {
  std::vector<size_t>& group_start = out.group_start;
  group_start.assign(static_cast<size_t>(plan_.used_count) + 1, 0);
  if (split_) {
    // The halves are sized at once too; the first half's counts place the second's spans.
    std::vector<size_t> second_counts(group_start.size(), 0);
    int64_t first_longer = 0;
    int64_t second_longer = 0;
    size_t second_articles = 0;
    BothHalves(
        [&] { first_longer = SizePart(0, mid_, group_start, out.articles); },
        [&] {
          second_longer = SizePart(mid_, occurrences_.size(), second_counts, second_articles);
        });
    out.articles += second_articles;
    output_size_at_mid_ = static_cast<size_t>(static_cast<int64_t>(text_.size()) + first_longer);
    out.size = static_cast<size_t>(static_cast<int64_t>(output_size_at_mid_) + second_longer);
    if (with_spans_) spans_before_mid_ = group_start;
    for (size_t g = 0; g < group_start.size(); ++g) group_start[g] += second_counts[g];
  } else {
    out.size = static_cast<size_t>(static_cast<int64_t>(text_.size()) +
                                   SizePart(0, mid_, group_start, out.articles));
  }
  if (out.size > std::numeric_limits<uint32_t>::max()) {
    throw EngineError("The rewritten text would reach 4 GB, more than the program handles");
  }
  for (size_t g = 1; g < group_start.size(); ++g) group_start[g] += group_start[g - 1];
}

void OutputWriter::WriteAll(RewrittenText& out, SpanBuckets& buckets) {
  std::vector<size_t> fill = buckets.FirstFill();
  if (!split_) {
    WritePart(OutputPart{0, occurrences_.size(), 0, text_.size(), 0, out.size}, out.bytes.get(),
              buckets, fill);
    return;
  }
  std::vector<size_t> fill_second = buckets.SecondFill(spans_before_mid_);
  // The halves meet at the start of the middle occurrence, in the text and the output.
  const size_t text_mid = occurrences_[mid_].start;
  const size_t output_mid = output_size_at_mid_ + text_mid - text_.size();
  BothHalves(
      [&] {
        WritePart(OutputPart{0, mid_, 0, text_mid, 0, output_mid}, out.bytes.get(), buckets,
                  fill);
      },
      [&] {
        WritePart(
            OutputPart{mid_, occurrences_.size(), text_mid, text_.size(), output_mid, out.size},
            out.bytes.get(), buckets, fill_second);
      });
}

// Writes one stretch of the output, straight into its final buffer. Unless the spintax keeps
// it, the working text is not read again behind the copy, nor the occurrences behind the
// one at hand: their pages are handed back to the system as the copy passes them, so that
// the input side and the output are not both held whole. `fill` are the buckets' next
// records.
void OutputWriter::WritePart(const OutputPart& part, char* output, SpanBuckets& buckets,
                             std::vector<size_t>& fill) {
  const std::string_view replacement_bytes = plan_.replacement_bytes;
  const char* const replacements_end = replacement_bytes.data() + replacement_bytes.size();
  char* const out = output;
  char* const out_end = out + part.out_to;
  const char* const in = text_.data();
  const char* const in_end = in + text_.size();
  size_t at = part.at;
  size_t copied = part.text_from;
  PageReleaser release(in + part.text_from, part.text_to - part.text_from,
                       /*keep=*/spintax_ != nullptr);
  // Copies the text from `copied` up to `to` to the output, releasing as it goes.
  auto copy_upto = [&](size_t to) {
    if (to - copied <= 16) {
      CopyShort(out + at, out_end, in + copied, in_end, to - copied);
      at += to - copied;
      copied = to;
      release.Upto(copied - part.text_from);
      return;
    }
    while (copied < to) {
      const size_t piece = std::min(to - copied, PageReleaser::kStep);
      std::memcpy(out + at, in + copied, piece);
      at += piece;
      copied += piece;
      release.Upto(copied - part.text_from);
    }
  };
  size_t replaced_end = 0;  // of the last replaced occurrence, in the text
  for (size_t k = part.k_from; k < part.k_to; ++k) {
    // The occurrences are read once, in order, here and never after.
    if ((k & 0xFFFF) == 0) occurrences_.Release(part.k_from, k);
    const Decision* replaced = Replacing(k);
    if (!replaced) continue;
    const Decision& d = *replaced;
    const size_t start = occurrences_[k].start;
    const size_t length = d.word_length;
    const ArticleChange article = ChangedArticle(text_, start, length, ReplacementOf(d),
                                                 replaced_end, pronunciations_, forms_);
    if (article.at.length != 0) {
      copy_upto(article.at.start);
      std::memcpy(out + at, article.now.data(), article.now.size());
      if (with_spans_) {
        buckets.Put(fill, static_cast<uint32_t>(at), d.used,
                    static_cast<uint32_t>(article.now.size()));
      }
      at += article.now.size();
      copied = article.at.start + article.at.length;
    }
    copy_upto(start);
    const char* const replacement = replacement_bytes.data() + d.replacement_start;
    size_t written = d.replacement_length;
    if (IsLowerAsciiWord(in + start, length, in_end)) {
      // The common case: the replacement as it stands.
      CopyShort(out + at, out_end, replacement, replacements_end, written);
    } else {
      written = WriteMatchingCase(out + at, std::string_view(in + start, length),
                                  std::string_view(replacement, d.replacement_length));
    }
    if (with_spans_) {
      buckets.Put(fill, static_cast<uint32_t>(at), d.used, static_cast<uint32_t>(written));
    }
    if (spintax_) {
      // The article before the word, unless a replacement of its own covers it: the
      // spintax gives it to the options that need the other one.
      ArticleAt before = ArticleOf(text_, start, length, forms_);
      if (before.start < replaced_end) before = ArticleAt{};
      spintax_->AddGroup(static_cast<uint32_t>(start), static_cast<uint32_t>(length),
                         plan_.per_word ? plan_.word_draw[occurrences_[k].id]
                                        : plan_.occurrence_draw[k],
                         static_cast<uint32_t>(before.length == 0 ? 0 : start - before.start));
    }
    at += written;
    copied = start + length;
    replaced_end = copied;
  }
  copy_upto(part.text_to);
}

}  // namespace

RewrittenText WriteOutput(std::string_view text, OccurrenceList& occurrences,
                          const ReplacementPlan& plan, Spintax* spintax, bool with_spans,
                          const Pronunciations& pronunciations, const WordForms* forms) {
  OutputWriter writer(text, occurrences, plan, spintax, with_spans, pronunciations, forms);
  return writer.Write();
}

bool MarkReplacements(RunHost& host, const RewrittenText& output, size_t used,
                      bool with_spans) {
  std::vector<Span> group;
  for (size_t j = 0; j < used; ++j) {
    host.pump();
    if (host.cancelled()) return false;
    if (!with_spans) continue;
    group.clear();
    for (size_t s = output.group_start[j]; s < output.group_start[j + 1]; ++s) {
      group.push_back(Span{output.spans[s].start, output.spans[s].length});
    }
    host.mark_spans(group);
  }
  return true;
}

}  // namespace sorvanel
