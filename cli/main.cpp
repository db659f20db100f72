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
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_host.h"
#include "cli/messages.h"
#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/article.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "rewrite/spintax.h"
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
  kExitVariantCount = 8,
  kExitOutputDir = 9,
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
    "  5    an input FILE, the --exclude file or the --pronunciations file cannot be read\n"
    "  6    the output cannot be written (a full disk, for instance)\n"
    "  7    the language model of the context fit is missing (with --fit on) or unusable\n"
    "  8    --variants N is not a whole number from 1 to 1000\n"
    "  9    the --output-dir folder, or a version in it, cannot be written (the other\n"
    "       versions are kept)\n"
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

// Reads the file at `path` ("-": stdin) in pieces: size(bytes) once when the size is known,
// then append(data, size) for every piece. False with the reason in `error` when it cannot
// be opened or read.
template <typename Size, typename Append>
bool ReadInPieces(const std::string& path, std::string& error, Size&& size, Append&& append) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    size(static_cast<size_t>(info.st_size));
  }
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int saved = errno;
  if (file != stdin) std::fclose(file);
  if (failed) {
    error = std::strerror(saved == 0 ? EIO : saved);
    return false;
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  return ReadInPieces(
      path, error, [&](size_t size) { bytes.reserve(size); },
      [&](const char* data, size_t size) { bytes.append(data, size); });
}

// An input FILE read straight into the run's working text (CR LF after every line).
bool ReadWorkingText(const std::string& path, std::string& text, std::string& error) {
  sorvanel::WorkingTextBuilder builder;
  if (!ReadInPieces(
          path, error, [&](size_t size) { builder.Reserve(size); },
          [&](const char* data, size_t size) { builder.Append(data, size); })) {
    return false;
  }
  text = builder.Finish();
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

std::string Shown(const std::string& path) { return path == "-" ? std::string("<stdin>") : path; }

constexpr int kMaxVariants = 1000;

// N of --variants, or 0 when it is not a whole number from 1 to kMaxVariants.
int VariantCount(const std::string& text) {
  if (text.empty() || text.size() > 4) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMaxVariants ? n : 0;
}

// The NAME of an input's versions: its file name without the extension, "stdin" for
// standard input. Only the last part of the path is taken, so the versions stay in DIR.
std::string VersionName(const std::string& file) {
  if (file == "-") return "stdin";
  return std::filesystem::path(file).filename().stem().string();
}

// Makes `dir` if needed and checks that a file can be made in it.
bool PrepareOutputDir(const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    error = "not a folder";
    return false;
  }
  std::string probe = (std::filesystem::path(dir) / ".sorvanel-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::close(fd);
  std::filesystem::remove(probe, ec);
  return true;
}

// Writes `bytes` to `path`; a file that could not be written whole is removed.
bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  error = std::strerror(written ? errno : saved);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return false;
}

