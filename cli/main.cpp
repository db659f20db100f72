// sorvanel-cli: the rewrite run from a terminal. Reads each FILE (or stdin), rewrites it with
// the chosen thesaurus and writes the result to stdout, one LF after every line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_host.h"
#include "cli/fetch.h"
#include "cli/files.h"
#include "cli/input_pipeline.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/reader_options.h"
#include "cli/report.h"
#include "fit/context_chooser.h"
#include "fit/fit_factory.h"
#include "fit/language_model.h"
#include "fit/learned_pairs.h"
#include "reader/sentence_reader.h"
#include "reader/workers.h"
#include "rewrite/article.h"
#include "rewrite/chooser.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "rewrite/spintax.h"
#include "thesaurus/loader.h"
#include "thesaurus/word_forms.h"
#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

// The pronunciation dictionary as its reading thread gives it, with the warning to print
// when the default one could not be used.
struct PronunciationsRead {
  Pronunciations pronunciations;
  std::string warning;
};

// What the runs of all inputs share: the settings their hosts read, the seeds, the context
// fit, the loaded thesauri and the environment that ties them together.
struct Session {
  ExclusionSet exclusions;  // outlives the settings, which point at it
  CliSettings settings;
  std::unique_ptr<SeedSource> seeds;
  std::unique_ptr<fit::LanguageModel> model;
  fit::LearnedPairs pairs;  // outlives the chooser, which reads them
  // The default dictionary, read on a thread of its own until the first run asks for it.
  std::future<PronunciationsRead> pronunciations_read;
  Pronunciations pronunciations;
  std::string pronunciations_warning;  // of the default dictionary, to be said once
  std::unique_ptr<fit::ContextChooser> chooser;
  ReaderSession reader;  // the masked model that reads the sentences for the chooser
  // With --report, or colour and a fit that measures chances: the plain draw when the fit
  // is off, and the chooser that notes the answers of either; the report file.
  std::unique_ptr<RandomChooser> random_chooser;
  std::unique_ptr<ReportingChooser> reporting;
  std::unique_ptr<PendingFile> report;
  ThesaurusState thesauri;
  std::unique_ptr<RunEnvironment> env;
  int variants = 0;  // versions per input; 0 without --variants
  // Said once for all inputs: they all use the one thesaurus.
  bool thesaurus_failure_said = false;
  bool empty_thesaurus_said = false;
};

void PrintError(const std::string& message) { std::cerr << "sorvanel-cli: " << message << "\n"; }

