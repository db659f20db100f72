// Spintax of a run: every occurrence that the run replaced, with all the alternatives it
// drew among there, written as "{original|alt1|alt2...}". The run records it (see
// RunEnvironment::spintax); the text, one group at a time, and versions with fresh draws
// are read from it. Groups are never nested, and taking every group's first option gives
// back the text the run read. An "a" or "an" before a word joins the word's group when an
// option needs the other article: "{an honest|a sincere}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/article.h"
#include "rewrite/chooser.h"
#include "rewrite/host.h"
#include "rewrite/random.h"

namespace sorvanel {

class Spintax {
 public:
  // Recording, by the run. BeginWord gives the alternatives of the next candidate; each
  // AddDraw records one draw among some of them and returns its number; AddGroup records
  // an occurrence, in text order, replaced by that draw; `article_back` is how far before
  // it the "a" or "an" starts that goes with it (ArticleBefore; 0: none). A shared draw is
  // made once per version for all of its groups (a chooser that gives every occurrence of a
  // word the same alternative); any other draw is made afresh for its group.
  void Clear();
  void BeginWord(std::span<const std::string_view> alternatives);
  uint32_t AddDraw(std::span<const WeightedAlternative> drawn, bool shared);
  void AddGroup(uint32_t start, uint32_t length, uint32_t draw, uint32_t article_back = 0);
  // The working text the groups lie in (every line followed by CR LF), and the sounds the
  // articles follow (nullptr: the spelling rule alone), which must outlive the spintax's
  // use; the last step. An article stays with its group only when an option of the draw
  // takes the other one.
  void SetText(std::string text, const Pronunciations* pronunciations = nullptr);

  const std::string& text() const { return text_; }
  size_t size() const { return groups_.size(); }
  // Where group g's word stands in the text.
  Span span(size_t g) const { return {groups_[g].start, groups_[g].length}; }
  // How far before group g's word the article that joins the group starts; 0 for none.
  size_t article_back(size_t g) const { return groups_[g].article_back; }

  // What group g drew among: its draw (the groups of a shared draw have the same one), and
  // that draw's options as recorded, each once, with their weights (the fit's best first).
  uint32_t draw_of(size_t g) const { return groups_[g].draw; }
  bool draw_shared(uint32_t d) const { return draws_[d].shared; }
  size_t option_count(uint32_t d) const { return draws_[d].count; }
  std::string_view option(uint32_t d, size_t i) const {
    return OptionBytes(options_[draws_[d].first + i]);
  }
  float option_weight(uint32_t d, size_t i) const { return options_[draws_[d].first + i].weight; }
  size_t draw_count() const { return draws_.size(); }
  // One draw among the options of draw d as Version makes it: an index into them.
  size_t PickOption(uint32_t d, SeedSource& seeds) const {
    return Pick(draws_[d], seeds) - draws_[d].first;
  }

  // True when an option holds "{" or "}", which spintax readers take for syntax.
  bool options_hold_syntax() const { return options_hold_syntax_; }
  // The text as spintax, with LF line ends. Each group is "{original|option|...}": the
  // original as it stands, then the options in its letter case, each once and none equal
  // to the original (an occurrence left with no such option is written as it stands); a
  // group with an article writes each option after the article it takes and the blanks.
  std::string Text() const;
  // The same over `source`, the text whose lines (cut as ForEachLine cuts them) the run
  // read: the source's own bytes stand between the groups, its line breaks included, so
  // that taking every group's first option gives back `source` byte for byte. Throws
  // EngineError when the lines of `source` are not those of the working text.
  std::string TextOver(std::string_view source) const;
  // Group g as Text writes it: "{original|option|...}", or the occurrence as it stands when
  // no option differs. With `with_article` the article that joins the group and the blanks
  // after it start the group ("{a simple|an easy}"); without, the word's alone, for a text
  // whose article no longer stands there.
  std::string GroupText(size_t g, bool with_article = true) const;
  // Group g with option `o` of its draw in place, as Version writes it: in the occurrence's
  // letter case, after the article that option takes (with `with_article`).
  std::string GroupVersion(size_t g, size_t o, bool with_article = true) const;

