#include "reader/bert_weights.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "reader/error.h"

namespace sorvanel::reader {
namespace {

using Reason = ReaderError::Reason;

// The names of one family's tensors. Each block's prefix is followed by ".weight" and
// ".bias" (or ".gamma" and ".beta" for a norm in older BERT files).
struct Layout {
  std::string_view base;            // "bert" or "distilbert": the prefix some files leave out
  std::string_view word;            // under base
  std::string_view position;        // under base
  std::string_view token_type;      // under base; empty when the family has none
  std::string_view embedding_norm;  // under base
  std::string_view layer;           // under base, followed by the layer's number
  std::string_view query, key, value, attention_output, attention_norm, ffn_in, ffn_out,
      output_norm;                                                    // under the layer
  std::string_view head_transform, head_norm, decoder, decoder_bias;  // never prefixed
  std::string_view decoder_bias_alternative;  // the decoder's own bias, where files keep it
};

// BertForMaskedLM (transformers' modeling_bert).
constexpr Layout kBert{
    "bert",
    "embeddings.word_embeddings",
    "embeddings.position_embeddings",
    "embeddings.token_type_embeddings",
    "embeddings.LayerNorm",
    "encoder.layer.",
    "attention.self.query",
    "attention.self.key",
    "attention.self.value",
    "attention.output.dense",
    "attention.output.LayerNorm",
    "intermediate.dense",
    "output.dense",
    "output.LayerNorm",
    "cls.predictions.transform.dense",
    "cls.predictions.transform.LayerNorm",
    "cls.predictions.decoder",
    "cls.predictions.bias",
    "cls.predictions.decoder.bias",
};

// DistilBertForMaskedLM (transformers' modeling_distilbert).
constexpr Layout kDistilBert{
    "distilbert",
    "embeddings.word_embeddings",
    "embeddings.position_embeddings",
    "",
    "embeddings.LayerNorm",
    "transformer.layer.",
    "attention.q_lin",
    "attention.k_lin",
    "attention.v_lin",
    "attention.out_lin",
    "sa_layer_norm",
    "ffn.lin1",
    "ffn.lin2",
    "output_layer_norm",
    "vocab_transform",
    "vocab_layer_norm",
    "vocab_projector",
    "vocab_projector.bias",
    "",
};

// True when some element of `count` values of `Bits` at `data` has every exponent bit of
// `exponent` set: NaN or an infinity in that float format. Read by bits, so that a file's
// values need no alignment and no conversion.
template <typename Bits>
bool HoldsNonFinite(const std::byte* data, size_t count, Bits exponent) {
  bool found = false;
  for (size_t i = 0; i < count; ++i) {
    Bits bits;
    std::memcpy(&bits, data + i * sizeof(Bits), sizeof(Bits));
    found |= (bits & exponent) == exponent;
  }
  return found;
}

bool HoldsNonFinite(const TensorView& tensor) {
  const auto count = static_cast<size_t>(tensor.elements());
  switch (tensor.dtype) {
    case DType::kF32:
      return HoldsNonFinite<uint32_t>(tensor.data, count, 0x7F800000u);
    case DType::kF16:
      return HoldsNonFinite<uint16_t>(tensor.data, count, 0x7C00u);
    case DType::kBF16:
      return HoldsNonFinite<uint16_t>(tensor.data, count, 0x7F80u);
  }
  return false;
}

std::string Join(std::string_view a, std::string_view b) {
  std::string name(a);
  name += b;
  return name;
}

class Binder {
 public:
  Binder(const SafetensorsFile& file, const ModelConfig& config, const std::filesystem::path& path,
         const Layout& layout)
      : file_(file), path_(path), layout_(layout), h_(config.hidden_size) {
    // The file's own choice of prefix: "bert." as the reference library saves the masked
    // LM, none as a bare encoder is saved.
    const std::string prefixed = Join(layout.base, ".");
    const auto has_prefix = [&file](std::string_view prefix) {
      return std::any_of(file.tensors().begin(), file.tensors().end(),
                         [prefix](const TensorView& t) { return t.name.starts_with(prefix); });
    };
    base_ = !has_prefix(prefixed) && has_prefix("embeddings.") ? "" : prefixed;
  }

  [[noreturn]] void Fail(Reason reason, std::string tensor) const {
    throw ReaderError(ReaderError::Kind::kBadModel, reason, path_.string(), std::move(tensor));
  }

