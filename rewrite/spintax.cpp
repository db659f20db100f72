// Recording a run's draws as spintax, writing it, and drawing versions from it.
#include "rewrite/spintax.h"

#include <cstring>
#include <limits>

#include "rewrite/article.h"
#include "rewrite/run.h"
#include "rewrite/scan.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Appends `bytes` without their CR bytes: in the working text every CR stands before an LF.
void AppendWithoutCr(std::string& out, std::string_view bytes) {
  for (;;) {
    const void* cr = std::memchr(bytes.data(), '\r', bytes.size());
    if (!cr) {
      out.append(bytes);
      return;
    }
    const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - bytes.data());
    out.append(bytes.data(), at);
    bytes.remove_prefix(at + 1);
  }
}

// The length of the "a" or "an" at p, which is followed by a blank.
size_t ArticleLength(const char* p) { return (p[1] | 0x20) == 'n' ? 2 : 1; }

uint32_t Checked(size_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw EngineError("The spintax reaches 4 GB, more than the program handles");
  }
  return static_cast<uint32_t>(size);
}

}  // namespace

void Spintax::Clear() {
  text_.clear();
  lf_text_.clear();
  bytes_.clear();
  word_items_.clear();
  options_.clear();
  draws_.clear();
  groups_.clear();
  options_hold_syntax_ = false;
  any_shared_ = false;
}

void Spintax::BeginWord(std::span<const std::string_view> alternatives) {
  word_items_.clear();
  for (std::string_view a : alternatives) {
    word_items_.push_back(Option{Checked(bytes_.size()), Checked(a.size()), 1.0f});
    bytes_ += a;
    if (a.find_first_of("{}") != std::string_view::npos) options_hold_syntax_ = true;
  }
  Checked(bytes_.size());
}

uint32_t Spintax::AddDraw(std::span<const WeightedAlternative> drawn, bool shared) {
  const auto first = Checked(options_.size());
  for (const WeightedAlternative& a : drawn) {
    const Option& item = word_items_[a.index];
    // Alternatives written alike are one option, with the weight of all of them.
    bool merged = false;
    for (size_t o = first; o < options_.size(); ++o) {
      if (OptionBytes(options_[o]) == OptionBytes(item)) {
        options_[o].weight += a.weight;
        merged = true;
        break;
      }
    }
    if (!merged) options_.push_back(Option{item.start, item.length, a.weight});
  }
  draws_.push_back(Draw{first, Checked(options_.size()) - first, shared});
  any_shared_ = any_shared_ || shared;
  return Checked(draws_.size() - 1);
}

void Spintax::AddGroup(uint32_t start, uint32_t length, uint32_t draw, uint32_t article_back) {
  groups_.push_back(Group{start, 0, length, draw, article_back, article_back, kMixed, false});
}

void Spintax::SetText(std::string text, const Pronunciations* pronunciations) {
  text_ = std::move(text);
  pronunciations_ = pronunciations;
  // The text without its CR bytes, and where each group stands in it; and each group's
  // letter case in its ASCII letters.
  lf_text_.clear();
  lf_text_.reserve(text_.size());
  std::vector<uint32_t> crs;
  std::string_view rest(text_);
  for (;;) {
    const void* cr = std::memchr(rest.data(), '\r', rest.size());
    if (!cr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - rest.data());
    crs.push_back(static_cast<uint32_t>(rest.data() + at - text_.data()));
    rest.remove_prefix(at + 1);
  }
  AppendWithoutCr(lf_text_, text_);
  size_t before = 0;  // CR bytes before the group
  for (Group& group : groups_) {
    while (before < crs.size() && crs[before] < group.start) ++before;
    group.lf_start = group.start - static_cast<uint32_t>(before);
    // An article on the line before its word has the line's CR between them.
    group.lf_article_back = group.article_back;
    if (group.article_back != 0 && before > 0 && crs[before - 1] >= group.start - group.article_back) {
      --group.lf_article_back;
    }
    const char* const w = text_.data() + group.start;
    size_t upper = 0;
    bool ascii = true;
    for (size_t i = 0; i < group.length; ++i) {
      upper += (w[i] >= 'A' && w[i] <= 'Z');
      ascii = ascii && static_cast<unsigned char>(w[i]) < 0x80;
    }
    group.ascii = ascii;
    if (upper == 0) {
      group.casing = kLower;
    } else if (group.length >= 2 && upper == group.length) {
      group.casing = kUpper;
    } else if (upper == 1 && w[0] >= 'A' && w[0] <= 'Z') {
      group.casing = kTitle;
    } else {
      group.casing = kMixed;
    }
    if (group.article_back != 0) {
      // The article joins the group only when some option takes the other one.
      const std::string_view word(w, group.length);
      const std::string_view article(w - group.article_back, ArticleLength(w - group.article_back));
      const Draw& d = draws_[group.draw];
      bool needed = false;
      for (uint32_t o = d.first; !needed && o < d.first + d.count; ++o) {
        needed = sounds().ArticleForReplacement(article, word, OptionBytes(options_[o])) != article;
      }
      if (!needed) group.article_back = group.lf_article_back = 0;
    }
  }
}

