// The command line of sorvanel-cli: its options as one plain struct, read from argv by
// CLI11, and the exit codes the program returns (listed in --help and the man page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/reader_options.h"

namespace sorvanel::cli {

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
  kExitOutOfMemory = 10,
  kExitTooLarge = 11,
  kExitReportIsRead = 12,
  kExitModelFetch = 13,
  kExitModelRead = 14,  // the masked model named with --model cannot be read
  kExitInterrupted = 130,
  kExitClosedOutput = 141,
};

inline constexpr int kMaxVariants = 1000;

struct Options {
  Language language = Language::kEnglish;  // of every message
  int thesaurus = 2;                       // 0..3: good, better, best, syncontent
  int share = 4;                           // 0..4: 20%, 40%, 60%, 80%, 100%
  bool first_only = false;
  std::string exclude_file;    // empty: none
  std::string thesaurus_dir;   // empty: beside the program
  std::string color = "auto";  // auto, always or never
  bool stats = false;
  std::vector<std::string> files;  // never empty: "-" is standard input
  std::optional<uint64_t> seed;    // none: seeded from the clock
  bool fit = true;
  bool fit_asked = false;  // --fit given on the command line
  std::string model_path;
  bool model_asked = false;  // --fit-model given on the command line
  std::string pairs_path;    // empty: tbs_pairs.txt of the default thesauri, if usable
  std::string pronunciations_path;
  bool pronunciations_asked = false;  // --pronunciations given on the command line
  bool keep_names = true;
  bool spintax = false;
  bool variants_given = false;
  std::string variants_text;  // as given: checked once the model is read
  std::string output_dir;
  std::string report_file;  // empty: no report
  // --fetch-model [NAME]: the model to download, empty for the default; none: a run.
  std::optional<std::string> fetch_model;
  bool verify = false;  // --verify: the fetch checks the cached files' checksums too
  ReaderOptions reader;  // --model, --threads
};

// Reads `argv` into `options`, with the messages' language from the locale. Returns the
// exit code when the program is done: after --help or --version (0, the text printed on
// stdout) or a bad command line (2, the error printed on stderr); nothing when the run is
// to go on.
std::optional<int> ParseOptions(int argc, char** argv, Options& options);

// A seed: decimal digits only (no sign, no blank), at most 2^64 - 1.
std::optional<uint64_t> ParseSeed(const std::string& text);

// N of --variants, or 0 when it is not a whole number from 1 to kMaxVariants.
int VariantCount(const std::string& text);

}  // namespace sorvanel::cli