bool HoldsSpintaxSyntax(std::string_view text) {
  return text.find_first_of("{}|") != std::string_view::npos;
}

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
  std::string keep_names = "on";
  bool spintax_mode = false;
  std::string variants_text;
  std::string output_dir;
  std::string model_path(sorvanel::fit::kDefaultModelPath);
  std::string pronunciations_path(sorvanel::kDefaultPronunciationPath);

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
  app.add_option("--keep-names", keep_names,
                 "Leave names as they stand: capitalised words inside a sentence, all-capital "
                 "words, words with digits, URLs, e-mail addresses, @handles and #tags: on or "
                 "off")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  app.add_option("--fit-model", model_path, "The context fit's n-gram language model")
      ->capture_default_str();
  auto* pronunciations_option =
      app.add_option("--pronunciations", pronunciations_path,
                     "The pronunciation dictionary by which \"a\" or \"an\" goes before a "
                     "replacement (without it, a spelling rule)")
          ->type_name("FILE")
          ->capture_default_str();
  auto* spintax_option = app.add_flag(
      "--spintax", spintax_mode,
      "Write the text with every occurrence the run would replace as {original|alt1|alt2...}: "
      "the original first, then the alternatives the run may draw there");
  auto* variants_option =
      app.add_option("--variants", variants_text,
                     "Write N versions of each input, with different draws, as "
                     "DIR/NAME.1.txt ... DIR/NAME.N.txt (NAME: the input's file name without "
                     "its extension, stdin for standard input); N from 1 to 1000")
          ->type_name("N");
  auto* output_dir_option =
      app.add_option("--output-dir", output_dir, "The folder DIR for --variants (made if missing)")
          ->type_name("DIR");
  variants_option->needs(output_dir_option);
  output_dir_option->needs(variants_option);
  spintax_option->excludes(variants_option);
  app.add_flag("--stats", stats,
               "Print words found, candidates and replacements on stderr; with --variants, "
               "also how much the versions differ from the original and from each other");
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
  // The sounds "a" and "an" follow, read on a thread of their own while the input is read
  // (here, before the first input, where no thread can be started). A dictionary named on
  // the command line that cannot be used is an error; the default one gives a warning and
  // the spelling rule alone.
  auto read_pronunciations = [&, named = pronunciations_option->count() > 0] {
    return named ? sorvanel::Pronunciations::Read(pronunciations_path)
                 : sorvanel::Pronunciations::ReadOrWarn(
                       pronunciations_path, [](const std::string& message) {
                         std::cerr << "sorvanel-cli: warning: " << message << "\n";
                       });
  };
  std::future<sorvanel::Pronunciations> pronunciations_read;
  try {
    pronunciations_read = std::async(std::launch::async, read_pronunciations);
  } catch (const std::system_error&) {
    pronunciations_read = std::async(std::launch::deferred, read_pronunciations);
  }
  sorvanel::Pronunciations pronunciations;
  sorvanel::ThesaurusState thesauri;
  sorvanel::RunEnvironment env{thesauri,
                               thesaurus_dir.empty()
                                   ? sorvanel::DefaultThesaurusFolder(ExecutableFolder(argv[0]))
                                   : thesaurus_dir,
                               *seeds, chooser.get()};
  env.keep_names = keep_names == "on";
  sorvanel::cli::InstallInterruptHandler();

  if (files.empty()) files.push_back("-");
  const int variants = variants_option->count() > 0 ? VariantCount(variants_text) : 0;
  if (variants_option->count() > 0) {
    if (variants == 0) {
      std::cerr << "sorvanel-cli: --variants: \"" << variants_text
                << "\" is not a whole number from 1 to " << kMaxVariants << "\n";
      return kExitVariantCount;
    }
    // Two inputs of one NAME would write over each other's versions.
    std::map<std::string, std::string> names;
    for (const std::string& file : files) {
      const auto [it, fresh] = names.emplace(VersionName(file), file);
      if (!fresh) {
        std::cerr << "sorvanel-cli: \"" << Shown(it->second) << "\" and \"" << Shown(file)
                  << "\" would both write their versions as " << it->first << ".N.txt\n";
        return kExitUsage;
      }
    }
    std::string error;
    if (!PrepareOutputDir(output_dir, error)) {
      std::cerr << "sorvanel-cli: cannot write to the folder \"" << output_dir << "\": " << error
                << "\n";
      return kExitOutputDir;
    }
  }
  int exit_code = kExitOk;
  auto fail = [&](int code) {
    if (exit_code == kExitOk) exit_code = code;
  };
  for (const std::string& file : files) {
    std::string input;
    std::string error;
    // Spintax writes the input's own bytes between its groups, so it keeps them as read.
    std::string source;
    const bool read =
        spintax_mode ? ReadFile(file, source, error) : ReadWorkingText(file, input, error);
    if (pronunciations_read.valid()) {
      try {
        pronunciations = pronunciations_read.get();
      } catch (const sorvanel::PronunciationError& e) {
        std::cerr << "sorvanel-cli: " << e.what() << "\n";
        return kExitInputError;
      }
      env.pronunciations = &pronunciations;
    }
    if (read && spintax_mode) {
      sorvanel::WorkingTextBuilder builder;
      builder.Append(source.data(), source.size());
      input = builder.Finish();
    }
    if (!read) {
      std::cerr << "sorvanel-cli: Cannot open file \"" << Shown(file) << "\". " << error << "\n";
      fail(kExitInputError);
      continue;
    }
    // Spintax and versions are read from what the run recorded; spintax also needs the
    // input as it stands, to write its bytes between the groups.
    sorvanel::Spintax spintax;
    env.spintax = spintax_mode || variants > 0 ? &spintax : nullptr;
    std::string rendered;
    std::string failure;  // printed once the status line is finished
    int failure_code = kExitOk;
    int write_error = 0;  // of output written during the run
    sorvanel::StartResult result;
    {
      // The plain text goes straight to stdout; spintax and versions are written apart.
      CliHost host(settings, std::move(input), spintax_mode || variants > 0 ? nullptr : stdout);
      try {
        result = sorvanel::Button4Click(host, env);
        if (result.outcome == sorvanel::StartOutcome::kMissingThesaurus) {
          failure = MessageText(Message::kMissingThesaurus, settings.language) + ": " +
                    sorvanel::ThesaurusFilePath(env.folder, settings.thesaurus);
          failure_code = kExitMissingThesaurus;
        } else if (result.outcome == sorvanel::StartOutcome::kCancelled) {
          failure = MessageText(Message::kInterrupted, settings.language);
          failure_code = kExitInterrupted;
        } else if (spintax_mode) {
          rendered = result.outcome == sorvanel::StartOutcome::kCompleted ? spintax.TextOver(source)
                                                                          : source;
        } else if (host.has_output() && variants == 0) {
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
    if (spintax_mode && (HoldsSpintaxSyntax(source) || spintax.options_hold_syntax())) {
      std::cerr << "sorvanel-cli: warning: " << Shown(file)
                << " holds \"{\", \"}\" or \"|\" outside the groups; other spintax tools may "
                   "misread them\n";
    }
    if (write_error != 0 ||
        std::fwrite(rendered.data(), 1, rendered.size(), stdout) != rendered.size() ||
        std::fflush(stdout) != 0) {
      std::cerr << "sorvanel-cli: " << MessageText(Message::kCannotWriteOutput, settings.language)
                << ": " << std::strerror(write_error != 0 ? write_error : errno) << "\n";
      return kExitWriteError;
    }
    std::unique_ptr<sorvanel::VersionStats> version_stats;
    if (variants > 0) {
      if (stats) version_stats = std::make_unique<sorvanel::VersionStats>(spintax);
      const std::string name = VersionName(file);
      std::vector<uint32_t> picks;
      for (int v = 1; v <= variants; ++v) {
        if (sorvanel::cli::Interrupted()) {
          std::cerr << "sorvanel-cli: interrupted\n";
          return kExitInterrupted;
        }
        const std::string version = spintax.Version(*seeds, picks);
        if (version_stats) version_stats->Add(picks);
        const std::string path =
            (std::filesystem::path(output_dir) / (name + "." + std::to_string(v) + ".txt"))
                .string();
        if (!WriteWhole(path, version, error)) {
          std::cerr << "sorvanel-cli: cannot write \"" << path << "\": " << error << "\n";
          fail(kExitOutputDir);
        }
      }
    }
    if (stats) {
      std::cerr << Shown(file) << ": words found " << result.stats.found_words << ", candidates "
                << result.stats.candidates << ", replacements " << result.stats.replacements;
      if (chooser) std::cerr << ", left because nothing fitted " << result.stats.unfitted;
      std::cerr << "\n";
      if (version_stats) {
        std::ostringstream line;
        line.setf(std::ios::fixed);
        line.precision(1);
        line << Shown(file) << ": versions " << version_stats->versions() << ", words "
             << version_stats->words() << ", differ from the original "
             << 100.0 * version_stats->DifferFromOriginal() << "%, differ between two versions "
             << 100.0 * version_stats->DifferBetweenTwo() << "%\n";
        std::cerr << line.str();
      }
    }
  }
  return exit_code;
}
