#include "reader/encoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "reader/bert_weights.h"
#include "reader/gemm.h"
#include "reader/safetensors.h"
#include "reader/workers.h"

namespace sorvanel::reader {
namespace {

// ---------------------------------------------------------------------------------------
// The weights as floats: F32 tensors in place from the map, F16 / BF16 widened once and kept
// here. BertWeights has found and checked every tensor; this only reads them.

class FloatWeights {
 public:
  explicit FloatWeights(SafetensorsFile file) : file_(std::move(file)) {}

  const SafetensorsFile& file() const { return file_; }

  const float* Take(const TensorView* tensor) {
    if (const float* in_place = AsFloat(*tensor)) return in_place;
    widened_.push_back(ToFloat(*tensor));  // a moved vector keeps its data where it was
    return widened_.back().data();
  }

  // The tensor's pages of the map are given back, once it is no longer read (its int8 copy
  // is): the map stays, and a read would fetch them from the file again. A widened tensor
  // stays as it is.
  void Release(const TensorView* tensor) const {
    if (AsFloat(*tensor) == nullptr) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(tensor->data);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + tensor->bytes) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }

 private:
  SafetensorsFile file_;
  std::vector<std::vector<float>> widened_;
};

// ---------------------------------------------------------------------------------------
// The operations, one plain function each. N is the number of rows of a packed batch (every
// token of every sentence), C the hidden size, T a sentence's length, V the vocabulary's.

// The loops over one row come in a version for each level of the processor (AVX-512, AVX2
// with FMA, the baseline), picked once when the program loads: the build targets baseline
// x86-64, whose 4-wide vectors left GELU at a tenth of a pass.
#if defined(__x86_64__) && defined(__GNUC__)
#define SORVANEL_ROW_KERNEL \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SORVANEL_ROW_KERNEL
#endif

// erf(x) within 5e-7 (a rational approximation on [-4, 4], where float erf reaches +-1), in a
// form the compiler vectorises; glibc's erff is a call per value and took a sixth of a pass.
inline float Erf(float a) {
  const float x = a < -4.0f ? -4.0f : (a > 4.0f ? 4.0f : a);
  const float x2 = x * x;
  float p = x2 * -2.72614225801306e-10f + 2.77068142495902e-08f;
  p = x2 * p - 2.10102402082508e-06f;
  p = x2 * p - 5.69250639462346e-05f;
  p = x2 * p - 7.34990630326855e-04f;
  p = x2 * p - 2.95459980854025e-03f;
  p = x2 * p - 1.60960333262415e-02f;
  float q = x2 * -1.45660718464996e-05f - 2.13374055278905e-04f;
  q = x2 * q - 1.68282697438203e-03f;
  q = x2 * q - 7.37332916720468e-03f;
  q = x2 * q - 1.42647390514189e-02f;
  return x * p / q;
}

// exp(x) within 1e-7 relative for x in [-87, 88] (0 below, as good as 0 for a softmax), as
// 2^n exp(r) with |r| <= ln 2 / 2 and a degree-6 polynomial, vectorised like Erf.
inline float Exp(float a) {
  const float x = a < -87.0f ? -87.0f : (a > 88.0f ? 88.0f : a);
  constexpr float kRound = 12582912.0f;  // 1.5 * 2^23: adding it rounds to an integer
  const float n = (x * 1.44269504088896341f + kRound) - kRound;
  const float r = x - n * 0.693145751953125f - n * 1.428606765330187045e-06f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  return p * std::bit_cast<float>((static_cast<int32_t>(n) + 127) << 23);
}

// y[C] = LayerNorm(x[C]) with the learned scale and shift; x and y may be the same.
SORVANEL_ROW_KERNEL
void layernorm_row(float* y, const float* x, const float* gamma, const float* beta, int C,
                   float eps) {
  float mean = 0;
#pragma omp simd reduction(+ : mean)
  for (int c = 0; c < C; ++c) mean += x[c];
  mean /= C;
  float var = 0;
#pragma omp simd reduction(+ : var)
  for (int c = 0; c < C; ++c) var += (x[c] - mean) * (x[c] - mean);
  var /= C;
  const float inv = 1.0f / std::sqrt(var + eps);
#pragma omp simd
  for (int c = 0; c < C; ++c) y[c] = (x[c] - mean) * inv * gamma[c] + beta[c];
}

// x[C] += bias[C].
SORVANEL_ROW_KERNEL
void bias_row(float* x, const float* bias, int C) {
#pragma omp simd
  for (int c = 0; c < C; ++c) x[c] += bias[c];
}

// x[C] = GELU(x + bias) in its erf form, as transformers' "gelu" (not the tanh one).
SORVANEL_ROW_KERNEL
void bias_gelu_row(float* x, const float* bias, int C) {
  constexpr float kInvSqrt2 = 0.70710678118654752f;
#pragma omp simd
  for (int c = 0; c < C; ++c) {
    const float v = x[c] + bias[c];
    x[c] = 0.5f * v * (1.0f + Erf(v * kInvSqrt2));
  }
}

// Softmax of x[T] in place.
SORVANEL_ROW_KERNEL
void softmax_row(float* x, int T) {
  float top = -std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : top)
  for (int u = 0; u < T; ++u) top = std::max(top, x[u]);
  float sum = 0;
#pragma omp simd reduction(+ : sum)
  for (int u = 0; u < T; ++u) {
    x[u] = Exp(x[u] - top);
    sum += x[u];
  }
  const float inv = 1.0f / sum;
#pragma omp simd
  for (int u = 0; u < T; ++u) x[u] *= inv;
}

