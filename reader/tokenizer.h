// BERT's tokenizer: the basic tokenizer (clean text, CJK characters set apart, lower case and
// accents stripped, split at white space and punctuation) and greedy longest-match WordPiece
// with "##" continuations, from a model folder's own vocabulary. Every token carries the byte
// span of the original text it came from. Immutable once built: any number of threads may
// call its const methods at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanel::reader {

// One WordPiece token: its vocabulary id and the bytes [begin, end) of the original text it
// came from. Pieces of one word share the word's bytes between them at character
// boundaries; [UNK] for a word covers the whole word.
struct Token {
  int32_t id;
  uint32_t begin, end;
};

// How the text is normalised before it is cut (BERT's normaliser settings).
struct TokenizerOptions {
  bool clean_text = true;            // drop control characters, white space to a space
  bool handle_chinese_chars = true;  // every CJK ideograph a word of its own
  bool lowercase = true;
  bool strip_accents = true;         // NFD, then drop non-spacing marks
  size_t max_input_chars_per_word = 100;  // a longer word is [UNK]
  std::string unk_token = "[UNK]";
  std::string continuing_subword_prefix = "##";
};

class WordPieceTokenizer {
 public:
  // Reads the folder's tokenizer.json when it holds a WordPiece model (its vocabulary and
  // normaliser settings), otherwise vocab.txt (one token a line, the line number its id)
  // with do_lower_case / strip_accents / tokenize_chinese_chars from tokenizer_config.json
  // when present (lower case by default, and accents stripped when lower-casing). A
  // tokenizer.json whose model has no "type" is WordPiece when its fields are WordPiece's.
  // Throws ReaderError kBadModel: kMissingVocabulary without either, kUnreadable, kBadVocabulary
  // for an empty or damaged one or one without [UNK], [CLS], [SEP], [MASK] and [PAD].
  static WordPieceTokenizer FromFolder(const std::filesystem::path& folder);
  // From a vocabulary (token i has id i) and options; throws as FromFolder. `origin` names
  // the vocabulary's file in errors.
  static WordPieceTokenizer FromVocabulary(std::vector<std::string> tokens,
                                           const TokenizerOptions& options,
                                           const std::string& origin);

  // Appends the tokens of `text` to `out` (cleared first), without [CLS] and [SEP]. Any
  // bytes are accepted: a byte that is not part of valid UTF-8 is read as U+FFFD, which
  // clean text drops (so it belongs to no token and splits no word); with clean text off it
  // is a character of its own. Special tokens written in the text ("[MASK]") are plain text
  // and split as such. Spans are 32-bit: `text` must be shorter than 4 GiB.
  void Encode(std::string_view text, std::vector<Token>& out) const;

  // The id of a token exactly as written in the vocabulary ("##ing" for a continuation),
  // -1 if absent.
  int32_t TokenId(std::string_view token) const;
  // The vocabulary's text of an id; empty for an id out of range.
  std::string_view TokenText(int32_t id) const;
  size_t vocab_size() const { return tokens_.size(); }
  const TokenizerOptions& options() const { return options_; }

  int32_t cls_id() const { return cls_id_; }
  int32_t sep_id() const { return sep_id_; }
  int32_t mask_id() const { return mask_id_; }
  int32_t unk_id() const { return unk_id_; }
  int32_t pad_id() const { return pad_id_; }

 private:
  WordPieceTokenizer() = default;
  struct Word;
  class Cutter;
  void EncodeWord(const Word& word, std::vector<Token>& out) const;

  TokenizerOptions options_;
  // The token texts, in one block that the views below point into: a vector's buffer stays
  // where it is when the tokenizer is moved.
  std::vector<char> text_;
  std::vector<std::string_view> tokens_;  // by id
  // Every token, for the first piece of a word, and the continuations by their text after
  // the prefix ("ing" for "##ing"), for the later pieces; so a lookup needs no copy.
  std::unordered_map<std::string_view, int32_t> first_;
  std::unordered_map<std::string_view, int32_t> continuation_;
  size_t longest_first_ = 0, longest_continuation_ = 0;  // bytes
  int32_t cls_id_ = -1, sep_id_ = -1, mask_id_ = -1, unk_id_ = -1, pad_id_ = -1;
};

}  // namespace sorvanel::reader
