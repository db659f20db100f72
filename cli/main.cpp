// sorvanel-cli: the rewrite run from a terminal. Reads each FILE (or stdin), rewrites it with
// the chosen thesaurus and writes the result to stdout, one LF after every line.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/messages.h"
#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/text.h"

namespace {

using sorvanel::cli::CliHost;
using sorvanel::cli::CliSettings;
using sorvanel::cli::Message;

// Exit codes, listed in --help.
enum ExitCode {
  kExitOk = 0,
  kExitUsage = 2,
  kExitMissingThesaurus = 3,
  kExitThesaurusError = 4,
  kExitInputError = 5,
  kExitWriteError = 6,
  kExitModelError = 7,
  kExitInterrupted = 130,
};

constexpr const char* kExitCodesText =
    "Messages are in Chinese when the locale (LC_ALL, LC_MESSAGES or LANG) is zh*, in English\n"
    "otherwise.\n"
    "Exit codes:\n"
    "  0    every input rewritten\n"
    "  2    bad command line\n"
    "  3    the thesaurus file does not exist\n"
    "  4    the thesaurus file exists but cannot be read\n"
    "  5    an input FILE or the --exclude file cannot be read\n"
    "  6    the output cannot be written (a full disk, for instance)\n"
    "  7    the language model of the context fit is missing (with --fit on) or unusable\n"
    "  130  interrupted\n"
    "When several FILEs fail, the code of the first failure is returned; the other FILEs\n"
    "are still rewritten.\n";

// The folder of the running executable, as the window uses its own.
std::string ExecutableFolder(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int saved = errno;
  if (file != stdin) std::fclose(file);
  if (failed) {
    error = std::strerror(saved == 0 ? EIO : saved);
    return false;
  }
  return true;
}

// A seed: decimal digits only (no sign, no blank), at most 2^64 - 1.
std::optional<uint64_t> ParseSeed(const std::string& text) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

// An input FILE read straight into the run's working text (CR LF after every line).
bool ReadWorkingText(const std::string& path, std::string& text, std::string& error) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  sorvanel::WorkingTextBuilder builder;
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    builder.Reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) builder.Append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int saved = errno;
  if (file != stdin) std::fclose(file);
  if (failed) {
    error = std::strerror(saved == 0 ? EIO : saved);
    return false;
  }
  text = builder.Finish();
  return true;
}

