// Regular English spelling rules (sibilant -es, consonant-y to -ies, silent-e dropping,
// final consonant doubling) checked against the spelling list, with WordNet's exception
// lists taking precedence for irregular words.
#include "inflect.h"

#include <algorithm>

namespace sorvanel::builder {
namespace {

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool EndsWith(const std::string& word, std::string_view suffix) {
  return word.size() >= suffix.size() &&
         word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "s" forms of nouns and verbs.
std::vector<std::string> SForms(const std::string& w) {
  const size_t n = w.size();
  if (EndsWith(w, "s") || EndsWith(w, "x") || EndsWith(w, "z") || EndsWith(w, "ch") ||
      EndsWith(w, "sh")) {
    return {w + "es"};
  }
  if (n >= 2 && w[n - 1] == 'y' && !IsVowel(w[n - 2])) return {w.substr(0, n - 1) + "ies"};
  if (n >= 2 && w[n - 1] == 'o' && !IsVowel(w[n - 2])) return {w + "es", w + "s"};
  return {w + "s"};
}

// Forms made by adding a vowel-initial suffix ("ing", "ed", "er", "est").
std::vector<std::string> VowelSuffixForms(const std::string& w, const std::string& suffix) {
  const size_t n = w.size();
  std::vector<std::string> out;
  if (suffix == "ing" && EndsWith(w, "ie")) return {w.substr(0, n - 2) + "ying"};
  if (w.back() == 'e') {
    if (suffix == "ing") {
      if (EndsWith(w, "ee") || EndsWith(w, "ye") || EndsWith(w, "oe")) return {w + suffix};
      return {w.substr(0, n - 1) + suffix};
    }
    return {w + suffix.substr(1)};
  }
  if (suffix != "ing" && n >= 2 && w[n - 1] == 'y' && !IsVowel(w[n - 2])) {
    return {w.substr(0, n - 1) + "i" + suffix};
  }
  // Doubling of a final consonant after a single vowel ("stop", "big"); which one applies
  // is left to the spelling list, the undoubled form first.
  out.push_back(w + suffix);
  if (n >= 3 && !IsVowel(w[n - 1]) && IsVowel(w[n - 2]) && !IsVowel(w[n - 3]) &&
      std::string_view("wxy").find(w[n - 1]) == std::string_view::npos) {
    out.push_back(w + w.back() + suffix);
  }
  return out;
}

}  // namespace

std::vector<Slot> SlotsOf(Pos pos) {
  switch (pos) {
    case Pos::kNoun: return {Slot::kPlural};
    case Pos::kVerb: return {Slot::kThird, Slot::kIng, Slot::kPast, Slot::kParticiple, Slot::kEd};
    case Pos::kAdj: return {Slot::kComparative, Slot::kSuperlative};
    case Pos::kAdv: return {};
  }
  return {};
}

std::optional<std::string> Inflector::FirstKnown(const std::vector<std::string>& candidates) const {
  for (const std::string& c : candidates) {
    if (spelling_.Contains(c)) return c;
  }
  return std::nullopt;
}

std::optional<std::string> Inflector::Regular(const std::string& w, Pos pos, Slot slot) const {
  switch (slot) {
    case Slot::kPlural:
    case Slot::kThird: return FirstKnown(SForms(w));
    case Slot::kIng: return FirstKnown(VowelSuffixForms(w, "ing"));
    case Slot::kEd: return FirstKnown(VowelSuffixForms(w, "ed"));
    case Slot::kComparative: return FirstKnown(VowelSuffixForms(w, "er"));
    case Slot::kSuperlative: return FirstKnown(VowelSuffixForms(w, "est"));
    default: return std::nullopt;
  }
  (void)pos;
}

std::optional<std::string> Inflector::WordForm(const std::string& w, Pos pos, Slot slot) const {
  const auto& exceptions = lexicon_.exceptions[static_cast<int>(pos)];
  auto it = exceptions.find(w);
  std::vector<std::string> listed;
  if (it != exceptions.end()) {
    for (const std::string& f : it->second) {
      if (f.find(' ') == std::string::npos && spelling_.Contains(f)) listed.push_back(f);
    }
  }
  auto with_suffix = [&](std::string_view suffix) {
    std::vector<std::string> out;
    for (const std::string& f : listed) {
      if (EndsWith(f, suffix)) out.push_back(f);
    }
    return out;
  };
  auto single = [](const std::vector<std::string>& forms) -> std::optional<std::string> {
    if (forms.size() == 1) return forms[0];
    return std::nullopt;
  };
  std::optional<std::string> form;
  switch (pos) {
    case Pos::kNoun:
      if (!listed.empty()) return single(listed);
      form = Regular(w, pos, slot);
      break;
    case Pos::kAdj:
      if (slot == Slot::kComparative && !with_suffix("er").empty()) return single(with_suffix("er"));
      if (slot == Slot::kSuperlative && !with_suffix("st").empty()) return single(with_suffix("st"));
      form = Regular(w, pos, slot);
      break;
    case Pos::kVerb: {
      if (slot == Slot::kThird) {
        form = Regular(w, pos, slot);
        break;
      }
      if (slot == Slot::kIng) {
        auto ing = with_suffix("ing");
        form = ing.empty() ? Regular(w, pos, slot) : single(ing);
        break;
      }
      // Past forms: the listed ones that are neither -ing nor -s forms.
      std::vector<std::string> past;
      const auto s_forms = SForms(w);
      for (const std::string& f : listed) {
        if (!EndsWith(f, "ing") && std::find(s_forms.begin(), s_forms.end(), f) == s_forms.end())
          past.push_back(f);
      }
      std::optional<std::string> regular = Regular(w, pos, Slot::kEd);
      if (past.empty() || (regular && std::find(past.begin(), past.end(), *regular) != past.end()))
        past.clear();
      if (past.empty()) {
        if (slot == Slot::kEd) form = regular;
        break;
      }
      if (past.size() == 1) {
        if (slot == Slot::kEd) form = past[0];
        break;
      }
      // Two forms: the participle is the one ending in "n" ("gone", "taken", "seen"), or,
      // when the two differ only in an "a" against a "u", the "u" one ("began" / "begun",
      // "sang" / "sung", "swam" / "swum").
      if (past.size() != 2) break;
      std::optional<size_t> participle;
      if ((past[0].back() == 'n') != (past[1].back() == 'n')) {
        participle = past[0].back() == 'n' ? 0 : 1;
      } else if (past[0].size() == past[1].size()) {
        size_t differing = 0, at = 0;
        for (size_t i = 0; i < past[0].size(); ++i) {
          if (past[0][i] != past[1][i]) {
            ++differing;
            at = i;
          }
        }
        if (differing == 1 && past[0][at] == 'u' && past[1][at] == 'a') participle = 0;
        if (differing == 1 && past[0][at] == 'a' && past[1][at] == 'u') participle = 1;
      }
      if (participle) {
        if (slot == Slot::kPast) form = past[1 - *participle];
        if (slot == Slot::kParticiple) form = past[*participle];
      }
      break;
    }
    case Pos::kAdv: break;
  }
  if (form && *form == w) return std::nullopt;
  return form;
}

std::optional<std::string> Inflector::Form(const std::string& base, Pos pos, Slot slot) const {
  size_t space = base.find(' ');
  if (space == std::string::npos) return WordForm(base, pos, slot);
  if (pos == Pos::kVerb) {
    auto head = WordForm(base.substr(0, space), pos, slot);
    if (!head) return std::nullopt;
    return *head + base.substr(space);
  }
  if (pos == Pos::kNoun) {
    size_t last = base.rfind(' ');
    auto head = WordForm(base.substr(last + 1), pos, slot);
    if (!head) return std::nullopt;
    return base.substr(0, last + 1) + *head;
  }
  return std::nullopt;
}

std::optional<std::string> Inflector::Matching(const std::string& base, Pos pos, Slot slot) const {
  if (auto form = Form(base, pos, slot)) return form;
  // An entry in the past tense or past participle takes alternatives whose two forms agree.
  if (slot == Slot::kPast || slot == Slot::kParticiple) return Form(base, pos, Slot::kEd);
  return std::nullopt;
}

}  // namespace sorvanel::builder