// True when stdout and stderr are one terminal: the status line on stderr must then be
// cleared before output goes to stdout.
bool OutputsShareATerminal() {
  struct stat out {};
  struct stat err {};
  return ::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 &&
         ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

// The exclusion list, a leading byte-order mark left out so that it does not cling to the
// first word. The file is read here; its set is built during the first run.
int ReadExclusions(const Options& options, Session& session) {
  if (options.exclude_file.empty()) return kExitOk;
  std::string error;
  try {
    std::string bytes;
    if (!ReadListFile(options.exclude_file, bytes, error, options.language)) {
      PrintError(
          FormatMessage(Message::kCannotOpenFile, options.language, {options.exclude_file, error}));
      return kExitInputError;
    }
    session.exclusions.Take(std::move(bytes));
    session.settings.exclusions = &session.exclusions;
  } catch (const std::bad_alloc&) {
    PrintError(FormatMessage(Message::kOutOfMemory, options.language, {options.exclude_file}));
    return kExitOutOfMemory;
  }
  return kExitOk;
}

// The learned pairs of the context fit: a file named with --pairs must be usable, with the
// fit on or off; with the fit on, the one beside the default thesauri goes with the run when
// it is usable and gives one warning when not.
int ReadPairs(const Options& options, const std::string& default_folder, Session& session) {
  if (!options.pairs_path.empty()) {
    try {
      session.pairs = fit::LearnedPairs::Read(options.pairs_path);
    } catch (const fit::PairFileError& e) {
      PrintError(FormatMessage(Message::kCannotReadPairs, options.language,
                               {ReasonText(e.what(), options.language)}));
      return kExitModelError;
    }
    return kExitOk;
  }
  if (!options.fit) return kExitOk;
  std::string warning;
  session.pairs = fit::ReadPairsOrWarn(
      (std::filesystem::path(default_folder) / std::string(fit::kLearnedPairsFile)).string(),
      &warning);
  if (!warning.empty()) {
    PrintError(FormatMessage(Message::kPairsWarning, options.language,
                             {ReasonText(warning, options.language)}));
  }
  return kExitOk;
}

// The context fit. Asked for explicitly (--fit on, or a model named with --fit-model), a
// missing model is an error; by default the run goes on without the fit after one warning.
// A model that exists but cannot be read is always an error: it would otherwise pass
// unnoticed.
int PrepareFit(const Options& options, Session& session) {
  if (!options.fit) return kExitOk;
  std::error_code ec;
  const bool asked = options.fit_asked || options.model_asked;
  if (!asked && !std::filesystem::exists(options.model_path, ec)) {
    PrintError(FormatMessage(Message::kNoLanguageModel, options.language, {options.model_path}));
    return kExitOk;
  }
  try {
    session.model = fit::LanguageModel::Read(options.model_path);
  } catch (const fit::FitError& e) {
    PrintError(EngineErrorText(e.what(), options.language));
    return kExitModelError;
  } catch (const std::bad_alloc&) {
    PrintError(FormatMessage(Message::kOutOfMemory, options.language, {options.model_path}));
    return kExitOutOfMemory;
  }
  session.chooser = fit::MakeRunChooser(
      {session.model.get(), &session.pairs, session.settings.thesaurus}, *session.seeds);
  return kExitOk;
}

// The sounds "a" and "an" follow. A dictionary named on the command line is read at once,
// and one that cannot be used stops the program. The default one is read on a thread of its
// own (in place when none can be started), which the run waits for only once it has loaded
// the thesaurus and scanned its text; when it cannot be used, the runs follow the spelling
// rule alone and the warning is said after the first of them.
int PreparePronunciations(const Options& options, Session& session) {
  if (options.pronunciations_asked) {
    try {
      session.pronunciations = Pronunciations::Read(options.pronunciations_path);
    } catch (const PronunciationError& e) {
      PrintError(EngineErrorText(e.what(), options.language));
      return kExitInputError;
    }
    session.env->pronunciations = &session.pronunciations;
    return kExitOk;
  }
  auto read = [path = options.pronunciations_path] {
    PronunciationsRead out;
    out.pronunciations = Pronunciations::ReadOrWarn(
        path, [&out](const std::string& message) { out.warning = message; });
    return out;
  };
  try {
    session.pronunciations_read = std::async(std::launch::async, read);
  } catch (const std::system_error&) {
    session.pronunciations_read = std::async(std::launch::deferred, read);
  }
  session.env->pronunciations_source = [&session]() -> const Pronunciations* {
    if (session.pronunciations_read.valid()) {
      PronunciationsRead read = session.pronunciations_read.get();
      session.pronunciations = std::move(read.pronunciations);
      session.pronunciations_warning = std::move(read.warning);
    }
    return &session.pronunciations;
  };
  return kExitOk;
}

// The default dictionary's warning, once, after the run that found it unusable.
void SayPronunciationsWarning(const Options& options, Session& session) {
  if (session.pronunciations_warning.empty()) return;
  PrintError(FormatMessage(Message::kPronunciationsWarning, options.language,
                           {EngineErrorText(session.pronunciations_warning, options.language)}));
  session.pronunciations_warning.clear();
}

// The file of `paths` that `report` is (the same device and inode, whatever the names),
// or nothing; stdin and stdout count as the files they are redirected to.
std::optional<std::string> FileTheReportIs(const std::string& report,
                                           const std::vector<std::string>& paths) {
  struct stat target {};
  if (::stat(report.c_str(), &target) != 0) return std::nullopt;
  auto same = [&target](const struct stat& other) {
    return other.st_dev == target.st_dev && other.st_ino == target.st_ino;
  };
  for (const std::string& path : paths) {
    struct stat info {};
    if (path == "-" || path == "<stdout>") {
      const int fd = path == "-" ? STDIN_FILENO : STDOUT_FILENO;
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && same(info)) return Shown(path);
    } else if (!path.empty() && ::stat(path.c_str(), &info) == 0 && same(info)) {
      return path;
    }
  }
  return std::nullopt;
}