  // The tensor `name` of exactly `shape`.
  const TensorView* Tensor(const std::string& name, std::initializer_list<int64_t> shape) const {
    const TensorView* tensor = file_.Find(name);
    if (tensor == nullptr) Fail(Reason::kMissingTensor, name);
    if (!std::equal(tensor->shape.begin(), tensor->shape.end(), shape.begin(), shape.end())) {
      Fail(Reason::kBadShape, name);
    }
    // A NaN or an infinity spreads through every sentence the pass reads, and each reading
    // would then say that nothing fits: a damaged file, said here once.
    if (HoldsNonFinite(*tensor)) Fail(Reason::kBadValue, name);
    return tensor;
  }

  const TensorView* Base(std::string_view block, std::initializer_list<int64_t> shape) const {
    return Tensor(Join(base_, block), shape);
  }

  LinearWeights Linear(const std::string& block, int64_t out, int64_t in) const {
    return {Tensor(block + ".weight", {out, in}), Tensor(block + ".bias", {out})};
  }

  // A norm under the names of its file: weight/bias, or gamma/beta in older BERT files.
  LayerNormWeights Norm(const std::string& block) const {
    const bool old_names =
        file_.Find(block + ".gamma") != nullptr || file_.Find(block + ".beta") != nullptr;
    if (old_names && file_.Find(block + ".weight") == nullptr) {
      return {Tensor(block + ".gamma", {h_}), Tensor(block + ".beta", {h_})};
    }
    return {Tensor(block + ".weight", {h_}), Tensor(block + ".bias", {h_})};
  }

  LayerWeights Layer(int i, int64_t intermediate) const {
    const std::string at = Join(base_, layout_.layer) + std::to_string(i) + ".";
    LayerWeights layer;
    layer.query = Linear(Join(at, layout_.query), h_, h_);
    layer.key = Linear(Join(at, layout_.key), h_, h_);
    layer.value = Linear(Join(at, layout_.value), h_, h_);
    layer.attention_output = Linear(Join(at, layout_.attention_output), h_, h_);
    layer.attention_norm = Norm(Join(at, layout_.attention_norm));
    layer.ffn_in = Linear(Join(at, layout_.ffn_in), intermediate, h_);
    layer.ffn_out = Linear(Join(at, layout_.ffn_out), h_, intermediate);
    layer.output_norm = Norm(Join(at, layout_.output_norm));
    return layer;
  }

  const std::string& base() const { return base_; }

 private:
  const SafetensorsFile& file_;
  const std::filesystem::path& path_;
  const Layout& layout_;
  const int64_t h_;
  std::string base_;  // "bert.", "distilbert." or empty
};

}  // namespace

BertWeights BertWeights::Bind(const SafetensorsFile& file, const ModelConfig& config,
                              const std::filesystem::path& path) {
  const Layout& layout = config.model_type == "distilbert" ? kDistilBert : kBert;
  const Binder binder(file, config, path, layout);
  const int64_t h = config.hidden_size;
  const int64_t v = config.vocab_size;

  BertWeights weights;
  weights.word_embeddings = binder.Base(Join(layout.word, ".weight"), {v, h});
  weights.position_embeddings =
      binder.Base(Join(layout.position, ".weight"), {config.max_positions, h});
  if (!layout.token_type.empty() && config.type_vocab_size > 0) {
    weights.token_type_embeddings =
        binder.Base(Join(layout.token_type, ".weight"), {config.type_vocab_size, h});
  }
  weights.embedding_norm = binder.Norm(Join(binder.base(), layout.embedding_norm));

  weights.layers.reserve(static_cast<size_t>(config.num_layers));
  for (int i = 0; i < config.num_layers; ++i) {
    weights.layers.push_back(binder.Layer(i, config.intermediate_size));
  }

  weights.head_transform = binder.Linear(std::string(layout.head_transform), h, h);
  weights.head_norm = binder.Norm(std::string(layout.head_norm));
  const std::string decoder = Join(layout.decoder, ".weight");
  if (config.tie_word_embeddings) {
    weights.decoder_weight = weights.word_embeddings;
  } else {
    weights.decoder_weight = binder.Tensor(decoder, {v, h});
  }
  weights.decoder_tied = weights.decoder_weight == weights.word_embeddings;
  // The head's bias; files saved from the decoder rather than the head keep it there.
  std::string bias(layout.decoder_bias);
  if (file.Find(bias) == nullptr && !layout.decoder_bias_alternative.empty() &&
      file.Find(layout.decoder_bias_alternative) != nullptr) {
    bias = layout.decoder_bias_alternative;
  }
  weights.decoder_bias = binder.Tensor(bias, {v});
  return weights;
}

}  // namespace sorvanel::reader
