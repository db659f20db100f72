// Reading and asking the n-gram model through sphinxbase.
//
// sphinxbase reads a model with unchecked reads: a truncated or damaged file loads and then
// answers from whatever memory it got, or crashes it. So the file is checked first
// (fit/model_check.h), through a read-only mapping, before the library reads it.
#include "fit/language_model.h"

#include <fcntl.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "fit/model_check.h"

namespace sorvanel::fit {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw ModelError(path, why);
}

// A file mapped read-only for the checks, so the model is not copied into memory once more
// before the library reads it, and a large file that is no model is read no further than
// the checks look. The file stays open for the comparison with the shipped model.
class MappedFile {
 public:
  MappedFile(const std::string& path, size_t size)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size_(size) {
    if (fd_ < 0) Fail(path, std::strerror(errno));
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (data == MAP_FAILED) {
      const int saved = errno;
      ::close(fd_);
      Fail(path, std::strerror(saved));
    }
    data_ = static_cast<const char*>(data);
  }
  ~MappedFile() {
    ::munmap(const_cast<char*>(data_), size_);
    ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }
  int fd() const { return fd_; }

 private:
  int fd_;
  const char* data_ = nullptr;
  size_t size_;
};

}  // namespace

std::unique_ptr<LanguageModel> LanguageModel::Read(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Fail(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
  if (st.st_size == 0) Fail(path, "the file is empty");
  const MappedFile file(path, static_cast<size_t>(st.st_size));
  const bool claims_shipped = CheckModelLayout(path, file.bytes());
  // A file that claims to be the shipped model is compared with it on a second thread while
  // sphinxbase reads it: the layout checks already make the reading safe, and the model is
  // not handed out before the comparison is done. Without a second thread, first.
  std::atomic<bool> shipped = true;
  std::jthread comparison;
  if (claims_shipped) {
    try {
      comparison = std::jthread([&] { shipped = IsShippedModelFile(file.fd()); });
    } catch (const std::system_error&) {
      shipped = IsShippedModelFile(file.fd());
    }
  }
  err_set_logfp(nullptr);  // the library's own log would go to stderr
  logmath_t* lmath = logmath_init(1.0001, 0, 0);
  if (!lmath) Fail(path, "out of memory");
  ngram_model_t* model = ngram_model_read(nullptr, path.c_str(), NGRAM_AUTO, lmath);
  if (!model) {
    logmath_free(lmath);
    Fail(path, "not a language model");
  }
  std::unique_ptr<LanguageModel> lm(new LanguageModel());
  lm->model_ = model;
  if (comparison.joinable()) comparison.join();
  if (!shipped) {
    logmath_free(lmath);
    Fail(path, std::string(kDamagedShippedModel));
  }
  lm->order_ = ngram_model_get_size(model);
  lm->vocabulary_size_ = ngram_model_get_counts(model)[0];
  lm->sentence_start_ = ngram_wid(model, "<s>");
  lm->sentence_end_ = ngram_wid(model, "</s>");
  lm->to_log10_ = std::log10(logmath_get_base(lmath));
  // The model holds a counted reference of its own to lmath; this one is no longer needed.
  logmath_free(lmath);
  if (lm->sentence_start_ < 0 || lm->sentence_end_ < 0) {
    Fail(path, "the model has no sentence markers");
  }
  return lm;
}

LanguageModel::~LanguageModel() {
  if (model_) ngram_model_free(model_);
}

int32_t LanguageModel::WordId(std::string_view word) const {
  char buffer[64];
  if (word.empty() || word.size() >= sizeof buffer) return kNoWord;
  std::memcpy(buffer, word.data(), word.size());
  buffer[word.size()] = '\0';
  const int32_t id = ngram_wid(model_, buffer);
  return id == ngram_unknown_wid(model_) ? kNoWord : id;
}

float LanguageModel::LogProb(int32_t word, int32_t previous, int32_t before_previous) const {
  int32_t history[2] = {previous, before_previous};
  const int32_t n_history = previous < 0 ? 0 : (before_previous < 0 ? 1 : 2);
  int32_t used = 0;
  const int32_t raw = ngram_ng_prob(model_, word, history, n_history, &used);
  return static_cast<float>(raw * to_log10_);
}

}  // namespace sorvanel::fit
