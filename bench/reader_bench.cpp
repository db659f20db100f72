// The reader's encoder: its matrix products at the models' shapes (float and int8), its
// tokens per second on 1 and 2 threads in either precision, and a 1000-word article's whole
// reading. bench/reader_reference.py runs the same inputs through PyTorch and ONNX Runtime,
// and bench/ort_reference.py through ONNX Runtime alone (float and its dynamic int8), for
// the comparison.
//
// The models come from the Hugging Face cache (fetch them with huggingface_hub first); a
// model that is not there is skipped with a message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "reader/encoder.h"
#include "reader/gemm.h"
#include "reader/reading_model.h"
#include "tests/support/hub_cache.h"

namespace {

namespace fs = std::filesystem;
using sorvanel::reader::Encoder;
using sorvanel::reader::EncoderInput;
using sorvanel::reader::PositionOutput;
using sorvanel::reader::Precision;

const char* const kRepos[] = {"distilbert/distilbert-base-uncased",
                              "google-bert/bert-base-uncased"};

// One encoder per model, thread count and precision (0 float, 1 int8), loaded on first use
// and kept for the process.
const Encoder* EncoderFor(int model, int threads, int precision = 0) {
  static std::map<std::tuple<int, int, int>, std::unique_ptr<Encoder>> loaded;
  auto& slot = loaded[{model, threads, precision}];
  if (!slot) {
    const std::optional<fs::path> folder =
        sorvanel::testing::CachedSnapshot(kRepos[model], "model.safetensors");
    if (!folder) return nullptr;
    const auto tokenizer = sorvanel::reader::WordPieceTokenizer::FromFolder(*folder);
    slot = Encoder::Load(*folder, threads, precision == 1 ? Precision::kInt8 : Precision::kFloat,
                         sorvanel::reader::CalibrationInputs(tokenizer));
  }
  return slot.get();
}

// Sentences of word-piece ids drawn from the vocabulary's words, [CLS] ... [SEP], with
// outputs at every `every`-th token. The same generator in bench/reader_reference.py gives
// the same ids.
std::vector<EncoderInput> Sentences(int count, int min_length, int max_length, int every) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::vector<EncoderInput> sentences(count);
  for (EncoderInput& s : sentences) {
    const int length = min_length + static_cast<int>(next() % (max_length - min_length + 1));
    s.ids.push_back(101);
    for (int t = 1; t < length - 1; ++t) s.ids.push_back(1996 + next() % (29611 - 1996));
    s.ids.push_back(102);
    for (int t = 1; t < length - 1; t += every) s.positions.push_back(t);
  }
  return sentences;
}

int64_t Tokens(const std::vector<EncoderInput>& sentences) {
  int64_t tokens = 0;
  for (const EncoderInput& s : sentences) tokens += static_cast<int64_t>(s.ids.size());
  return tokens;
}

