// What the fit's rankers and its judge are given about one alternative in one occurrence.
#pragma once

namespace sorvanel::fit {

// What the ranker is given about one alternative in one occurrence. Log probabilities are
// log10; differences are alternative minus original.
struct Features {
  static constexpr int kCount = 21;
  float value[kCount] = {};
};

// The names of the features, in order, for the trainer's output.
extern const char* const kFeatureNames[Features::kCount];

// What the ranker is given of the masked model's reading of one alternative in one
// occurrence (reader/sentence_reader.h), beside the 3-gram features: its log-probability
// there, its difference from the original's and from the best alternative's, whether it is
// the entry's likeliest and its rank, the similarity of the occurrence's contextual vector
// with its embedding, the original's log-probability, and whether it takes several pieces.
struct ReaderFeatures {
  static constexpr int kCount = 8;
  float value[kCount] = {};
};

extern const char* const kReaderFeatureNames[ReaderFeatures::kCount];

}  // namespace sorvanel::fit