// out[V] = log-softmax of logits[V] + bias[V]; logits is overwritten.
SORVANEL_ROW_KERNEL
void bias_log_softmax_row(float* out, float* logits, const float* bias, int V) {
  float top = -std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : top)
  for (int v = 0; v < V; ++v) {
    logits[v] += bias[v];
    top = std::max(top, logits[v]);
  }
  float sum = 0;
#pragma omp simd reduction(+ : sum)
  for (int v = 0; v < V; ++v) sum += Exp(logits[v] - top);
  const float shift = top + std::log(sum);
#pragma omp simd
  for (int v = 0; v < V; ++v) out[v] = logits[v] - shift;
}

// Calls row(n) for every n in [0, N), the rows cut into one run of rows per index of
// ParallelFor, several per thread so that a slow thread is made up for.
template <typename Row>
void ForRows(int N, int threads, Row&& row) {
  const int runs = std::min(N, 4 * threads);
  if (runs <= 0) return;
  ParallelFor(threads, runs, [&](int r, int) {
    const int last = static_cast<int>(static_cast<int64_t>(N) * (r + 1) / runs);
    for (int n = static_cast<int>(static_cast<int64_t>(N) * r / runs); n < last; ++n) row(n);
  });
}

// out[N,C] = LayerNorm(in[N,C]), row by row; in and out may be the same.
void layernorm_forward(float* out, const float* in, const float* gamma, const float* beta, int N,
                       int C, float eps, int threads) {
  ForRows(N, threads, [&](int n) {
    const size_t row = static_cast<size_t>(n) * C;
    layernorm_row(out + row, in + row, gamma, beta, C, eps);
  });
}

// x[N,C] += bias[C], row by row.
void bias_forward(float* x, const float* bias, int N, int C, int threads) {
  ForRows(N, threads, [&](int n) { bias_row(x + static_cast<size_t>(n) * C, bias, C); });
}

// x[N,C] = GELU(x + bias), row by row.
void bias_gelu_forward(float* x, const float* bias, int N, int C, int threads) {
  ForRows(N, threads, [&](int n) { bias_gelu_row(x + static_cast<size_t>(n) * C, bias, C); });
}

// out[N,O] = in[N,I] * weight[O,I]^T (+ out when accumulate), out's rows `ldo` apart (O
// when 0): a dense layer's product, its bias added by the caller (together with the
// operation after it).
void matmul_forward(float* out, const float* in, const float* weight, int N, int O, int I,
                    bool accumulate, int ldo = 0) {
  Gemm(false, true, N, O, I, 1.0f, in, I, weight, I, accumulate ? 1.0f : 0.0f, out,
       ldo > 0 ? ldo : O);
}

