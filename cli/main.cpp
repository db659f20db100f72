// sorvanel-cli: the rewrite run from a terminal. Reads each FILE (or stdin), rewrites it with
// the chosen thesaurus and writes the result to stdout, one LF after every line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_host.h"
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

// Exit codes, listed in --help.
enum ExitCode {
  kExitOk = 0,
  kExitUsage = 2,
  kExitMissingThesaurus = 3,
  kExitThesaurusError = 4,
  kExitInputError = 5,
  kExitModelError = 7,
  kExitInterrupted = 130,
};

constexpr const char* kExitCodesText =
    "Exit codes:\n"
    "  0    every input rewritten\n"
    "  2    bad command line\n"
    "  3    the thesaurus file does not exist (字典不存在)\n"
    "  4    the thesaurus file exists but cannot be read\n"
    "  5    an input FILE or the --exclude file cannot be read\n"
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

std::string Shown(const std::string& path) { return path == "-" ? std::string("<stdin>") : path; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Rewrites English text by synonym substitution and writes it to stdout.",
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
  uint64_t seed = 0;
  std::string fit = "on";
  std::string keep_names = "on";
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
                 "Folder that holds the thesaurus files (default: this program's folder)");
  auto* seed_option = app.add_option(
      "--seed", seed,
      "Seed for the random choices: same seed, input and thesaurus give the same output");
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
  app.add_option("--keep-names", keep_names,
                 "Leave names as they stand: capitalised words inside a sentence, all-capital "
                 "words, words with digits, URLs, e-mail addresses, @handles and #tags: on or "
                 "off")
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
  if (!exclude_file.empty()) {
    std::string bytes;
    std::string error;
    if (!ReadFile(exclude_file, bytes, error)) {
      std::cerr << "sorvanel-cli: Cannot open file \"" << exclude_file << "\". " << error << "\n";
      return kExitInputError;
    }
    sorvanel::ForEachLine(bytes, [&](size_t start, size_t length) {
      settings.exclusions.emplace_back(bytes, start, length);
    });
  }
  settings.color = color == "always" || (color == "auto" && ::isatty(STDOUT_FILENO));

  std::unique_ptr<sorvanel::SeedSource> seeds;
  if (seed_option->count() > 0) {
    seeds = std::make_unique<sorvanel::FixedSeedSource>(seed);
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
      std::cerr << "sorvanel-cli: warning: no language model at \"" << model_path
                << "\"; rewriting without the context fit (--fit off hides this warning)\n";
    } else {
      try {
        model = sorvanel::fit::LanguageModel::Read(model_path);
      } catch (const sorvanel::fit::FitError& e) {
        std::cerr << "sorvanel-cli: " << e.what() << "\n";
        return kExitModelError;
      }
      chooser = std::make_unique<sorvanel::fit::ContextChooser>(*model, *seeds);
    }
  }
  sorvanel::ThesaurusState thesauri;
  sorvanel::RunEnvironment env{thesauri,
                               thesaurus_dir.empty() ? ExecutableFolder(argv[0]) : thesaurus_dir,
                               *seeds, chooser.get()};
  env.keep_names = keep_names == "on";
  sorvanel::cli::InstallInterruptHandler();

  if (files.empty()) files.push_back("-");
  int exit_code = kExitOk;
  auto fail = [&](int code) {
    if (exit_code == kExitOk) exit_code = code;
  };
  for (const std::string& file : files) {
    std::string input;
    std::string error;
    if (!ReadFile(file, input, error)) {
      std::cerr << "sorvanel-cli: Cannot open file \"" << Shown(file) << "\". " << error << "\n";
      fail(kExitInputError);
      continue;
    }
    std::string rendered;
    std::string failure;  // printed once the status line is finished
    int failure_code = kExitOk;
    sorvanel::StartResult result;
    {
      CliHost host(settings, std::move(input));
      try {
        result = sorvanel::Button4Click(host, env);
        if (result.outcome == sorvanel::StartOutcome::kMissingThesaurus) {
          failure = std::string(sorvanel::kStatusMissingThesaurus) + ": " +
                    sorvanel::ThesaurusFilePath(env.folder, settings.thesaurus);
          failure_code = kExitMissingThesaurus;
        } else if (result.outcome == sorvanel::StartOutcome::kCancelled) {
          failure = "interrupted";
          failure_code = kExitInterrupted;
        } else if (host.has_output()) {
          rendered = host.TakeOutput();
        }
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
    if (std::fwrite(rendered.data(), 1, rendered.size(), stdout) != rendered.size() ||
        std::fflush(stdout) != 0) {
      std::cerr << "sorvanel-cli: cannot write the output: " << std::strerror(errno) << "\n";
      return kExitInputError;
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