// Every file the run reads or writes besides the report: the inputs, the exclusion list,
// the pairs, the thesauri of both folders, the model, the dictionary and the output.
std::vector<std::string> FilesOfTheRun(const Options& options, const std::string& default_folder) {
  std::vector<std::string> paths = options.files;
  paths.push_back("<stdout>");
  for (const std::string* path : {&options.exclude_file, &options.pairs_path, &options.model_path,
                                  &options.pronunciations_path}) {
    paths.push_back(*path);
  }
  for (const std::string& folder : {default_folder, options.thesaurus_dir}) {
    if (folder.empty()) continue;
    paths.push_back((std::filesystem::path(folder) / std::string(fit::kLearnedPairsFile)).string());
    paths.push_back((std::filesystem::path(folder) / std::string(kFormsFileName)).string());
    for (int choice = 0; choice < kThesaurusCount; ++choice) {
      paths.push_back(ThesaurusFilePath(folder, choice));
    }
  }
  // A masked model named by its folder: the files of it that the reader opens.
  if (std::error_code error; std::filesystem::is_directory(options.reader.model, error)) {
    for (const char* file : {"config.json", "vocab.txt", "model.safetensors", "tokenizer.json",
                             "tokenizer_config.json"}) {
      paths.push_back((std::filesystem::path(options.reader.model) / file).string());
    }
  }
  return paths;
}

// The chooser that notes the run's answers, for the report and the colour output's doubtful
// marks, and the marks the host keeps for them.
void NoteAnswers(Session& session) {
  if (session.reporting) return;
  AlternativeChooser* inner = session.chooser.get();
  if (!inner) {
    session.random_chooser = std::make_unique<RandomChooser>(*session.seeds);
    inner = session.random_chooser.get();
  }
  session.reporting = std::make_unique<ReportingChooser>(*inner, session.chooser.get());
  session.settings.keep_marks = true;
}

// The report, refused when it is a file the run reads or writes, then made under a
// temporary name before any input is read (Main puts it in place when every input was
// rewritten); and the chooser that notes what the report says.
int PrepareReport(const Options& options, const std::string& default_folder, Session& session) {
  if (options.report_file.empty()) return kExitOk;
  if (options.report_file == "-") {
    PrintError(MessageText(Message::kReportNotOnStdout, options.language));
    return kExitUsage;
  }
  if (const auto same =
          FileTheReportIs(options.report_file, FilesOfTheRun(options, default_folder))) {
    PrintError(FormatMessage(Message::kReportIsReadByTheRun, options.language,
                             {options.report_file, *same}));
    return kExitReportIsRead;
  }
  session.report = std::make_unique<PendingFile>(PartialFile::kReport);
  std::string error;
  if (!session.report->Open(options.report_file, error)) {
    PrintError(
        FormatMessage(Message::kCannotWriteReport, options.language, {options.report_file, error}));
    return kExitWriteError;
  }
  NoteAnswers(session);
  return kExitOk;
}

// Colour underlines the replacements the fit doubts: the noting chooser tells which. A
// chooser that measures no chance doubts none, and its run goes as it did; spintax and
// versions are written without colour.
void PrepareDoubtfulMarks(const Options& options, Session& session) {
  if (session.settings.color && session.chooser && session.chooser->MeasuresChance() &&
      !options.spintax && !options.variants_given) {
    NoteAnswers(session);
  }
}

// The checks of --variants before any input is read: the count, one NAME per input, and a
// folder that takes files.
int PrepareVariants(const Options& options, Session& session) {
  if (!options.variants_given) return kExitOk;
  const Language language = options.language;
  session.variants = VariantCount(options.variants_text);
  if (session.variants == 0) {
    PrintError(FormatMessage(Message::kVariantsNotANumber, language,
                             {options.variants_text, std::to_string(kMaxVariants)}));
    return kExitVariantCount;
  }
  // Two inputs of one NAME would write over each other's versions.
  std::map<std::string, std::string> names;
  for (const std::string& file : options.files) {
    const auto [it, fresh] = names.emplace(VersionName(file), file);
    if (!fresh) {
      PrintError(FormatMessage(Message::kVersionNameClash, language,
                               {Shown(it->second), Shown(file), it->first}));
      return kExitUsage;
    }
  }
  std::string error;
  if (!PrepareOutputDir(options.output_dir, language, error)) {
    PrintError(FormatMessage(Message::kCannotWriteFolder, language, {options.output_dir, error}));
    return kExitOutputDir;
  }
  return kExitOk;
}

