// The options of sorvanel-cli declared to CLI11, with their help texts, checks and errors
// in the language of the messages.
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>

#include "fit/language_model.h"
#include "reader/model_source.h"
#include "rewrite/article.h"

namespace sorvanel::cli {

namespace {

// The options as CLI11 fills them in, before they are turned into Options.
struct Given {
  Language language = Language::kEnglish;
  std::string thesaurus = "best";
  std::string share = "100";
  std::string fit = "on";
  std::string keep_names = "on";
  std::string seed;
  CLI::Option* seed_option = nullptr;
  CLI::Option* fit_option = nullptr;
  CLI::Option* model_option = nullptr;
  CLI::Option* pronunciations_option = nullptr;
  CLI::Option* variants_option = nullptr;
  std::string fetch_model;
  CLI::Option* fetch_model_option = nullptr;

  std::string Text(Message message) const { return MessageText(message, language); }
};

// A check that the value is one of `choices` (without regard to letter case when
// `any_case`), shown in the help as {a,b,c}.
CLI::Validator OneOf(std::vector<std::string> choices, Language language, bool any_case = false) {
  // One list serves both the help and the error text: "on" and "off" give "on,off", shown as
  // {on,off}.
  std::string joined;
  for (const std::string& choice : choices) joined += (joined.empty() ? "" : ",") + choice;
  return CLI::Validator(
      [choices, joined, language, any_case](std::string& value) {
        // Lower-cases a copy and leaves the stored value as typed. Whoever uses the value
        // afterwards has to fold the case again, as ParseOptions does for the thesaurus.
        const std::string wanted = any_case ? CLI::detail::to_lower(value) : value;
        if (std::find(choices.begin(), choices.end(), wanted) == choices.end()) {
          return FormatMessage(Message::kNotOneOf, language, {value, joined});
        }
        // To CLI11 an empty string from a check means that the value is accepted; any other text
        // is the error.
        return std::string();
      },
      "{" + joined + "}");
}

// The choices of a run: thesaurus, share, the first-only switch, exclusions and folder.
void AddRunOptions(CLI::App& app, Options& options, Given& given) {
  const Language language = given.language;
  app.add_option("--thesaurus", given.thesaurus, given.Text(Message::kHelpThesaurus))
      ->check(OneOf({"good", "better", "best", "syncontent"}, language, /*any_case=*/true))
      ->capture_default_str();
  // The choices here must be the keys of kShares in ParseOptions, where an unknown word makes at()
  // throw. The same holds for --thesaurus and kThesauri.
  app.add_option("--share", given.share, given.Text(Message::kHelpShare))
      ->check(OneOf({"20", "40", "60", "80", "100"}, language))
      ->capture_default_str();
  app.add_flag("--first-only", options.first_only, given.Text(Message::kHelpFirstOnly));
  app.add_option("--exclude", options.exclude_file, given.Text(Message::kHelpExclude));
  app.add_option("--thesaurus-dir", options.thesaurus_dir, given.Text(Message::kHelpThesaurusDir));
  given.seed_option =
      app.add_option("--seed", given.seed, given.Text(Message::kHelpSeed))
          ->check(CLI::Validator(
              [language](std::string& text) {
                // Only tests whether the seed can be read and drops the number; ParseOptions calls
                // ParseSeed again to store it. Using one function for both keeps check and
                // conversion in agreement.
                return ParseSeed(text) ? std::string()
                                       : FormatMessage(Message::kSeedNotANumber, language, {text});
              },
              "UINT64"));
}

// How the output looks and how the alternatives are chosen.
void AddOutputOptions(CLI::App& app, Options& options, Given& given) {
  const Language language = given.language;
  app.add_option("--color", options.color, given.Text(Message::kHelpColor))
      ->check(OneOf({"auto", "always", "never"}, language))
      ->capture_default_str();
  given.fit_option = app.add_option("--fit", given.fit, given.Text(Message::kHelpFit))
                         ->check(OneOf({"on", "off"}, language))
                         ->capture_default_str();
  app.add_option("--keep-names", given.keep_names, given.Text(Message::kHelpKeepNames))
      ->check(OneOf({"on", "off"}, language))
      ->capture_default_str();
  given.model_option =
      app.add_option("--fit-model", options.model_path, given.Text(Message::kHelpFitModel))
          ->capture_default_str();
  app.add_option("--pairs", options.pairs_path, given.Text(Message::kHelpPairs))
      ->type_name("FILE");
  AddReaderOptions(app, options.reader, language);
  given.pronunciations_option =
      app.add_option("--pronunciations", options.pronunciations_path,
                     given.Text(Message::kHelpPronunciations))
          ->type_name("FILE")
          ->capture_default_str();
}

// Spintax, versions, statistics and the input files.
void AddWritingOptions(CLI::App& app, Options& options, Given& given) {
  auto* spintax_option =
      app.add_flag("--spintax", options.spintax, given.Text(Message::kHelpSpintax));
  // Taken as plain text without a check, so a bad count is not a parse error here. VariantCount
  // does the conversion and reports a bad value as 0.
  given.variants_option =
      app.add_option("--variants", options.variants_text, given.Text(Message::kHelpVariants))
          ->type_name("N");
  auto* output_dir_option =
      app.add_option("--output-dir", options.output_dir, given.Text(Message::kHelpOutputDir))
          ->type_name("DIR");
  // Each of the two options requires the other, so giving either one alone ends in a command-line
  // error.
  given.variants_option->needs(output_dir_option);
  output_dir_option->needs(given.variants_option);
  spintax_option->excludes(given.variants_option);
  app.add_flag("--stats", options.stats, given.Text(Message::kHelpStats));
  // A report gives byte offsets into a single rewritten output, so it is refused together with
  // --spintax and with --variants.
  app.add_option("--report", options.report_file, given.Text(Message::kHelpReport))
      ->type_name("FILE")
      ->excludes(spintax_option)
      ->excludes(given.variants_option);
  app.add_option("FILE", options.files, given.Text(Message::kHelpFiles));
}

// --fetch-model [NAME] [--verify]: a download instead of a run.
void AddFetchOption(CLI::App& app, Options& options, Given& given) {
  given.fetch_model_option =
      app.add_option("--fetch-model", given.fetch_model,
                     FormatMessage(Message::kHelpFetchModel, given.language,
                                   {reader::kDefaultModel}))
          ->expected(0, 1)
          ->type_name("[NAME]");
  app.add_flag("--verify", options.verify, given.Text(Message::kHelpVerify))
      ->needs(given.fetch_model_option);
}

// A command-line error as the catalogue words it: the checks' own texts as they stand
// (they come from the catalogue already), CLI11's texts translated where the catalogue
// knows them.
std::string ParseErrorText(const CLI::Error& e, Language language) {
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    // "--option: " before the check's own text, with the full-width colon in Chinese.
    std::string text = e.what();
    const size_t colon = text.find(": ");
    if (language == Language::kChinese && text.starts_with("--") && colon != std::string::npos) {
      text.replace(colon, 2, "：");
    }
    return text;
  }
  return Translate(
             {Message::kUnexpectedArgument, Message::kUnexpectedArguments, Message::kTooManyValues,
              Message::kMissingValue, Message::kRequires, Message::kExcludes},
             e.what(), language)
      .value_or(FormatMessage(Message::kBadCommandLine, language, {e.what()}));
}

// The help's headings, the help and version flags and the failure message in the
// language of the messages; the flags are declared before every other option, so that
// they come first in the help.
void Localise(CLI::App& app, const Given& given) {
  const Language language = given.language;
  auto formatter = app.get_formatter();
  // The first argument is CLI11's own English heading, which serves as the key, and must stay as
  // it is; only the second is shown.
  formatter->label("Usage", given.Text(Message::kHelpUsage));
  formatter->label("OPTIONS", given.Text(Message::kHelpOptionsWord));
  formatter->label("Positionals", given.Text(Message::kHelpPositionals));
  formatter->label("Needs", given.Text(Message::kHelpNeeds));
  formatter->label("Excludes", given.Text(Message::kHelpExcludes));
  // Defaults apply to options created afterwards, so this has to run before the help and version
  // flags below and before the Add functions. Options declared earlier would keep CLI11's own
  // group heading.
  app.option_defaults()->group(given.Text(Message::kHelpOptions));
  app.set_help_flag("-h,--help", given.Text(Message::kHelpHelp));
  app.set_version_flag("--version", std::string("sorvanel-cli ") + SORVANEL_VERSION,
                       given.Text(Message::kHelpVersion));
  app.footer(given.Text(Message::kHelpFooter));
  // CLI11 calls this later, from app.exit, when parsing has failed. The language is captured by
  // value, so the function does not depend on Localise's local variable.
  app.failure_message([language](const CLI::App*, const CLI::Error& e) {
    return ParseErrorText(e, language) + "\n" + MessageText(Message::kRunWithHelp, language) + "\n";
  });
}

// True when --fetch-model is given an empty NAME ("--fetch-model ''" or "--fetch-model="),
// which CLI11 takes as the option without a value, the default's download.
bool FetchModelNamedEmpty(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--fetch-model=") return true;
    if (arg == "--fetch-model" && i + 1 < argc && argv[i + 1][0] == '\0') return true;
  }
  return false;
}

