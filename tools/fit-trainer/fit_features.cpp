// fit-features: the context fit's features for every alternative of every word a thesaurus
// knows, in a file of sentences (one a line), as the run would see them. Its output trains
// the fit's ranker (train.py beside it).
//
//   fit-features [--model NAME|DIR] [--mean-at-first-piece] [--threads N]
//       [--precision float|int8] THESAURUS_FILE SENTENCES [MODEL] > features.tsv
//
// Columns: line (0-based), byte offset of the word in its line, word, alternative index,
// alternative, then the features in the order of kFeatureNames. With --model (a folder, or
// a Hub name fetched into the Hugging Face cache when it is not there), the masked model's
// readings follow, through the run's own reading stage over all the lines: the
// alternative's log-probability at the occurrence, its difference from the original's, its
// rank among the entry, the similarity of the occurrence's contextual vector with its
// embedding, its pieces, and the original's log-probability (all "nan" where the
// occurrence got no reading). Their names start with "reader_". Before them come the
// reader's features as the ranker weighs them (kReaderFeatureNames, "read_...", computed by
// the run's own code; "nan" likewise).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fit/context_chooser.h"
#include "fit/judge.h"
#include "fit/learned_pairs.h"
#include "fit/language_model.h"
#include "reader/hub.h"
#include "reader/model_source.h"
#include "reader/reading_model.h"
#include "reader/sentence_reader.h"
#include "rewrite/run.h"
#include "rewrite/scan.h"
#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"
#include "thesaurus/word_forms.h"

