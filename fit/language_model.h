// A statistical language model of English: a back-off n-gram model read with sphinxbase
// (a binary trie file or an ARPA text file), asked for the probability of a word after the
// words before it. Lower-case ASCII words; a word the model does not know has no id.
// Reading checks the file first (fit/model_check.h), so that an empty, truncated, damaged
// or foreign file gives a FitError instead of a crash or a model that answers nonsense.
// Const members may be called from any thread once the model is read.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct ngram_model_s;

namespace sorvanel::fit {

// A model file that cannot be used: missing, unreadable, empty, truncated, damaged or not a
// model.
// The message names the path.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The model shipped by Debian's pocketsphinx-en-us: a 3-gram model of US English.
inline constexpr std::string_view kDefaultModelPath =
    "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin";

class LanguageModel {
 public:
  static constexpr int32_t kNoWord = -1;

  // Reads the model at `path`. Throws FitError when it cannot be used.
  static std::unique_ptr<LanguageModel> Read(const std::string& path);
  ~LanguageModel();
  LanguageModel(const LanguageModel&) = delete;
  LanguageModel& operator=(const LanguageModel&) = delete;

  // The id of a lower-case word, or kNoWord when the model does not know it.
  int32_t WordId(std::string_view word) const;
  int32_t SentenceStart() const { return sentence_start_; }
  int32_t SentenceEnd() const { return sentence_end_; }
  int order() const { return order_; }
  size_t vocabulary_size() const { return vocabulary_size_; }

  // log10 P(word | previous, before_previous). A history word that is kNoWord cuts the
  // history there: kNoWord as `previous` gives the unigram probability.
  float LogProb(int32_t word, int32_t previous, int32_t before_previous) const;

 private:
  LanguageModel() = default;

  ngram_model_s* model_ = nullptr;
  int32_t sentence_start_ = kNoWord;
  int32_t sentence_end_ = kNoWord;
  int order_ = 0;
  size_t vocabulary_size_ = 0;
  double to_log10_ = 0;  // the library's log base to log10
};

}  // namespace sorvanel::fit
