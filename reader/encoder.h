// The forward pass of a BERT or DistilBERT masked language model on the CPU: embeddings, the
// transformer layers and the masked-LM head, with every matrix product through Gemm. The
// sentences of a batch are packed into one matrix for the dense layers (no padding rows);
// attention runs per sentence. The vocabulary projection is computed only at the positions a
// caller asks for, which is most of the saving over a whole-sequence head.
//
// F32 weights are read in place from the mapped file; F16 and BF16 ones are widened once at
// load. An Encoder is immutable after Load: Run may be called from several threads at once,
// each using the encoder's thread count for its products (Run sets the calling thread's
// product thread count to it, SetGemmThreads); their loops share the reader's threads one
// at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "reader/model_config.h"

namespace sorvanel::reader {

// How the dense layers multiply. kFloat: float products throughout. kInt8: each layer's
// weights, and the masked-LM head's decoder to the vocabulary, quantized once at load to
// int8 per output channel, their input quantized to uint8 per row at each product, the
// products in integers (oneDNN's dnnl_gemm_u8s8s32) and turned back into floats, except the
// few input features of each layer far larger than the others (found at load on a
// calibration pass), multiplied in floats; the embeddings, attention's own products,
// softmax, layer norms, GELU, the head's dense layer and its log-softmax stay float. About
// twice as fast; the layers' float weights are let go of after quantizing (the decoder's are
// kept: they are the input embeddings too); the readings move a little.
enum class Precision { kFloat, kInt8 };

// The precision a run reads with unless told otherwise: int8, which on the development sets
// makes the same choice as float for 99.2 to 99.6% of the occurrences read (their figures on
// average within 0.1 point of float's), in about half float's time.
inline constexpr Precision kDefaultPrecision = Precision::kInt8;

// "float" or "int8"; nullopt for any other name.
std::optional<Precision> PrecisionFromName(std::string_view name);
const char* PrecisionName(Precision precision);

// The precision $SORVANEL_PRECISION names ("float" or "int8"), else kDefaultPrecision: the
// command line's default and the window's choice.
Precision PrecisionFromEnvironment();

struct EncoderInput {
  std::vector<int32_t> ids;        // with [CLS] ... [SEP]
  std::vector<int32_t> positions;  // indices into ids where outputs are wanted
};

struct PositionOutput {
  std::vector<float> hidden;     // the last layer's hidden state, hidden_size values
  std::vector<float> log_probs;  // log-softmax of the masked-LM head, vocab_size values
};

class Encoder {
 public:
  // Reads config.json and model.safetensors from the folder. `threads` (at least 1) is the
  // number of threads every Run uses. With int8, `calibration` (a few sentences of the
  // language, their positions ignored) is read once in float to find each layer's outlying
  // input features, kept in floats from then on; without it none are (bert-base's delimiter
  // tokens then read poorly). Throws ReaderError when a file is missing, damaged or not of a
  // supported architecture, and std::invalid_argument for a bad calibration input.
  static std::unique_ptr<Encoder> Load(const std::filesystem::path& folder, int threads,
                                       Precision precision = Precision::kFloat,
                                       std::span<const EncoderInput> calibration = {});
  ~Encoder();

  const ModelConfig& config() const;
  int threads() const;
  Precision precision() const;

  // Runs every input of the batch and fills out[i][j] for batch[i].positions[j]. Throws
  // std::invalid_argument, before any work, for an empty input, one longer than the model's
  // max_positions, an id outside the vocabulary or a position outside its input; `out` is then
  // as it was. A pass holds (5 hidden_size + intermediate_size) floats per token of the batch
  // (36 MB for 1300 tokens of a base model; int8 adds intermediate_size bytes and, per
  // thread, int32 products of at most 512 rows) beside its outputs: bound a batch's tokens, not
  // its sentences. That scratch is kept by the calling thread and reused by its next Run, and
  // so are the vectors of `out` it fills, so that a run of many batches allocates it once.
  void Run(std::span<const EncoderInput> batch,
           std::vector<std::vector<PositionOutput>>& out) const;

  // The input embedding of a token (hidden_size values; the masked-LM decoder's row when the
  // two are tied). Throws std::out_of_range for an id outside the vocabulary.
  std::span<const float> WordEmbedding(int32_t id) const;

 private:
  struct Model;
  explicit Encoder(std::unique_ptr<Model> model);
  void ToInt8(std::span<const EncoderInput> calibration);

  std::unique_ptr<Model> model_;
};

}  // namespace sorvanel::reader
