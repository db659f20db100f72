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

namespace sorvanel::reader {

// A piece of the tokenizer: its id and the bytes [begin, end) of the text it came from.
struct Piece {
  int32_t id = 0;
  uint32_t begin = 0;
  uint32_t end = 0;
};

// One encoder pass: the ids of a sequence, [CLS] first and [SEP] last, and the positions in
// it whose outputs are wanted.
struct Pass {
  std::vector<int32_t> ids;
  std::vector<int32_t> positions;
};

// The output at one wanted position: the last layer's hidden state (hidden_size values) and
// the masked-LM head's log-softmax over the vocabulary (natural log, vocab_size values).
struct PassOutput {
  std::vector<float> hidden;
  std::vector<float> log_probs;
};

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

}  // namespace sorvanel::reader
