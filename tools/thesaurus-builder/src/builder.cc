// Scores every alternative of a lemma by how often WordNet's tagged corpus uses the lemma in
// the sense that offers it and how common the alternative is in that sense, then keeps the
// best few under each file's rules and adds the inflected entries.
#include "builder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace sorvanel::builder {
namespace {

// Usage domains whose members must never be offered: the lemma that names each domain synset.
constexpr std::string_view kBadDomains[] = {"obscenity",    "vulgarism", "profanity",
                                            "disparagement", "ethnic slur", "slang",
                                            "dysphemism"};

struct Rules {
  // Share of a lemma's smoothed sense weight given to untagged senses: rank i gets
  // kUntagged / (i + 1) on top of its tagged count.
  double untagged = 0.5;
  // How much a related synset's words count against the sense's own synonyms.
  double hypernym = 0.0;
  double similar_up = 0.0;    // from a satellite adjective to its head
  double similar_down = 0.0;  // from a head adjective to its satellites
  double verb_group = 0.0;
  double also_see = 0.0;
  // An alternative's weight in a synset: (1 + its tagged count there) ^ tag_power, times
  // untagged_alt when the alternative is never tagged at all.
  double tag_power = 0.5;
  double untagged_alt = 0.3;
  // and times (1 + ln(1 + its tagged uses in all senses)) ^ common_power.
  double common_power = 1.0;
  size_t cap = 4;
  double relative_cut = 0.0;  // drop alternatives scoring under this share of the best one
  double min_share = 0.0;
  bool related_fallback = false;  // related words only for lemmas without a usable synonym
  int min_lemma_tags = 0;         // tagged uses a lemma needs for any entry
  bool attested_senses = false;   // only senses with a tagged count (first sense if none)
  bool dominant_pos = false;      // only the part of speech with the most weight
  int min_alt_tags = 0;           // tagged uses an alternative needs
  int min_alt_sense_tags = 0;     // tagged uses in the offering sense a synonym needs
  bool hyphens = false;
  bool phrases = false;
  bool strict_forms = true;       // leave out forms that two lemmas share
  // A lemma that is also the form of one other lemma with this many times its tagged uses
  // is read as that form ("said" is say's past, not the adjective); 0: never in strict files.
  double form_over_lemma = 0;
  // A list with fewer than `fill_to` alternatives is filled, after its synonyms, first by
  // synonyms that miss min_alt_sense_tags but have `fill_synonym_tags` tagged uses overall,
  // then by related words tagged `related_sense_tags` times in their own sense.
  size_t fill_to = 0;
  size_t fill_synonyms_to = 0;  // how far the less used synonyms alone fill a list
  int fill_synonym_tags = 0;
  int related_sense_tags = 0;
  // A hypernym offers its words only when specific: a noun one this deep below the root of
  // its hierarchy ("entity", "object", "person" are not), any one with at most this many
  // direct hyponyms ("change" and "move" as verbs have more).
  int hypernym_min_depth = 0;
  int hypernym_max_hyponyms = 1 << 30;
  // Entries with fewer alternatives are left out, except one whose single alternative is a
  // synonym meeting min_alt_sense_tags.
  size_t min_alternatives = 1;
  // A word with more than this many senses in a part of speech ("get", "make", "take")
  // stands in only through a sense it is itself tagged in.
  size_t polysemous_senses = 20;
  // Strict files: a form that two parts of speech of one lemma inflect to ("pots": noun
  // plural, verb -s) takes only the alternatives of the part of speech holding this share
  // of the lemma's tagged uses over those readings, else only alternatives every reading
  // offers; 0 lets every reading in, the heaviest first.
  double form_pos_share = 0;
  // A word whose list would be left out (too short, and not one sure synonym) is tried again
  // with this smaller share; 0: never.
  double fallback_share = 0;
};

Rules RulesFor(Flavour flavour) {
  Rules r;
  switch (flavour) {
    case Flavour::kGood:
      // Every sense of every part of speech, with hypernyms and similar adjectives.
      r.cap = 5;
      r.relative_cut = 0.15;
      r.hypernym = 0.3;
      r.similar_up = 0.5;
      r.similar_down = 0.2;
      r.verb_group = 0.3;
      r.also_see = 0.2;
      r.hyphens = true;
      r.strict_forms = false;
      break;
    case Flavour::kBetter:
    case Flavour::kSynContent:
      // Tagged senses of the dominant part of speech; related words only when no synonym.
      r.cap = 3;
      r.relative_cut = 0.5;
      r.attested_senses = true;
      r.dominant_pos = true;
      r.min_alt_tags = 1;
      r.hypernym = 0.2;
      r.similar_up = 0.5;
      r.similar_down = 0.05;
      r.related_fallback = true;
      r.min_share = flavour == Flavour::kBetter ? 0.1 : 0.05;
      r.phrases = flavour == Flavour::kSynContent;
      r.form_over_lemma = 3;
      r.form_pos_share = 0.6;
      break;
    case Flavour::kBest:
      // Tagged senses of the dominant part of speech holding 35% of the lemma's use; each
      // synonym tagged in that sense and twice in all; short lists filled by less used
      // synonyms and related words; two alternatives unless the one is such a synonym.
      r.cap = 3;
      // No cut relative to the best synonym: the share and tag rules already keep only
      // synonyms of the word's main senses, and a third such synonym is as good as the second.
      r.relative_cut = 0.0;
      r.attested_senses = true;
      r.dominant_pos = true;
      r.min_alt_sense_tags = 1;
      r.min_alt_tags = 2;
      r.hypernym = 0.2;
      r.similar_up = 0.5;
      r.similar_down = 0.1;
      r.verb_group = 0.3;
      r.also_see = 0.2;
      r.related_fallback = true;
      r.min_share = 0.35;
      r.min_lemma_tags = 1;
      r.form_over_lemma = 3;
      r.fill_to = 2;
      r.fill_synonyms_to = 0;
      r.fill_synonym_tags = 5;
      r.related_sense_tags = 2;
      r.hypernym_min_depth = 4;
      r.hypernym_max_hyponyms = 200;
      r.min_alternatives = 2;
      r.form_pos_share = 0.6;
      r.fallback_share = 0.2;
      break;
  }
  return r;
}

bool IsLetters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

bool IsAuxiliary(std::string_view s) {
  static constexpr std::string_view kAuxiliaries[] = {
      "be",   "been",  "being", "am",    "is",   "are",  "was",   "were",   "have",
      "has",  "had",   "do",    "does",  "did",  "can",  "could", "may",    "might",
      "must", "shall", "should", "will", "would"};
  return std::find(std::begin(kAuxiliaries), std::end(kAuxiliaries), s) !=
         std::end(kAuxiliaries);
}

bool HasVowel(std::string_view s) { return s.find_first_of("aeiouy") != std::string_view::npos; }

// True when `shorter` reads as a contraction of `longer`: same first letter, its letters in
// order inside the longer word ("ft" and "foot", "kg" and "kilogram").
bool Contracts(std::string_view shorter, std::string_view longer) {
  if (shorter.empty() || longer.size() < shorter.size() + 2 || shorter[0] != longer[0] ||
      longer.compare(0, shorter.size(), shorter) == 0)
    return false;
  size_t j = 0;
  for (char c : longer) {
    if (j < shorter.size() && c == shorter[j]) ++j;
  }
  return j == shorter.size();
}

struct Scored {
  std::string word;
  double score;  // ranking score
  double share;  // estimated chance that the lemma is used in a sense the word shares
  bool direct = true;  // a synonym (not only a related word) in some chosen sense
  // 0: a synonym in common use; 1: a synonym in less use, only to fill a short list;
  // 2: only a related word
  int tier = 0;
};

class Model {
 public:
  Model(const Lexicon& lexicon, const SpellingList& spelling, const ProfanityList& profanity)
      : lexicon_(lexicon), spelling_(spelling), profanity_(profanity) {
    MarkTainted();
    for (const auto& [lemma, senses] : lexicon_.lemmas) {
      int total = 0;
      for (const LemmaSenses& s : senses) {
        for (int c : s.counts) total += c;
      }
      total_tags_[lemma] = total;
    }
    for (const Synset& synset : lexicon_.synsets) {
      for (const Member& m : synset.members) {
        if (!m.capitalised) lower_case_.insert(m.word);
      }
    }
    // Depth below the root of each hierarchy, to tell a specific hypernym ("car") from a
    // general one ("entity", "object").
    depth_.assign(lexicon_.synsets.size(), -1);
    std::vector<std::vector<int>> children(lexicon_.synsets.size());
    for (size_t i = 0; i < lexicon_.synsets.size(); ++i) {
      for (const Pointer& p : lexicon_.synsets[i].pointers) {
        if (p.symbol != "@" && p.symbol != "@i") continue;
        children[p.target].push_back(static_cast<int>(i));
      }
    }
    hyponyms_.resize(children.size());
    for (size_t i = 0; i < children.size(); ++i) hyponyms_[i] = static_cast<int>(children[i].size());
    std::deque<int> queue;
    for (size_t i = 0; i < lexicon_.synsets.size(); ++i) {
      bool root = true;
      for (const Pointer& p : lexicon_.synsets[i].pointers)
        root = root && p.symbol != "@" && p.symbol != "@i";
      if (root) {
        depth_[i] = 0;
        queue.push_back(static_cast<int>(i));
      }
    }
    while (!queue.empty()) {
      const int at = queue.front();
      queue.pop_front();
      for (int child : children[at]) {
        if (depth_[child] >= 0) continue;
        depth_[child] = depth_[at] + 1;
        queue.push_back(child);
      }
    }
    // Short untagged words that contract a longer member of one of their synsets.
    for (const Synset& synset : lexicon_.synsets) {
      for (const Member& m : synset.members) {
        if (m.word.size() > 3 || TotalTags(m.word) > 0) continue;
        for (const Member& other : synset.members) {
          if (Contracts(m.word, other.word)) abbreviations_.insert(m.word);
        }
      }
    }
  }