namespace {

constexpr const char* kReaderColumns[] = {"reader_log_prob",   "reader_log_prob_diff",
                                          "reader_rank",       "reader_similarity",
                                          "reader_pieces",     "reader_original_log_prob"};

// With --masked-reading, the masked reading's figures as the judge weighs them: the
// alternative's log-probability at the [MASK]s, its gap to the best alternative's and its
// difference from the mean of the entry's (the judge's first own features).
constexpr const char* kMaskedColumns[] = {"read_masked_log_prob", "read_masked_gap_to_best",
                                          "read_masked_from_mean"};

// One word of a line that the thesaurus knows, with its alternatives and where the reading
// stage finds it in the whole text.
struct Row {
  size_t line;
  size_t start;
  std::string word;
  std::vector<std::string> alternatives;
  std::vector<sorvanel::fit::Features> features;
  uint32_t text_start;
  std::vector<sorvanel::fit::Guards> guards;
};

std::unique_ptr<sorvanel::reader::ReadingModel> LoadModel(const std::string& text, int threads,
                                                          sorvanel::reader::Precision precision) {
  const sorvanel::reader::ModelChoice named = sorvanel::reader::ParseModelChoice(text);
  if (named.kind == sorvanel::reader::ModelChoice::kNone) return nullptr;
  std::filesystem::path folder = named.text;
  if (named.kind == sorvanel::reader::ModelChoice::kHubName) {
    folder = sorvanel::reader::FetchModel(named.text,
                                          sorvanel::reader::HubSettings::FromEnvironment(), nullptr);
  }
  return sorvanel::reader::LoadReadingModel(folder, threads, precision);
}

// The readings of every row's occurrence, read sentence by sentence over the lines joined
// by line breaks.
void ReadAll(const std::vector<std::string>& lines, const std::vector<Row>& rows,
             sorvanel::reader::ReadingModel& model, sorvanel::reader::ReaderSettings settings,
             sorvanel::reader::Readings& readings) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::vector<std::vector<std::string_view>> alternatives(rows.size());
  std::vector<sorvanel::WordToRead> words(rows.size());
  std::vector<sorvanel::OccurrenceToRead> occurrences;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& a : rows[i].alternatives) alternatives[i].push_back(a);
    words[i] = sorvanel::WordToRead{rows[i].word, alternatives[i]};
    occurrences.push_back(sorvanel::OccurrenceToRead{
        rows[i].text_start, static_cast<uint32_t>(rows[i].word.size()), static_cast<uint32_t>(i)});
  }
  sorvanel::reader::SentenceReader reader(model, settings);
  reader.Read(text, words, occurrences, nullptr, readings);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string model_name;
  std::string forms_path;
  std::string pairs_path;
  sorvanel::reader::ReaderSettings settings;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  sorvanel::reader::Precision precision = sorvanel::reader::kDefaultPrecision;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--model" && i + 1 < argc) {
      model_name = argv[++i];
    } else if (arg == "--mean-at-first-piece") {
      settings.multi_piece = sorvanel::reader::ReaderSettings::MultiPiece::kMeanAtFirstPiece;
    } else if (arg == "--masked-reading") {
      settings.masked_reading = true;
    } else if (arg == "--masked-pass") {
      settings.multi_piece = sorvanel::reader::ReaderSettings::MultiPiece::kMaskedPass;
    } else if (arg == "--forms" && i + 1 < argc) {
      forms_path = argv[++i];
    } else if (arg == "--pairs" && i + 1 < argc) {
      pairs_path = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--precision" && i + 1 < argc) {
      const auto named = sorvanel::reader::PrecisionFromName(argv[++i]);
      if (!named) {
        std::cerr << "fit-features: --precision takes float or int8\n";
        return 2;
      }
      precision = *named;
    } else {
      args.push_back(arg);
    }
  }
  if (args.size() < 2) {
    std::cerr << "usage: fit-features [--model NAME|DIR] [--threads N] THESAURUS_FILE SENTENCES "
                 "[MODEL]\n";
    return 2;
  }
  const std::string thesaurus_path = args[0];
  const std::string model_path =
      args.size() > 2 ? args[2] : std::string(sorvanel::fit::kDefaultModelPath);
  std::ifstream thesaurus_in(thesaurus_path, std::ios::binary);
  std::stringstream thesaurus_bytes;
  thesaurus_bytes << thesaurus_in.rdbuf();
  const auto format = thesaurus_path.ends_with(".php") ? sorvanel::EntryFormat::kArrow
                                                       : sorvanel::EntryFormat::kColon;
  sorvanel::ThesaurusStore store;
  sorvanel::LoadEntries(thesaurus_bytes.str(), format, store);

  std::unique_ptr<sorvanel::fit::LanguageModel> lm;
  std::unique_ptr<sorvanel::reader::ReadingModel> masked;
  try {
    lm = sorvanel::fit::LanguageModel::Read(model_path);
    if (!model_name.empty()) masked = LoadModel(model_name, threads, precision);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  sorvanel::fit::ContextScorer scorer(*lm);
  // The judge's guards read the forms beside the thesaurus, as the run does.
  if (forms_path.empty()) {
    forms_path = (std::filesystem::path(thesaurus_path).parent_path() / "tbs_forms.txt").string();
  }
  const sorvanel::WordForms forms = sorvanel::WordForms::Read(forms_path);
  sorvanel::fit::LearnedPairs pairs;
  if (!pairs_path.empty()) {
    std::string warning;
    pairs = sorvanel::fit::ReadPairsOrWarn(pairs_path, &warning);
    if (!warning.empty()) std::cerr << warning << "\n";
  }

  std::ifstream sentences(args[1], std::ios::binary);
  std::vector<std::string> lines;
  std::vector<Row> rows;
  size_t text_offset = 0;
  for (std::string line; std::getline(sentences, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t line_no = lines.size();
    sorvanel::ForEachWord(line, [&](size_t start, size_t length) {
      const std::string_view word = std::string_view(line).substr(start, length);
      const auto found = store.NameLookup(word);
      if (!found) return;
      const auto items = sorvanel::SplitAlternatives(store.ValueAt(*found));
      if (items.empty()) return;
      Row row{line_no, start, std::string(word), {}, {},
              static_cast<uint32_t>(text_offset + start)};
      for (const std::string_view item : items) row.alternatives.emplace_back(item);
      scorer.BeginWord(word, items, &store);
      scorer.Score(line, start, length, row.features);
      sorvanel::fit::GuardsOf(line, start, length, word, items, forms.empty() ? nullptr : &forms,
                              row.guards);
      rows.push_back(std::move(row));
    });
    text_offset += line.size() + 1;
    lines.push_back(std::move(line));
  }
  sorvanel::reader::Readings readings;
  if (masked) ReadAll(lines, rows, *masked, settings, readings);

  std::cout << "line\tstart\tword\tindex\talternative";
  for (const char* name : sorvanel::fit::kFeatureNames) std::cout << '\t' << name;
  if (masked) {
    for (const char* name : sorvanel::fit::kReaderFeatureNames) std::cout << '\t' << name;
    for (const char* name : kReaderColumns) std::cout << '\t' << name;
    if (settings.masked_reading) {
      for (const char* name : kMaskedColumns) std::cout << '\t' << name;
      for (int i = 0; i < sorvanel::fit::JudgeFeatures::kCount; ++i) {
        std::cout << "\tjudge_" << sorvanel::fit::JudgeFeatureName(i);
      }
    }
  }
  std::cout << '\n';
  std::vector<sorvanel::fit::ReaderFeatures> reader_features;
  std::vector<sorvanel::fit::JudgeFeatures> judge_features;
  std::vector<float> adjustments;
  for (const Row& row : rows) {
    const auto read = readings.At(row.text_start);
    const bool read_all = read.size() == row.alternatives.size();
    if (read_all) {
      sorvanel::fit::ReaderFeaturesOf(read, readings.OriginalLogProb(row.text_start),
                                      reader_features);
      adjustments.clear();
      for (const std::string& a : row.alternatives) {
        adjustments.push_back(pairs.Adjustment(row.word, a));
      }
      sorvanel::fit::JudgeFeaturesOf(row.features, reader_features, row.guards, adjustments,
                                     readings, row.text_start, judge_features);
    }
    for (size_t k = 0; k < row.alternatives.size(); ++k) {
      std::cout << row.line << '\t' << row.start << '\t' << row.word << '\t' << k << '\t'
                << row.alternatives[k];
      for (float v : row.features[k].value) std::cout << '\t' << v;
      if (masked) {
        for (int i = 0; i < sorvanel::fit::ReaderFeatures::kCount; ++i) {
          if (read_all) {
            std::cout << '\t' << reader_features[k].value[i];
          } else {
            std::cout << "\tnan";
          }
        }
        if (const sorvanel::reader::AlternativeReading* r = readings.Find(row.text_start, k)) {
          std::cout << '\t' << r->log_prob << '\t' << r->log_prob_diff << '\t' << r->rank << '\t'
                    << r->similarity << '\t' << r->pieces << '\t'
                    << readings.OriginalLogProb(row.text_start);
        } else {
          for (size_t c = 0; c < std::size(kReaderColumns); ++c) std::cout << "\tnan";
        }
        if (settings.masked_reading) {
          if (read_all) {
            // The masked reading's figures are the judge's first own features.
            const float* own = judge_features[k].value + sorvanel::fit::kJudgeOwnAt;
            for (size_t c = 0; c < std::size(kMaskedColumns); ++c) std::cout << '\t' << own[c];
            for (float v : judge_features[k].value) std::cout << '\t' << v;
          } else {
            for (size_t c = 0; c < std::size(kMaskedColumns); ++c) std::cout << "\tnan";
            for (int c = 0; c < sorvanel::fit::JudgeFeatures::kCount; ++c) std::cout << "\tnan";
          }
        }
      }
      std::cout << '\n';
    }
  }
  return 0;
}
