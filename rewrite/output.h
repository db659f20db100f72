// The last stages of a run: writing the rewritten text from the plan of replacements, with
// the spans of every replacement for its marks and the groups of the spintax, and the
// marking of those spans in the host.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "rewrite/article.h"
#include "rewrite/host.h"
#include "rewrite/occurrences.h"
#include "rewrite/replacements.h"
#include "rewrite/span_buckets.h"
#include "rewrite/spintax.h"
#include "thesaurus/word_forms.h"

namespace sorvanel {

// The rewritten text and, when spans were wanted, the spans of each replacement: its
// occurrences and the articles before them that it changed.
struct RewrittenText {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  // The spans of replacement u, in text order, are spans[group_start[u], group_start[u + 1]);
  // group_start.back() is the number of occurrences replaced and articles changed, with
  // spans or without.
  std::vector<size_t> group_start;
  std::unique_ptr<PackedSpan[]> spans;  // null without spans
  size_t articles = 0;                  // articles changed

  std::string_view text() const { return {bytes.get(), size}; }
  size_t replaced() const { return group_start.back() - articles; }
};

// Takes the working text, its occurrences, the plan and the spintax (nullptr: none). Every
// occurrence that the plan replaces (all of a word's, its first one only, or those the
// chooser gave an alternative) becomes its replacement in the occurrence's letter case
// (MatchCase), the text between them as it stands, except that an "a" or "an" before a
// replaced occurrence (ArticleBefore; not itself replaced) becomes the article the
// replacement takes (`pronunciations`); with a spintax, each occurrence is also recorded
// there as a group with its article, in text order. Gives the text and, `with_spans`, the
// spans: a changed article is a span of its replacement's, apart from the word's. The
// occurrences are read once and handed back behind the pass (the list is left empty), and
// unless a spintax keeps the working text, so are the text's pages: neither may be read
// afterwards. A lone "a" before a word that `forms` (nullptr: none) says no article goes
// before is a label, not an article: it stays. Throws EngineError when the output would
// reach 4 GB.
RewrittenText WriteOutput(std::string_view text, OccurrenceList& occurrences,
                          const ReplacementPlan& plan, Spintax* spintax, bool with_spans,
                          const Pronunciations& pronunciations,
                          const WordForms* forms = nullptr);

// The marking: one step per recorded replacement (`used` of them), a pump and a cancel check,
// then, with spans, that replacement's spans to the host. False when the host cancelled.
[[nodiscard]] bool MarkReplacements(RunHost& host, const RewrittenText& output, size_t used,
                                    bool with_spans);

}  // namespace sorvanel