std::string Shown(const std::string& path) { return path == "-" ? std::string("<stdin>") : path; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Rewrites English text by synonym substitution and writes it to stdout.\n"
      "Input lines may end with CR LF, CR or LF; every output line ends with LF.",
      "sorvanel-cli"};
  app.footer(kExitCodesText);
  app.set_version_flag("--version", std::string("sorvanel-cli ") + SORVANEL_VERSION);

  const std::map<std::string, int> thesaurus_names{
      {"good", 0}, {"better", 1}, {"best", 2}, {"syncontent", 3}};
  const std::map<std::string, int> shares{{"20", 0}, {"40", 1}, {"60", 2}, {"80", 3}, {"100", 4}};

  std::string thesaurus_name = "best";
  std::string share_text = "100";
  bool first_only = false;
  std::string exclude_file;
  std::string thesaurus_dir;
  std::string color = "auto";
  bool stats = false;
  std::vector<std::string> files;
  std::string seed_text;
  std::string fit = "on";
  std::string model_path(sorvanel::fit::kDefaultModelPath);

  app.add_option("--thesaurus", thesaurus_name, "Thesaurus: good, better, best or syncontent")
      ->check(CLI::IsMember({"good", "better", "best", "syncontent"}, CLI::ignore_case))
      ->capture_default_str();
  app.add_option("--share", share_text, "Share of the replaceable words to replace, in percent")
      ->check(CLI::IsMember({"20", "40", "60", "80", "100"}))
      ->capture_default_str();
  app.add_flag("--first-only", first_only, "Replace only the first occurrence of each word");
  app.add_option("--exclude", exclude_file, "File of protected words, one per line");
  app.add_option("--thesaurus-dir", thesaurus_dir,
                 "Folder that holds the thesaurus files (default: this program's folder, or "
                 "../share/sorvanel beside it when that holds them)");
  auto* seed_option =
      app.add_option("--seed", seed_text,
                     "Seed for the random choices, 0 to 18446744073709551615: same seed, "
                     "input and thesaurus give the same output")
          ->check(CLI::Validator(
              [](std::string& text) {
                return ParseSeed(text) ? std::string()
                                       : text +
                                             " is not a whole number from 0 "
                                             "to 18446744073709551615";
              },
              "UINT64"));
  app.add_option("--color", color,
                 "Wrap each replacement in ESC[34m ... ESC[0m: auto (when stdout is a "
                 "terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->capture_default_str();
  auto* fit_option =
      app.add_option("--fit", fit,
                     "Choose every replacement by the sentence it stands in, with a language "
                     "model: on or off")
          ->check(CLI::IsMember({"on", "off"}))
          ->capture_default_str();
  app.add_option("--fit-model", model_path, "The context fit's n-gram language model")
      ->capture_default_str();
  app.add_flag("--stats", stats, "Print words found, candidates and replacements on stderr");
  app.add_option("FILE", files, "Input files (default: standard input)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  CliSettings settings;
  settings.thesaurus = thesaurus_names.at(CLI::detail::to_lower(thesaurus_name));
  settings.share = shares.at(share_text);
  settings.first_only = first_only;
  settings.show_status = ::isatty(STDERR_FILENO) != 0;
  settings.language = sorvanel::cli::MessageLanguage();
  if (!exclude_file.empty()) {
    std::string bytes;
    std::string error;
    if (!ReadFile(exclude_file, bytes, error)) {
      std::cerr << "sorvanel-cli: Cannot open file \"" << exclude_file << "\". " << error << "\n";
      return kExitInputError;
    }
    settings.exclusions = sorvanel::cli::ExclusionLines(bytes);
  }
  settings.color = color == "always" || (color == "auto" && ::isatty(STDOUT_FILENO));

  std::unique_ptr<sorvanel::SeedSource> seeds;
  if (seed_option->count() > 0) {
    seeds = std::make_unique<sorvanel::FixedSeedSource>(*ParseSeed(seed_text));
  } else {
    seeds = std::make_unique<sorvanel::ClockSeedSource>();
  }
  // The context fit. Asked for explicitly, a missing model is an error; by default the
  // run goes on without the fit after one warning. A model that exists but cannot be
  // read is always an error: it would otherwise pass unnoticed.
  std::unique_ptr<sorvanel::fit::LanguageModel> model;
  std::unique_ptr<sorvanel::fit::ContextChooser> chooser;
  if (fit == "on") {
    std::error_code ec;
    const bool asked = fit_option->count() > 0;
    if (!asked && !std::filesystem::exists(model_path, ec)) {
      std::cerr << "sorvanel-cli: " << MessageText(Message::kNoLanguageModel, settings.language)
                << ": " << model_path << "\n";
    } else {
      try {
        model = sorvanel::fit::LanguageModel::Read(model_path);
      } catch (const sorvanel::fit::FitError& e) {
        std::cerr << "sorvanel-cli: " << e.what() << "\n";
        return kExitModelError;
      }
      chooser = std::make_unique<sorvanel::fit::ContextChooser>(
          *model, *seeds, sorvanel::fit::FitSettingsFor(settings.thesaurus));
    }
  }
  sorvanel::ThesaurusState thesauri;
  sorvanel::RunEnvironment env{thesauri,
                               thesaurus_dir.empty()
                                   ? sorvanel::DefaultThesaurusFolder(ExecutableFolder(argv[0]))
                                   : thesaurus_dir,
                               *seeds, chooser.get()};
  sorvanel::cli::InstallInterruptHandler();

  if (files.empty()) files.push_back("-");
  int exit_code = kExitOk;
  auto fail = [&](int code) {
    if (exit_code == kExitOk) exit_code = code;
  };
  for (const std::string& file : files) {
    std::string input;
    std::string error;
    if (!ReadWorkingText(file, input, error)) {
      std::cerr << "sorvanel-cli: Cannot open file \"" << Shown(file) << "\". " << error << "\n";
      fail(kExitInputError);
      continue;
    }
    std::string rendered;
    std::string failure;  // printed once the status line is finished
    int failure_code = kExitOk;
    int write_error = 0;  // of output written during the run
    sorvanel::StartResult result;
    {
      CliHost host(settings, std::move(input), stdout);
      try {
        result = sorvanel::Button4Click(host, env);
        if (result.outcome == sorvanel::StartOutcome::kMissingThesaurus) {
          failure = MessageText(Message::kMissingThesaurus, settings.language) + ": " +
                    sorvanel::ThesaurusFilePath(env.folder, settings.thesaurus);
          failure_code = kExitMissingThesaurus;
        } else if (result.outcome == sorvanel::StartOutcome::kCancelled) {
          failure = MessageText(Message::kInterrupted, settings.language);
          failure_code = kExitInterrupted;
        } else if (host.has_output()) {
          rendered = host.TakeOutput();
        }
        write_error = host.write_error();
      } catch (const std::bad_alloc&) {
        failure = Shown(file) + ": Out of memory";
        failure_code = kExitThesaurusError;
      } catch (const std::exception& e) {
        failure = e.what();
        failure_code = kExitThesaurusError;
      }
    }
    if (failure_code != kExitOk) {
      std::cerr << "sorvanel-cli: " << failure << "\n";
      if (failure_code == kExitInterrupted) return kExitInterrupted;
      fail(failure_code);
      continue;
    }
    if (write_error != 0 ||
        std::fwrite(rendered.data(), 1, rendered.size(), stdout) != rendered.size() ||
        std::fflush(stdout) != 0) {
      std::cerr << "sorvanel-cli: " << MessageText(Message::kCannotWriteOutput, settings.language)
                << ": " << std::strerror(write_error != 0 ? write_error : errno) << "\n";
      return kExitWriteError;
    }
    if (stats) {
      std::cerr << Shown(file) << ": words found " << result.stats.found_words << ", candidates "
                << result.stats.candidates << ", replacements " << result.stats.replacements;
      if (chooser) std::cerr << ", left because nothing fitted " << result.stats.unfitted;
      std::cerr << "\n";
    }
  }
  return exit_code;
}
