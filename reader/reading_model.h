// What the sentence reader needs of a masked language model: its tokenizer's pieces with
// their byte spans, its special pieces, one encoder pass over a batch of piece sequences,
// and its input embeddings. The model folder's tokenizer and encoder give it
// (LoadReadingModel); the tests give a fake of a few words. Const members may be called
// from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "reader/encoder.h"
#include "reader/tokenizer.h"

namespace sorvanel::reader {

// A piece of the tokenizer (its id and the bytes of the text it came from), one encoder
// pass (the ids with [CLS] first and [SEP] last, and the positions whose outputs are
// wanted) and the output at one wanted position (the last hidden state, and the masked-LM
// head's log-softmax over the vocabulary, natural log), as the tokenizer and the encoder
// give them.
using Piece = Token;
using Pass = EncoderInput;
using PassOutput = PositionOutput;

class ReadingModel {
 public:
  virtual ~ReadingModel() = default;

  // The pieces of `text`, without [CLS] and [SEP], in text order.
  virtual void Tokenize(std::string_view text, std::vector<Piece>& out) const = 0;
  virtual int32_t cls_id() const = 0;
  virtual int32_t sep_id() const = 0;
  virtual int32_t mask_id() const = 0;
  virtual int32_t unk_id() const = 0;
  // The longest sequence a pass takes, [CLS] and [SEP] included.
  virtual int max_positions() const = 0;
  virtual int hidden_size() const = 0;
  virtual int vocab_size() const = 0;
  // out[b][i] is the output of batch[b] at batch[b].positions[i]. Every sequence is at most
  // max_positions() long and every position inside it.
  virtual void Run(std::span<const Pass> batch,
                   std::vector<std::vector<PassOutput>>& out) const = 0;
  // The input embedding of piece `id` (hidden_size values).
  virtual std::span<const float> WordEmbedding(int32_t id) const = 0;
};

// A few sentences of English prose in `tokenizer`'s pieces, [CLS] and [SEP] around each: what
// an int8 encoder is calibrated on (Encoder::Load).
std::vector<EncoderInput> CalibrationInputs(const WordPieceTokenizer& tokenizer);

// The masked model of a folder (config.json, model.safetensors, vocab.txt or
// tokenizer.json), its tokenizer checked to match its encoder, every pass run on `threads`
// threads (at least 1) in `precision` (encoder.h). Throws ReaderError (kBadModel) naming the
// folder or the file that cannot be used.
std::unique_ptr<ReadingModel> LoadReadingModel(const std::filesystem::path& folder, int threads,
                                               Precision precision = kDefaultPrecision);

}  // namespace sorvanel::reader
