#include "reader/gemm.h"

#include <dlfcn.h>
#include <oneapi/dnnl/dnnl.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "reader/workers.h"

namespace sorvanel::reader {
namespace {

using Sgemm = decltype(&dnnl_sgemm);
using GemmU8S8 = decltype(&dnnl_gemm_u8s8s32);
using SetOmpThreads = void (*)(int);

// The products of the calling thread use this many threads; the machine's cores until set.
thread_local int t_threads = 0;
// oneDNN's OpenMP team is kept to one thread on every thread that calls it: the products
// are divided among the reader's own threads (workers.h), whose helpers sleep between
// passes, where OpenMP's would spin, and a team of oneDNN's own under them would take the
// machine's cores again.
thread_local bool t_single_team = false;
SetOmpThreads g_set_omp_threads = nullptr;
GemmU8S8 g_gemm_u8s8 = nullptr;

// oneDNN is opened at the first model load, not linked: mapping and relocating its 40 MB and
// the OpenCL loader it brings took 1.4 ms of every start, which a run without the model (the
// fit off, --model none) paid for nothing. Opened once per process; the failure (dlerror) is
// kept and given by every later call.
Sgemm LoadSgemm(std::string& error) {
  static std::string failure;
  static const Sgemm sgemm = []() -> Sgemm {
    void* handle = nullptr;
    for (const char* name : {"libdnnl.so.3", "libdnnl.so.2"}) {
      handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
    }
    if (!handle) {
      failure = ::dlerror();
      return nullptr;
    }
    auto found = reinterpret_cast<Sgemm>(::dlsym(handle, "dnnl_sgemm"));
    // The OpenMP runtime oneDNN was built on, found among its libraries.
    g_set_omp_threads = reinterpret_cast<SetOmpThreads>(::dlsym(handle, "omp_set_num_threads"));
    g_gemm_u8s8 = reinterpret_cast<GemmU8S8>(::dlsym(handle, "dnnl_gemm_u8s8s32"));
    if (!found) failure = "oneDNN lacks dnnl_sgemm";
    if (!g_gemm_u8s8) failure = "oneDNN lacks dnnl_gemm_u8s8s32";
    if (!found || !g_gemm_u8s8) return nullptr;
    return found;
  }();
  error = failure;
  return sgemm;
}

void KeepTeamSingle() {
  if (t_single_team) return;
  if (g_set_omp_threads) g_set_omp_threads(1);
  t_single_team = true;
}

Sgemm Library() {
  std::string error;
  const Sgemm sgemm = LoadSgemm(error);
  if (!sgemm) throw std::runtime_error("oneDNN cannot be opened: " + error);
  KeepTeamSingle();
  return sgemm;
}

int GemmThreads() {
  if (t_threads == 0) {
    t_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }
  return t_threads;
}

// A block of columns is at least this wide, and starts on a multiple of 64 floats.
constexpr int kMinColumnsPerThread = 256;

void Check(dnnl_status_t status, int m, int n, int k, const char* what = "dnnl_sgemm") {
  if (status != dnnl_success) {
    throw std::runtime_error(std::string(what) + " refused a product of " + std::to_string(m) +
                             "x" + std::to_string(n) + "x" + std::to_string(k) + " (status " +
                             std::to_string(static_cast<int>(status)) + ")");
  }
}

}  // namespace

// oneDNN's own division of one product among its threads measured slower here than cutting
// C into one block of columns per thread, at every shape of the models (2 threads, 32 x 3072
// times 3072 x 768: 2.0 against 0.67 ms; 4 threads, 512 x 768 times 768 x 3072: 5.6 against
// 2.7 ms). So the columns are cut here and each block is a product of its own on its thread;
// oneDNN runs each block on that thread alone, so nothing is oversubscribed.
void Gemm(bool trans_a, bool trans_b, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc) {
  if (m == 0 || n == 0) return;
  const Sgemm sgemm = Library();
  const char ta = trans_a ? 'T' : 'N';
  const char tb = trans_b ? 'T' : 'N';
  const int threads = InParallelFor() ? 1 : std::min(GemmThreads(), n / kMinColumnsPerThread);
  if (threads <= 1) {
    Check(sgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc), m, n, k);
    return;
  }
  // Blocks of ceil(n / threads) columns rounded up to 64; the last one takes what is left.
  const int block = ((n + threads - 1) / threads + 63) / 64 * 64;
  ParallelFor(threads, threads, [&](int t, int) {
    const int first = t * block;
    const int count = std::min(block, n - first);
    if (count <= 0) return;
    KeepTeamSingle();
    // Column j of op(B) is row j of B when B is transposed, else column j.
    const float* b_block = trans_b ? b + static_cast<size_t>(first) * ldb : b + first;
    Check(sgemm(ta, tb, m, count, k, alpha, a, lda, b_block, ldb, beta, c + first, ldc), m, n, k);
  });
}

