// The options of sorvanel-cli declared to CLI11, with their help texts and checks.
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <map>

#include "fit/language_model.h"

namespace sorvanel::cli {

namespace {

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
    "  8    --variants N is not a whole number from 1 to 1000\n"
    "  9    the --output-dir folder, or a version in it, cannot be written (the other\n"
    "       versions are kept)\n"
    "  130  interrupted\n"
    "When several FILEs fail, the code of the first failure is returned; the other FILEs\n"
    "are still rewritten.\n";

// The options as CLI11 fills them in, before they are turned into Options.
struct Given {
  std::string thesaurus = "best";
  std::string share = "100";
  std::string fit = "on";
  std::string keep_names = "on";
  std::string seed;
  CLI::Option* seed_option = nullptr;
  CLI::Option* fit_option = nullptr;
  CLI::Option* variants_option = nullptr;
};

// The choices of a run: thesaurus, share, the first-only switch, exclusions and folder.
void AddRunOptions(CLI::App& app, Options& options, Given& given) {
  app.add_option("--thesaurus", given.thesaurus, "Thesaurus: good, better, best or syncontent")
      ->check(CLI::IsMember({"good", "better", "best", "syncontent"}, CLI::ignore_case))
      ->capture_default_str();
  app.add_option("--share", given.share, "Share of the replaceable words to replace, in percent")
      ->check(CLI::IsMember({"20", "40", "60", "80", "100"}))
      ->capture_default_str();
  app.add_flag("--first-only", options.first_only,
               "Replace only the first occurrence of each word");
  app.add_option("--exclude", options.exclude_file, "File of protected words, one per line");
  app.add_option("--thesaurus-dir", options.thesaurus_dir,
                 "Folder that holds the thesaurus files (default: this program's folder, or "
                 "../share/sorvanel beside it when that holds them)");
  given.seed_option =
      app.add_option("--seed", given.seed,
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
}

// How the output looks and how the alternatives are chosen.
void AddOutputOptions(CLI::App& app, Options& options, Given& given) {
  app.add_option("--color", options.color,
                 "Wrap each replacement in ESC[34m ... ESC[0m: auto (when stdout is a "
                 "terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->capture_default_str();
  given.fit_option =
      app.add_option("--fit", given.fit,
                     "Choose every replacement by the sentence it stands in, with a language "
                     "model: on or off")
          ->check(CLI::IsMember({"on", "off"}))
          ->capture_default_str();
  app.add_option("--keep-names", given.keep_names,
                 "Leave names as they stand: capitalised words inside a sentence, all-capital "
                 "words, words with digits, URLs, e-mail addresses, @handles and #tags: on or "
                 "off")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  app.add_option("--fit-model", options.model_path, "The context fit's n-gram language model")
      ->capture_default_str();
}

// Spintax, versions, statistics and the input files.
void AddWritingOptions(CLI::App& app, Options& options, Given& given) {
  auto* spintax_option = app.add_flag(
      "--spintax", options.spintax,
      "Write the text with every occurrence the run would replace as {original|alt1|alt2...}: "
      "the original first, then the alternatives the run may draw there");
  given.variants_option =
      app.add_option("--variants", options.variants_text,
                     "Write N versions of each input, with different draws, as "
                     "DIR/NAME.1.txt ... DIR/NAME.N.txt (NAME: the input's file name without "
                     "its extension, stdin for standard input); N from 1 to 1000")
          ->type_name("N");
  auto* output_dir_option = app.add_option("--output-dir", options.output_dir,
                                           "The folder DIR for --variants (made if missing)")
                                ->type_name("DIR");
  given.variants_option->needs(output_dir_option);
  output_dir_option->needs(given.variants_option);
  spintax_option->excludes(given.variants_option);
  app.add_flag("--stats", options.stats,
               "Print words found, candidates and replacements on stderr; with --variants, "
               "also how much the versions differ from the original and from each other");
  app.add_option("FILE", options.files, "Input files (default: standard input)");
}

}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app{
      "Rewrites English text by synonym substitution and writes it to stdout.\n"
      "Input lines may end with CR LF, CR or LF; every output line ends with LF.",
      "sorvanel-cli"};
  app.footer(kExitCodesText);
  app.set_version_flag("--version", std::string("sorvanel-cli ") + SORVANEL_VERSION);
  options = Options{};
  options.model_path = fit::kDefaultModelPath;
  Given given;
  AddRunOptions(app, options, given);
  AddOutputOptions(app, options, given);
  AddWritingOptions(app, options, given);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  static const std::map<std::string, int> kThesauri{
      {"good", 0}, {"better", 1}, {"best", 2}, {"syncontent", 3}};
  static const std::map<std::string, int> kShares{
      {"20", 0}, {"40", 1}, {"60", 2}, {"80", 3}, {"100", 4}};
  options.thesaurus = kThesauri.at(CLI::detail::to_lower(given.thesaurus));
  options.share = kShares.at(given.share);
  if (given.seed_option->count() > 0) options.seed = ParseSeed(given.seed);
  options.fit = given.fit == "on";
  options.fit_asked = given.fit_option->count() > 0;
  options.keep_names = given.keep_names == "on";
  options.variants_given = given.variants_option->count() > 0;
  if (options.files.empty()) options.files.push_back("-");
  return std::nullopt;
}

std::optional<uint64_t> ParseSeed(const std::string& text) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

int VariantCount(const std::string& text) {
  if (text.empty() || text.size() > 4) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMaxVariants ? n : 0;
}

}  // namespace sorvanel::cli
