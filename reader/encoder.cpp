#include "reader/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <omp.h>

#include "reader/error.h"
#include "reader/gemm.h"
#include "reader/safetensors.h"

namespace sorvanel::reader {
namespace {

// ---------------------------------------------------------------------------------------
// The weights as the blocks take them: each by its name in the file and its shape, F32 in
// place from the map, F16 / BF16 widened once and kept here.

class WeightSource {
 public:
  explicit WeightSource(SafetensorsFile file) : file_(std::move(file)) {}

  const SafetensorsFile& file() const { return file_; }

  // The tensor of that name and shape. A LayerNorm's weight and bias are also found under
  // the older names gamma and beta.
  const float* Take(const std::string& name, std::initializer_list<int64_t> shape) {
    return Widen(Find(name, shape));
  }
  // nullptr when the file has no tensor of that name (a decoder tied to the embeddings).
  const float* TakeIfPresent(const std::string& name, std::initializer_list<int64_t> shape) {
    if (file_.Find(name) == nullptr) return nullptr;
    return Take(name, shape);
  }

 private:
  const TensorView& Find(const std::string& name, std::initializer_list<int64_t> shape) {
    if (file_.Find(name) == nullptr) {
      for (auto [modern, older] : {std::pair{".weight", ".gamma"}, std::pair{".bias", ".beta"}}) {
        const std::string_view suffix = modern;
        if (name.find("LayerNorm") != std::string::npos && name.ends_with(suffix)) {
          const std::string old_name = name.substr(0, name.size() - suffix.size()) + older;
          if (file_.Find(old_name) != nullptr) return file_.Expect(old_name, shape);
        }
      }
    }
    return file_.Expect(name, shape);
  }

  const float* Widen(const TensorView& tensor) {
    if (const float* in_place = AsFloat(tensor)) return in_place;
    widened_.push_back(ToFloat(tensor));
    return widened_.back().data();
  }

  SafetensorsFile file_;
  std::vector<std::vector<float>> widened_;
};

// ---------------------------------------------------------------------------------------
// The operations, one plain function each. N is the number of rows of a packed batch (every
// token of every sentence), C the hidden size, T a sentence's length.

// out[N,C] = LayerNorm(in[N,C]) with the learned scale and shift; in and out may be the same.
void layernorm_forward(float* out, const float* in, const float* gamma, const float* beta,
                       int N, int C, float eps, int threads) {
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int n = 0; n < N; ++n) {
    const float* x = in + static_cast<size_t>(n) * C;
    float* y = out + static_cast<size_t>(n) * C;
    float mean = 0;
    for (int c = 0; c < C; ++c) mean += x[c];
    mean /= C;
    float var = 0;
    for (int c = 0; c < C; ++c) var += (x[c] - mean) * (x[c] - mean);
    var /= C;
    const float inv = 1.0f / std::sqrt(var + eps);
    for (int c = 0; c < C; ++c) y[c] = (x[c] - mean) * inv * gamma[c] + beta[c];
  }
}

// x[N,C] += bias[C], row by row.
void bias_forward(float* x, const float* bias, int N, int C, int threads) {
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int n = 0; n < N; ++n) {
    float* row = x + static_cast<size_t>(n) * C;
    for (int c = 0; c < C; ++c) row[c] += bias[c];
  }
}

// x[N,C] = GELU(x + bias) with the exact erf form, as transformers' "gelu".
void bias_gelu_forward(float* x, const float* bias, int N, int C, int threads) {
  constexpr float kInvSqrt2 = 0.70710678118654752f;
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int n = 0; n < N; ++n) {
    float* row = x + static_cast<size_t>(n) * C;
    for (int c = 0; c < C; ++c) {
      const float v = row[c] + bias[c];
      row[c] = 0.5f * v * (1.0f + std::erf(v * kInvSqrt2));
    }
  }
}

