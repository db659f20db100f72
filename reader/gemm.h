// The one matrix product of the reader: C = alpha * op(A) * op(B) + beta * C on row-major
// float matrices, over oneDNN's dnnl_sgemm, which picks its kernels for the processor at run
// time (AVX2, AVX-512). Every dense layer of the encoder goes through it. The library is
// opened at the first use, so that a process that never reads with a model does not load it.
//
// A product is divided by its columns among the reader's threads (workers.h), up to the
// count SetGemmThreads gave the calling thread; inside a ParallelFor body it runs on that
// thread alone, so that nothing is oversubscribed.
#pragma once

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

}  // namespace sorvanel::reader