// Everything before the first input: the settings, the exclusion list, the seeds, the fit
// and the checks of --variants. Returns the exit code of the first that fails.
int PrepareSession(const Options& options, const char* argv0, Session& session) {
  CliSettings& settings = session.settings;
  settings.thesaurus = options.thesaurus;
  settings.share = options.share;
  settings.first_only = options.first_only;
  settings.show_status = ::isatty(STDERR_FILENO) != 0;
  settings.status_on_output_terminal = OutputsShareATerminal();
  settings.language = options.language;
  if (const int code = ReadExclusions(options, session); code != kExitOk) return code;
  settings.color =
      options.color == "always" || (options.color == "auto" && ::isatty(STDOUT_FILENO));
  if (options.seed) {
    session.seeds = std::make_unique<FixedSeedSource>(*options.seed);
  } else {
    session.seeds = std::make_unique<ClockSeedSource>();
  }
  const std::string default_folder = DefaultThesaurusFolder(ExecutableFolder(argv0));
  if (const int code = ReadPairs(options, default_folder, session); code != kExitOk) return code;
  if (const int code = PrepareFit(options, session); code != kExitOk) return code;
  if (const int code =
          PrepareReader(options.reader, session.chooser != nullptr, options.language, session.reader);
      code != kExitOk) {
    return code;
  }
  if (const int code = PrepareReport(options, default_folder, session); code != kExitOk) {
    return code;
  }
  PrepareDoubtfulMarks(options, session);
  AlternativeChooser* chooser = session.chooser.get();
  if (session.reporting) chooser = session.reporting.get();
  session.env = std::make_unique<RunEnvironment>(
      RunEnvironment{session.thesauri,
                     options.thesaurus_dir.empty() ? default_folder : options.thesaurus_dir,
                     *session.seeds, chooser});
  session.env->keep_names = options.keep_names;
  session.env->reader = session.reader.stage.get();
  if (const int code = PreparePronunciations(options, session); code != kExitOk) return code;
  return PrepareVariants(options, session);
}

// One input as read: the run's working text, and for spintax the bytes as they stand too,
// which it writes between its groups.
struct Input {
  std::string text;
  std::string source;
};

bool ReadInput(const std::string& file, bool spintax, Input& input, std::string& error) {
  if (!spintax) return ReadWorkingText(file, input.text, error);
  if (!ReadFile(file, input.source, error)) return false;
  WorkingTextBuilder builder;
  builder.Append(input.source.data(), input.source.size());
  input.text = builder.Finish();
  return true;
}

// What the run of one input gave: the text for stdout (empty when it went out during the
// run or goes to versions only), or the failure to print once the status line is done.
struct Rewritten {
  StartResult result;
  std::string rendered;
  std::string failure;  // empty when said already
  std::string warning;  // of a run that went on
  int failure_code = kExitOk;
  int write_error = 0;  // of output written during the run
};

// A thesaurus path that names something other than a file (a folder, a FIFO) exists but
// cannot be read as a thesaurus; it is not opened, so that a FIFO cannot block the run.
bool ThesaurusIsNotAFile(const std::string& path, std::string& reason, Language language) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) {
    return false;
  }
  reason = std::filesystem::is_directory(status) ? std::strerror(EISDIR)
                                                 : MessageText(Message::kNotARegularFile, language);
  return true;
}