// Softmax of each row of scores[T,T] in place.
void softmax_forward(float* scores, int T) {
  for (int t = 0; t < T; ++t) {
    float* row = scores + static_cast<size_t>(t) * T;
    const float top = *std::max_element(row, row + T);
    float sum = 0;
    for (int u = 0; u < T; ++u) {
      row[u] = std::exp(row[u] - top);
      sum += row[u];
    }
    const float inv = 1.0f / sum;
    for (int u = 0; u < T; ++u) row[u] *= inv;
  }
}

// log-softmax of each row of logits[P,V] in place.
void log_softmax_forward(float* logits, int P, int V, int threads) {
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int p = 0; p < P; ++p) {
    float* row = logits + static_cast<size_t>(p) * V;
    const float top = *std::max_element(row, row + V);
    double sum = 0;
    for (int v = 0; v < V; ++v) sum += std::exp(row[v] - top);
    const float shift = top + static_cast<float>(std::log(sum));
    for (int v = 0; v < V; ++v) row[v] -= shift;
  }
}

// out[N,O] = in[N,I] * weight[O,I]^T (+ out when accumulate): a dense layer's product, its
// bias added by the caller (together with the operation after it).
void matmul_forward(float* out, const float* in, const float* weight, int N, int O, int I,
                    bool accumulate) {
  Gemm(false, true, N, O, I, 1.0f, in, I, weight, I, accumulate ? 1.0f : 0.0f, out, O);
}

// One sentence's self-attention, every head: ctx[T,C] = softmax(q k^T / sqrt(D) ) v per head
// of D = C / heads columns, with q, k, v, ctx rows of stride C. `scores` holds T*T floats.
// Packing leaves no padding rows, so every token attends to exactly its own sentence.
void attention_forward(float* ctx, const float* q, const float* k, const float* v, int T,
                       int C, int heads, float* scores) {
  const int D = C / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(D));
  for (int h = 0; h < heads; ++h) {
    const size_t column = static_cast<size_t>(h) * D;
    Gemm(false, true, T, T, D, scale, q + column, C, k + column, C, 0.0f, scores, T);
    softmax_forward(scores, T);
    Gemm(false, false, T, D, T, 1.0f, scores, T, v + column, C, 0.0f, ctx + column, C);
  }
}

// ---------------------------------------------------------------------------------------
// The blocks of the network, each with the weights it owns, taken by their names in the file.

struct Linear {
  const float* weight = nullptr;  // [out, in], as torch.nn.Linear stores it
  const float* bias = nullptr;    // [out]
  int out = 0;
  int in = 0;

  static Linear Load(WeightSource& w, const std::string& prefix, int out, int in) {
    return {w.Take(prefix + ".weight", {out, in}), w.Take(prefix + ".bias", {out}), out, in};
  }
};

struct LayerNorm {
  const float* gamma = nullptr;  // [C]
  const float* beta = nullptr;   // [C]
  float eps = 0;

  static LayerNorm Load(WeightSource& w, const std::string& prefix, int C, float eps) {
    return {w.Take(prefix + ".weight", {C}), w.Take(prefix + ".bias", {C}), eps};
  }
};

// transformers' BertEmbeddings (token type 0 throughout) and DistilBERT's Embeddings (no
// token types): word + position (+ type) embeddings, then LayerNorm.
struct Embeddings {
  const float* word = nullptr;      // [V, C]
  const float* position = nullptr;  // [max_positions, C]
  const float* type0 = nullptr;     // [C], the first row of token_type_embeddings; or null
  LayerNorm norm;

  static Embeddings Load(WeightSource& w, const std::string& p, const ModelConfig& config) {
    const int C = config.hidden_size;
    Embeddings e;
    e.word = w.Take(p + "word_embeddings.weight", {config.vocab_size, C});
    e.position = w.Take(p + "position_embeddings.weight", {config.max_positions, C});
    if (config.type_vocab_size > 0) {
      e.type0 = w.Take(p + "token_type_embeddings.weight", {config.type_vocab_size, C});
    }
    e.norm = LayerNorm::Load(w, p + "LayerNorm", C, config.layer_norm_eps);
    return e;
  }