void Spintax::AppendCased(const Group& group, std::string_view original, std::string_view option,
                          std::string& out) const {
  const std::string_view word = original.substr(original.size() - group.length);
  const std::string cased = MatchCase(word, option);
  const size_t article_length = ArticleLength(original.data());
  out += sounds().ArticleForReplacement(original.substr(0, article_length), word, option);
  out.append(original.substr(article_length, original.size() - group.length - article_length));
  out += cased;
}

void Spintax::AppendOptions(const Group& group, std::string_view original, std::string& out,
                            std::vector<size_t>& written) const {
  written.clear();
  const Draw& d = draws_[group.draw];
  for (uint32_t o = d.first; o < d.first + d.count; ++o) {
    const std::string_view option = OptionBytes(options_[o]);
    const size_t at = out.size() + 1;
    out += '|';
    if (group.article_back == 0) {
      // In the original's case the option may change its length ("ı" -> "I").
      out.resize(at + MatchingCaseLength(original, option));
      WriteMatchingCase(out.data() + at, original, option);
    } else {
      AppendCased(group, original, option, out);
    }
    const std::string_view cased(out.data() + at, out.size() - at);
    bool repeated = cased == original;
    for (size_t w = 0; !repeated && w < written.size(); w += 2) {
      repeated = cased == std::string_view(out.data() + written[w], written[w + 1]);
    }
    if (repeated) {
      out.resize(at - 1);
    } else {
      written.push_back(at);
      written.push_back(cased.size());
    }
  }
}

void Spintax::WriteGroup(const Group& group, std::string_view original, std::string& out,
                         std::vector<size_t>& written) const {
  const size_t at = out.size();
  out += '{';
  out += original;
  const size_t options_at = out.size();
  AppendOptions(group, original, out, written);
  if (out.size() == options_at) {
    out.resize(at);
    out += original;  // no option differs: the occurrence as it stands
  } else {
    out += '}';
  }
}

void Spintax::AppendGroup(const Group& group, std::string_view original, std::string& out,
                          std::vector<size_t>& written, std::vector<uint32_t>& cache,
                          std::string& cached) const {
  auto write = [&](std::string& to) { WriteGroup(group, original, to, written); };
  // A shared draw's group reads alike in every ASCII occurrence of one letter case: it is
  // written once per case and copied from then on. The casing counts ASCII letters only,
  // so other occurrences ("Résumé", "RÉsumÉ") are written each on its own. With an article,
  // whose case and blanks vary, it is written each time.
  const Draw& d = draws_[group.draw];
  if (!d.shared || group.casing == kMixed || !group.ascii || group.article_back != 0) {
    write(out);
    return;
  }
  if (cache.empty()) cache.assign(draws_.size() * 3 * 2, kNone);
  uint32_t* slot = &cache[(static_cast<size_t>(group.draw) * 3 + group.casing) * 2];
  if (slot[0] == kNone) {
    const size_t at = cached.size();
    write(cached);
    slot[0] = Checked(at);
    slot[1] = Checked(cached.size() - at);
  }
  out.append(cached, slot[0], slot[1]);
}