void OpenGemmLibrary() { Library(); }

namespace {

// Row w[K] quantized to int8 symmetric over its largest magnitude, rounded to the nearest
// (ties to even); the AVX-512 version below is picked where the processor has it.
void QuantizeWeightRowPlain(const float* w, int K, int8_t* q, float& scale, int32_t& sum) {
  float top = 0;
  for (int k = 0; k < K; ++k) top = std::max(top, std::fabs(w[k]));
  scale = top > 0 ? top / 127.0f : 1.0f;
  const float inv = 1.0f / scale;
  sum = 0;
  for (int k = 0; k < K; ++k) {
    q[k] = static_cast<int8_t>(std::nearbyint(std::clamp(w[k] * inv, -127.0f, 127.0f)));
    sum += q[k];
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) void QuantizeWeightRow512(const float* w, int K, int8_t* q,
                                                             float& scale, int32_t& sum) {
  __m512 top16 = _mm512_setzero_ps();
  int k = 0;
  for (; k + 16 <= K; k += 16) top16 = _mm512_max_ps(top16, _mm512_abs_ps(_mm512_loadu_ps(w + k)));
  alignas(64) float tops[16];
  _mm512_store_ps(tops, top16);
  float top = 0;
  for (const float t : tops) top = std::max(top, t);
  for (int t = k; t < K; ++t) top = std::max(top, std::fabs(w[t]));
  scale = top > 0 ? top / 127.0f : 1.0f;
  const float inv = 1.0f / scale;
  const __m512 vinv = _mm512_set1_ps(inv);
  const __m512 low = _mm512_set1_ps(-127.0f);
  const __m512 high = _mm512_set1_ps(127.0f);
  __m512i total = _mm512_setzero_si512();
  for (k = 0; k + 16 <= K; k += 16) {
    const __m512 v =
        _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(_mm512_loadu_ps(w + k), vinv), low), high);
    const __m512i i = _mm512_cvtps_epi32(v);
    total = _mm512_add_epi32(total, i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k), _mm512_cvtsepi32_epi8(i));
  }
  alignas(64) int32_t totals[16];
  _mm512_store_si512(totals, total);
  sum = 0;
  for (const int32_t t : totals) sum += t;
  for (; k < K; ++k) {
    q[k] = static_cast<int8_t>(std::nearbyint(std::clamp(w[k] * inv, -127.0f, 127.0f)));
    sum += q[k];
  }
}
#pragma GCC diagnostic pop
#endif

bool HasAvx512();

void QuantizeWeightRow(const float* w, int K, int8_t* q, float& scale, int32_t& sum) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx512()) return QuantizeWeightRow512(w, K, q, scale, sum);
#endif
  QuantizeWeightRowPlain(w, K, q, scale, sum);
}

}  // namespace

void Int8Weights::Append(const float* w, int rows, int cols) {
  if (out > 0 && cols != in) throw std::invalid_argument("Int8Weights: rows of another width");
  in = cols;
  const size_t first = values.size();
  values.resize(first + static_cast<size_t>(rows) * cols);
  scales.resize(static_cast<size_t>(out) + rows);
  sums.resize(static_cast<size_t>(out) + rows);
  // The rows are divided among the calling thread's product threads, as a product's are.
  const int threads = InParallelFor() ? 1 : std::min(GemmThreads(), std::max(1, rows / 64));
  const int runs = std::min(rows, 4 * threads);
  if (runs > 0) {
    ParallelFor(threads, runs, [&](int r, int) {
      const int last = static_cast<int>(static_cast<int64_t>(rows) * (r + 1) / runs);
      for (int o = static_cast<int>(static_cast<int64_t>(rows) * r / runs); o < last; ++o) {
        QuantizeWeightRow(w + static_cast<size_t>(o) * cols, cols,
                          values.data() + first + static_cast<size_t>(o) * cols, scales[out + o],
                          sums[out + o]);
      }
    });
  }
  out += rows;
}

