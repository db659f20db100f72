#include "reader/gemm.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

namespace sorvanel::reader {

void Gemm(bool trans_a, bool trans_b, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc) {
  if (m == 0 || n == 0) return;
  const dnnl_status_t status =
      dnnl_sgemm(trans_a ? 'T' : 'N', trans_b ? 'T' : 'N', m, n, k, alpha, a, lda, b, ldb, beta,
                 c, ldc);
  if (status != dnnl_success) {
    throw std::runtime_error("dnnl_sgemm refused a product of " + std::to_string(m) + "x" +
                             std::to_string(n) + "x" + std::to_string(k) + " (status " +
                             std::to_string(static_cast<int>(status)) + ")");
  }
}

// oneDNN's OpenMP build reads the calling thread's OpenMP setting for each product, so this
// is all the reader needs to keep its threads to the count it was given.
void SetGemmThreads(int threads) { omp_set_num_threads(std::max(1, threads)); }

}  // namespace sorvanel::reader