  // One version: every group replaced by an option drawn as the run draws, in the
  // occurrence's letter case, after the article it takes; LF line ends. `picks` receives the option drawn for every
  // group (an index into the options of all draws), for VersionStats.
  std::string Version(SeedSource& seeds, std::vector<uint32_t>& picks) const;

 private:
  friend class VersionStats;

  struct Option {
    uint32_t start;  // in bytes_
    uint32_t length;
    float weight;
  };
  struct Draw {
    uint32_t first;  // in options_
    uint32_t count;
    bool shared;
  };
  // How the letter case of an occurrence carries over to its options (as MatchCase does).
  enum Casing : uint8_t { kLower, kTitle, kUpper, kMixed };
  struct Group {
    uint32_t start;     // of the word, in text_
    uint32_t lf_start;  // in lf_text_
    uint32_t length;
    uint32_t draw;
    uint32_t article_back;  // the article starts this far before the word; 0: none
    uint32_t lf_article_back;  // the same in lf_text_, where a CR between them is gone
    Casing casing;
    // ASCII only: then one word in one casing is one byte string, and a shared draw's group
    // may be copied from another occurrence in its casing.
    bool ascii;
  };

  std::string_view OptionBytes(const Option& o) const {
    return {bytes_.data() + o.start, o.length};
  }
  uint32_t Pick(const Draw& d, SeedSource& seeds) const;
  // Appends `option` in the case of the group's word `original` (the group's bytes, its
  // article and blanks included), after the article it takes there.
  void AppendCased(const Group& group, std::string_view original, std::string_view option,
                   std::string& out) const;
  // Appends "|option..." of the group's options, in its case and each once, none equal
  // to `original`; appends nothing when no option is left.
  void AppendOptions(const Group& group, std::string_view original, std::string& out,
                     std::vector<size_t>& written) const;
  // Appends the group as it stands in spintax, `original` being its bytes.
  void WriteGroup(const Group& group, std::string_view original, std::string& out,
                  std::vector<size_t>& written) const;
  // The same, copied from an earlier occurrence of a shared draw where it reads alike.
  void AppendGroup(const Group& group, std::string_view original, std::string& out,
                   std::vector<size_t>& written, std::vector<uint32_t>& cache,
                   std::string& cached) const;

  std::string text_;
  std::string lf_text_;             // text_ without its CR bytes
  std::string bytes_;               // the alternatives of every word, one after another
  std::vector<Option> word_items_;  // the current word's alternatives
  std::vector<Option> options_;
  std::vector<Draw> draws_;
  std::vector<Group> groups_;
  bool options_hold_syntax_ = false;
  bool any_shared_ = false;
  // The sounds the articles follow; the spintax's own spelling rule when none were given.
  const Pronunciations& sounds() const {
    return pronunciations_ ? *pronunciations_ : spelling_rule_;
  }

  const Pronunciations* pronunciations_ = nullptr;
  Pronunciations spelling_rule_;
};

// How much versions differ, over the words of the text (the word scan's words): the mean
// share that differs from the original, and the mean share that differs between two
// versions, over all pairs.
class VersionStats {
 public:
  explicit VersionStats(const Spintax& spintax);
  void Add(const std::vector<uint32_t>& picks);
  size_t versions() const { return versions_; }
  size_t words() const { return words_; }
  double DifferFromOriginal() const;
  double DifferBetweenTwo() const;

 private:
  const Spintax& spintax_;
  size_t words_ = 0;
  size_t versions_ = 0;
  double differ_from_original_ = 0;      // summed over versions
  std::vector<uint32_t> option_counts_;  // per option, the versions that drew it
};

}  // namespace sorvanel
