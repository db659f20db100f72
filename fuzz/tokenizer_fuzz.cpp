// Fuzz target: the reader's tokenizer over arbitrary bytes, with a vocabulary partly taken
// from the input. The first byte sets the normaliser (bit 0 clean text, 1 CJK apart, 2 lower
// case, 3 strip accents) and, in bit 4, an empty continuation prefix; the second byte the
// number of tokens (up to 15) added to the special ones, each a length byte and its bytes;
// the rest is the text. Whatever the input, every token has an id of the vocabulary and a
// span [begin, end) inside the text, not empty, in the order of the text.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "reader/error.h"
#include "reader/tokenizer.h"

using sorvanel::fuzz::InputReader;
using sorvanel::reader::ReaderError;
using sorvanel::reader::Token;
using sorvanel::reader::TokenizerOptions;
using sorvanel::reader::WordPieceTokenizer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  TokenizerOptions options;
  options.clean_text = flags & 1;
  options.handle_chinese_chars = flags & 2;
  options.lowercase = flags & 4;
  options.strip_accents = flags & 8;
  if (flags & 16) options.continuing_subword_prefix.clear();
  options.max_input_chars_per_word = 1 + (flags >> 5) * 8;
  std::vector<std::string> tokens = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]",
                                     "a",     "##a",   "the",   "##s",   "é"};
  for (int n = in.Byte() % 16; n > 0; --n) tokens.emplace_back(in.Bytes(in.Byte() % 32));
  const size_t vocab = tokens.size();
  const std::string_view text = in.Rest();
  try {
    const auto tokenizer = WordPieceTokenizer::FromVocabulary(std::move(tokens), options, "fuzz");
    std::vector<Token> out;
    tokenizer.Encode(text, out);
    uint32_t last_begin = 0, last_end = 0;
    for (const Token& t : out) {
      FUZZ_CHECK(t.id >= 0 && static_cast<size_t>(t.id) < vocab, "id outside the vocabulary");
      FUZZ_CHECK(t.begin < t.end && t.end <= text.size(), "span outside the text");
      FUZZ_CHECK(t.begin >= last_begin && t.end >= last_end, "spans out of order");
      last_begin = t.begin;
      last_end = t.end;
    }
  } catch (const ReaderError&) {
    // A vocabulary whose added tokens hide a special one: refused, as it must be.
  }
  return 0;
}