  // Records, per part of speech, every word that is an inflected form of some lemma there
  // ("smaller", "better" as adjectives; "dogs"; "went"), and each lemma's tagged uses and
  // sense count per part of speech.
  void IndexForms(const Inflector& inflector) {
    for (const auto& [lemma, senses] : lexicon_.lemmas) {
      for (int p = 0; p < kPosCount; ++p) {
        if (senses[p].synsets.empty()) continue;
        int tags = 0;
        for (int c : senses[p].counts) tags += c;
        pos_tags_[p][lemma] = tags;
        if (lemma.find(' ') != std::string::npos) continue;
        for (Slot slot : SlotsOf(static_cast<Pos>(p))) {
          auto form = inflector.Form(lemma, static_cast<Pos>(p), slot);
          if (form && *form != lemma) form_of_other_[p].insert(*form);
        }
      }
    }
    // Every form the exception lists give ("worse" for bad, "better" for the adverb well).
    for (int p = 0; p < kPosCount; ++p) {
      for (const auto& [base, listed] : lexicon_.exceptions[p]) {
        for (const std::string& f : listed) {
          if (f != base) form_of_other_[p].insert(f);
        }
      }
    }
  }

  // Whether `word` may stand in, in part of speech `p`, for the base form `lemma`: an
  // inflected form of another lemma would change the grammar ("small" -> "smaller", "good"
  // -> "better"), unless `lemma` is itself such a form, or (not for adjectives, whose -er /
  // -est forms are always comparatives) the word is a tagged lemma of its own ("glasses").
  bool SameForm(const std::string& lemma, const std::string& word, int p) const {
    if (!form_of_other_[p].count(word) || form_of_other_[p].count(lemma)) return true;
    if (p == static_cast<int>(Pos::kAdj)) return false;
    auto it = pos_tags_[p].find(word);
    return it != pos_tags_[p].end() && it->second > 0;
  }

