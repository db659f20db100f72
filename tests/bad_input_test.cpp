// Bad input through sorvanel-cli: thesaurus files, texts and command lines that are empty,
// binary, huge or unusable. Each row gives the exit code, a piece of the message on stderr
// and the exact stdout, which is the input unchanged wherever nothing could be replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 1048576 bytes, held as size_t, so 50 * kMegabyte in a row is 52428800 bytes and is computed
// without going through int.
constexpr size_t kMegabyte = 1 << 20;
constexpr const char* kText = "The big cat.\n";
// Each word has a single alternative, so the output is the same whatever the seed: with both
// entries "The big cat." becomes "The large feline.".
constexpr const char* kGoodThesaurus = "\"big\":\"large\",\n\"cat\":\"feline\",\n";

// ASSERT_TRUE ends only this function: a failed write marks the test as failed, but the caller
// goes on with its next line. Binary mode writes the zero, CR and LF bytes as given.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

// A file that cannot be opened gives an empty string and no failure of its own.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the quotes, stands escaped, and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Pseudo-random bytes of every value, the same on every run.
std::string BinaryBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    // Unsigned arithmetic wraps modulo 2 to the 32, which is defined behaviour, so the sequence is
    // the same on every platform.
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat quickly: the lowest byte
    // alone has a period of at most 256.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct CliResult {
  // Stays -1 when the command did not end by exiting; no row expects that value.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A temporary folder for the whole suite; big files are generated in it at test time.
class BadInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string name = (fs::temp_directory_path() / "sorvanel-bad-input-XXXXXX").string();
    // mkdtemp writes the chosen letters over the six X in place, so name has to be a modifiable
    // string. root_ is set only once the folder exists.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name;
  }
  // Some rows leave files without any permission, so the owner's rights are given back before the
  // removal. Every call takes an error_code, so a failure here throws nothing and the clean-up
  // goes on as far as it can.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  // A fresh folder of the suite's temporary folder.
  static fs::path Folder(const std::string& name) {
    // An existing folder is accepted without an error, so it is the name that keeps a folder
    // fresh. The tests put "thesaurus-", "text-" or "command-" in front because row names such as
    // "empty" occur in more than one table.
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    return folder;
  }

  // `before`: shell commands before the run ("ulimit ...; ").
  static CliResult RunCli(const std::vector<std::string>& args, const std::string& before = "") {
    const fs::path out = root_ / "stdout";
    const fs::path err = root_ / "stderr";
    // No locale variable: the messages are English. The plain run: these rows are about
    // bad input, not about which alternative fits.
    std::string command =
        before + "env -u LC_ALL -u LC_MESSAGES -u LANG " + Quoted(SORVANEL_CLI_PATH) + " --fit off";
    for (const auto& arg : args) command += " " + Quoted(arg);
    command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    CliResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // Checks code, stderr and stdout independently, so one run reports everything that differs. An
  // empty err_piece is a strict demand that stderr be empty; any other value need only occur
  // somewhere in it.
  static void ExpectResult(const CliResult& result, int exit_code, const std::string& err_piece,
                           const std::string& out) {
    EXPECT_EQ(result.exit_code, exit_code) << "stderr: " << result.err;
    if (err_piece.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(err_piece), std::string::npos)
          << "stderr: " << result.err << "\nexpected to hold: " << err_piece;
    }
    // Huge outputs are compared without printing them.
    if (result.out != out) {
      // Finds the first differing byte. If one text is the beginning of the other, it stops at the
      // shorter one's end: "large" against "large\n" gives byte 5.
      size_t i = 0;
      while (i < out.size() && i < result.out.size() && out[i] == result.out[i]) ++i;
      ADD_FAILURE() << "stdout differs at byte " << i << " (" << result.out.size()
                    << " bytes, expected " << out.size() << ")";
    }
  }

  // One variable shared by the three derived suites. GoogleTest runs them one after another, so
  // each set-up stores its own folder after the previous suite has removed its one.
  static fs::path root_;
};

fs::path BadInputTest::root_;

// Thesaurus files: the article "The big cat." is rewritten with whatever the file holds.
struct ThesaurusRow {
  const char* name;
  // May leave something other than a plain readable file at the path, such as a folder.
  std::function<void(const fs::path& file)> make;  // writes the file tbs_best.txt
  bool needs_non_root;                             // chmod 000 stops only other users
  int exit_code;
  const char* err_piece;
  const char* out;
};

// Rows print as their names in test listings.
void PrintTo(const ThesaurusRow& row, std::ostream* os) { *os << row.name; }

class BadThesaurusTest : public BadInputTest, public ::testing::WithParamInterface<ThesaurusRow> {};