  // x[T,C] for one sentence's ids.
  void Forward(float* x, std::span<const int32_t> ids, int C) const {
    for (size_t t = 0; t < ids.size(); ++t) {
      const float* wr = word + static_cast<size_t>(ids[t]) * C;
      const float* pr = position + t * C;
      float* row = x + t * C;
      for (int c = 0; c < C; ++c) row[c] = wr[c] + pr[c] + (type0 ? type0[c] : 0.0f);
    }
  }
};

// The scratch of one pass, laid out once per batch in one buffer.
struct Activations {
  std::vector<float> buffer;
  float* x = nullptr;       // [N, C] the residual stream, each layer's output in place
  float* q = nullptr;       // [N, C] queries
  float* k = nullptr;       // [N, C] keys
  float* v = nullptr;       // [N, C] values
  float* ctx = nullptr;     // [N, C] attention's output before its dense layer
  float* ffn = nullptr;     // [N, I] the feed-forward's inner layer
  float* scores = nullptr;  // [threads, Tmax, Tmax] attention scores, one square per thread

  Activations(int N, int C, int I, int Tmax, int threads) {
    const size_t nc = static_cast<size_t>(N) * C;
    const size_t square = static_cast<size_t>(Tmax) * Tmax;
    buffer.resize(5 * nc + static_cast<size_t>(N) * I + threads * square);
    float* p = buffer.data();
    for (float** slot : {&x, &q, &k, &v, &ctx}) {
      *slot = p;
      p += nc;
    }
    ffn = p;
    p += static_cast<size_t>(N) * I;
    scores = p;
  }
};

// Where each sentence of the packed batch begins, and its length.
struct Packing {
  std::vector<int> begin;
  std::vector<int> length;
  int rows = 0;
  int longest = 0;
};

// transformers' BertSelfAttention + BertSelfOutput, and DistilBERT's MultiHeadSelfAttention
// with its sa_layer_norm: q, k, v projections, attention per sentence, the output dense
// layer, the residual and LayerNorm.
struct SelfAttention {
  Linear query, key, value, output;
  LayerNorm norm;
  int heads = 0;

  void Forward(Activations& a, const Packing& pack, int threads) const {
    const int N = pack.rows;
    const int C = query.out;
    matmul_forward(a.q, a.x, query.weight, N, C, C, false);
    matmul_forward(a.k, a.x, key.weight, N, C, C, false);
    matmul_forward(a.v, a.x, value.weight, N, C, C, false);
    bias_forward(a.q, query.bias, N, C, threads);
    bias_forward(a.k, key.bias, N, C, threads);
    bias_forward(a.v, value.bias, N, C, threads);
    // One sentence per thread; the products inside run on that thread alone (oneDNN does not
    // open a parallel region inside one), so threads are never oversubscribed.
    const int S = static_cast<int>(pack.begin.size());
    const size_t square = static_cast<size_t>(pack.longest) * pack.longest;
#pragma omp parallel for num_threads(threads) schedule(dynamic)
    for (int s = 0; s < S; ++s) {
      const size_t row = static_cast<size_t>(pack.begin[s]) * C;
      attention_forward(a.ctx + row, a.q + row, a.k + row, a.v + row, pack.length[s], C, heads,
                        a.scores + omp_get_thread_num() * square);
    }
    // x = LayerNorm(x + ctx W^T + b)
    matmul_forward(a.x, a.ctx, output.weight, N, C, C, true);
    bias_forward(a.x, output.bias, N, C, threads);
    layernorm_forward(a.x, a.x, norm.gamma, norm.beta, N, C, norm.eps, threads);
  }
};

// transformers' BertIntermediate + BertOutput, and DistilBERT's FFN with its
// output_layer_norm: x = LayerNorm(x + GELU(x W1^T + b1) W2^T + b2).
struct FeedForward {
  Linear inner, outer;
  LayerNorm norm;

