// sorvanel-cli: the rewrite run from a terminal. Reads each FILE (or stdin), rewrites it with
// the chosen thesaurus and writes the result to stdout, one LF after every line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "rewrite/spintax.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

// What the runs of all inputs share: the settings their hosts read, the seeds, the context
// fit, the loaded thesauri and the environment that ties them together.
struct Session {
  CliSettings settings;
  std::unique_ptr<SeedSource> seeds;
  std::unique_ptr<fit::LanguageModel> model;
  std::unique_ptr<fit::ContextChooser> chooser;
  ThesaurusState thesauri;
  std::unique_ptr<RunEnvironment> env;
  int variants = 0;  // versions per input; 0 without --variants
};

void PrintError(const std::string& message) { std::cerr << "sorvanel-cli: " << message << "\n"; }

// The context fit. Asked for explicitly, a missing model is an error; by default the run
// goes on without the fit after one warning. A model that exists but cannot be read is
// always an error: it would otherwise pass unnoticed.
int PrepareFit(const Options& options, Session& session) {
  if (!options.fit) return kExitOk;
  std::error_code ec;
  if (!options.fit_asked && !std::filesystem::exists(options.model_path, ec)) {
    PrintError(MessageText(Message::kNoLanguageModel, session.settings.language) + ": " +
               options.model_path);
    return kExitOk;
  }
  try {
    session.model = fit::LanguageModel::Read(options.model_path);
  } catch (const fit::FitError& e) {
    PrintError(e.what());
    return kExitModelError;
  }
  session.chooser = std::make_unique<fit::ContextChooser>(
      *session.model, *session.seeds, fit::FitSettingsFor(session.settings.thesaurus));
  return kExitOk;
}

// The checks of --variants before any input is read: the count, one NAME per input, and a
// folder that takes files.
int PrepareVariants(const Options& options, Session& session) {
  if (!options.variants_given) return kExitOk;
  session.variants = VariantCount(options.variants_text);
  if (session.variants == 0) {
    PrintError("--variants: \"" + options.variants_text + "\" is not a whole number from 1 to " +
               std::to_string(kMaxVariants));
    return kExitVariantCount;
  }
  // Two inputs of one NAME would write over each other's versions.
  std::map<std::string, std::string> names;
  for (const std::string& file : options.files) {
    const auto [it, fresh] = names.emplace(VersionName(file), file);
    if (!fresh) {
      PrintError("\"" + Shown(it->second) + "\" and \"" + Shown(file) +
                 "\" would both write their versions as " + it->first + ".N.txt");
      return kExitUsage;
    }
  }
  std::string error;
  if (!PrepareOutputDir(options.output_dir, error)) {
    PrintError("cannot write to the folder \"" + options.output_dir + "\": " + error);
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
  settings.language = MessageLanguage();
  if (!options.exclude_file.empty()) {
    std::string bytes;
    std::string error;
    if (!ReadFile(options.exclude_file, bytes, error)) {
      PrintError("Cannot open file \"" + options.exclude_file + "\". " + error);
      return kExitInputError;
    }
    settings.exclusions = ExclusionLines(bytes);
  }
  settings.color =
      options.color == "always" || (options.color == "auto" && ::isatty(STDOUT_FILENO));
  if (options.seed) {
    session.seeds = std::make_unique<FixedSeedSource>(*options.seed);
  } else {
    session.seeds = std::make_unique<ClockSeedSource>();
  }
  if (const int code = PrepareFit(options, session); code != kExitOk) return code;
  session.env = std::make_unique<RunEnvironment>(
      RunEnvironment{session.thesauri,
                     options.thesaurus_dir.empty() ? DefaultThesaurusFolder(ExecutableFolder(argv0))
                                                   : options.thesaurus_dir,
                     *session.seeds, session.chooser.get()});
  session.env->keep_names = options.keep_names;
  InstallInterruptHandler();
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
  std::string failure;
  int failure_code = kExitOk;
  int write_error = 0;  // of output written during the run
};

Rewritten Rewrite(const std::string& file, const Options& options, Session& session, Input& input,
                  Spintax& spintax) {
  RunEnvironment& env = *session.env;
  const Language language = session.settings.language;
  // Spintax and versions are read from what the run recorded.
  const bool recorded = options.spintax || session.variants > 0;
  env.spintax = recorded ? &spintax : nullptr;
  Rewritten out;
  // The plain text goes straight to stdout; spintax and versions are written apart.
  CliHost host(session.settings, std::move(input.text), recorded ? nullptr : stdout);
  try {
    out.result = Button4Click(host, env);
    if (out.result.outcome == StartOutcome::kMissingThesaurus) {
      out.failure = MessageText(Message::kMissingThesaurus, language) + ": " +
                    ThesaurusFilePath(env.folder, session.settings.thesaurus);
      out.failure_code = kExitMissingThesaurus;
    } else if (out.result.outcome == StartOutcome::kCancelled) {
      out.failure = MessageText(Message::kInterrupted, language);
      out.failure_code = kExitInterrupted;
    } else if (options.spintax) {
      out.rendered = out.result.outcome == StartOutcome::kCompleted ? spintax.TextOver(input.source)
                                                                    : input.source;
    } else if (host.has_output() && session.variants == 0) {
      out.rendered = host.TakeOutput();
    }
    out.write_error = host.write_error();
  } catch (const std::bad_alloc&) {
    out.failure = Shown(file) + ": Out of memory";
    out.failure_code = kExitThesaurusError;
  } catch (const std::exception& e) {
    out.failure = e.what();
    out.failure_code = kExitThesaurusError;
  }
  return out;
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
      std::cerr << "sorvanel-cli: interrupted\n";
      return kExitInterrupted;
    }
    const std::string version = spintax.Version(*session.seeds, picks);
    if (version_stats) version_stats->Add(picks);
    const std::string path =
        (std::filesystem::path(options.output_dir) / (name + "." + std::to_string(v) + ".txt"))
            .string();
    if (!WriteWhole(path, version, error)) {
      PrintError("cannot write \"" + path + "\": " + error);
      code = kExitOutputDir;
    }
  }
  return code;
}