std::string Spintax::TextOver(std::string_view source) const {
  std::string out;
  out.reserve(source.size() + source.size() / 2);
  std::vector<size_t> written;
  std::vector<uint32_t> cache;
  std::string cached;
  size_t working = 0;  // where the current line starts in the working text
  size_t copied = 0;   // of the source
  size_t g = 0;
  // Where the line before starts, in the working text and the source: an article may stand
  // at the end of it, with the source's own line break between it and its word.
  size_t previous_working = 0;
  size_t previous_start = 0;
  ForEachLine(source, [&](size_t start, size_t length) {
    if (working + length + 2 > text_.size() ||
        text_.compare(working, length, source, start, length) != 0) {
      throw EngineError("The spintax does not belong to this text");
    }
    for (; g < groups_.size() && groups_[g].start < working + length; ++g) {
      const Group& group = groups_[g];
      const size_t article = group.start - group.article_back;
      const size_t at = article >= working ? start + (article - working)
                                           : previous_start + (article - previous_working);
      const size_t end = start + (group.start - working) + group.length;
      out.append(source, copied, at - copied);
      AppendGroup(group, source.substr(at, end - at), out, written, cache, cached);
      copied = end;
    }
    previous_working = working;
    previous_start = start;
    working += length + 2;
  });
  if (working != text_.size() || g != groups_.size()) {
    throw EngineError("The spintax does not belong to this text");
  }
  out.append(source, copied, std::string_view::npos);
  return out;
}

std::string Spintax::Text() const {
  std::string out;
  out.reserve(lf_text_.size() + lf_text_.size() / 2);
  std::vector<size_t> written;
  std::vector<uint32_t> cache;
  std::string cached;
  size_t copied = 0;
  for (const Group& group : groups_) {
    const size_t at = group.lf_start - group.lf_article_back;
    out.append(lf_text_, copied, at - copied);
    AppendGroup(group, std::string_view(lf_text_).substr(at, group.lf_article_back + group.length),
                out, written, cache, cached);
    copied = group.lf_start + group.length;
  }
  out.append(lf_text_, copied, std::string::npos);
  return out;
}

std::string Spintax::GroupText(size_t g, bool with_article) const {
  Group group = groups_[g];
  if (!with_article) group.article_back = 0;
  std::string out;
  std::vector<size_t> written;
  const size_t at = group.lf_start - group.article_back;
  WriteGroup(group, std::string_view(lf_text_).substr(at, group.article_back + group.length), out,
             written);
  return out;
}

std::string Spintax::GroupVersion(size_t g, size_t o, bool with_article) const {
  Group group = groups_[g];
  if (!with_article) group.article_back = 0;
  const size_t at = group.lf_start - group.article_back;
  const std::string_view original =
      std::string_view(lf_text_).substr(at, group.article_back + group.length);
  if (group.article_back == 0) return MatchCase(original, option(group.draw, o));
  std::string out;
  AppendCased(group, original, option(group.draw, o), out);
  return out;
}

uint32_t Spintax::Pick(const Draw& d, SeedSource& seeds) const {
  if (d.count == 1) return d.first;
  // A weighted draw: the generator's draw over a fine grid of the summed weights.
  double total = 0;
  for (uint32_t o = d.first; o < d.first + d.count; ++o) total += options_[o].weight;
  constexpr uint32_t kGrid = 1u << 20;
  const double target = (RandomDraw(seeds, kGrid) + 0.5) / kGrid * total;
  double sum = 0;
  for (uint32_t o = d.first; o < d.first + d.count; ++o) {
    sum += options_[o].weight;
    if (target < sum) return o;
  }
  return d.first + d.count - 1;
}