  void Forward(Activations& a, const Packing& pack, int threads) const {
    const int N = pack.rows;
    matmul_forward(a.ffn, a.x, inner.weight, N, inner.out, inner.in, false);
    bias_gelu_forward(a.ffn, inner.bias, N, inner.out, threads);
    matmul_forward(a.x, a.ffn, outer.weight, N, outer.out, outer.in, true);
    bias_forward(a.x, outer.bias, N, outer.out, threads);
    layernorm_forward(a.x, a.x, norm.gamma, norm.beta, N, outer.out, norm.eps, threads);
  }
};

// transformers' BertLayer and DistilBERT's TransformerBlock.
struct Layer {
  SelfAttention attention;
  FeedForward ffn;

  static Layer LoadBert(WeightSource& w, const std::string& p, const ModelConfig& config) {
    const int C = config.hidden_size, I = config.intermediate_size;
    const float eps = config.layer_norm_eps;
    Layer l;
    l.attention.query = Linear::Load(w, p + "attention.self.query", C, C);
    l.attention.key = Linear::Load(w, p + "attention.self.key", C, C);
    l.attention.value = Linear::Load(w, p + "attention.self.value", C, C);
    l.attention.output = Linear::Load(w, p + "attention.output.dense", C, C);
    l.attention.norm = LayerNorm::Load(w, p + "attention.output.LayerNorm", C, eps);
    l.attention.heads = config.num_heads;
    l.ffn.inner = Linear::Load(w, p + "intermediate.dense", I, C);
    l.ffn.outer = Linear::Load(w, p + "output.dense", C, I);
    l.ffn.norm = LayerNorm::Load(w, p + "output.LayerNorm", C, eps);
    return l;
  }

  static Layer LoadDistilBert(WeightSource& w, const std::string& p,
                              const ModelConfig& config) {
    const int C = config.hidden_size, I = config.intermediate_size;
    const float eps = config.layer_norm_eps;
    Layer l;
    l.attention.query = Linear::Load(w, p + "attention.q_lin", C, C);
    l.attention.key = Linear::Load(w, p + "attention.k_lin", C, C);
    l.attention.value = Linear::Load(w, p + "attention.v_lin", C, C);
    l.attention.output = Linear::Load(w, p + "attention.out_lin", C, C);
    l.attention.norm = LayerNorm::Load(w, p + "sa_layer_norm", C, eps);
    l.attention.heads = config.num_heads;
    l.ffn.inner = Linear::Load(w, p + "ffn.lin1", I, C);
    l.ffn.outer = Linear::Load(w, p + "ffn.lin2", C, I);
    l.ffn.norm = LayerNorm::Load(w, p + "output_layer_norm", C, eps);
    return l;
  }

  void Forward(Activations& a, const Packing& pack, int threads) const {
    attention.Forward(a, pack, threads);
    ffn.Forward(a, pack, threads);
  }
};

// transformers' BertLMPredictionHead (cls.predictions) and DistilBERT's vocab_transform,
// vocab_layer_norm and vocab_projector: dense + GELU + LayerNorm, then the decoder, which is
// the word embeddings when the file has no decoder of its own, + bias.
struct MaskedLmHead {
  Linear transform;
  LayerNorm norm;
  const float* decoder = nullptr;       // [V, C]
  const float* decoder_bias = nullptr;  // [V]
  int vocab = 0;

  static MaskedLmHead LoadBert(WeightSource& w, const ModelConfig& config,
                               const float* word_embeddings) {
    const int C = config.hidden_size, V = config.vocab_size;
    MaskedLmHead head;
    head.transform = Linear::Load(w, "cls.predictions.transform.dense", C, C);
    head.norm = LayerNorm::Load(w, "cls.predictions.transform.LayerNorm", C,
                                config.layer_norm_eps);
    head.decoder = w.TakeIfPresent("cls.predictions.decoder.weight", {V, C});
    if (head.decoder == nullptr) head.decoder = word_embeddings;
    head.decoder_bias = w.Take("cls.predictions.bias", {V});
    head.vocab = V;
    return head;
  }

