// The plain draw among a word's alternatives.
#include "rewrite/chooser.h"

namespace sorvanel {

void RandomChooser::BeginWord(std::string_view, std::string_view value,
                              std::span<const std::string_view> alternatives,
                              const ThesaurusStore&) {
  // A value without a bar is its own only alternative: no number is drawn for it.
  chosen_ = value.find('|') == std::string_view::npos
                ? 0
                : RandomDraw(seeds_, static_cast<uint32_t>(alternatives.size()));
}

}  // namespace sorvanel