  // Tagged uses of `word` in part of speech `p`.
  int PosTags(const std::string& word, int p) const {
    auto it = pos_tags_[p].find(word);
    return it == pos_tags_[p].end() ? 0 : it->second;
  }

  // Senses of `word` in part of speech `p`.
  size_t SenseCount(const std::string& word, int p) const {
    auto it = lexicon_.lemmas.find(word);
    return it == lexicon_.lemmas.end() ? 0 : it->second[p].synsets.size();
  }

  int TotalTags(const std::string& word) const {
    auto it = total_tags_.find(word);
    return it == total_tags_.end() ? 0 : it->second;
  }

  // A word that may be an entry's name: a common lower-case content word of letters only.
  bool IsName(const std::string& word, bool function_words_ok = false) const {
    if (word.size() < 2 || !IsLetters(word)) return false;
    if (!function_words_ok && IsFunctionWord(word)) return false;
    if (!HasVowel(word) || abbreviations_.count(word) || !lower_case_.count(word)) return false;
    return profanity_.Rating(word) < 2;
  }

  // A text that may be offered as an alternative under `rules`.
  bool IsAlternative(const std::string& text, const Rules& rules) const {
    if (profanity_.Rating(text) >= 1 || abbreviations_.count(text))
      return false;
    size_t start = 0;
    int words = 0;
    while (start <= text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      std::string_view word(text.data() + start, end - start);
      ++words;
      if (word.empty() || profanity_.Rating(word) >= 2) return false;
      for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        const bool hyphen_ok = (rules.hyphens || rules.phrases) && c == '-' && i > 0 &&
                               i + 1 < word.size() && word[i - 1] != '-';
        if (!(c >= 'a' && c <= 'z') && !hyphen_ok) return false;
      }
      start = end + 1;
    }
    if (words > 1 && !rules.phrases) return false;
    if (words == 1 && text.find('-') == std::string::npos && !spelling_.Contains(text))
      return false;
    return text.size() >= 2 && HasVowel(text);
  }

  bool Tainted(int synset) const { return tainted_[synset]; }

  // Whether `synset` may offer its words as a hypernym under `rules`.
  bool SpecificHypernym(int synset, const Rules& rules) const {
    if (hyponyms_[synset] > rules.hypernym_max_hyponyms) return false;
    return lexicon_.synsets[synset].pos != Pos::kNoun ||
           depth_[synset] >= rules.hypernym_min_depth;
  }

