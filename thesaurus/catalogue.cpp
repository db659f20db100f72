// Thesaurus file paths of the catalogue.
#include "thesaurus/catalogue.h"

namespace sorvanel {

std::string ThesaurusFilePath(std::string_view folder, int choice) {
  if (!IsThesaurusChoice(choice)) return {};
  std::string path(folder.empty() ? "./" : folder);
  if (path.back() != '/') path += '/';
  path += kCatalogue[static_cast<size_t>(choice)].file_name;
  return path;
}

}  // namespace sorvanel
