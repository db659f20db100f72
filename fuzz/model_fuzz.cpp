// Fuzz target: reading a language model, text or binary, from arbitrary bytes, then asking
// it. The first byte picks the form, by its remainder by 3: 0, the rest is the file as it is
// (a text model or anything else); 1, a binary trie model is put together from the fields
// that follow, so that the input reaches binary models whose weight tables (768 KiB) it
// could not hold; 2, a well-formed text model is written from the fields that follow, so
// that sphinxbase builds its trie from any set of n-grams (repeated, unsorted, without their
// shorter contexts). Whatever the file, reading either fails with a FitError or gives a
// model whose answers sphinxbase can work out without reading outside its tables.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fit/language_model.h"
#include "fuzz/fuzz_check.h"

namespace {

using sorvanel::fit::FitError;
using sorvanel::fit::LanguageModel;
using sorvanel::fuzz::InputReader;

constexpr std::string_view kTrieHeader = "Trie Language Model";
constexpr size_t kWeightTableBytes = size_t{1} << 18;  // 2^16 floats

// A binary model: the header with an order (0 to 7, so also orders sphinxbase does not
// take) and a 32-bit count per order, then for orders above 1 a 32-bit word and the weight
// tables, zero but for as many leading bytes as the input gives, then the rest of the input
// (unigrams, n-gram levels, vocabulary).
std::string BinaryModel(InputReader& input) {
  std::string file(kTrieHeader);
  const uint8_t order = input.Byte() % 8;
  file += static_cast<char>(order);
  for (uint8_t i = 0; i < order; ++i) {
    const uint32_t count = input.U32();
    file.append(reinterpret_cast<const char*>(&count), sizeof count);
  }
  if (order > 1) {
    const size_t tables = 4 + (2 * (order - 2) + 1) * kWeightTableBytes;
    const std::string_view given = input.Bytes(input.Byte());
    file += given;
    file.append(tables - given.size(), '\0');
  }
  file += input.Rest();
  return file;
}

// A text model of order 1 to 4 over up to 16 words ("<s>", "</s>", "w2", ...), with the
// counts its sections hold: the input gives the order, the vocabulary size, each order's
// count, and each n-gram's words, weight and whether it has a back-off weight. An n-gram is
// an (n-1)-gram written before it and one more word, picked so that its last n - 1 words
// are an (n-1)-gram too where one fits; in one model of sixteen, any words.
std::string TextModel(InputReader& input) {
  const int order = 1 + input.Byte() % 4;
  const uint8_t vocabulary = input.Byte();
  const int words = 1 + vocabulary % 16;
  const bool any_words = vocabulary >= 240;
  auto word = [](int i) {
    return i == 0 ? std::string("<s>") : i == 1 ? std::string("</s>") : "w" + std::to_string(i);
  };
  auto weight = [&]() { return "-" + std::to_string(input.Byte() / 16.0); };
  int counts[4] = {words};
  for (int n = 2; n <= order; ++n) counts[n - 1] = input.Byte() % 32;
  std::string text = "\\data\\\n";
  for (int n = 1; n <= order; ++n) {
    text += "ngram " + std::to_string(n) + "=" + std::to_string(counts[n - 1]) + "\n";
  }
  std::vector<std::vector<int>> shorter;  // the (n-1)-grams' words
  for (int n = 1; n <= order; ++n) {
    text += "\n\\" + std::to_string(n) + "-grams:\n";
    std::vector<std::vector<int>> current;
    for (int i = 0; i < counts[n - 1]; ++i) {
      const uint8_t shape = input.Byte();
      std::vector<int> ngram;
      if (n == 1) {
        ngram = {i};
      } else if (any_words || shorter.empty()) {
        for (int w = 0; w < n; ++w) ngram.push_back(input.Byte() % words);
      } else {
        ngram = shorter[input.Byte() % shorter.size()];
        // The words that end an (n-1)-gram starting with this one's last n - 2 words.
        std::vector<int> ends;
        for (const auto& s : shorter) {
          if (n == 2 || std::equal(ngram.begin() + 1, ngram.end(), s.begin())) {
            ends.push_back(s.back());
          }
        }
        const uint8_t pick = input.Byte();
        ngram.push_back(n == 2 || ends.empty() ? pick % words : ends[pick % ends.size()]);
      }
      text += weight();
      for (const int w : ngram) text += " " + word(w);
      if (n < order && (shape & 1) != 0) text += " " + weight();
      text += "\n";
      current.push_back(ngram);
    }
    shorter.swap(current);
  }
  return text + "\n\\end\\\n";
}

// The file in memory, with a path sphinxbase can open.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(memfd_create("model", MFD_CLOEXEC)) {
    FUZZ_CHECK(fd_ >= 0, "a memory file can be made");
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0, "the memory file takes the bytes");
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// Asks the model about every word after every pair of the first few words, and with the
// history cut short, which walks each trie level it has.
void AskModel(const LanguageModel& lm) {
  const int32_t words = static_cast<int32_t>(std::min<size_t>(lm.vocabulary_size(), 12));
  for (int32_t w = 0; w < words; ++w) {
    (void)lm.LogProb(w, LanguageModel::kNoWord, LanguageModel::kNoWord);
    for (int32_t p = 0; p < words; ++p) {
      (void)lm.LogProb(w, p, LanguageModel::kNoWord);
      for (int32_t b = 0; b < words; ++b) (void)lm.LogProb(w, p, b);
    }
  }
  FUZZ_CHECK(lm.SentenceStart() != LanguageModel::kNoWord, "a model read has <s>");
  FUZZ_CHECK(lm.SentenceEnd() != LanguageModel::kNoWord, "a model read has </s>");
  FUZZ_CHECK(lm.order() >= 1 && lm.order() <= 6, "a model read has an order sphinxbase takes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const uint8_t form = input.Byte() % 3;
  const std::string bytes = form == 1   ? BinaryModel(input)
                            : form == 2 ? TextModel(input)
                                        : std::string(input.Rest());
  const MemoryFile file(bytes);
  std::unique_ptr<LanguageModel> lm;
  try {
    lm = LanguageModel::Read(file.path());
  } catch (const FitError& e) {
    FUZZ_CHECK(std::string_view(e.what()).find(file.path()) != std::string_view::npos,
               "the error names the file");
    return 0;
  }
  AskModel(*lm);
  return 0;
}
