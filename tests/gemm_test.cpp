// The reader's one matrix product against a plain triple loop, over both transpositions,
// sizes that do and do not fill its blocks of columns, alpha and beta, on 1 to 4 threads.
#include "reader/gemm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
      {false, true, 7, 768, 64, 1.0f, 0.0f, 1},     // a dense layer, one thread
      {false, true, 7, 1000, 64, 1.0f, 0.0f, 2},    // columns cut in two uneven blocks
      {false, true, 33, 1537, 48, 1.0f, 1.0f, 4},   // accumulating, blocks and a remainder
      {false, false, 5, 1030, 17, 0.5f, 0.0f, 3},   // B not transposed, cut by columns
      {true, false, 9, 600, 31, 2.0f, -1.0f, 2},    // A transposed
      {true, true, 4, 513, 8, 1.0f, 0.25f, 2},      // both transposed
      {false, true, 3, 300, 16, 1.0f, 0.0f, 4},     // too narrow to cut for 4 threads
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
          const float av = c.trans_a ? a[static_cast<size_t>(p) * lda + i]
                                     : a[static_cast<size_t>(i) * lda + p];
          const float bv = c.trans_b ? b[static_cast<size_t>(j) * ldb + p]
                                     : b[static_cast<size_t>(p) * ldb + j];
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

}  // namespace
}  // namespace sorvanel::reader