  // Smoothed weight of each sense of `lemma`, per part of speech.
  std::array<std::vector<double>, kPosCount> SenseWeights(const std::string& lemma,
                                                          const Rules& rules) const {
    std::array<std::vector<double>, kPosCount> out;
    const auto& senses = lexicon_.lemmas.at(lemma);
    for (int p = 0; p < kPosCount; ++p) {
      for (size_t i = 0; i < senses[p].synsets.size(); ++i) {
        double w = senses[p].counts[i] + rules.untagged / static_cast<double>(i + 1);
        if (Tainted(senses[p].synsets[i])) w = 0;
        out[p].push_back(w);
      }
    }
    return out;
  }

  const Lexicon& lexicon() const { return lexicon_; }

 private:
  void MarkTainted() {
    tainted_.assign(lexicon_.synsets.size(), false);
    std::set<int> domains;
    for (size_t i = 0; i < lexicon_.synsets.size(); ++i) {
      const Synset& s = lexicon_.synsets[i];
      if (s.pos != Pos::kNoun) continue;
      bool is_domain = false;
      for (const Pointer& p : s.pointers) is_domain = is_domain || p.symbol == "-u";
      if (!is_domain) continue;
      for (const Member& m : s.members) {
        for (std::string_view bad : kBadDomains) {
          if (m.word == bad) domains.insert(static_cast<int>(i));
        }
      }
    }
    for (size_t i = 0; i < lexicon_.synsets.size(); ++i) {
      const Synset& s = lexicon_.synsets[i];
      for (const Pointer& p : s.pointers) {
        if (p.symbol == ";u" && domains.count(p.target)) tainted_[i] = true;
      }
      for (const Member& m : s.members) {
        if (profanity_.Rating(m.word) >= 2) tainted_[i] = true;
      }
    }
  }

  const Lexicon& lexicon_;
  const SpellingList& spelling_;
  const ProfanityList& profanity_;
  std::vector<bool> tainted_;
  std::unordered_map<std::string, int> total_tags_;
  std::unordered_set<std::string> lower_case_;
  std::unordered_set<std::string> abbreviations_;
  std::vector<int> depth_;
  std::vector<int> hyponyms_;  // direct hyponyms of each synset
  std::array<std::unordered_set<std::string>, kPosCount> form_of_other_;
  std::array<std::unordered_map<std::string, int>, kPosCount> pos_tags_;
};

// The senses a file draws on for one lemma in one part of speech, with their weights.
struct ChosenSense {
  size_t rank;
  double weight;
};

struct LemmaPlan {
  std::array<double, kPosCount> pos_weight{};  // share of the lemma's weight per part of speech
  std::array<std::vector<Scored>, kPosCount> by_pos;
  int dominant_pos = 0;  // part of speech of the base entry
  bool base_ok = true;   // whether the base form gets an entry
};

std::vector<ChosenSense> ChooseSenses(const Model& model, const std::string& lemma, int p,
                                      const std::vector<double>& weights, double total,
                                      const Rules& rules) {
  const LemmaSenses& senses = model.lexicon().lemmas.at(lemma)[p];
  std::vector<ChosenSense> out;
  bool any_tagged = false;
  for (int c : senses.counts) any_tagged = any_tagged || c > 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] <= 0) continue;
    if (rules.attested_senses && (any_tagged ? senses.counts[i] == 0 : i > 0)) continue;
    out.push_back({i, weights[i] / total});
  }
  return out;
}

double RelationWeight(const Synset& from, const Synset& to, const std::string& symbol,
                      const Rules& rules) {
  if (from.pos != to.pos) return 0;
  if (symbol == "@") return rules.hypernym;
  if (symbol == "$") return rules.verb_group;
  if (symbol == "^") return rules.also_see;
  if (symbol == "&") return from.satellite ? rules.similar_up : rules.similar_down;
  return 0;
}