// The run's outcome as the command line reports it.
void TakeOutcome(const std::string& file, const Options& options, Session& session, CliHost& host,
                 const Input& input, const Spintax& spintax, Rewritten& out) {
  const std::string path = ThesaurusFilePath(session.env->folder, session.settings.thesaurus);
  switch (out.result.outcome) {
    case StartOutcome::kMissingThesaurus:
      out.failure = FormatMessage(Message::kMissingThesaurus, options.language, {path});
      out.failure_code = kExitMissingThesaurus;
      return;
    case StartOutcome::kCancelled:
      out.failure = MessageText(Message::kInterrupted, options.language);
      out.failure_code = kExitInterrupted;
      return;
    case StartOutcome::kEmptyInput:
    case StartOutcome::kCompleted:
      break;
  }
  if (out.result.outcome == StartOutcome::kCompleted && !session.empty_thesaurus_said &&
      session.thesauri.ThesaurusLists[static_cast<size_t>(session.settings.thesaurus)]
              .LineCount() == 0) {
    out.warning = FormatMessage(Message::kEmptyThesaurus, options.language, {path});
    session.empty_thesaurus_said = true;
  }
  if (session.report && out.result.outcome == StartOutcome::kCompleted &&
      !WriteReport(session.report->stream(),
                   ReportInput{Shown(file), input.text, host.output_text(), host.spans(),
                               host.mark_ends(), session.settings.color},
                   *session.reporting)) {
    out.failure = FormatMessage(Message::kCannotWriteReport, options.language,
                                {options.report_file, std::strerror(errno)});
    out.failure_code = kExitWriteError;
    return;
  }
  if (options.spintax) {
    out.rendered = out.result.outcome == StartOutcome::kCompleted ? spintax.TextOver(input.source)
                                                                  : input.source;
  } else if (host.has_output() && session.variants == 0) {
    std::vector<size_t> doubtful;
    if (session.reporting && session.settings.color &&
        out.result.outcome == StartOutcome::kCompleted) {
      doubtful = DoubtfulMarks(ReportInput{Shown(file), input.text, host.output_text(),
                                           host.spans(), host.mark_ends(), true},
                               *session.reporting);
    }
    out.rendered = host.TakeOutput(doubtful);
  }
  out.write_error = host.write_error();
}

// The run of one input in `env`, its host drawing by `settings`.
Rewritten Rewrite(const std::string& file, const Options& options, Session& session,
                  RunEnvironment& env, const CliSettings& settings, Input& input,
                  Spintax& spintax) {
  const Language language = options.language;
  Rewritten out;
  if (input.text.size() > std::numeric_limits<uint32_t>::max()) {
    out.failure = FormatMessage(Message::kTextTooLarge, language, {Shown(file)});
    out.failure_code = kExitTooLarge;
    return out;
  }
  std::string reason;
  const std::string path = ThesaurusFilePath(env.folder, session.settings.thesaurus);
  if (!input.text.empty() && ThesaurusIsNotAFile(path, reason, language)) {
    out.failure = FormatMessage(Message::kCannotOpenFile, language, {path, reason});
    out.failure_code = kExitThesaurusError;
    return out;
  }
  // Spintax and versions are read from what the run recorded.
  const bool recorded = options.spintax || session.variants > 0;
  env.spintax = recorded ? &spintax : nullptr;
  // The run takes the text; the report and the doubtful marks read the originals in a copy
  // of it, kept in `input`.
  std::string text = std::move(input.text);
  if (session.reporting) {
    input.text = text;
    session.reporting->Clear();
  }
  // The plain text goes straight to stdout; spintax and versions are written apart.
  CliHost host(settings, std::move(text), recorded ? nullptr : stdout);
  // The set of the exclusion list is built while the run loads its thesaurus and scans the
  // text (while the input was read, it held the reading back).
  session.exclusions.Start();
  try {
    out.result = Button4Click(host, env);
    TakeOutcome(file, options, session, host, input, spintax, out);
  } catch (const std::bad_alloc&) {
    // The set of the exclusion list is waited for by the first candidate: memory it lacked
    // is the list's, as when the list was read.
    out.failure = FormatMessage(Message::kOutOfMemory, language,
                                {session.exclusions.failed() ? options.exclude_file : Shown(file)});
    out.failure_code = kExitOutOfMemory;
  } catch (const std::exception& e) {
    // Before the thesaurus is loaded the error is its load's; after, the input's own.
    out.failure = EngineErrorText(e.what(), language);
    out.failure_code =
        session.thesauri.ThesaurusLoaded[static_cast<size_t>(session.settings.thesaurus)]
            ? kExitTooLarge
            : kExitThesaurusError;
  }
  return out;
}

// A failure of the thesaurus is the same for every input: it is said for the first.
void SayThesaurusFailureOnce(Session& session, Rewritten& run) {
  if (run.failure_code != kExitMissingThesaurus && run.failure_code != kExitThesaurusError) {
    return;
  }
  if (session.thesaurus_failure_said) run.failure.clear();
  session.thesaurus_failure_said = true;
}

bool HoldsSpintaxSyntax(std::string_view text) {
  return text.find_first_of("{}|") != std::string_view::npos;
}

