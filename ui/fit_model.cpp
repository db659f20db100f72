// Finding and reading the fit's language model for the window.
#include "ui/fit_model.h"

#include <QtGlobal>
#include <filesystem>
#include <iostream>

namespace sorvanel {

FitModel::FitModel(std::string path) : path_(std::move(path)) {}

bool FitModel::present() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(path_, ec);
}

const fit::LanguageModel& FitModel::Get() {
  if (!model_) model_ = fit::LanguageModel::Read(path_);
  return *model_;
}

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
  if (!chooser_) {
    chooser_ = std::make_unique<fit::ContextChooser>(model_.Get(), seeds_, settings_);
    chooser_->UsePronunciations(sounds_);
    chooser_->UseReadings(readings_);
  }
  chooser_->BeginWord(word, value, alternatives, store);
}

uint32_t WindowFitChooser::Choose(std::string_view text, size_t start, size_t length) {
  const uint32_t j = chooser_->Choose(text, start, length);
  if (j != kKeep) chosen_.push_back(Chosen{static_cast<uint32_t>(start), chooser_->chances()[j]});
  return j;
}

}  // namespace sorvanel

namespace sorvanel {

const Pronunciations* WindowPronunciations::Get() {
  if (!sounds_) {
    sounds_ = Pronunciations::ReadOrWarn(
        path_, [](const std::string& message) { qWarning("%s", message.c_str()); });
  }
  return &*sounds_;
}

}  // namespace sorvanel