// Scored alternatives of `lemma` per part of speech, best first, and which part of speech
// the base form's entry uses.
LemmaPlan PlanLemma(const Model& model, const std::string& lemma, const Rules& rules) {
  const Lexicon& lexicon = model.lexicon();
  const auto& senses = lexicon.lemmas.at(lemma);
  const auto weights = model.SenseWeights(lemma, rules);
  LemmaPlan plan;
  double total = 0;
  for (int p = 0; p < kPosCount; ++p) {
    for (double w : weights[p]) plan.pos_weight[p] += w;
    total += plan.pos_weight[p];
  }
  if (total <= 0) {
    plan.base_ok = false;
    return plan;
  }
  for (int p = 1; p < kPosCount; ++p) {
    if (plan.pos_weight[p] > plan.pos_weight[plan.dominant_pos]) plan.dominant_pos = p;
  }
  for (int p = 0; p < kPosCount; ++p) {
    std::map<std::string, double> scores, shares;
    std::map<std::string, int> tiers;
    // `weight` is the sense's share of the lemma, `relation` how near `synset` is to it.
    auto add_from = [&](int synset, double weight, double relation) {
      if (weight <= 0 || relation <= 0 || model.Tainted(synset)) return;
      for (const Member& m : lexicon.synsets[synset].members) {
        if (m.capitalised || m.word == lemma) continue;
        // Auxiliaries would turn a content verb into a grammar word ("run" -> "be").
        if (IsAuxiliary(m.word)) continue;
        const int pos = static_cast<int>(lexicon.synsets[synset].pos);
        if (!model.SameForm(lemma, m.word, pos)) continue;
        // A very polysemous word ("get" for "begin") only through a sense tagged for it.
        if (m.tag_count == 0 &&
            model.SenseCount(m.word, pos) > rules.polysemous_senses)
          continue;
        const int tags = model.TotalTags(m.word);
        int tier = 2;
        if (relation >= 1.0) {
          if (tags >= rules.min_alt_tags && m.tag_count >= rules.min_alt_sense_tags) {
            tier = 0;
          } else if (rules.fill_to > 0 && tags >= rules.fill_synonym_tags) {
            tier = 1;
          } else {
            continue;
          }
        } else if (tags < rules.min_alt_tags || m.tag_count < rules.related_sense_tags) {
          continue;
        }
        if (!model.IsAlternative(m.word, rules)) continue;
        double q = std::pow(1.0 + m.tag_count, rules.tag_power) *
                   std::pow(1.0 + std::log1p(tags), rules.common_power);
        if (tags == 0) q *= rules.untagged_alt;
        scores[m.word] += weight * relation * q;
        shares[m.word] += weight;
        auto [it, fresh] = tiers.emplace(m.word, tier);
        if (!fresh) it->second = std::min(it->second, tier);
      }
    };
    for (const ChosenSense& chosen :
         ChooseSenses(model, lemma, p, weights[p], plan.pos_weight[p], rules)) {
      const int synset = senses[p].synsets[chosen.rank];
      add_from(synset, chosen.weight, 1.0);
      for (const Pointer& ptr : lexicon.synsets[synset].pointers) {
        if (ptr.symbol == "@" && !model.SpecificHypernym(ptr.target, rules)) continue;
        add_from(ptr.target, chosen.weight,
                 RelationWeight(lexicon.synsets[synset], lexicon.synsets[ptr.target],
                                ptr.symbol, rules));
      }
    }
    for (const auto& [word, score] : scores) {
      const int tier = tiers[word];
      plan.by_pos[p].push_back({word, score, shares[word], tier < 2, tier});
    }
    std::sort(plan.by_pos[p].begin(), plan.by_pos[p].end(), [](const Scored& a, const Scored& b) {
      return a.score != b.score ? a.score > b.score : a.word < b.word;
    });
  }
  return plan;
}

std::vector<std::string> Select(const std::vector<Scored>& scored, const Rules& rules,
                                double pos_share = 1.0) {
  std::vector<std::string> out;
  bool any_direct = false;
  double top = 0;
  for (const Scored& s : scored) {
    if (s.tier == 1) continue;
    any_direct = any_direct || (s.direct && s.share * pos_share >= rules.min_share);
  }
  // The cut is relative to the best word that may be chosen: a related word left out for a
  // synonym never pushes the synonyms under the cut. Words under the share still count, so
  // a lemma whose best word comes from a rare sense keeps a short list.
  for (const Scored& s : scored) {
    if (s.tier == 1 || (rules.related_fallback && any_direct && !s.direct)) continue;
    top = std::max(top, s.score);
  }
  for (const Scored& s : scored) {
    if (out.size() >= rules.cap) break;
    if (s.tier == 1 || (rules.related_fallback && any_direct && !s.direct)) continue;
    if (s.score < rules.relative_cut * top) break;
    if (s.share * pos_share < rules.min_share) continue;
    out.push_back(s.word);
  }
  // A short list is filled by less used synonyms, then by related words, best first.
  for (int tier = 1; tier <= 2; ++tier) {
    const size_t fill = tier == 1 ? std::max(rules.fill_to, rules.fill_synonyms_to) : rules.fill_to;
    for (const Scored& s : scored) {
      if (out.size() >= fill) break;
      if (s.tier != tier || s.share * pos_share < rules.min_share) continue;
      if (std::find(out.begin(), out.end(), s.word) != out.end()) continue;
      out.push_back(s.word);
    }
  }
  return out;
}

// Whether `word` is a synonym of the lemma tagged in its sense (tier 0) in `scored`.
bool IsSure(const std::vector<Scored>& scored, const std::string& word) {
  for (const Scored& s : scored) {
    if (s.word == word) return s.tier == 0;
  }
  return false;
}

// Select, tried again with rules.fallback_share when the list would be left out.
std::vector<std::string> SelectOrFallback(const std::vector<Scored>& scored, const Rules& rules,
                                          double pos_share = 1.0) {
  std::vector<std::string> out = Select(scored, rules, pos_share);
  if (rules.fallback_share <= 0 || out.size() >= rules.min_alternatives) return out;
  if (out.size() == 1 && IsSure(scored, out[0])) return out;
  Rules wider = rules;
  wider.min_share = rules.fallback_share;
  wider.fill_to = 0;
  wider.fill_synonyms_to = 0;
  std::vector<std::string> retry = Select(scored, wider, pos_share);
  return retry.size() >= rules.min_alternatives ? retry : out;
}

