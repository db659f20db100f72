// The tensors of a BERT or DistilBERT masked language model, found in a safetensors file
// under either family's names (with or without the "bert." / "distilbert." prefix, layer
// norms as weight/bias or as the old gamma/beta) and each checked against the config's
// shapes, so that the encoder takes its weights by role and never by name. Weight matrices
// are as the reference library stores them: [out, in], applied as x W^T + b.
#pragma once

#include <filesystem>
#include <vector>

#include "reader/model_config.h"
#include "reader/safetensors.h"

namespace sorvanel::reader {

// y = x W^T + b: weight [out, in], bias [out].
struct LinearWeights {
  const TensorView* weight = nullptr;
  const TensorView* bias = nullptr;
};

// y = (x - mean) / sqrt(var + eps) * weight + bias: both [H].
struct LayerNormWeights {
  const TensorView* weight = nullptr;  // gamma
  const TensorView* bias = nullptr;    // beta
};

// One transformer layer, post-norm as both families are: attention, its output projection,
// add and norm; the feed-forward network, add and norm.
struct LayerWeights {
  LinearWeights query;             // [H, H]
  LinearWeights key;               // [H, H]
  LinearWeights value;             // [H, H]
  LinearWeights attention_output;  // [H, H]
  LayerNormWeights attention_norm;
  LinearWeights ffn_in;   // [I, H]
  LinearWeights ffn_out;  // [H, I]
  LayerNormWeights output_norm;
};

struct BertWeights {
  // Embeddings, summed then normed.
  const TensorView* word_embeddings = nullptr;        // [V, H]
  const TensorView* position_embeddings = nullptr;    // [P, H]
  const TensorView* token_type_embeddings = nullptr;  // [T, H]; nullptr when T is 0
  LayerNormWeights embedding_norm;

  std::vector<LayerWeights> layers;  // config.num_layers of them

  // The masked-LM head: dense, activation, norm, then the decoder to the vocabulary.
  LinearWeights head_transform;  // [H, H]
  LayerNormWeights head_norm;
  const TensorView* decoder_weight = nullptr;  // [V, H]; word_embeddings when tied
  const TensorView* decoder_bias = nullptr;    // [V]
  bool decoder_tied = false;

  // Finds every tensor of `config`'s architecture in `file`, checked against the config's
  // shapes. The decoder is the word embeddings when config.tie_word_embeddings is set (as
  // the reference library ties it, whatever the file holds), else the file's own. Throws
  // ReaderError(kBadModel, kMissingTensor / kBadShape / kBadDtype / kBadValue, path, tensor)
  // naming the tensor under the layout the file uses; kBadValue for one that holds NaN or an
  // infinity (every value of the bound tensors is read once for it). The views point into `file`, which must outlive the
  // BertWeights.
  static BertWeights Bind(const SafetensorsFile& file, const ModelConfig& config,
                          const std::filesystem::path& path);
};

}  // namespace sorvanel::reader