// A command-line error of our own, said as CLI11's are.
int UsageError(const std::string& text, Language language) {
  std::cerr << text << "\n" << MessageText(Message::kRunWithHelp, language) << "\n";
  return kExitUsage;
}

}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  options = Options{};
  options.language = MessageLanguage();
  options.model_path = fit::kDefaultModelPath;
  options.pronunciations_path = kDefaultPronunciationPath;
  Given given;
  given.language = options.language;
  CLI::App app{given.Text(Message::kHelpDescription), "sorvanel-cli"};
  Localise(app, given);
  AddRunOptions(app, options, given);
  AddOutputOptions(app, options, given);
  AddWritingOptions(app, options, given);
  AddFetchOption(app, options, given);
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
  options.model_asked = given.model_option->count() > 0;
  options.pronunciations_asked = given.pronunciations_option->count() > 0;
  options.keep_names = given.keep_names == "on";
  options.variants_given = given.variants_option->count() > 0;
  if (given.fetch_model_option->count() > 0) {
    if (FetchModelNamedEmpty(argc, argv)) {
      return UsageError(
          FormatMessage(Message::kEmptyFetchModel, options.language, {reader::kDefaultModel}),
          options.language);
    }
    if (!options.files.empty()) {
      return UsageError(
          FormatMessage(Message::kFetchTakesNoFiles, options.language, {options.files[0]}),
          options.language);
    }
    options.fetch_model = given.fetch_model;
  }
  if (options.files.empty()) options.files.push_back("-");
  return std::nullopt;
}

std::optional<uint64_t> ParseSeed(const std::string& text) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  // from_chars skips no blanks, takes no plus sign, and reports a number beyond 64 bits through ec
  // instead of wrapping.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The empty test comes first because the next ones read text[0]. ptr != end rejects trailing
  // characters: for "12x" the value is 12 but ptr stops at the x. 18446744073709551615 passes, one
  // more fails through ec, and "007" is read as 7.
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

// Returns 0 for a text that is not a usable count, which is free for this because 0 versions is
// not allowed.
int VariantCount(const std::string& text) {
  // Four digits are enough for the largest count the help names, 1000, and keep n at 9999 or less,
  // so the sum below cannot overflow. Leading zeros count towards the length: "0005" is 5, "00005"
  // is refused.
  if (text.empty() || text.size() > 4) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    // For "250" n goes through 2, 25 and 250.
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMaxVariants ? n : 0;
}

}  // namespace sorvanel::cli
