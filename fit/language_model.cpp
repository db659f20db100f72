// Reading and asking the n-gram model through sphinxbase.
//
// sphinxbase reads a binary trie file with unchecked reads: a truncated file loads and then
// answers from whatever memory it got. So the file is checked before the library sees it:
// a binary file must hold its header, sane counts, and end with its vocabulary block (a
// 32-bit byte count, then exactly as many NUL-terminated words as it has unigrams); a text
// file must open with its "\data\" section and close with "\end\".
#include "fit/language_model.h"

#include <fcntl.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace sorvanel::fit {

namespace {

constexpr std::string_view kTrieHeader = "Trie Language Model";
constexpr uint32_t kMaxOrder = 6;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw FitError("Cannot read the language model \"" + path + "\": " + why);
}

// A file mapped read-only for the checks: they look at its first and last bytes only, so
// the model is not read whole once more before the library reads it.
class MappedFile {
 public:
  MappedFile(const std::string& path, size_t size) : size_(size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path, std::strerror(errno));
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    ::close(fd);
    if (data == MAP_FAILED) Fail(path, std::strerror(saved));
    data_ = static_cast<const char*>(data);
  }
  ~MappedFile() { ::munmap(const_cast<char*>(data_), size_); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_;
};

uint32_t ReadU32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// The layout checks of a binary trie file (little-endian, as the library writes it).
void CheckTrieFile(const std::string& path, std::string_view bytes) {
  size_t at = kTrieHeader.size();
  if (bytes.size() < at + 1) Fail(path, "the file is truncated");
  const auto order = static_cast<uint8_t>(bytes[at++]);
  if (order < 1 || order > kMaxOrder) Fail(path, "not a language model (bad order)");
  if (bytes.size() < at + 4u * order) Fail(path, "the file is truncated");
  const uint32_t unigrams = ReadU32(bytes, at);
  if (unigrams == 0) Fail(path, "the model has no words");
  at += 4u * order;
  // The vocabulary block at the end: walk back over `unigrams` NUL-terminated words.
  if (bytes.empty() || bytes.back() != '\0') Fail(path, "the file is truncated");
  size_t p = bytes.size();
  uint32_t seen = 0;
  while (p > at && seen < unigrams) {
    --p;
    if (bytes[p] == '\0') ++seen;
  }
  if (seen < unigrams) Fail(path, "the file is truncated");
  // p is the NUL that ends the first word, whose letters, and perhaps some bytes of the
  // block's byte count before them, come before it: the block starts somewhere after the
  // previous NUL, right after a count that matches the rest of the file.
  const size_t first_end = p;
  while (p > at && bytes[p - 1] != '\0') --p;
  for (size_t start = std::max(p, at + 4); start <= first_end; ++start) {
    if (ReadU32(bytes, start - 4) == bytes.size() - start) {
      if (start - 4 <= at) Fail(path, "the file is truncated");
      return;
    }
  }
  Fail(path, "the file is truncated or damaged");
}

void CheckArpaFile(const std::string& path, std::string_view bytes) {
  const size_t data = bytes.find("\\data\\");
  if (data == std::string_view::npos || data > (1u << 16)) Fail(path, "not a language model");
  const size_t end = bytes.rfind("\\end\\");
  if (end == std::string_view::npos || end < data) Fail(path, "the file is truncated");
}

}  // namespace

std::unique_ptr<LanguageModel> LanguageModel::Read(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Fail(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
  if (st.st_size == 0) Fail(path, "the file is empty");
  {
    const MappedFile file(path, static_cast<size_t>(st.st_size));
    const std::string_view bytes = file.bytes();
    if (bytes.compare(0, kTrieHeader.size(), kTrieHeader) == 0) {
      CheckTrieFile(path, bytes);
    } else {
      CheckArpaFile(path, bytes);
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
