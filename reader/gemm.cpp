#include "reader/gemm.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

namespace sorvanel::reader {
namespace {

using Sgemm = decltype(&dnnl_sgemm);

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
    if (!found) failure = "oneDNN lacks dnnl_sgemm";
    return found;
  }();
  error = failure;
  return sgemm;
}

Sgemm Library() {
  std::string error;
  const Sgemm sgemm = LoadSgemm(error);
  if (!sgemm) throw std::runtime_error("oneDNN cannot be opened: " + error);
  return sgemm;
}

// A block of columns is at least this wide, and starts on a multiple of 64 floats.
constexpr int kMinColumnsPerThread = 256;

void Check(dnnl_status_t status, int m, int n, int k) {
  if (status != dnnl_success) {
    throw std::runtime_error("dnnl_sgemm refused a product of " + std::to_string(m) + "x" +
                             std::to_string(n) + "x" + std::to_string(k) + " (status " +
                             std::to_string(static_cast<int>(status)) + ")");
  }
}

}  // namespace

// oneDNN's own division of one product among its threads measured slower here than cutting
// C into one block of columns per thread, at every shape of the models (2 threads, 32 x 3072
// times 3072 x 768: 2.0 against 0.67 ms; 4 threads, 512 x 768 times 768 x 3072: 5.6 against
// 2.7 ms). So the columns are cut here and each block is a product of its own on its thread;
// oneDNN runs a product sequentially inside a parallel region, so nothing is oversubscribed.
void Gemm(bool trans_a, bool trans_b, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc) {
  if (m == 0 || n == 0) return;
  const Sgemm sgemm = Library();
  const char ta = trans_a ? 'T' : 'N';
  const char tb = trans_b ? 'T' : 'N';
  const int threads =
      omp_in_parallel() ? 1 : std::min(omp_get_max_threads(), n / kMinColumnsPerThread);
  if (threads <= 1) {
    Check(sgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc), m, n, k);
    return;
  }
  // Blocks of ceil(n / threads) columns rounded up to 64; the last one takes what is left.
  const int block = ((n + threads - 1) / threads + 63) / 64 * 64;
  dnnl_status_t status = dnnl_success;
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int t = 0; t < threads; ++t) {
    const int first = t * block;
    const int count = std::min(block, n - first);
    if (count <= 0) continue;
    // Column j of op(B) is row j of B when B is transposed, else column j.
    const float* b_block = trans_b ? b + static_cast<size_t>(first) * ldb : b + first;
    const dnnl_status_t s =
        sgemm(ta, tb, m, count, k, alpha, a, lda, b_block, ldb, beta, c + first, ldc);
    if (s != dnnl_success) {
#pragma omp critical(sorvanel_gemm_status)
      status = s;
    }
  }
  Check(status, m, n, k);
}

void OpenGemmLibrary() { Library(); }

// oneDNN's OpenMP build reads the calling thread's OpenMP setting for each product, and so
// does the column split above; this is all the reader needs to keep its threads to the count
// it was given.
void SetGemmThreads(int threads) { omp_set_num_threads(std::max(1, threads)); }

}  // namespace sorvanel::reader
