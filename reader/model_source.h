// Where the masked model comes from, as the user names it: "none" (no model), a folder that
// holds one, or the name of a model on the Hugging Face Hub ("org/name"). Parsing touches
// the file system only to ask whether the text names an existing folder.
#pragma once

#include <string>
#include <string_view>

namespace sorvanel::reader {

// The model a user gets when they name none.
inline constexpr std::string_view kDefaultModel = "distilbert/distilbert-base-uncased";

struct ModelChoice {
  enum Kind { kNone, kFolder, kHubName } kind = kNone;
  std::string text;  // the folder or the Hub name as given; empty for kNone
};

// "none" (any letter case) is kNone; a text that names an existing directory is kFolder;
// anything else is taken as a Hub name (FetchModel checks that it is a valid one).
ModelChoice ParseModelChoice(std::string_view text);

// True when `name` is a repository name the Hub accepts: "name" or "org/name" of letters,
// digits, '-', '_' and '.', neither part starting or ending with '-' or '.', no "--" or
// "..", at most 96 characters. Such a name cannot step out of the cache folder.
bool IsValidRepoName(std::string_view name);

}  // namespace sorvanel::reader