// One sentence's self-attention, every head: ctx[T,C] = softmax(q k^T / sqrt(D) ) v per head
// of D = C / heads columns, with q, k, v rows of stride ld and ctx rows of stride C.
// `scores` holds T*T floats. Packing leaves no padding rows, so every token attends to
// exactly its own sentence.
void attention_forward(float* ctx, const float* q, const float* k, const float* v, int ld, int T,
                       int C, int heads, float* scores) {
  const int D = C / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(D));
  for (int h = 0; h < heads; ++h) {
    const size_t column = static_cast<size_t>(h) * D;
    Gemm(false, true, T, T, D, scale, q + column, ld, k + column, ld, 0.0f, scores, T);
    for (int t = 0; t < T; ++t) softmax_row(scores + static_cast<size_t>(t) * T, T);
    Gemm(false, false, T, D, T, 1.0f, scores, T, v + column, ld, 0.0f, ctx + column, C);
  }
}

// ---------------------------------------------------------------------------------------
// The blocks of the network, each with the weights it owns, taken by role from BertWeights.

struct Linear {
  const float* weight = nullptr;  // [out, in], as torch.nn.Linear stores it
  const float* bias = nullptr;    // [out]
  int out = 0;
  int in = 0;

  static Linear Load(FloatWeights& w, const LinearWeights& t) {
    return {w.Take(t.weight), w.Take(t.bias), static_cast<int>(t.weight->shape[0]),
            static_cast<int>(t.weight->shape[1])};
  }
};

// True while the encoder's calibration pass runs (in Load, on the loading thread): every
// product of a float input records its columns' peaks.
thread_local bool t_calibrating = false;

// The int8 form of a product's weights [out, in]: the weights quantized, the input's
// outlying columns (found on the calibration pass) with their float weights [out, S].
struct Int8Product {
  Int8Weights weights;
  std::vector<int> outliers;
  std::vector<float> outlier_weights;
  std::vector<float> peaks;  // [in], recorded on the calibration pass

  bool empty() const { return weights.empty(); }

  // Appends w[rows, in] (several parts stack, as the queries', keys' and values' do); the
  // outliers must be chosen (Choose) first.
  void Append(const float* w, int rows, int in) {
    weights.Append(w, rows, in);
    for (int o = 0; o < rows; ++o) {
      for (const int k : outliers) outlier_weights.push_back(w[static_cast<size_t>(o) * in + k]);
    }
  }
  void Choose() {
    outliers = OutlierColumns(peaks);
    peaks = {};
  }
  void Forward(float* out, int ldo, const float* in, int N, bool accumulate,
               Int8Rows& quantized) const {
    QuantizeRows(in, N, weights.in, quantized, outliers);
    GemmInt8(quantized, weights, out, ldo, accumulate, outlier_weights);
  }
};

// A dense layer of the transformer in either precision: the float weights, or their int8
// form (and the float ones no longer read).
struct Dense {
  Linear linear;
  const TensorView* tensor = nullptr;  // the float weights' tensor, given back with int8
  Int8Product int8;
  mutable std::vector<float> peaks;  // recorded on the calibration pass

  static Dense Load(FloatWeights& w, const LinearWeights& t) {
    Dense d;
    d.linear = Linear::Load(w, t);
    d.tensor = t.weight;
    return d;
  }

  // The int8 form, its outliers from the calibration pass's peaks; the float pages let go.
  void ToInt8(FloatWeights& w) {
    int8.peaks = std::move(peaks);
    int8.Choose();
    int8.Append(linear.weight, linear.out, linear.in);
    w.Release(tensor);
    linear.weight = nullptr;
  }

  // out[N, linear.out] = in[N, linear.in] W^T (+ out): in float, or through `quantized`, which
  // the int8 product fills from `in`.
  void Forward(float* out, const float* in, int N, bool accumulate, Int8Rows& quantized) const {
    if (int8.empty()) {
      if (t_calibrating) ColumnPeaks(in, N, linear.in, peaks);
      matmul_forward(out, in, linear.weight, N, linear.out, linear.in, accumulate);
      return;
    }
    int8.Forward(out, linear.out, in, N, accumulate, quantized);
  }
};

struct LayerNorm {
  const float* gamma = nullptr;  // [C]
  const float* beta = nullptr;   // [C]
  float eps = 0;

  static LayerNorm Load(FloatWeights& w, const LayerNormWeights& t, float eps) {
    return {w.Take(t.weight), w.Take(t.bias), eps};
  }
};

