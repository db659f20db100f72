// Thesaurus file paths of the catalogue.
#include "thesaurus/catalogue.h"

#include <filesystem>
#include <system_error>

namespace sorvanel {

// Builds catalogue file paths and probes them on disk to pick the thesaurus folder; the range
// check comes first because choice indexes kCatalogue.
std::string ThesaurusFilePath(std::string_view folder, int choice) {
  if (!IsThesaurusChoice(choice)) return {};
  std::string path(folder.empty() ? "./" : folder);
  if (path.back() != '/') path += '/';
  path += kCatalogue[static_cast<size_t>(choice)].file_name;
  return path;
}

namespace {

bool HoldsAnyThesaurus(std::string_view folder) {
  for (int choice = 0; choice < kThesaurusCount; ++choice) {
    // With the error_code overload, a missing or unreachable file counts as absent instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(ThesaurusFilePath(folder, choice), ec)) return true;
  }
  return false;
}

}  // namespace

std::string DefaultThesaurusFolder(std::string_view program_folder) {
  std::string own(program_folder);
  if (HoldsAnyThesaurus(own)) return own;
  // Normalised by text alone, without resolving symlinks: "/opt/x/bin" gives
  // "/opt/x/share/sorvanel", and an empty folder gives "../share/sorvanel".
  const std::filesystem::path installed =
      (std::filesystem::path(own.empty() ? "." : own) / ".." / "share" / "sorvanel")
          .lexically_normal();
  if (HoldsAnyThesaurus(installed.string())) return installed.string();
  return own;
}

}  // namespace sorvanel
