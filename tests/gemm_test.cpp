// The reader's one matrix product against a plain triple loop, over both transpositions,
// sizes that do and do not fill its blocks of columns, alpha and beta, on 1 to 4 threads;
// and the int8 product: the outlying columns found, the quantization within half a step of
// every other value, and its result the product of the quantized values and of the outlying
// columns in floats exactly (up to float rounding).
#include "reader/gemm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanel::reader {
namespace {

std::vector<float> Values(size_t count, uint32_t seed) {
  std::vector<float> values(count);
  for (float& v : values) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return values;
}

TEST(Gemm, MatchesTheProductByDefinition) {
  const struct {
    bool trans_a, trans_b;
    int m, n, k;
    float alpha, beta;
    int threads;
  } cases[] = {
      {false, true, 7, 768, 64, 1.0f, 0.0f, 1},    // a dense layer, one thread
      {false, true, 7, 1000, 64, 1.0f, 0.0f, 2},   // columns cut in two uneven blocks
      {false, true, 33, 1537, 48, 1.0f, 1.0f, 4},  // accumulating, blocks and a remainder
      {false, false, 5, 1030, 17, 0.5f, 0.0f, 3},  // B not transposed, cut by columns
      {true, false, 9, 600, 31, 2.0f, -1.0f, 2},   // A transposed
      {true, true, 4, 513, 8, 1.0f, 0.25f, 2},     // both transposed
      {false, true, 3, 300, 16, 1.0f, 0.0f, 4},    // too narrow to cut for 4 threads
      {false, false, 1, 1, 1, 1.0f, 0.0f, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n) + "x" + std::to_string(c.k) +
                 (c.trans_a ? " A^T" : "") + (c.trans_b ? " B^T" : "") + " threads " +
                 std::to_string(c.threads));
    const int lda = c.trans_a ? c.m : c.k;  // A is k x m when transposed
    const int ldb = c.trans_b ? c.k : c.n;  // B is n x k when transposed
    const std::vector<float> a = Values(static_cast<size_t>(c.m) * c.k, 1);
    const std::vector<float> b = Values(static_cast<size_t>(c.n) * c.k, 2);
    std::vector<float> got = Values(static_cast<size_t>(c.m) * c.n, 3);
    std::vector<float> want = got;
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.n; ++j) {
        double sum = 0;
        for (int p = 0; p < c.k; ++p) {
          const float av =
              c.trans_a ? a[static_cast<size_t>(p) * lda + i] : a[static_cast<size_t>(i) * lda + p];
          const float bv =
              c.trans_b ? b[static_cast<size_t>(j) * ldb + p] : b[static_cast<size_t>(p) * ldb + j];
          sum += static_cast<double>(av) * bv;
        }
        float& w = want[static_cast<size_t>(i) * c.n + j];
        w = static_cast<float>(c.alpha * sum + c.beta * w);
      }
    }
    SetGemmThreads(c.threads);
    Gemm(c.trans_a, c.trans_b, c.m, c.n, c.k, c.alpha, a.data(), lda, b.data(), ldb, c.beta,
         got.data(), c.n);
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], want[i], 1e-4) << "element " << i;
    }
  }
  SetGemmThreads(1);
}