// transformers' BertEmbeddings (token type 0 throughout) and DistilBERT's Embeddings (no
// token types): word + position (+ type) embeddings, then LayerNorm.
struct Embeddings {
  const float* word = nullptr;      // [V, C]
  const float* position = nullptr;  // [max_positions, C]
  const float* type0 = nullptr;     // [C], the first row of token_type_embeddings; or null
  LayerNorm norm;

  static Embeddings Load(FloatWeights& w, const BertWeights& t, const ModelConfig& config) {
    Embeddings e;
    e.word = w.Take(t.word_embeddings);
    e.position = w.Take(t.position_embeddings);
    if (t.token_type_embeddings != nullptr) e.type0 = w.Take(t.token_type_embeddings);
    e.norm = LayerNorm::Load(w, t.embedding_norm, config.layer_norm_eps);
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

// The scratch of a calling thread's passes, kept from one Run to the next: a batch's
// buffers are laid out in it, grown when a batch needs more, so that the pages of a run are
// faulted in by its first batches only.
struct Scratch {
  std::vector<float> floats;
  Int8Rows quantized;  // a product's input, with int8
  std::vector<float> head_rows;
  std::vector<float> head_inner;
  std::vector<float> logits;
};
thread_local Scratch t_scratch;

// Grows v to at least n values; what it held is not kept.
template <typename T>
T* AtLeast(std::vector<T>& v, size_t n) {
  if (v.size() < n) {
    v.clear();
    v.shrink_to_fit();
    v.resize(n);
  }
  return v.data();
}

// The buffers of one pass, laid out in the thread's scratch.
struct Activations {
  float* x = nullptr;       // [N, C] the residual stream, each layer's output in place
  float* qkv = nullptr;     // [N, 3C] queries, keys and values side by side in each row
  float* ctx = nullptr;     // [N, C] attention's output before its dense layer
  float* ffn = nullptr;     // [N, I] the feed-forward's inner layer
  float* scores = nullptr;  // [workers, Tmax, Tmax] attention scores, one square per worker
  Int8Rows& quantized;

  Activations(Scratch& scratch, int N, int C, int I, int Tmax, int workers)
      : quantized(scratch.quantized) {
    const size_t nc = static_cast<size_t>(N) * C;
    const size_t square = static_cast<size_t>(Tmax) * Tmax;
    float* p = AtLeast(scratch.floats, 5 * nc + static_cast<size_t>(N) * I + workers * square);
    x = p;
    qkv = x + nc;
    ctx = qkv + 3 * nc;
    ffn = ctx + nc;
    scores = ffn + static_cast<size_t>(N) * I;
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
  Linear query, key, value;
  std::vector<float> qkv_bias;  // [3C], the three biases side by side
  Int8Product qkv_int8;         // [3C, C], with int8: the three weights stacked, one product
  const TensorView* qkv_tensors[3] = {};
  mutable std::vector<float> qkv_peaks;  // recorded on the calibration pass
  Dense output;
  LayerNorm norm;
  int heads = 0;

  void Forward(Activations& a, const Packing& pack, int threads) const {
    const int N = pack.rows;
    const int C = query.out;
    if (qkv_int8.empty()) {
      if (t_calibrating) ColumnPeaks(a.x, N, C, qkv_peaks);
      matmul_forward(a.qkv, a.x, query.weight, N, C, C, false, 3 * C);
      matmul_forward(a.qkv + C, a.x, key.weight, N, C, C, false, 3 * C);
      matmul_forward(a.qkv + 2 * C, a.x, value.weight, N, C, C, false, 3 * C);
    } else {
      qkv_int8.Forward(a.qkv, 3 * C, a.x, N, false, a.quantized);
    }
    bias_forward(a.qkv, qkv_bias.data(), N, 3 * C, threads);
    // One sentence per thread; the products inside run on that thread alone (oneDNN does not
    // open a parallel region inside one), so threads are never oversubscribed.
    const int S = static_cast<int>(pack.begin.size());
    const size_t square = static_cast<size_t>(pack.longest) * pack.longest;
    ParallelFor(threads, S, [&](int s, int worker) {
      const size_t row = static_cast<size_t>(pack.begin[s]) * C;
      const float* q = a.qkv + 3 * row;
      attention_forward(a.ctx + row, q, q + C, q + 2 * C, 3 * C, pack.length[s], C, heads,
                        a.scores + worker * square);
    });
    // x = LayerNorm(x + ctx W^T + b)
    output.Forward(a.x, a.ctx, N, true, a.quantized);
    bias_forward(a.x, output.linear.bias, N, C, threads);
    layernorm_forward(a.x, a.x, norm.gamma, norm.beta, N, C, norm.eps, threads);
  }
};

// transformers' BertIntermediate + BertOutput, and DistilBERT's FFN with its
// output_layer_norm: x = LayerNorm(x + GELU(x W1^T + b1) W2^T + b2).
struct FeedForward {
  Dense inner, outer;
  LayerNorm norm;

  void Forward(Activations& a, const Packing& pack, int threads) const {
    const int N = pack.rows;
    const int I = inner.linear.out;
    const int C = outer.linear.out;
    inner.Forward(a.ffn, a.x, N, false, a.quantized);
    bias_gelu_forward(a.ffn, inner.linear.bias, N, I, threads);
    outer.Forward(a.x, a.ffn, N, true, a.quantized);
    bias_forward(a.x, outer.linear.bias, N, C, threads);
    layernorm_forward(a.x, a.x, norm.gamma, norm.beta, N, C, norm.eps, threads);
  }
};

// transformers' BertLayer and DistilBERT's TransformerBlock.
struct Layer {
  SelfAttention attention;
  FeedForward ffn;

  static Layer Load(FloatWeights& w, const LayerWeights& t, const ModelConfig& config) {
    const float eps = config.layer_norm_eps;
    Layer l;
    SelfAttention& at = l.attention;
    at.query = Linear::Load(w, t.query);
    at.key = Linear::Load(w, t.key);
    at.value = Linear::Load(w, t.value);
    for (const Linear* part : {&at.query, &at.key, &at.value}) {
      at.qkv_bias.insert(at.qkv_bias.end(), part->bias, part->bias + part->out);
    }
    at.qkv_tensors[0] = t.query.weight;
    at.qkv_tensors[1] = t.key.weight;
    at.qkv_tensors[2] = t.value.weight;
    at.output = Dense::Load(w, t.attention_output);
    at.norm = LayerNorm::Load(w, t.attention_norm, eps);
    at.heads = config.num_heads;
    l.ffn.inner = Dense::Load(w, t.ffn_in);
    l.ffn.outer = Dense::Load(w, t.ffn_out);
    l.ffn.norm = LayerNorm::Load(w, t.output_norm, eps);
    return l;
  }

  void Forward(Activations& a, const Packing& pack, int threads) const {
    attention.Forward(a, pack, threads);
    ffn.Forward(a, pack, threads);
  }

  // Every product in int8, each input's outliers from the calibration pass's peaks.
  void ToInt8(FloatWeights& w) {
    SelfAttention& at = attention;
    at.qkv_int8.peaks = std::move(at.qkv_peaks);
    at.qkv_int8.Choose();
    for (Linear* part : {&at.query, &at.key, &at.value}) {
      at.qkv_int8.Append(part->weight, part->out, part->in);
      part->weight = nullptr;
    }
    for (const TensorView* tensor : at.qkv_tensors) w.Release(tensor);
    at.output.ToInt8(w);
    ffn.inner.ToInt8(w);
    ffn.outer.ToInt8(w);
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
  // With int8, the decoder quantized too: the vocabulary's scores at 30 522 rows were a fifth
  // of an int8 run, and quantizing them changed no more choices on the development sets than
  // the layers' own quantization did (98.6% the same as float's either way, before the
  // layers kept their outlying columns in floats).
  Int8Weights decoder_int8;

  // The decoder shares the embeddings' floats when tied (one widening, one copy in memory).
  static MaskedLmHead Load(FloatWeights& w, const BertWeights& t, const ModelConfig& config,
                           const float* word_embeddings) {
    MaskedLmHead head;
    head.transform = Linear::Load(w, t.head_transform);
    head.norm = LayerNorm::Load(w, t.head_norm, config.layer_norm_eps);
    head.decoder =
        t.decoder_weight == t.word_embeddings ? word_embeddings : w.Take(t.decoder_weight);
    head.decoder_bias = w.Take(t.decoder_bias);
    head.vocab = config.vocab_size;
    return head;
  }

  // logits[P,V] = the head's scores over rows[P,C] before the decoder's bias; rows is
  // overwritten. The bias is added with the log-softmax, in one pass over each row.
  // `inner` holds P * C floats.
  void Forward(float* rows, float* logits, float* inner, int P, int threads) const {
    const int C = transform.in;
    matmul_forward(inner, rows, transform.weight, P, C, C, false);
    bias_gelu_forward(inner, transform.bias, P, C, threads);
    layernorm_forward(rows, inner, norm.gamma, norm.beta, P, C, norm.eps, threads);
    if (!decoder_int8.empty()) {
      QuantizeRows(rows, P, C, t_scratch.quantized);
      GemmInt8(t_scratch.quantized, decoder_int8, logits, vocab, false);
      return;
    }
    matmul_forward(logits, rows, decoder, P, vocab, C, false);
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
  Precision precision = Precision::kFloat;
  FloatWeights weights;
  Embeddings embeddings;
  std::vector<Layer> layers;
  MaskedLmHead head;

  Model(ModelConfig c, int t, FloatWeights w)
      : config(std::move(c)), threads(t), weights(std::move(w)) {}
};

std::optional<Precision> PrecisionFromName(std::string_view name) {
  if (name == "float") return Precision::kFloat;
  if (name == "int8") return Precision::kInt8;
  return std::nullopt;
}

const char* PrecisionName(Precision precision) {
  return precision == Precision::kInt8 ? "int8" : "float";
}

Precision PrecisionFromEnvironment() {
  const char* named = std::getenv("SORVANEL_PRECISION");
  const std::optional<Precision> precision = named ? PrecisionFromName(named) : std::nullopt;
  return precision.value_or(kDefaultPrecision);
}

std::unique_ptr<Encoder> Encoder::Load(const std::filesystem::path& folder, int threads,
                                       Precision precision,
                                       std::span<const EncoderInput> calibration) {
  ModelConfig config = ModelConfig::Read(folder / "config.json");
  OpenGemmLibrary();
  const std::filesystem::path path = folder / "model.safetensors";
  auto model = std::make_unique<Model>(std::move(config), std::max(1, threads),
                                       FloatWeights(SafetensorsFile::Open(path)));
  // The int8 weights are quantized on the encoder's threads.
  SetGemmThreads(model->threads);
  const ModelConfig& c = model->config;
  FloatWeights& w = model->weights;
  const BertWeights t = BertWeights::Bind(w.file(), c, path);
  model->embeddings = Embeddings::Load(w, t, c);
  for (const LayerWeights& layer : t.layers) model->layers.push_back(Layer::Load(w, layer, c));
  model->head = MaskedLmHead::Load(w, t, c, model->embeddings.word);
  std::unique_ptr<Encoder> encoder(new Encoder(std::move(model)));
  if (precision == Precision::kInt8) encoder->ToInt8(calibration);
  return encoder;
}

void Encoder::ToInt8(std::span<const EncoderInput> calibration) {
  Model& m = *model_;
  // The calibration pass in float records the peaks of every product's input.
  if (!calibration.empty()) {
    // Inputs the model cannot read are left out (the caller's own checks of the folder
    // report a vocabulary that does not fit); long ones are cut to the model's positions.
    std::vector<EncoderInput> inputs;
    const auto positions = static_cast<size_t>(m.config.max_positions);
    for (const EncoderInput& input : calibration) {
      if (input.ids.empty() || positions < 2 ||
          std::any_of(input.ids.begin(), input.ids.end(),
                      [&](int32_t id) { return id < 0 || id >= m.config.vocab_size; })) {
        continue;
      }
      EncoderInput& kept = inputs.emplace_back();
      kept.ids = input.ids;
      if (kept.ids.size() > positions) {
        kept.ids.resize(positions - 1);
        kept.ids.push_back(input.ids.back());
      }
    }
    std::vector<std::vector<PositionOutput>> out;
    t_calibrating = true;
    try {
      if (!inputs.empty()) Run(inputs, out);
    } catch (...) {
      t_calibrating = false;
      throw;
    }
    t_calibrating = false;
  }
  for (Layer& layer : m.layers) layer.ToInt8(m.weights);
  // An int8 copy of the decoder beside the floats, which the embeddings still read.
  m.head.decoder_int8.Append(m.head.decoder, m.head.vocab, m.config.hidden_size);
  m.precision = Precision::kInt8;
}

Encoder::Encoder(std::unique_ptr<Model> model) : model_(std::move(model)) {}
Encoder::~Encoder() = default;

const ModelConfig& Encoder::config() const { return model_->config; }
int Encoder::threads() const { return model_->threads; }
Precision Encoder::precision() const { return model_->precision; }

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
      throw std::invalid_argument(which + "position " + std::to_string(position) + " outside its " +
                                  std::to_string(input.ids.size()) + " tokens");
    }
  }
}

// Where each input of the batch begins in the packed rows; throws for a bad input.
Packing PackBatch(std::span<const EncoderInput> batch, const ModelConfig& config) {
  Packing pack;
  for (size_t i = 0; i < batch.size(); ++i) {
    CheckInput(batch[i], i, config);
    pack.begin.push_back(pack.rows);
    pack.length.push_back(static_cast<int>(batch[i].ids.size()));
    pack.rows += pack.length.back();
    pack.longest = std::max(pack.longest, pack.length.back());
  }
  return pack;
}

// The outputs at the positions asked for, from the last layer's rows x: the hidden state, and
// the head's log-softmax, the rows gathered kHeadRows at a time.
void ReadPositions(const MaskedLmHead& head, std::span<const EncoderInput> batch,
                   const Packing& pack, const float* x, int C, int threads,
                   std::vector<std::vector<PositionOutput>>& out) {
  const int V = head.vocab;
  std::vector<std::pair<size_t, size_t>> wanted;  // (input, index into its positions)
  for (size_t s = 0; s < batch.size(); ++s) {
    out[s].resize(batch[s].positions.size());
    for (size_t j = 0; j < batch[s].positions.size(); ++j) wanted.emplace_back(s, j);
  }
  const size_t chunk = std::min<size_t>(kHeadRows, wanted.size());
  Scratch& scratch = t_scratch;
  float* rows = AtLeast(scratch.head_rows, chunk * C);
  float* inner = AtLeast(scratch.head_inner, chunk * C);
  float* logits = AtLeast(scratch.logits, chunk * V);
  for (size_t first = 0; first < wanted.size(); first += chunk) {
    const int P = static_cast<int>(std::min(chunk, wanted.size() - first));
    for (int p = 0; p < P; ++p) {
      const auto [s, j] = wanted[first + p];
      const float* hidden = x + (static_cast<size_t>(pack.begin[s]) + batch[s].positions[j]) * C;
      out[s][j].hidden.assign(hidden, hidden + C);
      std::copy(hidden, hidden + C, rows + static_cast<size_t>(p) * C);
      out[s][j].log_probs.resize(V);
    }
    head.Forward(rows, logits, inner, P, threads);
    ParallelFor(threads, P, [&](int p, int) {
      const auto [s, j] = wanted[first + p];
      bias_log_softmax_row(out[s][j].log_probs.data(), logits + static_cast<size_t>(p) * V,
                           head.decoder_bias, V);
    });
  }
}

}  // namespace

void Encoder::Run(std::span<const EncoderInput> batch,
                  std::vector<std::vector<PositionOutput>>& out) const {
  const Model& m = *model_;
  const int C = m.config.hidden_size;
  const Packing pack = PackBatch(batch, m.config);
  // The outputs' vectors of an earlier Run are kept, and filled again without allocating.
  out.resize(batch.size());
  if (batch.empty()) return;

  SetGemmThreads(m.threads);
  // Attention runs one sentence per thread: only as many threads as sentences ever work
  // there, and each of them needs its square of scores.
  const int attention_workers = std::min(m.threads, static_cast<int>(batch.size()));
  Activations a(t_scratch, pack.rows, C, m.config.intermediate_size, pack.longest,
                attention_workers);
  for (size_t s = 0; s < batch.size(); ++s) {
    m.embeddings.Forward(a.x + static_cast<size_t>(pack.begin[s]) * C, batch[s].ids, C);
  }
  const LayerNorm& en = m.embeddings.norm;
  layernorm_forward(a.x, a.x, en.gamma, en.beta, pack.rows, C, en.eps, m.threads);
  for (const Layer& layer : m.layers) layer.Forward(a, pack, m.threads);
  ReadPositions(m.head, batch, pack, a.x, C, m.threads, out);
}

}  // namespace sorvanel::reader