  static MaskedLmHead LoadDistilBert(WeightSource& w, const ModelConfig& config,
                                     const float* word_embeddings) {
    const int C = config.hidden_size, V = config.vocab_size;
    MaskedLmHead head;
    head.transform = Linear::Load(w, "vocab_transform", C, C);
    head.norm = LayerNorm::Load(w, "vocab_layer_norm", C, config.layer_norm_eps);
    head.decoder = w.TakeIfPresent("vocab_projector.weight", {V, C});
    if (head.decoder == nullptr) head.decoder = word_embeddings;
    head.decoder_bias = w.Take("vocab_projector.bias", {V});
    head.vocab = V;
    return head;
  }

  // logits[P,V] = log-softmax of the head over rows[P,C]; rows is overwritten.
  void Forward(float* rows, float* logits, int P, int threads) const {
    const int C = transform.in;
    std::vector<float> inner(static_cast<size_t>(P) * C);
    matmul_forward(inner.data(), rows, transform.weight, P, C, C, false);
    bias_gelu_forward(inner.data(), transform.bias, P, C, threads);
    layernorm_forward(rows, inner.data(), norm.gamma, norm.beta, P, C, norm.eps, threads);
    matmul_forward(logits, rows, decoder, P, vocab, C, false);
    bias_forward(logits, decoder_bias, P, vocab, threads);
    log_softmax_forward(logits, P, vocab, threads);
  }
};

// The head's rows are projected onto the vocabulary this many at a time, which bounds the
// logits buffer (64 x 30522 floats, 7.8 MB) whatever the number of positions asked for.
constexpr int kHeadRows = 64;

}  // namespace

// transformers' BertForMaskedLM / DistilBertForMaskedLM without dropout.
struct Encoder::Model {
  ModelConfig config;
  int threads = 1;
  WeightSource weights;
  Embeddings embeddings;
  std::vector<Layer> layers;
  MaskedLmHead head;

  Model(ModelConfig c, int t, WeightSource w)
      : config(std::move(c)), threads(t), weights(std::move(w)) {}
};

std::unique_ptr<Encoder> Encoder::Load(const std::filesystem::path& folder, int threads) {
  ModelConfig config = ModelConfig::Read(folder / "config.json");
  const bool bert = config.model_type == "bert";
  SafetensorsFile file = SafetensorsFile::Open(folder / "model.safetensors");
  // Files saved from the bare model lack the "bert." / "distilbert." prefix.
  std::string prefix = bert ? "bert." : "distilbert.";
  if (file.Find(prefix + "embeddings.word_embeddings.weight") == nullptr &&
      file.Find("embeddings.word_embeddings.weight") != nullptr) {
    prefix.clear();
  }
  auto model = std::make_unique<Model>(std::move(config), std::max(1, threads),
                                       WeightSource(std::move(file)));
  const ModelConfig& c = model->config;
  WeightSource& w = model->weights;
  model->embeddings = Embeddings::Load(w, prefix + "embeddings.", c);
  for (int l = 0; l < c.num_layers; ++l) {
    const std::string p =
        prefix + (bert ? "encoder.layer." : "transformer.layer.") + std::to_string(l) + ".";
    model->layers.push_back(bert ? Layer::LoadBert(w, p, c) : Layer::LoadDistilBert(w, p, c));
  }
  model->head = bert ? MaskedLmHead::LoadBert(w, c, model->embeddings.word)
                     : MaskedLmHead::LoadDistilBert(w, c, model->embeddings.word);
  return std::unique_ptr<Encoder>(new Encoder(std::move(model)));
}

Encoder::Encoder(std::unique_ptr<Model> model) : model_(std::move(model)) {}
Encoder::~Encoder() = default;

const ModelConfig& Encoder::config() const { return model_->config; }
int Encoder::threads() const { return model_->threads; }