// The --stats lines of one input on stderr.
void ReportStats(const std::string& file, const RunStats& stats, bool fitted,
                 const VersionStats* version_stats) {
  std::cerr << Shown(file) << ": words found " << stats.found_words << ", candidates "
            << stats.candidates << ", replacements " << stats.replacements;
  if (fitted) std::cerr << ", left because nothing fitted " << stats.unfitted;
  std::cerr << "\n";
  if (!version_stats) return;
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(1);
  line << Shown(file) << ": versions " << version_stats->versions() << ", words "
       << version_stats->words() << ", differ from the original "
       << 100.0 * version_stats->DifferFromOriginal() << "%, differ between two versions "
       << 100.0 * version_stats->DifferBetweenTwo() << "%\n";
  std::cerr << line.str();
}

// What came of one input: its exit code, and whether the other inputs are still run.
struct InputResult {
  int code = kExitOk;
  bool stop = false;
};

// Reads, rewrites and writes one input, with its versions and statistics.
InputResult RunInput(const std::string& file, const Options& options, Session& session) {
  Input input;
  std::string error;
  if (!ReadInput(file, options.spintax, input, error)) {
    PrintError("Cannot open file \"" + Shown(file) + "\". " + error);
    return {kExitInputError, false};
  }
  Spintax spintax;
  const Rewritten run = Rewrite(file, options, session, input, spintax);
  if (run.failure_code != kExitOk) {
    PrintError(run.failure);
    return {run.failure_code, run.failure_code == kExitInterrupted};
  }
  if (options.spintax && (HoldsSpintaxSyntax(input.source) || spintax.options_hold_syntax())) {
    PrintError("warning: " + Shown(file) +
               " holds \"{\", \"}\" or \"|\" outside the groups; other spintax tools may "
               "misread them");
  }
  if (run.write_error != 0 ||
      std::fwrite(run.rendered.data(), 1, run.rendered.size(), stdout) != run.rendered.size() ||
      std::fflush(stdout) != 0) {
    PrintError(MessageText(Message::kCannotWriteOutput, session.settings.language) + ": " +
               std::strerror(run.write_error != 0 ? run.write_error : errno));
    return {kExitWriteError, true};
  }
  std::unique_ptr<VersionStats> version_stats;
  int code = kExitOk;
  if (session.variants > 0) {
    if (options.stats) version_stats = std::make_unique<VersionStats>(spintax);
    code = WriteVersions(file, options, session, spintax, version_stats.get());
    if (code == kExitInterrupted) return {code, true};
  }
  if (options.stats)
    ReportStats(file, run.result.stats, session.chooser != nullptr, version_stats.get());
  return {code, false};
}

}  // namespace

}  // namespace sorvanel::cli

int main(int argc, char** argv) {
  using namespace sorvanel::cli;
  Options options;
  if (const auto done = ParseOptions(argc, argv, options)) return *done;
  Session session;
  if (const int code = PrepareSession(options, argv[0], session); code != kExitOk) return code;
  int exit_code = kExitOk;
  for (const std::string& file : options.files) {
    const InputResult result = RunInput(file, options, session);
    if (result.stop) return result.code;
    // The first failure gives the exit code; the other inputs are still rewritten.
    if (exit_code == kExitOk) exit_code = result.code;
  }
  return exit_code;
}