TEST_P(BadThesaurusTest, GivesItsExitCodeMessageAndOutput) {
  const ThesaurusRow& row = GetParam();
  // The check comes before anything is created, so a skipped row leaves no folder behind.
  if (row.needs_non_root && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root: chmod 000 does not stop root from reading the file";
  }
  const fs::path folder = Folder(std::string("thesaurus-") + row.name);
  const fs::path article = folder / "article.txt";
  WriteFile(article, kText);
  row.make(folder / "tbs_best.txt");
  const CliResult result = RunCli({"--thesaurus-dir", folder.string(), article.string()});
  ExpectResult(result, row.exit_code, row.err_piece, row.out);
}

const ThesaurusRow kThesaurusRows[] = {
    // A file that yields no entry leaves the text as it stands, and says so.
    {"empty", [](const fs::path& f) { WriteFile(f, ""); }, false, 0, "holds no entry", kText},
    {"binary", [](const fs::path& f) { WriteFile(f, BinaryBytes(kMegabyte)); }, false, 0,
     "holds no entry", kText},
    {"utf16",
     [](const fs::path& f) {
       // "big":"large", in UTF-16LE with its byte-order mark: the text ends at the first zero.
       std::string bytes = "\xff\xfe";
       // Every ASCII character becomes itself followed by a zero byte, which is its UTF-16LE form.
       // With the mark in front the file begins FF FE 22 00, so the first zero is the fourth byte.
       for (char c : std::string("\"big\":\"large\",\r\n")) bytes += std::string{c, '\0'};
       WriteFile(f, bytes);
     },
     false, 0, "holds no entry", kText},
    {"nul_early", [](const fs::path& f) { WriteFile(f, std::string("\0", 1) + kGoodThesaurus); },
     false, 0, "holds no entry", kText},
    {"one_50mb_line",
     [](const fs::path& f) {
       // The one entry stands at the far end of a single 50 MB line.
       WriteFile(f, std::string(50 * kMegabyte, 'x') + "\"big\":\"large\",");
     },
     false, 0, "", "The large cat.\n"},
    {"million_quotes",
     [](const fs::path& f) { WriteFile(f, std::string(1000000, '"') + "\n\"cat\":\"feline\",\n"); },
     false, 0, "", "The big feline.\n"},
    {"folder", [](const fs::path& f) { fs::create_directory(f); }, false, 4,
     "Is a directory", ""},
    {"unreadable",
     [](const fs::path& f) {
       WriteFile(f, kGoodThesaurus);
       // The permissions go only after the content is written; the other way round the file could
       // not be opened for writing.
       fs::permissions(f, fs::perms::none);
     },
     true, 4, "Cannot open file", ""},
};

