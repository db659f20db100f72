// The plain draw among a word's alternatives.
#include "rewrite/chooser.h"

namespace sorvanel {

void RandomChooser::BeginWord(std::string_view, std::string_view value,
                              std::span<const std::string_view> alternatives,
                              const ThesaurusStore&) {
  // A value without a bar is its own only alternative: no number is drawn for it.
  const bool bar = value.find('|') != std::string_view::npos;
  drawn_among_ = bar ? static_cast<uint32_t>(alternatives.size()) : 1;
  chosen_ = bar ? RandomDraw(seeds_, drawn_among_) : 0;
}

void RandomChooser::LastDraw(std::vector<WeightedAlternative>& out) const {
  out.clear();
  for (uint32_t i = 0; i < drawn_among_; ++i) out.push_back(WeightedAlternative{i, 1.0f});
}

}  // namespace sorvanel