namespace {

// One row of x[K] quantized to uint8 over [min(x, 0), max(x, 0)], rounded to the nearest
// (ties to even). The loops over a row come in an AVX-512 version, picked at run time, and a
// plain one: the compiler vectorises neither the narrowing to bytes nor, for the baseline
// x86-64 the build targets, anything wider than 4 floats, which left quantizing and
// dequantizing at a third of an int8 pass.
void RowScale(float low, float high, float& scale, int32_t& zero) {
  scale = high > low ? (high - low) / 255.0f : 1.0f;
  zero = static_cast<int32_t>(std::nearbyint(-low / scale));
}

void QuantizeRowPlain(const float* x, int K, uint8_t* q, float& scale, int32_t& zero) {
  float low = 0;
  float high = 0;
  for (int k = 0; k < K; ++k) {
    low = std::min(low, x[k]);
    high = std::max(high, x[k]);
  }
  RowScale(low, high, scale, zero);
  const float inv = 1.0f / scale;
  const auto z = static_cast<float>(zero);
  for (int k = 0; k < K; ++k) {
    q[k] = static_cast<uint8_t>(std::nearbyint(std::clamp(x[k] * inv + z, 0.0f, 255.0f)));
  }
}

// c[count] (+)= sa * sw[j] * (in[j] - za * sums[j]).
void DequantizeRowPlain(float* c, const int32_t* in, float sa, int32_t za, const float* sw,
                        const int32_t* sums, int count, bool accumulate) {
  for (int j = 0; j < count; ++j) {
    const float v = sa * sw[j] * static_cast<float>(in[j] - za * sums[j]);
    c[j] = accumulate ? c[j] + v : v;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SORVANEL_HAVE_AVX512 1
// GCC 12's own _mm512_min_ps and _mm512_max_ps pass an undefined vector to their masked
// builtins, which -Wall reports as a use of an uninitialised value in every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

__attribute__((target("avx512f"))) void QuantizeRow512(const float* x, int K, uint8_t* q,
                                                       float& scale, int32_t& zero) {
  __m512 lo = _mm512_setzero_ps();
  __m512 hi = _mm512_setzero_ps();
  int k = 0;
  for (; k + 16 <= K; k += 16) {
    const __m512 v = _mm512_loadu_ps(x + k);
    lo = _mm512_min_ps(lo, v);
    hi = _mm512_max_ps(hi, v);
  }
  alignas(64) float lows[16];
  alignas(64) float highs[16];
  _mm512_store_ps(lows, lo);
  _mm512_store_ps(highs, hi);
  float low = 0;
  float high = 0;
  for (int t = 0; t < 16; ++t) {
    low = std::min(low, lows[t]);
    high = std::max(high, highs[t]);
  }
  for (int t = k; t < K; ++t) {
    low = std::min(low, x[t]);
    high = std::max(high, x[t]);
  }
  RowScale(low, high, scale, zero);
  const float inv = 1.0f / scale;
  const auto z = static_cast<float>(zero);
  const __m512 vinv = _mm512_set1_ps(inv);
  const __m512 vz = _mm512_set1_ps(z);
  const __m512 v0 = _mm512_setzero_ps();
  const __m512 v255 = _mm512_set1_ps(255.0f);
  for (k = 0; k + 16 <= K; k += 16) {
    __m512 v = _mm512_fmadd_ps(_mm512_loadu_ps(x + k), vinv, vz);
    v = _mm512_min_ps(_mm512_max_ps(v, v0), v255);
    // Rounded to the nearest (the default rounding), then each int32 narrowed to its byte.
    const __m512i i = _mm512_cvtps_epi32(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k), _mm512_cvtepi32_epi8(i));
  }
  for (; k < K; ++k) {
    q[k] = static_cast<uint8_t>(std::nearbyint(std::clamp(std::fma(x[k], inv, z), 0.0f, 255.0f)));
  }
}

__attribute__((target("avx512f"))) void DequantizeRow512(float* c, const int32_t* in, float sa,
                                                         int32_t za, const float* sw,
                                                         const int32_t* sums, int count,
                                                         bool accumulate) {
  const __m512 vsa = _mm512_set1_ps(sa);
  const __m512i vza = _mm512_set1_epi32(za);
  int j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m512i exact = _mm512_sub_epi32(_mm512_loadu_si512(in + j),
                                           _mm512_mullo_epi32(vza, _mm512_loadu_si512(sums + j)));
    __m512 v =
        _mm512_mul_ps(_mm512_mul_ps(vsa, _mm512_loadu_ps(sw + j)), _mm512_cvtepi32_ps(exact));
    if (accumulate) v = _mm512_add_ps(v, _mm512_loadu_ps(c + j));
    _mm512_storeu_ps(c + j, v);
  }
  DequantizeRowPlain(c + j, in + j, sa, za, sw + j, sums + j, count - j, accumulate);
}
#pragma GCC diagnostic pop
#endif

bool HasAvx512() {
#ifdef SORVANEL_HAVE_AVX512
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
#else
  return false;
#endif
}

void QuantizeRow(const float* x, int K, uint8_t* q, float& scale, int32_t& zero) {
#ifdef SORVANEL_HAVE_AVX512
  if (HasAvx512()) return QuantizeRow512(x, K, q, scale, zero);
#endif
  QuantizeRowPlain(x, K, q, scale, zero);
}

void DequantizeRow(float* c, const int32_t* in, float sa, int32_t za, const float* sw,
                   const int32_t* sums, int count, bool accumulate) {
#ifdef SORVANEL_HAVE_AVX512
  if (HasAvx512()) return DequantizeRow512(c, in, sa, za, sw, sums, count, accumulate);
#endif
  DequantizeRowPlain(c, in, sa, za, sw, sums, count, accumulate);
}

// The int32 products are turned into floats 512 rows at a time, in a tile per thread of at
// most 512 x its columns (3 MB for 1536) kept between calls, instead of a buffer of the
// whole batch. Smaller tiles measured slower (128 rows: 8% more time in a pass), as oneDNN
// packs the weights again for each.
constexpr int kRowsPerTile = 512;
// A column whose largest magnitude is more than kOutlierRatio times the median column's is
// an outlier, up to kMaxOutliers of them: BERT's layers carry a few such features (50 to
// 130 against a median of 1 to 3 in bert-base), and a row quantized over its range with
// one of them in it loses every other value (hidden states at a cosine of 0.33 to
// float's).
constexpr float kOutlierRatio = 8.0f;
constexpr int kMaxOutliers = 32;

// peak[k] = max(peak[k], |x[k]|).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void ColumnPeaksOfRow(const float* x, int K, float* peak) {
#pragma omp simd
  for (int k = 0; k < K; ++k) {
    const float v = x[k] < 0 ? -x[k] : x[k];
    peak[k] = peak[k] > v ? peak[k] : v;
  }
}
thread_local std::vector<int32_t> t_tile;

}  // namespace