// C[T,N] = A[T,K] * B[N,K]^T, as every dense layer multiplies: args T, K, N, threads.
void BM_Gemm(benchmark::State& state) {
  const int T = static_cast<int>(state.range(0));
  const int K = static_cast<int>(state.range(1));
  const int N = static_cast<int>(state.range(2));
  sorvanel::reader::SetGemmThreads(static_cast<int>(state.range(3)));
  std::vector<float> a(static_cast<size_t>(T) * K, 0.25f), b(static_cast<size_t>(N) * K, 0.5f),
      c(static_cast<size_t>(T) * N);
  for (auto _ : state) {
    sorvanel::reader::Gemm(false, true, T, N, K, 1.0f, a.data(), K, b.data(), K, 0.0f, c.data(), N);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * T * K * N * state.iterations(), benchmark::Counter::kIsRate,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Gemm)
    ->ArgNames({"T", "K", "N", "threads"})
    ->ArgsProduct({{32, 128, 512}, {768}, {768, 3072, 30522}, {1, 2, 4}})
    ->ArgsProduct({{32, 128, 512}, {3072}, {768}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond);

// The int8 product of a dense layer, its input quantized per row included: args T, K, N,
// threads.
void BM_GemmInt8(benchmark::State& state) {
  const int T = static_cast<int>(state.range(0));
  const int K = static_cast<int>(state.range(1));
  const int N = static_cast<int>(state.range(2));
  sorvanel::reader::SetGemmThreads(static_cast<int>(state.range(3)));
  std::vector<float> a(static_cast<size_t>(T) * K), b(static_cast<size_t>(N) * K),
      c(static_cast<size_t>(T) * N);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 97) / 50.0f - 1.0f;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<float>(i % 89) / 400.0f - 0.1f;
  sorvanel::reader::Int8Weights w;
  w.Append(b.data(), N, K);
  sorvanel::reader::Int8Rows rows;
  for (auto _ : state) {
    sorvanel::reader::QuantizeRows(a.data(), T, K, rows);
    sorvanel::reader::GemmInt8(rows, w, c.data(), N, false);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["GOP/s"] =
      benchmark::Counter(2.0 * T * K * N * state.iterations(), benchmark::Counter::kIsRate,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_GemmInt8)
    ->ArgNames({"T", "K", "N", "threads"})
    ->ArgsProduct({{32, 128, 512}, {768}, {2304, 3072}, {1, 2}})
    ->ArgsProduct({{32, 128, 512}, {3072}, {768}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

// The model's load: config.json read, the weights mapped and every tensor checked and bound,
// nothing copied (F32); with int8, the calibration pass read and the layers' weights
// quantized: args model, threads, precision.
void BM_EncoderLoad(benchmark::State& state) {
  const std::optional<fs::path> folder =
      sorvanel::testing::CachedSnapshot(kRepos[state.range(0)], "model.safetensors");
  if (!folder) {
    state.SkipWithError("model not in the Hugging Face cache");
    return;
  }
  const Precision precision = state.range(2) == 1 ? Precision::kInt8 : Precision::kFloat;
  const auto calibration = sorvanel::reader::CalibrationInputs(
      sorvanel::reader::WordPieceTokenizer::FromFolder(*folder));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Encoder::Load(*folder, static_cast<int>(state.range(1)), precision, calibration));
  }
}
BENCHMARK(BM_EncoderLoad)
    ->ArgNames({"model", "threads", "int8"})
    ->ArgsProduct({{0, 1}, {1}, {0}})
    ->ArgsProduct({{0, 1}, {1, 2}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 64 sentences of about 25 words (24 to 40 pieces) in one packed batch, outputs at a quarter
// of the tokens (or none: the encoder alone, as a bare ONNX Runtime reading runs it): args
// model (0 DistilBERT, 1 bert-base), threads, precision (0 float, 1 int8), outputs (0, 1).
void BM_EncoderTokens(benchmark::State& state) {
  const Encoder* encoder =
      EncoderFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(2)));
  if (encoder == nullptr) {
    state.SkipWithError("model not in the Hugging Face cache");
    return;
  }
  std::vector<EncoderInput> sentences = Sentences(64, 24, 40, 4);
  if (state.range(3) == 0) {
    for (EncoderInput& s : sentences) s.positions.clear();
  }
  std::vector<std::vector<PositionOutput>> out;
  for (auto _ : state) {
    encoder->Run(sentences, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(Tokens(sentences) * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncoderTokens)
    ->ArgNames({"model", "threads", "int8", "outputs"})
    ->ArgsProduct({{0, 1}, {1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 1000-word article (50 sentences of 20 to 32 pieces, about 1300 tokens), every sentence
// once in batches of `batch` sentences, outputs at a quarter of the tokens, on 2 threads:
// args model, batch, precision.
void BM_ArticleReading(benchmark::State& state) {
  const Encoder* encoder =
      EncoderFor(static_cast<int>(state.range(0)), 2, static_cast<int>(state.range(2)));
  if (encoder == nullptr) {
    state.SkipWithError("model not in the Hugging Face cache");
    return;
  }
  const std::vector<EncoderInput> sentences = Sentences(50, 20, 32, 4);
  const size_t batch = static_cast<size_t>(state.range(1));
  std::vector<std::vector<PositionOutput>> out;
  for (auto _ : state) {
    for (size_t first = 0; first < sentences.size(); first += batch) {
      const size_t count = std::min(batch, sentences.size() - first);
      encoder->Run({sentences.data() + first, count}, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["tokens"] = static_cast<double>(Tokens(sentences));
}
BENCHMARK(BM_ArticleReading)
    ->ArgNames({"model", "batch", "int8"})
    ->ArgsProduct({{0, 1}, {1, 8, 50}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