// Writes the versions of one input into --output-dir. Returns kExitInterrupted when SIGINT
// came, kExitOutputDir when a version could not be written (the others are), else kExitOk.
int WriteVersions(const std::string& file, const Options& options, Session& session,
                  const Spintax& spintax, VersionStats* version_stats) {
  int code = kExitOk;
  const std::string name = VersionName(file);
  std::vector<uint32_t> picks;
  std::string error;
  for (int v = 1; v <= session.variants; ++v) {
    if (Interrupted()) {
      PrintError(MessageText(Message::kInterrupted, options.language));
      return kExitInterrupted;
    }
    const std::string version = spintax.Version(*session.seeds, picks);
    if (version_stats) version_stats->Add(picks);
    const std::string path =
        (std::filesystem::path(options.output_dir) / (name + "." + std::to_string(v) + ".txt"))
            .string();
    if (!WriteWhole(path, version, error)) {
      PrintError(FormatMessage(Message::kCannotWriteVersion, options.language, {path, error}));
      code = kExitOutputDir;
    }
  }
  return code;
}

// The --stats lines of one input on stderr. `reader`: the masked model that read the
// sentences for the fit, empty for the 3-gram fit alone. False when they could not be written.
bool ReportStats(const std::string& file, const RunStats& stats, bool fitted,
                 const std::string& reader, const VersionStats* version_stats,
                 Language language) {
  std::string line =
      FormatMessage(Message::kStatsLine, language,
                    {Shown(file), std::to_string(stats.found_words),
                     std::to_string(stats.candidates), std::to_string(stats.replacements)});
  if (fitted) {
    std::ostringstream chance;
    chance.setf(std::ios::fixed);
    chance.precision(3);
    chance << stats.mean_chance;
    line += FormatMessage(Message::kStatsUnfitted, language,
                          {std::to_string(stats.unfitted), chance.str()});
  }
  std::cerr << line << "\n";
  if (fitted) {
    std::cerr << FormatMessage(Message::kStatsReader, language,
                               {Shown(file), reader.empty()
                                                 ? FormatMessage(Message::kStatsNoReader, language)
                                                 : reader})
              << "\n";
  }
  if (!version_stats) return static_cast<bool>(std::cerr);
  auto percent = [](double share) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << 100.0 * share;
    return text.str();
  };
  std::cerr << FormatMessage(Message::kVersionStatsLine, language,
                             {Shown(file), std::to_string(version_stats->versions()),
                              std::to_string(version_stats->words()),
                              percent(version_stats->DifferFromOriginal()),
                              percent(version_stats->DifferBetweenTwo())})
            << "\n";
  return static_cast<bool>(std::cerr);
}

// What came of one input: its exit code, and whether the other inputs are still run.
struct InputResult {
  int code = kExitOk;
  bool stop = false;
};

// Writes what the run of one input gave to stdout, with its versions and statistics.
InputResult WriteResults(const std::string& file, const Options& options, Session& session,
                         const Input& input, const Spintax& spintax, const Rewritten& run) {
  const Language language = options.language;
  if (options.spintax && (HoldsSpintaxSyntax(input.source) || spintax.options_hold_syntax())) {
    PrintError(FormatMessage(Message::kSpintaxSyntax, language, {Shown(file)}));
  }
  if (run.write_error != 0 ||
      std::fwrite(run.rendered.data(), 1, run.rendered.size(), stdout) != run.rendered.size() ||
      std::fflush(stdout) != 0) {
    const int error = run.write_error != 0 ? run.write_error : errno;
    // A reader that ended (head, a closed pager) wants no more: nothing to say about it.
    if (error == EPIPE) return {kExitClosedOutput, true};
    PrintError(FormatMessage(Message::kCannotWriteOutput, language, {std::strerror(error)}));
    return {kExitWriteError, true};
  }
  std::unique_ptr<VersionStats> version_stats;
  int code = kExitOk;
  if (session.variants > 0) {
    if (options.stats) version_stats = std::make_unique<VersionStats>(spintax);
    code = WriteVersions(file, options, session, spintax, version_stats.get());
    if (code == kExitInterrupted) return {code, true};
  }
  const std::string reader = session.reader.stage ? options.reader.model : std::string();
  if (options.stats && !ReportStats(file, run.result.stats, session.chooser != nullptr, reader,
                                    version_stats.get(), language)) {
    // stderr takes no message either: the exit code alone says it.
    return {kExitWriteError, true};
  }
  return {code, false};
}

