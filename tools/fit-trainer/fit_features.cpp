// fit-features: the context fit's features for every alternative of every word a thesaurus
// knows, in a file of sentences (one a line), as the run would see them. Its output trains
// the fit's ranker (train.py beside it).
//
//   fit-features THESAURUS_FILE SENTENCES [MODEL] > features.tsv
//
// Columns: line (0-based), byte offset of the word in its line, word, alternative index,
// alternative, then the features in the order of kFeatureNames.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/run.h"
#include "rewrite/scan.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fit-features THESAURUS_FILE SENTENCES [MODEL]\n";
    return 2;
  }
  const std::string thesaurus_path = argv[1];
  const std::string model_path = argc > 3 ? argv[3] : std::string(sorvanel::fit::kDefaultModelPath);
  std::ifstream thesaurus_in(thesaurus_path, std::ios::binary);
  std::stringstream thesaurus_bytes;
  thesaurus_bytes << thesaurus_in.rdbuf();
  const auto format = thesaurus_path.ends_with(".php") ? sorvanel::EntryFormat::kArrow
                                                       : sorvanel::EntryFormat::kColon;
  sorvanel::ThesaurusStore store;
  sorvanel::LoadEntries(thesaurus_bytes.str(), format, store);

  std::unique_ptr<sorvanel::fit::LanguageModel> lm;
  try {
    lm = sorvanel::fit::LanguageModel::Read(model_path);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  sorvanel::fit::ContextScorer scorer(*lm);

  std::cout << "line\tstart\tword\tindex\talternative";
  for (const char* name : sorvanel::fit::kFeatureNames) std::cout << '\t' << name;
  std::cout << '\n';
  std::ifstream sentences(argv[2], std::ios::binary);
  std::string line;
  std::vector<sorvanel::fit::Features> features;
  for (size_t line_no = 0; std::getline(sentences, line); ++line_no) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    sorvanel::ForEachWord(line, [&](size_t start, size_t length) {
      const std::string_view word = std::string_view(line).substr(start, length);
      const auto found = store.NameLookup(word);
      if (!found) return;
      const auto items = sorvanel::SplitAlternatives(store.ValueAt(*found));
      if (items.empty()) return;
      scorer.BeginWord(word, items, &store);
      scorer.Score(line, start, length, features);
      for (size_t k = 0; k < items.size(); ++k) {
        std::cout << line_no << '\t' << start << '\t' << word << '\t' << k << '\t' << items[k];
        for (float v : features[k].value) std::cout << '\t' << v;
        std::cout << '\n';
      }
    });
  }
  return 0;
}
