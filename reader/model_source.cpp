/*
 * Sorts the user's model text into no model, an existing folder or a Hub name, and separately
 * tells whether a name is one the Hub accepts; ParseModelChoice does not run that check.
 */
#include "reader/model_source.h"

#include <filesystem>
#include <system_error>

namespace sorvanel::reader {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// One part of a repository name: the Hub's own rule, a word boundary at each end, so that
// '-' and '.' sit only inside.
bool IsValidPart(std::string_view part) {
  if (part.empty()) return false;
  for (const char c : part) {
    if (!IsNameChar(c)) return false;
  }
  auto edge = [](char c) { return c == '-' || c == '.'; };
  return !edge(part.front()) && !edge(part.back());
}

}  // namespace

bool IsValidRepoName(std::string_view name) {
  if (name.empty() || name.size() > 96) return false;
  if (name.find("--") != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return false;
  }
  if (name.ends_with(".git")) return false;
  // Only the first slash splits; a second one stays in the right-hand part, where IsNameChar
  // refuses it, so "a/b/c" fails.
  const size_t slash = name.find('/');
  if (slash == std::string_view::npos) return IsValidPart(name);
  return IsValidPart(name.substr(0, slash)) && IsValidPart(name.substr(slash + 1));
}

ModelChoice ParseModelChoice(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "none") return {ModelChoice::kNone, {}};
  // With the error code, a failed lookup counts as no folder instead of throwing. An existing
  // local folder "org/name" wins over the Hub model of that name.
  std::error_code ec;
  if (!text.empty() && std::filesystem::is_directory(std::filesystem::path(text), ec)) {
    return {ModelChoice::kFolder, std::string(text)};
  }
  return {ModelChoice::kHubName, std::string(text)};
}

}  // namespace sorvanel::reader