struct FormCandidate {
  std::string lemma;
  int pos;
  double pos_weight;
  std::vector<std::string> alternatives;
  std::set<std::string> sure;  // alternatives that are synonyms tagged in their sense
};


}  // namespace

std::vector<Entry> BuildEntries(const Lexicon& lexicon, const SpellingList& spelling,
                                const ProfanityList& profanity, Flavour flavour) {
  const Rules rules = RulesFor(flavour);
  const Inflector inflector(lexicon, spelling);
  Model model(lexicon, spelling, profanity);
  model.IndexForms(inflector);
  std::map<std::string, std::vector<std::string>> base;
  std::map<std::string, std::vector<FormCandidate>> forms;
  // Per entry name, the alternatives that may stand alone: synonyms tagged in their sense.
  std::map<std::string, std::set<std::string>> sure;
  // Strict files: every lemma that inflects to a word, whether or not it has alternatives
  // here, so a form two lemmas share ("leaves": leaf, leave) is known to be ambiguous.
  std::unordered_map<std::string, std::set<std::string>> producers;
  if (rules.strict_forms) {
    for (const auto& [lemma, senses] : lexicon.lemmas) {
      if (!IsLetters(lemma)) continue;
      for (int p = 0; p < kPosCount; ++p) {
        if (senses[p].synsets.empty()) continue;
        for (Slot slot : SlotsOf(static_cast<Pos>(p))) {
          auto form = inflector.Form(lemma, static_cast<Pos>(p), slot);
          if (form && *form != lemma) producers[*form].insert(lemma);
        }
      }
    }
  }
  auto ambiguous = [&](const std::string& form) {
    auto it = producers.find(form);
    return it != producers.end() && it->second.size() > 1;
  };
  for (const auto& entry : lexicon.lemmas) {
    const std::string& lemma = entry.first;
    // A function word ("can", "will") has no entry of its own, but the plural and verb
    // forms of its tagged noun and verb senses ("cans", "wills") are read in those senses.
    // Modals do not inflect, so their forms come from the content reading; "be", "have" and
    // "do" inflect as auxiliaries and are left out, as are words with adjective senses
    // (numerals, "near", "even"), whose forms mostly come from rare senses.
    const bool forms_only = !model.IsName(lemma);
    if (forms_only && (!model.IsName(lemma, true) || lemma == "be" || lemma == "have" ||
                       lemma == "do" ||
                       !entry.second[static_cast<int>(Pos::kAdj)].synsets.empty()))
      continue;
    if (model.TotalTags(lemma) < rules.min_lemma_tags) continue;
    const LemmaPlan plan = PlanLemma(model, lemma, rules);
    std::vector<std::string> chosen;
    if (forms_only) {
    } else if (rules.dominant_pos) {
      if (plan.base_ok) {
        const int p = plan.dominant_pos;
        double total = 0;
        for (double w : plan.pos_weight) total += w;
        chosen = SelectOrFallback(plan.by_pos[p], rules, plan.pos_weight[p] / total);
        for (const std::string& alt : chosen) {
          if (IsSure(plan.by_pos[p], alt)) sure[lemma].insert(alt);
        }
      }
    } else {
      // Every part of speech's alternatives merged, each weighted by its share of the lemma.
      std::map<std::string, double> merged;
      for (int p = 0; p < kPosCount; ++p) {
        const auto& list = plan.by_pos[p];
        if (list.empty()) continue;
        for (const Scored& s : list) merged[s.word] += s.score * plan.pos_weight[p] / list[0].score;
      }
      std::vector<Scored> merged_list;
      for (const auto& [word, score] : merged) merged_list.push_back({word, score, 1.0});
      std::sort(merged_list.begin(), merged_list.end(), [](const Scored& a, const Scored& b) {
        return a.score != b.score ? a.score > b.score : a.word < b.word;
      });
      chosen = Select(merged_list, rules);
    }
    if (!chosen.empty()) base[lemma] = chosen;
    for (int p = 0; p < kPosCount; ++p) {
      if (forms_only && (p > static_cast<int>(Pos::kVerb) || model.PosTags(lemma, p) == 0))
        continue;
      std::vector<std::string> selected = SelectOrFallback(plan.by_pos[p], rules);
      if (selected.empty()) continue;
      for (Slot slot : SlotsOf(static_cast<Pos>(p))) {
        auto form = inflector.Form(lemma, static_cast<Pos>(p), slot);
        if (!form || !IsLetters(*form) || IsFunctionWord(*form)) continue;
        // A function word's form that WordNet lists in another part of speech ("daring")
        // is read as that word, not as the function word's form.
        if (forms_only) {
          auto own = lexicon.lemmas.find(*form);
          bool other = false;
          for (int q = 0; own != lexicon.lemmas.end() && q < kPosCount; ++q)
            other = other || (q != p && !own->second[q].synsets.empty());
          if (other) continue;
        }
        FormCandidate candidate{lemma, p, plan.pos_weight[p], {}};
        for (const std::string& alt : selected) {
          auto alt_form = inflector.Matching(alt, static_cast<Pos>(p), slot);
          if (!alt_form || *alt_form == *form) continue;
          if (!model.IsAlternative(*alt_form, rules)) continue;
          auto& alts = candidate.alternatives;
          if (std::find(alts.begin(), alts.end(), *alt_form) == alts.end())
            alts.push_back(*alt_form);
          if (IsSure(plan.by_pos[p], alt)) candidate.sure.insert(*alt_form);
        }
        if (!candidate.alternatives.empty()) forms[*form].push_back(std::move(candidate));
      }
    }
  }
  // A word that is both a lemma and another lemma's inflected form ("bigger", "said"):
  // Good takes the inflected reading when the other lemma is the more used, since that is
  // how the word mostly appears in text; the strict files only when the word is the form of
  // that one lemma alone and the lemma is `form_over_lemma` times as used.
  if (rules.strict_forms && rules.form_over_lemma > 0) {
    for (const auto& [form, candidates] : forms) {
      auto it = base.find(form);
      if (it == base.end()) continue;
      std::set<std::string> lemmas;
      for (const FormCandidate& c : candidates) lemmas.insert(c.lemma);
      // A function word's form never takes over a lemma's own entry ("evening", "canned").
      if (lemmas.size() == 1 && !ambiguous(form) && !IsFunctionWord(*lemmas.begin()) &&
          model.TotalTags(*lemmas.begin()) > rules.form_over_lemma * model.TotalTags(form))
        base.erase(it);
    }
  }
  if (!rules.strict_forms) {
    for (const auto& [form, candidates] : forms) {
      auto it = base.find(form);
      if (it == base.end()) continue;
      for (const FormCandidate& c : candidates) {
        if (!IsFunctionWord(c.lemma) && model.TotalTags(c.lemma) > model.TotalTags(form)) {
          base.erase(it);
          break;
        }
      }
    }
  }
  std::vector<Entry> entries;
  for (auto& [name, alts] : base) entries.push_back({name, alts});
  for (auto& [form, candidates] : forms) {
    if (base.count(form) || ambiguous(form)) continue;
    std::set<std::string> lemmas;
    for (const FormCandidate& c : candidates) lemmas.insert(c.lemma);
    std::string lemma = *lemmas.begin();
    if (lemmas.size() > 1) {
      if (rules.strict_forms) continue;
      for (const std::string& l : lemmas) {
        if (model.TotalTags(l) > model.TotalTags(lemma)) lemma = l;
      }
    }
    Entry entry{form, {}};
    // The parts of speech of `lemma` that inflect to the form, alternatives or not ("pots":
    // noun plural and verb -s of pot), and the one with the most weight among them.
    const auto weights = model.SenseWeights(lemma, rules);
    std::array<double, kPosCount> pos_weight{};
    double producing = 0;
    int dominant = -1;
    for (int p = 0; p < kPosCount; ++p) {
      bool produces = false;
      for (Slot slot : SlotsOf(static_cast<Pos>(p))) {
        auto f = inflector.Form(lemma, static_cast<Pos>(p), slot);
        produces = produces || (f && *f == form);
      }
      if (!produces) continue;
      // Tagged uses decide; the smoothed sense weights only when no reading is tagged.
      pos_weight[p] = model.PosTags(lemma, p);
      if (model.TotalTags(lemma) == 0) {
        for (double w : weights[p]) pos_weight[p] += w;
      }
      producing += pos_weight[p];
      if (dominant < 0 || pos_weight[p] > pos_weight[dominant]) dominant = p;
    }
    // Strict files: only the dominant reading's alternatives, and only when it clearly
    // dominates; a form read either way ("works") is left out rather than guessed.
    // Without such a reading, only alternatives that every reading offers stand ("costs":
    // "prices" is right for the noun and the verb alike).
    const bool clear = dominant >= 0 && pos_weight[dominant] >= rules.form_pos_share * producing;
    std::vector<const FormCandidate*> ordered;
    for (const FormCandidate& c : candidates) {
      if (c.lemma != lemma || (rules.form_pos_share > 0 && clear && c.pos != dominant)) continue;
      ordered.push_back(&c);
    }
    if (rules.form_pos_share > 0 && !clear) {
      int readings = 0;
      for (int p = 0; p < kPosCount; ++p) readings += pos_weight[p] > 0 || p == dominant;
      std::map<std::string, int> offered;
      std::set<int> with_alternatives;
      for (const FormCandidate* c : ordered) {
        with_alternatives.insert(c->pos);
        for (const std::string& alt : c->alternatives) ++offered[alt];
      }
      if (dominant < 0 || static_cast<int>(with_alternatives.size()) < readings) continue;
      // Kept in the order of the heaviest reading.
      const FormCandidate* heaviest = nullptr;
      for (const FormCandidate* c : ordered) {
        if (c->pos == dominant) heaviest = c;
      }
      if (!heaviest) continue;
      for (const std::string& alt : heaviest->alternatives) {
        if (offered[alt] == readings) entry.alternatives.push_back(alt);
      }
      if (entry.alternatives.empty()) continue;
      for (const FormCandidate* c : ordered) sure[form].insert(c->sure.begin(), c->sure.end());
      if (entry.alternatives.size() > rules.cap) entry.alternatives.resize(rules.cap);
      entries.push_back(std::move(entry));
      continue;
    }
    // Good merges every reading, the most used part of speech first.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FormCandidate* a, const FormCandidate* b) {
                       return a->pos_weight > b->pos_weight;
                     });
    for (const FormCandidate* cp : ordered) {
      const FormCandidate& c = *cp;
      sure[form].insert(c.sure.begin(), c.sure.end());
      for (const std::string& alt : c.alternatives) {
        if (std::find(entry.alternatives.begin(), entry.alternatives.end(), alt) ==
            entry.alternatives.end())
          entry.alternatives.push_back(alt);
      }
    }
    if (entry.alternatives.size() > rules.cap) entry.alternatives.resize(rules.cap);
    entries.push_back(std::move(entry));
  }
  // Entries left with too few alternatives go, unless the one alternative is a synonym
  // tagged in its sense. Their names have still held back other lemmas' forms above, so a
  // word never takes the entry of a reading it is not mostly used in.
  std::erase_if(entries, [&](const Entry& e) {
    if (e.alternatives.size() >= rules.min_alternatives) return false;
    auto it = sure.find(e.name);
    return e.alternatives.size() != 1 || it == sure.end() || !it->second.count(e.alternatives[0]);
  });
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

