// The one matrix product of the reader: C = alpha * op(A) * op(B) + beta * C on row-major
// float matrices, over oneDNN's dnnl_sgemm, which picks its kernels for the processor at run
// time (AVX2, AVX-512). Every dense layer of the encoder goes through it. The library is
// opened at the first use, so that a process that never reads with a model does not load it.
//
// A product is divided by its columns among the reader's threads (workers.h), up to the
// count SetGemmThreads gave the calling thread; inside a ParallelFor body it runs on that
// thread alone, so that nothing is oversubscribed.
//
// Beside it, the integer product of the int8 precision (Int8Weights, Int8Rows, GemmInt8):
// weights quantized once per output channel, activations per row at each product, the
// products through oneDNN's dnnl_gemm_u8s8s32 and the result turned back into floats.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorvanel::reader {

// op(A) is m x k, op(B) is k x n, C is m x n; lda, ldb and ldc are the row strides of A, B
// and C as stored (A is k x m when trans_a). Throws std::runtime_error when oneDNN refuses
// the arguments (a size or stride out of range), which is a fault of the caller.
void Gemm(bool trans_a, bool trans_b, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc);

// Opens oneDNN, once per process (Gemm opens it at its first call too). Throws
// std::runtime_error with the loader's reason when the library cannot be opened.
void OpenGemmLibrary();

// The number of threads the products of the calling thread use (at least 1; until set, the
// machine's cores).
void SetGemmThreads(int threads);

// A weight matrix [out, in] (as a dense layer stores it, applied as x W^T) quantized once to
// int8, symmetric per output channel: W[o, i] ~ scales[o] * values[o, i], values in
// [-127, 127]; sums[o] is the sum of row o's values, which turns a product with activations
// of a zero point back into one without. Several matrices of the same `in` may be stacked
// (Append), as one product for the queries, keys and values.
struct Int8Weights {
  std::vector<int8_t> values;  // [out, in]
  std::vector<float> scales;   // [out]
  std::vector<int32_t> sums;   // [out]
  int out = 0;
  int in = 0;

  // Appends the `rows` rows of w[rows, in] quantized; `in` must match the rows before.
  void Append(const float* w, int rows, int in);
  bool empty() const { return out == 0; }
};

// Rows of activations quantized to uint8, asymmetric per row over the row's range (0
// included): x[r, k] ~ scales[r] * (values[r, k] - zeros[r]); except the outlying columns
// the caller names, kept in floats (gathered) and quantized as 0.
struct Int8Rows {
  std::vector<uint8_t> values;  // [rows, cols]
  std::vector<float> scales;    // [rows]
  std::vector<int32_t> zeros;   // [rows]
  std::vector<int> outliers;    // the columns kept in floats, ascending
  std::vector<float> gathered;  // [rows, outliers.size()] their values
  int rows = 0;
  int cols = 0;
};

// peaks[k] = max(peaks[k], |x[n, k]|) over the rows of x[N, K] (peaks grown to K with 0s).
void ColumnPeaks(const float* x, int N, int K, std::vector<float>& peaks);

// The columns whose peak is far above the median column's (more than 8 times), at most 32 of
// them, ascending: the features of a layer's input that int8 keeps in floats. A model's
// outlying features are its own, the same for every input, so they are found once, on a
// few sentences, and every row of every batch is quantized alike.
std::vector<int> OutlierColumns(std::span<const float> peaks);

// Quantizes x[N, K] (row stride K) into `out`, whose buffers are reused when large enough,
// the `outliers` columns (ascending) kept in floats; the rows are divided among the calling
// thread's product threads. Each row's quantization depends on that row alone.
void QuantizeRows(const float* x, int N, int K, Int8Rows& out, std::span<const int> outliers = {});

// c[N, O] = a[N, K] * w[O, K]^T, dequantized (+ c when accumulate), row stride ldc, plus the
// outlying columns' product in floats with outlier_weights [O, a.outliers.size()] (the float
// weights of those columns); N is a.rows, K a.cols = w.in, O w.out. Divided by columns among
// the calling thread's product threads as Gemm is. Throws std::invalid_argument when the
// shapes do not match and std::runtime_error when oneDNN refuses the product.
void GemmInt8(const Int8Rows& a, const Int8Weights& w, float* c, int ldc, bool accumulate,
              std::span<const float> outlier_weights = {});

}  // namespace sorvanel::reader
