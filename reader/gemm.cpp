#include "reader/gemm.h"

#include <dlfcn.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "reader/workers.h"

namespace sorvanel::reader {
namespace {

using Sgemm = decltype(&dnnl_sgemm);
using SetOmpThreads = void (*)(int);

// The products of the calling thread use this many threads; the machine's cores until set.
thread_local int t_threads = 0;
// oneDNN's OpenMP team is kept to one thread on every thread that calls it: the products
// are divided among the reader's own threads (workers.h), whose helpers sleep between
// passes, where OpenMP's would spin, and a team of oneDNN's own under them would take the
// machine's cores again.
thread_local bool t_single_team = false;
SetOmpThreads g_set_omp_threads = nullptr;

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
    if (!found) failure = "oneDNN lacks dnnl_sgemm";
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

void SetGemmThreads(int threads) { t_threads = std::max(1, threads); }

}  // namespace sorvanel::reader