TEST(GemmInt8, IsTheProductOfTheQuantizedValues) {
  const struct {
    int m, n, k;
    bool accumulate;
    int threads;
    float shift;                // added to every activation: rows of one sign, or with a zero point
    std::vector<int> outliers;  // columns made 60 times larger in some rows
  } cases[] = {
      {7, 768, 64, false, 1, 0.0f, {}},        // a dense layer, one thread
      {5, 1000, 77, true, 2, 0.0f, {}},        // uneven blocks, a row not a multiple of 16 long
      {33, 1537, 48, false, 4, 0.6f, {}},      // every activation positive: zero point 0
      {3, 530, 19, true, 2, -0.6f, {}},        // every activation negative: zero point 255
      {1, 17, 3, false, 2, 0.0f, {}},          // narrower than a vector
      {600, 520, 40, true, 2, 0.1f, {}},       // rows in two tiles, the second one short
      {40, 700, 96, false, 2, 0.0f, {5, 70}},  // two features far above the rest, kept as floats
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n) + "x" + std::to_string(c.k) +
                 " threads " + std::to_string(c.threads));
    std::vector<float> a = Values(static_cast<size_t>(c.m) * c.k, 5);
    for (float& v : a) v += c.shift;
    for (const int k : c.outliers) {
      for (int i = 0; i < c.m; i += 3) a[static_cast<size_t>(i) * c.k + k] *= 60.0f;
    }
    std::vector<float> b = Values(static_cast<size_t>(c.n) * c.k, 6);
    std::fill(b.begin(), b.begin() + c.k, 0.0f);  // a channel of zeros
    Int8Weights w;
    w.Append(b.data(), c.n / 2, c.k);  // in two parts, as the queries, keys and values are
    w.Append(b.data() + static_cast<size_t>(c.n / 2) * c.k, c.n - c.n / 2, c.k);
    ASSERT_EQ(w.out, c.n);
    SetGemmThreads(c.threads);
    // The outlying columns as the peaks find them, and their float weights.
    std::vector<float> peaks;
    ColumnPeaks(a.data(), c.m, c.k, peaks);
    ASSERT_EQ(OutlierColumns(peaks), c.outliers);
    std::vector<float> outlier_weights;
    for (int j = 0; j < c.n; ++j) {
      for (const int k : c.outliers) outlier_weights.push_back(b[static_cast<size_t>(j) * c.k + k]);
    }
    Int8Rows rows;
    QuantizeRows(a.data(), c.m, c.k, rows, c.outliers);
    // Each value within half a step of its quantized one, an outlying column's its own; the
    // weights' row sums as given.
    std::vector<double> a_hat(a.size()), b_hat(b.size());
    for (int i = 0; i < c.m; ++i) {
      for (int p = 0; p < c.k; ++p) {
        const size_t at = static_cast<size_t>(i) * c.k + p;
        a_hat[at] = static_cast<double>(rows.scales[i]) * (rows.values[at] - rows.zeros[i]);
        const auto outlier = std::find(c.outliers.begin(), c.outliers.end(), p);
        if (outlier != c.outliers.end()) {
          ASSERT_EQ(a_hat[at], 0.0) << "activation " << at;
          a_hat[at] = rows.gathered[static_cast<size_t>(i) * c.outliers.size() +
                                    (outlier - c.outliers.begin())];
          ASSERT_EQ(a_hat[at], a[at]) << "activation " << at;
          continue;
        }
        ASSERT_LE(std::abs(a_hat[at] - a[at]), rows.scales[i] * 0.501) << "activation " << at;
      }
    }
    for (int j = 0; j < c.n; ++j) {
      int32_t sum = 0;
      for (int p = 0; p < c.k; ++p) {
        const size_t at = static_cast<size_t>(j) * c.k + p;
        b_hat[at] = static_cast<double>(w.scales[j]) * w.values[at];
        sum += w.values[at];
        ASSERT_LE(std::abs(b_hat[at] - b[at]), w.scales[j] * 0.501) << "weight " << at;
        // An outlying column is multiplied by its float weights.
        if (std::find(c.outliers.begin(), c.outliers.end(), p) != c.outliers.end()) {
          b_hat[at] = b[at];
        }
      }
      ASSERT_EQ(w.sums[j], sum);
    }
    std::vector<float> got = Values(static_cast<size_t>(c.m) * c.n, 7);
    std::vector<float> want = got;
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.n; ++j) {
        double sum = 0;
        for (int p = 0; p < c.k; ++p) {
          sum += a_hat[static_cast<size_t>(i) * c.k + p] * b_hat[static_cast<size_t>(j) * c.k + p];
        }
        float& v = want[static_cast<size_t>(i) * c.n + j];
        v = static_cast<float>(sum + (c.accumulate ? v : 0.0));
      }
    }
    GemmInt8(rows, w, got.data(), c.n, c.accumulate, outlier_weights);
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], want[i], 1e-4) << "element " << i;
    }
  }
  // A row of zeros quantizes to its zero point and multiplies to nothing.
  const std::vector<float> zeros(40, 0.0f);
  Int8Rows rows;
  QuantizeRows(zeros.data(), 1, 40, rows);
  Int8Weights w;
  const std::vector<float> b = Values(3 * 40, 8);
  w.Append(b.data(), 3, 40);
  std::vector<float> out(3, 1.0f);
  GemmInt8(rows, w, out.data(), 3, false);
  EXPECT_EQ(out, std::vector<float>(3, 0.0f));
  // Rows of another width than the weights' are refused, and outlying columns without their
  // weights.
  QuantizeRows(zeros.data(), 2, 20, rows);
  EXPECT_THROW(GemmInt8(rows, w, out.data(), 3, false), std::invalid_argument);
  const std::vector<int> outlier = {3};
  QuantizeRows(zeros.data(), 1, 40, rows, outlier);
  EXPECT_THROW(GemmInt8(rows, w, out.data(), 3, false), std::invalid_argument);
  SetGemmThreads(1);
}

}  // namespace
}  // namespace sorvanel::reader
