// What sorvanel-cli says, in Chinese or English: the engine's status messages and the
// command line's own messages, help and errors, all from one catalogue. The exit codes do
// not depend on the language.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "thesaurus/status.h"

namespace sorvanel::cli {

enum class Language { kChinese, kEnglish };

// Chinese when the locale for messages (LC_ALL, else LC_MESSAGES, else LANG, the first that
// is set and not empty) starts with "zh"; English otherwise.
Language MessageLanguage();

// `message` for the status line: "Best词库共有3条" / "Best thesaurus: 3 entries".
std::string StatusText(const StatusMessage& message, Language language);

// The command line's own texts. A text may hold the placeholders %1 to %9, which
// FormatMessage fills in; both languages of one message hold the same placeholders.
enum class Message {
  // Failures and warnings of a run.
  kMissingThesaurus,  // %1 the thesaurus path
  kInterrupted,
  kCannotWriteOutput,  // %1 the reason
  kNoLanguageModel,    // %1 the path; the run goes on without the fit
  kCannotOpenFile,     // %1 the path, %2 the reason
  kCannotReadModel,    // %1 the path, %2 the reason
  kCannotReadPronunciations,  // %1 the path, %2 the reason
  kPronunciationsWarning,     // %1 why the dictionary cannot be used
  kPairsWarning,              // %1 why the pair file cannot be used
  kCannotReadPairs,           // %1 why the pair file cannot be used
  // The masked language model (cli/reader_options.cpp).
  kNoReaderModel,          // %1 the default model's name; the run goes on without it
  kReaderModelWarning,     // %1 kCannotReadReaderModel's text; the run goes on without it
  kCannotReadReaderModel,  // %1 the folder or file, %2 the reason
  kReaderModelNotCached,   // %1 the model's name
  kThreadsNotANumber,      // %1 the value, %2 the most threads
  kHelpModel,              // %1 the default model
  kHelpThreads,            // %1 the most threads
  kHelpPrecision,
  kPrecisionNotAName,      // %1 the value
  kNotARegularFile,    // a reason
  kListFileTooLarge,   // a reason; %1 the limit in MB
  kEmptyThesaurus,     // %1 the thesaurus path
  kOutOfMemory,        // %1 the file
  kOutOfMemoryAlone,
  kTextTooLarge,  // %1 the file
  // The engine's own texts of its limits, as EngineErrorText translates them.
  kEngineTextTooLarge,
  kEngineReplacementsTooLarge,
  kEngineOutputTooLarge,
  kEngineSpintaxTooLarge,
  kSpintaxSyntax,  // %1 the file
  // --variants and --output-dir.
  kVariantsNotANumber,  // %1 the text given, %2 the largest count
  kVersionNameClash,    // %1 and %2 the inputs, %3 the NAME
  kCannotWriteFolder,   // %1 the folder, %2 the reason
  kNotAFolder,          // a reason
  kCannotWriteVersion,  // %1 the path, %2 the reason
  kCannotWriteReport,   // %1 the path, %2 the reason
  kReportIsReadByTheRun,  // %1 the report's path, %2 the file it is
  kReportNotOnStdout,     // --report - while the text goes to stdout
  // --stats.
  kStatsLine,         // %1 the file, %2 words found, %3 candidates, %4 replacements
  kStatsUnfitted,     // %1 occurrences left, %2 mean chance; after kStatsLine with the fit
  kStatsReader,       // %1 the file, %2 the masked model or kStatsNoReader; with the fit
  kStatsNoReader,     // the name of the 3-gram fit alone in kStatsReader
  kVersionStatsLine,  // %1 the file, %2 versions, %3 words, %4 and %5 percentages
  // Command-line errors, each followed by kRunWithHelp on its own line.
  kNotOneOf,             // %1 the value, %2 the choices joined by commas
  kSeedNotANumber,       // %1 the value
  kUnexpectedArgument,   // %1 the argument
  kUnexpectedArguments,  // %1 the arguments
  kRequires,             // %1 and %2 options
  kExcludes,             // %1 and %2 options
  kTooManyValues,        // %1 the option, %2 at most, %3 received
  kMissingValue,         // %1 the option, %2 the count, %3 the value's kind
  kBadCommandLine,       // %1 the parser's own text
  kRunWithHelp,
  // --help.
  kHelpDescription,
  kHelpFooter,
  kHelpUsage,
  kHelpOptionsWord,  // "OPTIONS" in the usage line
  kHelpPositionals,
  kHelpOptions,
  kHelpNeeds,
  kHelpExcludes,
  kHelpHelp,
  kHelpVersion,
  kHelpThesaurus,
  kHelpShare,
  kHelpFirstOnly,
  kHelpExclude,
  kHelpThesaurusDir,
  kHelpSeed,
  kHelpColor,
  kHelpFit,
  kHelpKeepNames,
  kHelpFitModel,
  kHelpPairs,
  kHelpPronunciations,
  kHelpSpintax,
  kHelpVariants,
  kHelpOutputDir,
  kHelpStats,
  kHelpReport,
  kHelpFiles,
  // --fetch-model and the masked model's failures.
  kHelpFetchModel,     // %1 the default model
  kHelpVerify,
  kFetchProgress,      // %1 the file, %2 bytes done, %3 its size, %4 the rate, %5 time left
  kFetchProgressSoFar, // %1 the file, %2 bytes done, %3 the rate; its size not known
  kFetchFileDone,      // %1 the file, %2 its size
  kModelNoNetwork,     // %1 the model, %2 the hub, %3 what failed
  kModelNotFound,      // %1 the model, %2 the hub, %3 what failed
  kModelTimeout,       // %1 the model, %2 the hub, %3 what failed
  kModelOffline,       // %1 the model, %2 the cache
  kModelChecksum,      // %1 the model, %2 the file, %3 what failed
  kModelDisk,          // %1 the model, %2 the path, %3 the reason
  kModelCancelled,     // %1 the model
  kModelUnusable,      // %1 the model, %2 what is wrong
  // Options that name nothing.
  kEmptyModel,         // --model "", after CLI11's "--model: "
  kEmptyFetchModel,    // --fetch-model ""; %1 the default model
  kFetchTakesNoFiles,  // --fetch-model with FILEs; %1 the first FILE
  kFetchAgain,         // %1 kCannotReadReaderModel's text, %2 the cached model's name
  kCount  // not a message: the number of them
};

// The text of `message` with its placeholders as they stand.
std::string MessageText(Message message, Language language);

// The text of `message` with %1 ... %9 replaced by `args` in order; a placeholder without
// an argument is left as it stands, a "%" followed by anything else is kept.
std::string FormatMessage(Message message, Language language,
                          std::initializer_list<std::string_view> args = {});

// The text of the first of `candidates` whose English text (or the engine's or CLI11's text
// it words anew) `english` is, in `language`, with the stretches that stood for its
// placeholders kept (reasons among them said by ReasonText); nothing when none matches.
std::optional<std::string> Translate(std::initializer_list<Message> candidates,
                                     std::string_view english, Language language);

// An engine reason in `language`: the reasons the engine gives for a pair file, a
// pronunciation dictionary or a language model it cannot use are said in the catalogue's
// words, reasons within them too; any other text (the system's own, strerror) is given as
// it stands. In English the engine's reasons are its own words.
std::string ReasonText(std::string_view english, Language language);

// An engine error's text in `language`: the engine's texts that the catalogue knows
// (the cannot-open and model-read messages, the 4 GB limits) are said in its words, with
// the path kept and the reason said by ReasonText; any other text by ReasonText alone.
std::string EngineErrorText(std::string_view what, Language language);

}  // namespace sorvanel::cli