// One input read and rewritten, waiting to be written.
struct InputRun {
  Input input;
  Spintax spintax;
  Rewritten run;
  bool read_failed = false;  // the input could not be read, for `read_error`
  std::string read_error;
  bool out_of_memory = false;
};

// Reads and rewrites one input in `env`. Out of memory ends this input alone: a smaller one
// may still fit.
void RewriteInput(const std::string& file, const Options& options, Session& session,
                  RunEnvironment& env, const CliSettings& settings, InputRun& out) {
  try {
    if (!ReadInput(file, options.spintax, out.input, out.read_error)) {
      out.read_failed = true;
      return;
    }
    out.run = Rewrite(file, options, session, env, settings, out.input, out.spintax);
  } catch (const std::bad_alloc&) {
    out.out_of_memory = true;
  }
}

// Says what came of a rewritten input and writes what its run gave.
InputResult FinishInput(const std::string& file, const Options& options, Session& session,
                        InputRun& done) {
  if (done.out_of_memory) {
    PrintError(FormatMessage(Message::kOutOfMemory, options.language, {Shown(file)}));
    return {kExitOutOfMemory, false};
  }
  if (done.read_failed) {
    PrintError(
        FormatMessage(Message::kCannotOpenFile, options.language, {Shown(file), done.read_error}));
    return {kExitInputError, false};
  }
  try {
    Rewritten& run = done.run;
    if (session.exclusions.failed()) {
      // Without its exclusion list no input is rewritten, as when the list could not be read.
      PrintError(run.failure);
      return {kExitOutOfMemory, true};
    }
    SayThesaurusFailureOnce(session, run);
    SayPronunciationsWarning(options, session);
    if (!run.warning.empty()) PrintError(run.warning);
    if (run.failure_code != kExitOk) {
      if (!run.failure.empty()) PrintError(run.failure);
      return {run.failure_code,
              run.failure_code == kExitInterrupted || run.failure_code == kExitWriteError};
    }
    return WriteResults(file, options, session, done.input, done.spintax, run);
  } catch (const std::bad_alloc&) {
    PrintError(FormatMessage(Message::kOutOfMemory, options.language, {Shown(file)}));
    return {kExitOutOfMemory, false};
  }
}

// Reads, rewrites and writes one input.
InputResult RunInput(const std::string& file, const Options& options, Session& session) {
  InputRun done;
  RewriteInput(file, options, session, *session.env, session.settings, done);
  return FinishInput(file, options, session, done);
}

// One input of several being read beside the one before it: its own host settings, chooser
// and reading stage, over the session's model, thesaurus and seeds.
struct InputJob {
  // `front`: its status line is drawn from the start, as the first input's is.
  InputJob(Session& session, InputGate& before, CliSettings host_settings, bool front)
      : settings(std::move(host_settings)),
        seeds(*session.seeds, before),
        chooser(*session.model, seeds,
                fit::FitSettingsFor(session.settings.thesaurus, &session.pairs)),
        stage(*session.reader.model, reading, before, settings, settings.show_status),
        env{session.thesauri, session.env->folder, seeds, &chooser} {
    if (front) {
      stage.Front();
    } else {
      settings.show_status = false;  // until it is the input being written
    }
    env.keep_names = session.env->keep_names;
    env.pronunciations = session.env->pronunciations;
    env.pronunciations_source = session.env->pronunciations_source;
    env.reader = &stage;
  }

  CliSettings settings;
  InputGate reading;  // open once its run reads, or ended without
  OrderedSeeds seeds;
  fit::ContextChooser chooser;
  OrderedReadingStage stage;
  RunEnvironment env;
  InputRun run;
  std::thread thread;
  std::function<void()> in_place;  // its run, when no thread could be started for it
};

