// Finding and reading the fit's language model for the window.
#include "ui/fit_model.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <QtGlobal>

#include "fit/fit_factory.h"

namespace sorvanel {

FitModel::FitModel(std::string path) : path_(std::move(path)) {}

// Looks at the disk on each call without reading the model; with the error code, a failed query
// gives false instead of throwing.
bool FitModel::present() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(path_, ec);
}

const fit::LanguageModel& FitModel::Get() {
  // The model is read on first use and kept. If Read throws, model_ stays unset and the next call
  // tries again.
  if (!model_) model_ = fit::LanguageModel::Read(path_);
  return *model_;
}

// Only the first call uses the folder: later calls return the same pairs whatever they pass, and a
// warning is printed at most once.
const fit::LearnedPairs& FitModel::Pairs(const std::string& folder) {
  if (!pairs_) {
    std::string warning;
    pairs_ = fit::ReadPairsOrWarn(
        (std::filesystem::path(folder) / std::string(fit::kLearnedPairsFile)).string(), &warning);
    if (!warning.empty()) std::cerr << "sorvanel: warning: " << warning << "\n";
  }
  return *pairs_;
}

}  // namespace sorvanel

namespace sorvanel {

void WindowFitChooser::BeginWord(std::string_view word, std::string_view value,
                                 std::span<const std::string_view> alternatives,
                                 const ThesaurusStore& store) {
  // The chooser is made at the first word, which puts off reading the model until then; later
  // words reuse it with the same settings.
  if (!chooser_) {
    chooser_ = fit::MakeRunChooser({&model_.Get(), pairs_, thesaurus_}, seeds_);
    chooser_->UsePronunciations(sounds_);
    chooser_->UseWordForms(forms_);
    chooser_->UseReadings(readings_);
  }
  chooser_->BeginWord(word, value, alternatives, store);
  // Copies the views, not their characters, and words_ holds them on in the RunChances, so the
  // alternatives' text must outlive the taken result.
  word_.assign(alternatives.begin(), alternatives.end());
  word_recorded_ = false;
}

// Needs a BeginWord first. A kept occurrence leaves no record, so RunChances::Find gives null for
// it.
uint32_t WindowFitChooser::Choose(std::string_view text, size_t start, size_t length) {
  const uint32_t j = chooser_->Choose(text, start, length);
  if (j == kKeep) return j;
  // The word's alternatives are kept once, for the first of its occurrences replaced.
  if (!word_recorded_) {
    chances_.words_.push_back(word_);
    word_recorded_ = true;
  }
  const std::vector<float>& measured = chooser_->chances();
  // The offset is taken before the chances are appended. If a first word with 3 alternatives is
  // replaced once, the next word's first record has word 1 and offset 3.
  chances_.occurrences_.push_back({static_cast<uint32_t>(start), measured[j],
                                   static_cast<uint32_t>(chances_.words_.size() - 1),
                                   static_cast<uint32_t>(chances_.chances_.size())});
  chances_.chances_.insert(chances_.chances_.end(), measured.begin(), measured.end());
  return j;
}

RunChances WindowFitChooser::TakeChances() {
  RunChances taken = std::move(chances_);
  chances_ = RunChances();
  // Records come in the order of the Choose calls, while Find needs them by position. Their
  // indices point into the other two vectors, so sorting leaves those links intact.
  std::sort(taken.occurrences_.begin(), taken.occurrences_.end(),
            [](const auto& a, const auto& b) { return a.start < b.start; });
  return taken;
}

const RunChances::Occurrence* RunChances::Find(uint32_t start) const {
  // A binary search that relies on the order set by TakeChances; the result points into
  // occurrences_.
  const auto it = std::lower_bound(occurrences_.begin(), occurrences_.end(), start,
                                   [](const Occurrence& o, uint32_t s) { return o.start < s; });
  return it != occurrences_.end() && it->start == start ? &*it : nullptr;
}

float RunChances::Chosen(uint32_t start) const {
  const Occurrence* o = Find(start);
  // -1 stands for a position with no recorded replacement.
  return o ? o->chance : -1.0f;
}

// Matches by text, so the caller's order may differ from the measured one: measured a, b, c with
// 0.2, 0.5, 0.3 and asked for c, x, it gives 0.3, -1. With no match at all the result is empty.
std::vector<float> RunChances::Of(uint32_t start,
                                  std::span<const std::string_view> alternatives) const {
  const Occurrence* o = Find(start);
  if (!o) return {};
  const std::vector<std::string_view>& measured = words_[o->word];
  std::vector<float> out(alternatives.size(), -1.0f);
  bool any = false;
  for (size_t k = 0; k < alternatives.size(); ++k) {
    for (size_t m = 0; m < measured.size(); ++m) {
      if (measured[m] == alternatives[k]) {
        out[k] = chances_[o->first + m];
        any = true;
        break;
      }
    }
  }
  if (!any) out.clear();
  return out;
}

}  // namespace sorvanel

namespace sorvanel {

// Read at the first call and kept for later ones. The "%s" keeps a percent sign in the message
// from being taken as a format.
const Pronunciations* WindowPronunciations::Get() {
  if (!sounds_) {
    sounds_ = Pronunciations::ReadOrWarn(
        path_, [](const std::string& message) { qWarning("%s", message.c_str()); });
  }
  return &*sounds_;
}

}  // namespace sorvanel
