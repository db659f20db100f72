// What sorvanel-cli says, in Chinese or English: the engine's status messages and the
// command line's own messages. The exit codes do not depend on the language.
#pragma once

#include <string>

#include "thesaurus/status.h"

namespace sorvanel::cli {

enum class Language { kChinese, kEnglish };

// Chinese when the locale for messages (LC_ALL, else LC_MESSAGES, else LANG, the first that
// is set and not empty) starts with "zh"; English otherwise.
Language MessageLanguage();

// `message` for the status line: "Best词库共有3条" / "Best thesaurus: 3 entries".
std::string StatusText(const StatusMessage& message, Language language);

// The command line's own messages.
enum class Message {
  kMissingThesaurus,  // followed by ": " and the path
  kInterrupted,
  kCannotWriteOutput,  // followed by ": " and the reason
  kNoLanguageModel,    // followed by ": " and the path; the run goes on without the fit
};
std::string MessageText(Message message, Language language);

}  // namespace sorvanel::cli