std::string Spintax::Version(SeedSource& seeds, std::vector<uint32_t>& picks) const {
  std::string out;
  // Options may be longer than their words: size by the options, not by the text.
  out.reserve(lf_text_.size() + lf_text_.size() / 4);
  picks.resize(groups_.size());
  std::vector<uint32_t> shared_pick;
  if (any_shared_) shared_pick.assign(draws_.size(), kNone);
  size_t copied = 0;
  for (size_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    const Draw& d = draws_[group.draw];
    uint32_t o;
    if (d.shared) {
      if (shared_pick[group.draw] == kNone) shared_pick[group.draw] = Pick(d, seeds);
      o = shared_pick[group.draw];
    } else {
      o = Pick(d, seeds);
    }
    picks[g] = o;
    const size_t group_at = group.lf_start - group.lf_article_back;
    out.append(lf_text_, copied, group_at - copied);
    const std::string_view option = OptionBytes(options_[o]);
    const size_t at = out.size();
    if (group.ascii && IsAscii(option)) {
      out.append(option);
      char* const p = out.data() + at;
      switch (group.casing) {
        case kLower:
        case kMixed:  // a mix of cases: the option as it stands, as MatchCase leaves it
          break;
        case kUpper:
          for (size_t i = 0; i < option.size(); ++i) p[i] = AsciiUpper(p[i]);
          break;
        case kTitle:
          for (size_t i = 0; i < option.size(); ++i) {
            if (IsAsciiLetter(static_cast<unsigned char>(p[i]))) {
              p[i] = AsciiUpper(p[i]);
              break;
            }
          }
          break;
      }
    } else {
      // Letters beyond ASCII take their case as the run gives it ("ÉLAN" -> "ZEST").
      const std::string_view word = std::string_view(lf_text_).substr(group.lf_start, group.length);
      out.resize(at + MatchingCaseLength(word, option));
      WriteMatchingCase(out.data() + at, word, option);
    }
    if (group.article_back != 0) {
      // The cased option goes after the article it takes and the blanks before the word.
      const std::string cased(out, at);
      const std::string_view before(lf_text_.data() + group_at, group.lf_article_back);
      const size_t article_length = ArticleLength(before.data());
      out.resize(at);
      out += sounds().ArticleForReplacement(before.substr(0, article_length),
                                            std::string_view(lf_text_).substr(group.lf_start,
                                                                              group.length),
                                            option);
      out.append(before.substr(article_length));
      out += cased;
    }
    copied = group.lf_start + group.length;
  }
  out.append(lf_text_, copied, std::string::npos);
  return out;
}

VersionStats::VersionStats(const Spintax& spintax)
    : spintax_(spintax), option_counts_(spintax.options_.size(), 0) {
  ForEachWord(spintax.text_, [&](size_t, size_t) { ++words_; });
}

void VersionStats::Add(const std::vector<uint32_t>& picks) {
  ++versions_;
  size_t differ = 0;
  std::string cased;
  const std::string_view text = spintax_.text_;
  for (size_t g = 0; g < picks.size(); ++g) {
    const Spintax::Group& group = spintax_.groups_[g];
    const std::string_view original = text.substr(group.start, group.length);
    const std::string_view option = spintax_.OptionBytes(spintax_.options_[picks[g]]);
    cased.resize(MatchingCaseLength(original, option));
    WriteMatchingCase(cased.data(), original, option);
    if (cased != original) ++differ;
    ++option_counts_[picks[g]];
  }
  if (words_ > 0)
    differ_from_original_ += static_cast<double>(differ) / static_cast<double>(words_);
}

double VersionStats::DifferFromOriginal() const {
  return versions_ == 0 ? 0.0 : differ_from_original_ / static_cast<double>(versions_);
}

double VersionStats::DifferBetweenTwo() const {
  if (versions_ < 2 || words_ == 0) return 0.0;
  // At each group, the pairs of versions that drew different options there: all pairs less
  // the pairs that drew the same one. A shared draw's options are counted once for each of
  // its groups, so its counts are divided by the number of its groups first.
  const Spintax& s = spintax_;
  std::vector<uint32_t> groups_of(s.draws_.size(), 0);
  for (const Spintax::Group& group : s.groups_) ++groups_of[group.draw];
  const double n = static_cast<double>(versions_);
  const double pairs = n * (n - 1) / 2;
  double differing = 0;
  for (size_t d = 0; d < s.draws_.size(); ++d) {
    if (groups_of[d] == 0) continue;
    const Spintax::Draw& draw = s.draws_[d];
    double same = 0;
    for (uint32_t o = draw.first; o < draw.first + draw.count; ++o) {
      const double c = static_cast<double>(option_counts_[o]) / groups_of[d];
      same += c * (c - 1) / 2;
    }
    differing += (pairs - same) * groups_of[d];
  }
  return differing / pairs / static_cast<double>(words_);
}

}  // namespace sorvanel