std::string FormatColon(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    out += '"' + e.name + "\":\"";
    for (size_t i = 0; i < e.alternatives.size(); ++i) {
      if (i) out += '|';
      out += e.alternatives[i];
    }
    out += "\",\n";
  }
  return out;
}

std::string FormatArrow(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    out += "\" " + e.name + " \" => \" ";
    for (size_t i = 0; i < e.alternatives.size(); ++i) {
      if (i) out += '|';
      out += e.alternatives[i];
    }
    out += " \",\n";
  }
  return out;
}

std::string FormatForms(const Lexicon& lexicon, const SpellingList& spelling) {
  const Inflector inflector(lexicon, spelling);
  constexpr char kSlotLetters[kSlotCount] = {'p', 's', 'g', 't', 'n', 'd', 'c', 'u'};
  std::string out;
  for (const auto& [lemma, senses] : lexicon.lemmas) {
    if (!IsLetters(lemma)) continue;
    // form -> the slots it fills, in slot order
    std::map<std::string, std::string> forms;
    for (int p = 0; p < kPosCount; ++p) {
      if (senses[p].synsets.empty()) continue;
      for (Slot slot : SlotsOf(static_cast<Pos>(p))) {
        const auto form = inflector.Form(lemma, static_cast<Pos>(p), slot);
        if (!form || *form == lemma || !IsLetters(*form)) continue;
        std::string& slots = forms[*form];
        const char letter = kSlotLetters[static_cast<int>(slot)];
        if (slots.find(letter) == std::string::npos) slots += letter;
      }
      // What the exception lists give beyond the rules ("went", "gone" when a verb lists
      // more past forms than the rules tell apart), in the slot its ending says.
      const auto listed = lexicon.exceptions[p].find(lemma);
      if (listed == lexicon.exceptions[p].end()) continue;
      for (const std::string& form : listed->second) {
        if (form == lemma || !IsLetters(form)) continue;
        char letter = 'p';
        if (p == static_cast<int>(Pos::kVerb)) {
          letter = form.ends_with("ing") ? 'g' : form.ends_with('s') ? 's' : 'd';
        } else if (p == static_cast<int>(Pos::kAdj) || p == static_cast<int>(Pos::kAdv)) {
          letter = form.ends_with("st") ? 'u' : 'c';
        }
        std::string& slots = forms[form];
        if (slots.empty()) slots += letter;
      }
    }
    if (forms.empty()) continue;
    out += lemma;
    char separator = '\t';
    for (auto& [form, slots] : forms) {
      std::sort(slots.begin(), slots.end());
      if (lexicon.lemmas.count(form) != 0) slots += 'l';
      out += separator;
      out += form;
      out += '/';
      out += slots;
      separator = ' ';
    }
    out += '\n';
  }
  return out;
}

}  // namespace sorvanel::builder