std::span<const float> Encoder::WordEmbedding(int32_t id) const {
  const ModelConfig& c = model_->config;
  if (id < 0 || id >= c.vocab_size) throw std::out_of_range("token id " + std::to_string(id));
  return {model_->embeddings.word + static_cast<size_t>(id) * c.hidden_size,
          static_cast<size_t>(c.hidden_size)};
}

namespace {

void CheckInput(const EncoderInput& input, size_t index, const ModelConfig& config) {
  const std::string which = "encoder input " + std::to_string(index) + ": ";
  if (input.ids.empty()) throw std::invalid_argument(which + "no tokens");
  if (input.ids.size() > static_cast<size_t>(config.max_positions)) {
    throw std::invalid_argument(which + std::to_string(input.ids.size()) +
                                " tokens, over the model's " +
                                std::to_string(config.max_positions) + " positions");
  }
  for (int32_t id : input.ids) {
    if (id < 0 || id >= config.vocab_size) {
      throw std::invalid_argument(which + "token id " + std::to_string(id) +
                                  " outside the vocabulary");
    }
  }
  for (int32_t position : input.positions) {
    if (position < 0 || static_cast<size_t>(position) >= input.ids.size()) {
      throw std::invalid_argument(which + "position " + std::to_string(position) +
                                  " outside its " + std::to_string(input.ids.size()) +
                                  " tokens");
    }
  }
}

}  // namespace

void Encoder::Run(std::span<const EncoderInput> batch,
                  std::vector<std::vector<PositionOutput>>& out) const {
  const Model& m = *model_;
  const ModelConfig& c = m.config;
  const int C = c.hidden_size;
  const int V = c.vocab_size;
  Packing pack;
  for (size_t i = 0; i < batch.size(); ++i) {
    CheckInput(batch[i], i, c);
    pack.begin.push_back(pack.rows);
    pack.length.push_back(static_cast<int>(batch[i].ids.size()));
    pack.rows += pack.length.back();
    pack.longest = std::max(pack.longest, pack.length.back());
  }
  out.assign(batch.size(), {});
  if (batch.empty()) return;

  SetGemmThreads(m.threads);
  Activations a(pack.rows, C, c.intermediate_size, pack.longest, m.threads);
  for (size_t s = 0; s < batch.size(); ++s) {
    m.embeddings.Forward(a.x + static_cast<size_t>(pack.begin[s]) * C, batch[s].ids, C);
  }
  const LayerNorm& en = m.embeddings.norm;
  layernorm_forward(a.x, a.x, en.gamma, en.beta, pack.rows, C, en.eps, m.threads);
  for (const Layer& layer : m.layers) layer.Forward(a, pack, m.threads);

  // The rows asked for, in batch order, gathered a few dozen at a time for the head.
  std::vector<std::pair<size_t, size_t>> wanted;  // (sentence, index into its positions)
  for (size_t s = 0; s < batch.size(); ++s) {
    out[s].resize(batch[s].positions.size());
    for (size_t j = 0; j < batch[s].positions.size(); ++j) wanted.emplace_back(s, j);
  }
  std::vector<float> rows(static_cast<size_t>(kHeadRows) * C);
  std::vector<float> logits(static_cast<size_t>(kHeadRows) * V);
  for (size_t first = 0; first < wanted.size(); first += kHeadRows) {
    const int P = static_cast<int>(std::min<size_t>(kHeadRows, wanted.size() - first));
    for (int p = 0; p < P; ++p) {
      const auto [s, j] = wanted[first + p];
      const float* hidden =
          a.x + (static_cast<size_t>(pack.begin[s]) + batch[s].positions[j]) * C;
      out[s][j].hidden.assign(hidden, hidden + C);
      std::copy(hidden, hidden + C, rows.data() + static_cast<size_t>(p) * C);
    }
    m.head.Forward(rows.data(), logits.data(), P, m.threads);
    for (int p = 0; p < P; ++p) {
      const auto [s, j] = wanted[first + p];
      const float* row = logits.data() + static_cast<size_t>(p) * V;
      out[s][j].log_probs.assign(row, row + V);
    }
  }
}

}  // namespace sorvanel::reader