std::vector<int> OutlierColumns(std::span<const float> peaks) {
  std::vector<int> outliers;
  const int K = static_cast<int>(peaks.size());
  if (K == 0) return outliers;
  std::vector<float> sorted(peaks.begin(), peaks.end());
  std::nth_element(sorted.begin(), sorted.begin() + K / 2, sorted.end());
  const float bar = kOutlierRatio * sorted[K / 2];
  for (int k = 0; k < K; ++k) {
    if (peaks[k] > bar && peaks[k] > 0) outliers.push_back(k);
  }
  std::sort(outliers.begin(), outliers.end(), [&](int a, int b) { return peaks[a] > peaks[b]; });
  if (outliers.size() > static_cast<size_t>(kMaxOutliers)) outliers.resize(kMaxOutliers);
  std::sort(outliers.begin(), outliers.end());
  return outliers;
}

void ColumnPeaks(const float* x, int N, int K, std::vector<float>& peaks) {
  if (peaks.size() < static_cast<size_t>(K)) peaks.resize(K, 0.0f);
  for (int n = 0; n < N; ++n) ColumnPeaksOfRow(x + static_cast<size_t>(n) * K, K, peaks.data());
}

void QuantizeRows(const float* x, int N, int K, Int8Rows& out, std::span<const int> outliers) {
  out.rows = N;
  out.cols = K;
  out.outliers.assign(outliers.begin(), outliers.end());
  const size_t size = static_cast<size_t>(N) * K;
  if (out.values.size() < size) out.values.resize(size);
  if (out.scales.size() < static_cast<size_t>(N)) {
    out.scales.resize(N);
    out.zeros.resize(N);
  }
  const size_t S = outliers.size();
  if (out.gathered.size() < static_cast<size_t>(N) * S)
    out.gathered.resize(static_cast<size_t>(N) * S);
  const int threads = InParallelFor() ? 1 : std::min(GemmThreads(), std::max(1, N / 16));
  const int runs = std::min(N, 4 * threads);
  if (runs <= 0 || K <= 0) return;
  ParallelFor(threads, runs, [&](int r, int) {
    const int last = static_cast<int>(static_cast<int64_t>(N) * (r + 1) / runs);
    std::vector<float> row;  // a row with its outlying columns at 0
    if (S > 0) row.resize(K);
    for (int n = static_cast<int>(static_cast<int64_t>(N) * r / runs); n < last; ++n) {
      const float* in = x + static_cast<size_t>(n) * K;
      if (S > 0) {
        std::copy(in, in + K, row.begin());
        for (size_t j = 0; j < S; ++j) {
          out.gathered[static_cast<size_t>(n) * S + j] = row[outliers[j]];
          row[outliers[j]] = 0.0f;
        }
        in = row.data();
      }
      QuantizeRow(in, K, out.values.data() + static_cast<size_t>(n) * K, out.scales[n],
                  out.zeros[n]);
    }
  });
}