// Two inputs at a time: each one's run on a thread of its own, the next one started once
// this one reads; each is written, and its results said, in the inputs' order on this
// thread. Each run's loops take half the threads, so that the two readings share them.
int RunInputsTwoAtATime(const Options& options, Session& session) {
  const std::vector<std::string>& files = options.files;
  const int threads = std::max(1, options.reader.threads / 2);
  // written[k] opens once input k is written; the run of input k + 1 waits for it. They
  // outlive the jobs, which go once written.
  std::vector<InputGate> written(files.size() + 1);
  written[0].Open();  // before the first input
  std::deque<std::unique_ptr<InputJob>> jobs;
  size_t started = 0;
  auto start = [&] {
    InputGate& before = written[started];
    const std::string& file = files[started];
    CliSettings settings = session.settings;
    settings.status_prefix = std::to_string(started + 1) + "/" + std::to_string(files.size()) +
                             " " + Shown(file) + ": ";
    auto job = std::make_unique<InputJob>(session, before, std::move(settings), started == 0);
    InputJob* j = job.get();
    auto rewrite = [&options, &session, &file, j, threads] {
      reader::ThreadCap cap(threads);
      RewriteInput(file, options, session, j->env, j->settings, j->run);
      j->reading.Open();
    };
    try {
      j->thread = std::thread(rewrite);
    } catch (const std::system_error&) {
      j->in_place = std::move(rewrite);  // run here once it is the front one
    }
    jobs.push_back(std::move(job));
    ++started;
  };
  int exit_code = kExitOk;
  start();
  for (size_t k = 0; k < files.size(); ++k) {
    InputJob& job = *jobs.front();
    if (job.in_place) job.in_place();
    job.reading.Wait();
    if (started < files.size()) start();
    if (job.thread.joinable()) job.thread.join();
    const InputResult result = FinishInput(files[k], options, session, job.run);
    if (jobs.size() > 1) jobs[1]->stage.Front();
    if (result.stop) {
      for (size_t a = 1; a < jobs.size(); ++a) jobs[a]->stage.Abandon();
    }
    written[k + 1].Open();
    if (result.stop) {
      for (size_t a = 1; a < jobs.size(); ++a) {
        if (jobs[a]->thread.joinable()) jobs[a]->thread.join();
      }
      return result.code;
    }
    // The first failure gives the exit code; the other inputs are still rewritten.
    if (exit_code == kExitOk) exit_code = result.code;
    jobs.pop_front();
  }
  return exit_code;
}

int Main(int argc, char** argv) {
  Options options;
  if (const auto done = ParseOptions(argc, argv, options)) return *done;
  // From here SIGINT ends the program in any phase; a closed output is a failed write.
  InstallInterruptHandler(options.language, ::isatty(STDERR_FILENO) != 0);
  std::signal(SIGPIPE, SIG_IGN);
  if (options.fetch_model) {
    return FetchModelCommand(*options.fetch_model, options.verify, options.language);
  }
  Session session;
  if (const int code = PrepareSession(options, argv[0], session); code != kExitOk) return code;
  int exit_code = kExitOk;
  const size_t inputs = options.files.size();
  // With the masked model, several inputs are read two at a time (the report's chooser is
  // one for all of them, so a run with --report reads one at a time).
  const bool two_at_a_time = inputs > 1 && session.reader.stage && session.chooser &&
                             !session.report && options.reader.threads >= 2;
  if (two_at_a_time) return RunInputsTwoAtATime(options, session);
  for (size_t i = 0; i < inputs; ++i) {
    const std::string& file = options.files[i];
    // With several inputs, the status line says which one it is on.
    if (inputs > 1) {
      session.settings.status_prefix =
          std::to_string(i + 1) + "/" + std::to_string(inputs) + " " + Shown(file) + ": ";
    }
    const InputResult result = RunInput(file, options, session);
    if (result.stop) return result.code;
    // The first failure gives the exit code; the other inputs are still rewritten.
    if (exit_code == kExitOk) exit_code = result.code;
  }
  // A run that failed leaves the report that stood before it, or none.
  std::string error;
  if (session.report && exit_code == kExitOk && !session.report->Commit(error)) {
    PrintError(
        FormatMessage(Message::kCannotWriteReport, options.language, {options.report_file, error}));
    return kExitWriteError;
  }
  return exit_code;
}

}  // namespace

}  // namespace sorvanel::cli

int main(int argc, char** argv) {
  try {
    return sorvanel::cli::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Outside any one input: while the options, the exclusions or the model were read.
    std::cerr << "sorvanel-cli: "
              << MessageText(sorvanel::cli::Message::kOutOfMemoryAlone,
                             sorvanel::cli::MessageLanguage())
              << "\n";
    return sorvanel::cli::kExitOutOfMemory;
  }
}
