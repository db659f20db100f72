// thesaurus-builder: writes tbs_good.txt, tbs_better.txt, tbs_best.txt and SynDB.php from
// WordNet 3.0, a spelling word list and a profane word list, and tbs_forms.txt, the
// inflected forms of WordNet's lemmas, for the protected words and the articles.
// Usage: thesaurus-builder --out DIR [--wordnet DIR] [--words FILE] [--profanity FILE]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "builder.h"

#ifndef SORVANEL_PROFANITY_LIST
// A relative fallback path, so without a build setting or --profanity the list is looked up in the
// working directory.
#define SORVANEL_PROFANITY_LIST "profane-words.tsv"
#endif

namespace {

using sorvanel::builder::Flavour;

struct Output {
  const char* file_name;
  Flavour flavour;
  // Picks FormatArrow over FormatColon when the entries are turned into bytes.
  bool arrow;
};

// main builds and writes the rows in this order, each from its own BuildEntries call.
constexpr Output kOutputs[] = {
    {"tbs_good.txt", Flavour::kGood, false},
    {"tbs_better.txt", Flavour::kBetter, false},
    {"tbs_best.txt", Flavour::kBest, false},
    {"SynDB.php", Flavour::kSynContent, true},
};

void WriteFile(const std::string& path, const std::string& bytes) {
  // Written beside the target and renamed, so a failed run never leaves half a file.
  const std::string temp = path + ".tmp";
  {
    // Binary mode keeps line ends as the formatters made them; trunc clears a temporary file left
    // by an earlier failed run.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp);
  }
  // The block above has ended, so the stream is closed before the name changes. Both names lie in
  // one directory, so the rename does not cross file systems.
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot rename " + temp + " to " + path);
}

// Exit code 2 tells a bad command line from a failed build, which ends with 1.
int Usage() {
  std::cerr << "usage: thesaurus-builder --out DIR [--wordnet DIR] [--words FILE]"
               " [--profanity FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wordnet_dir = "/usr/share/wordnet";
  std::string word_list = "/usr/share/dict/american-english-huge";
  std::string profanity_list = SORVANEL_PROFANITY_LIST;
  std::string out_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument standing alone is refused before its name is
    // looked at: with "--out d --words", argc is 4 and i is 3.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--wordnet") {
      wordnet_dir = value;
    } else if (arg == "--words") {
      word_list = value;
    } else if (arg == "--profanity") {
      profanity_list = value;
    } else if (arg == "--out") {
      out_dir = value;
    } else {
      return Usage();
    }
  }
  // The output directory has no default; this also catches an empty value given to --out.
  if (out_dir.empty()) return Usage();
  try {
    const auto start = std::chrono::steady_clock::now();
    // The three inputs are loaded once and shared by all the builds below.
    const auto lexicon = sorvanel::builder::LoadLexicon(wordnet_dir);
    const auto spelling = sorvanel::builder::SpellingList::Load(word_list);
    const auto profanity = sorvanel::builder::ProfanityList::Load(profanity_list);
    for (const Output& output : kOutputs) {
      const auto entries =
          sorvanel::builder::BuildEntries(lexicon, spelling, profanity, output.flavour);
      WriteFile(out_dir + "/" + output.file_name,
                output.arrow ? sorvanel::builder::FormatArrow(entries)
                             : sorvanel::builder::FormatColon(entries));
      std::cout << output.file_name << ": " << entries.size() << " entries\n";
    }
    // The forms depend on neither flavour nor profanity, so they are written once, outside the
    // loop.
    WriteFile(out_dir + "/tbs_forms.txt", sorvanel::builder::FormatForms(lexicon, spelling));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "built in " << took.count() << " s\n";
  } catch (const std::exception& e) {
    // A failure in loading, building or writing ends here; outputs renamed before it stay in
    // place.
    std::cerr << "thesaurus-builder: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