// The row's name becomes the last part of the test's name. GoogleTest accepts only letters, digits
// and underscores there, and no name twice in a table.
INSTANTIATE_TEST_SUITE_P(Rows, BadThesaurusTest, ::testing::ValuesIn(kThesaurusRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts, rewritten with a good thesaurus; what is not a known word passes unchanged.
struct TextRow {
  const char* name;
  // Input and expected output are functions, so the 20 MB strings are built while their row runs
  // and not when the table is set up.
  std::function<std::string()> text;
  std::function<std::string()> out;
};

void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class BadTextTest : public BadInputTest, public ::testing::WithParamInterface<TextRow> {};

TEST_P(BadTextTest, PassesUnchangedWhatCannotBeReplaced) {
  const TextRow& row = GetParam();
  const fs::path folder = Folder(std::string("text-") + row.name);
  WriteFile(folder / "tbs_best.txt", kGoodThesaurus);
  const fs::path article = folder / "article.txt";
  WriteFile(article, row.text());
  const CliResult result = RunCli({"--thesaurus-dir", folder.string(), article.string()});
  ExpectResult(result, 0, "", row.out());
}

// Appends whole words until the size is reached, so the result can be up to 5 bytes longer; the 8
// spare bytes reserved cover that. For 20 MB it is 20971524 bytes, 4 over. The blank at the end
// keeps a word appended later separate.
std::string Filler(size_t size) {
  std::string text;
  text.reserve(size + 8);
  while (text.size() < size) text += "lorem ";
  return text;
}

// Expected outputs end every line with LF, whichever of CR, LF or CR LF the input had, and add one
// to an unfinished last line; an empty text stays empty. In the row cut by a read, 65535 letters
// put the CR at the last byte of the first 64 KiB and its LF at the first byte of the next, and
// the pair must still count as one line end.
const TextRow kTextRows[] = {
    {"empty", [] { return std::string(); }, [] { return std::string(); }},
    {"blanks_only", [] { return std::string(" \t \n\n  \n"); },
     [] { return std::string(" \t \n\n  \n"); }},
    {"invalid_utf8",
     [] {
       // The literal is split before "cat" because c and a are hexadecimal digits and would be
       // read as part of the escape \x82. The expected text is split before "feline" for the same
       // reason. Known words are replaced even directly beside the stray bytes.
       return std::string(
           "\xff\xfe big\xc3 \xe2\x82"
           "cat \xc0\n");
     },
     [] {
       return std::string(
           "\xff\xfe large\xc3 \xe2\x82"
           "feline \xc0\n");
     }},
    {"bare_cr_and_mixed_line_ends", [] { return std::string("big\rcat\r\rbig\r\ncat\nbig"); },
     [] { return std::string("large\nfeline\n\nlarge\nfeline\nlarge\n"); }},
    {"crlf_cut_by_a_read",  // the input is read 64 KiB at a time
     [] { return std::string(65535, 'x') + "\r\nbig\r" + std::string(65534, 'y') + "\r\ncat"; },
     [] { return std::string(65535, 'x') + "\nlarge\n" + std::string(65534, 'y') + "\nfeline\n"; }},
    {"one_20mb_line", [] { return Filler(20 * kMegabyte) + "big"; },
     [] { return Filler(20 * kMegabyte) + "large\n"; }},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadTextTest, ::testing::ValuesIn(kTextRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Command lines. Every row has two good FILEs, a.txt and b.txt, in its folder.
struct CommandRow {
  const char* name;
  // Called after a.txt and b.txt exist and before the program runs, so a row can also create what
  // its arguments name. The folder is passed because paths are known only at run time.
  std::function<std::vector<std::string>(const fs::path& folder)> args;
  bool needs_non_root;
  int exit_code;
  std::function<std::string(const fs::path& folder)> err_piece;
  const char* out;
};

void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }

class BadCommandTest : public BadInputTest, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(BadCommandTest, GivesItsExitCodeMessageAndOutput) {
  const CommandRow& row = GetParam();
  if (row.needs_non_root && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root: chmod 000 does not stop root from reading the file";
  }
  const fs::path folder = Folder(std::string("command-") + row.name);
  WriteFile(folder / "tbs_best.txt", kGoodThesaurus);
  WriteFile(folder / "a.txt", kText);
  WriteFile(folder / "b.txt", "A cat.\n");
  std::vector<std::string> args = {"--thesaurus-dir", folder.string()};
  for (auto& arg : row.args(folder)) args.push_back(std::move(arg));
  // The order in which these arguments are evaluated is not fixed, so err_piece may only build its
  // text and must not touch the folder.
  ExpectResult(RunCli(args), row.exit_code, row.err_piece(folder), row.out);
}

std::string Path(const fs::path& folder, const char* name) { return (folder / name).string(); }

const CommandRow kCommandRows[] = {
    {"unknown_option",
     [](const fs::path& d) {
       return std::vector<std::string>{"--bogus", Path(d, "a.txt")};
     },
     false, 2, [](const fs::path&) { return std::string("--bogus"); }, ""},
    {"bad_share",
     [](const fs::path& d) {
       return std::vector<std::string>{"--share", "30", Path(d, "a.txt")};
     },
     false, 2, [](const fs::path&) { return std::string("--share: 30 not in"); }, ""},
    {"negative_seed",
     [](const fs::path& d) {
       return std::vector<std::string>{"--seed", "-1", Path(d, "a.txt")};
     },
     false, 2, [](const fs::path&) { return std::string("--seed: -1 is not a whole number"); },
     ""},
    {"seed_of_2_to_the_64",
     [](const fs::path& d) {
       // 2 to the 64 is one more than an unsigned 64-bit number can hold; the row "largest_seed"
       // takes the number just below it, which is accepted.
       return std::vector<std::string>{"--seed", "18446744073709551616", Path(d, "a.txt")};
     },
     false, 2,
     [](const fs::path&) {
       return std::string("--seed: 18446744073709551616 is not a whole number");
     },
     ""},
    {"largest_seed",
     [](const fs::path& d) {
       return std::vector<std::string>{"--seed", "18446744073709551615", Path(d, "a.txt")};
     },
     false, 0, [](const fs::path&) { return std::string(); }, "The large feline.\n"},
    {"missing_file_among_good",
     [](const fs::path& d) {
       // The bad file stands between two good ones, so the expected output shows that the file
       // before it and the file after it are both rewritten although the exit code is 5.
       return std::vector<std::string>{Path(d, "a.txt"), Path(d, "none.txt"), Path(d, "b.txt")};
     },
     false, 5,
     [](const fs::path& d) {
       return "Cannot open file \"" + Path(d, "none.txt") + "\". No such file or directory";
     },
     "The large feline.\nA feline.\n"},
    {"folder_among_good",
     [](const fs::path& d) {
       fs::create_directory(d / "sub");
       return std::vector<std::string>{Path(d, "a.txt"), Path(d, "sub"), Path(d, "b.txt")};
     },
     false, 5,
     [](const fs::path& d) {
       return "Cannot open file \"" + Path(d, "sub") + "\". Is a directory";
     },
     "The large feline.\nA feline.\n"},
    {"unreadable_among_good",
     [](const fs::path& d) {
       WriteFile(d / "locked.txt", kText);
       fs::permissions(d / "locked.txt", fs::perms::none);
       return std::vector<std::string>{Path(d, "a.txt"), Path(d, "locked.txt"), Path(d, "b.txt")};
     },
     true, 5,
     [](const fs::path& d) {
       return "Cannot open file \"" + Path(d, "locked.txt") + "\". Permission denied";
     },
     "The large feline.\nA feline.\n"},
    // A learned pair file named on the command line must be usable: it stops the run before
    // any input is read.
    {"damaged_pairs_file",
     [](const fs::path& d) {
       WriteFile(d / "pairs.txt", "not a pair line\n");
       return std::vector<std::string>{"--pairs", Path(d, "pairs.txt"), Path(d, "a.txt")};
     },
     false, 7,
     [](const fs::path& d) {
       return "Cannot use the learned pairs: the pair file \"" + Path(d, "pairs.txt") + "\"";
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadCommandTest, ::testing::ValuesIn(kCommandRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The exclusion list, the pair file and the dictionary are read whole: each must be a
// regular file of at most 256 MB. What is not (a folder, a device that never ends, a FIFO
// that no one writes) is refused for what it is, a larger file by its size before a byte is
// read, each with the reader's exit code and its path.
struct ListFileRow {
  const char* name;
  const char* option;
  int exit_code;
  // Makes the file in `folder`; returns its path.
  std::function<std::string(const fs::path& folder)> make;
  const char* err_piece;
};

void PrintTo(const ListFileRow& row, std::ostream* os) { *os << row.name; }

class BadListFileTest : public BadInputTest, public ::testing::WithParamInterface<ListFileRow> {};

TEST_P(BadListFileTest, IsRefusedWithoutBeingRead) {
  const ListFileRow& row = GetParam();
  const fs::path folder = Folder(std::string("list-") + row.name);
  WriteFile(folder / "tbs_best.txt", kGoodThesaurus);
  WriteFile(folder / "a.txt", kText);
  const std::string file = row.make(folder);
  // A reader that took the file in would block on the FIFO (ended by the timeout) or run out
  // of the 1 GB of address space on the 2 GB file.
  std::string before;
#if !defined(__SANITIZE_ADDRESS__)
  before += "ulimit -v 1000000; ";
#endif
  before += "timeout -s KILL 20 ";
  const CliResult result = RunCli(
      {"--thesaurus-dir", folder.string(), row.option, file, (folder / "a.txt").string()}, before);
  EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
  EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(row.err_piece), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

std::string MakeFolder(const fs::path& d) {
  fs::create_directory(d / "sub");
  return Path(d, "sub");
}
std::string MakeFifo(const fs::path& d) {
  ::mkfifo(Path(d, "fifo").c_str(), 0600);
  return Path(d, "fifo");
}
std::string MakeSparse(const fs::path& d) {
  WriteFile(d / "sparse", "");
  fs::resize_file(d / "sparse", uint64_t{2} << 30);
  return Path(d, "sparse");
}
std::string DevZero(const fs::path&) { return "/dev/zero"; }

const ListFileRow kListFileRows[] = {
    {"exclude_folder", "--exclude", 5, MakeFolder, "Is a directory"},
    {"exclude_dev_zero", "--exclude", 5, DevZero, "Not a regular file."},
    {"exclude_fifo", "--exclude", 5, MakeFifo, "Not a regular file."},
    {"exclude_sparse_2gb", "--exclude", 5, MakeSparse, "Larger than 256 MB"},
    {"pairs_folder", "--pairs", 7, MakeFolder, "Is a directory"},
    {"pairs_dev_zero", "--pairs", 7, DevZero, "not a regular file"},
    {"pairs_fifo", "--pairs", 7, MakeFifo, "not a regular file"},
    {"pairs_sparse_2gb", "--pairs", 7, MakeSparse, "larger than 256 MB"},
    {"dictionary_folder", "--pronunciations", 5, MakeFolder, "Is a directory"},
    {"dictionary_dev_zero", "--pronunciations", 5, DevZero, "not a regular file"},
    {"dictionary_fifo", "--pronunciations", 5, MakeFifo, "not a regular file"},
    {"dictionary_sparse_2gb", "--pronunciations", 5, MakeSparse, "larger than 256 MB"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadListFileTest, ::testing::ValuesIn(kListFileRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