void GemmInt8(const Int8Rows& a, const Int8Weights& w, float* c, int ldc, bool accumulate,
              std::span<const float> outlier_weights) {
  const int m = a.rows;
  const int n = w.out;
  const int k = a.cols;
  if (k != w.in) {
    throw std::invalid_argument("GemmInt8: rows of " + std::to_string(k) + " values against " +
                                "weights of " + std::to_string(w.in));
  }
  if (m == 0 || n == 0) return;
  Library();
  const int32_t zero_offset = 0;
  const int threads = InParallelFor() ? 1 : std::min(GemmThreads(), n / kMinColumnsPerThread);
  const int block = threads <= 1 ? n : ((n + threads - 1) / threads + 63) / 64 * 64;
  const int blocks = (n + block - 1) / block;
  auto run_block = [&](int t) {
    const int first = t * block;
    const int count = std::min(block, n - first);
    if (count <= 0) return;
    KeepTeamSingle();
    std::vector<int32_t>& tile = t_tile;
    const size_t tile_size = static_cast<size_t>(std::min(m, kRowsPerTile)) * count;
    if (tile.size() < tile_size) tile.resize(tile_size);
    for (int r0 = 0; r0 < m; r0 += kRowsPerTile) {
      const int rows = std::min(kRowsPerTile, m - r0);
      // T[rows, count] = A[rows, k] * B[k, count], B's columns the weights' rows
      // [first, first + count).
      Check(g_gemm_u8s8('N', 'T', 'F', rows, count, k, 1.0f,
                        a.values.data() + static_cast<size_t>(r0) * k, k, 0,
                        w.values.data() + static_cast<size_t>(first) * k, k, 0, 0.0f, tile.data(),
                        count, &zero_offset),
            rows, count, k, "dnnl_gemm_u8s8s32");
      // x W^T = sa * sw * (qa - za) qw^T = sa * sw * (qa qw^T - za * sum(qw)).
      for (int r = 0; r < rows; ++r) {
        DequantizeRow(c + static_cast<size_t>(r0 + r) * ldc + first,
                      tile.data() + static_cast<size_t>(r) * count, a.scales[r0 + r],
                      a.zeros[r0 + r], w.scales.data() + first, w.sums.data() + first, count,
                      accumulate);
      }
    }
  };
  if (blocks <= 1) {
    run_block(0);
  } else {
    ParallelFor(blocks, blocks, [&](int t, int) { run_block(t); });
  }
  // The outlying columns' products in floats.
  const int S = static_cast<int>(a.outliers.size());
  if (S == 0) return;
  if (outlier_weights.size() != static_cast<size_t>(n) * S) {
    throw std::invalid_argument("GemmInt8: " + std::to_string(S) +
                                " outlying columns without their weights");
  }
  Gemm(false, true, m, n, S, 1.0f, a.gathered.data(), S, outlier_weights.data(), S, 1.0f, c, ldc);
}

void SetGemmThreads(int threads) { t_threads = std::max(1, threads); }

}  // namespace sorvanel::reader
