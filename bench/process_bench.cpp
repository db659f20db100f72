// The whole sorvanel-cli process against one counting pass over the same bytes (wc -w): an
// article of range(0) bytes with a 200 000-entry, some 8.9 MB colon thesaurus, the context
// fit and the names rule off, output to /dev/null; and the same process with a 200 000-word
// --exclude list against it without. The inputs come from bench/cli_inputs.py (python3),
// written once into build-bench/bench-inputs/. Wall time per run, and the peak resident
// memory of the process against the article plus the thesaurus; and how soon SIGINT ends
// the process; and the process with the masked model against it without.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 200'000;

// The folder of the inputs for an article of `bytes` bytes, made on first use.
std::string InputsFor(size_t bytes) {
  const fs::path dir =
      fs::path(SORVANEL_BUILD_BIN).parent_path() / "bench-inputs" / std::to_string(bytes);
  if (!fs::exists(dir / "article.txt") || !fs::exists(dir / "tbs_best.txt") ||
      !fs::exists(dir / "exclude.txt")) {
    fs::create_directories(dir);
    const std::string command = "python3 " SORVANEL_SOURCE_DIR "/bench/cli_inputs.py " +
                                dir.string() + " " + std::to_string(bytes) + " " +
                                std::to_string(kEntries);
    if (std::system(command.c_str()) != 0) return {};
  }
  return dir.string();
}

struct ProcessRun {
  double seconds = 0;
  double peak_mib = 0;
  bool ok = false;
};

// Runs `argv` with its output to /dev/null and waits for it.
ProcessRun Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv, double input_bytes) {
  double peak = 0;
  for (auto _ : state) {
    const ProcessRun run = Run(argv);
    if (!run.ok) {
      state.SkipWithError("the process failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_mib);
  }
  state.counters["peak_MiB"] = peak;
  state.counters["peak_x_inputs"] = peak * 1024 * 1024 / input_bytes;
}

// The inputs' folder for the benchmark's article size, or empty after marking it failed.
std::string InputsOf(benchmark::State& state) {
  const std::string dir = InputsFor(static_cast<size_t>(state.range(0)));
  if (dir.empty()) state.SkipWithError("cannot write the inputs (python3 bench/cli_inputs.py)");
  return dir;
}

// The article sizes and the timing of every benchmark here.
void ArticleSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->UseManualTime();
  b->Iterations(7);
}

void BM_CliWholeProcess(benchmark::State& state) {
  const std::string dir = InputsOf(state);
  if (dir.empty()) return;
  const double inputs = static_cast<double>(fs::file_size(dir + "/article.txt") +
                                            fs::file_size(dir + "/tbs_best.txt"));
  Measure(state,
          {SORVANEL_BUILD_BIN "/sorvanel-cli", "--fit", "off", "--keep-names", "off",
           "--thesaurus-dir", dir, "--seed", "1", dir + "/article.txt"},
          inputs);
}
BENCHMARK(BM_CliWholeProcess)->Apply(ArticleSizes);

// The cost of a 200 000-word --exclude list: the process of BM_CliWholeProcess with the list
// and without, one after the other in turn, so that both see the same load of the machine.
// The time is that of the runs with the list; `ratio` is the median run with it over the
// median run without.
void BM_CliWithExclusions(benchmark::State& state) {
  const std::string dir = InputsOf(state);
  if (dir.empty()) return;
  const std::vector<std::string> without = {SORVANEL_BUILD_BIN "/sorvanel-cli", "--fit", "off",
                                            "--keep-names", "off", "--thesaurus-dir", dir,
                                            "--seed", "1", dir + "/article.txt"};
  std::vector<std::string> with = without;
  with.insert(with.end() - 1, {"--exclude", dir + "/exclude.txt"});
  std::vector<double> times[2];
  bool with_first = false;
  for (auto _ : state) {
    ProcessRun runs[2];
    for (const bool list : {with_first, !with_first}) runs[list] = Run(list ? with : without);
    with_first = !with_first;
    if (!runs[0].ok || !runs[1].ok) {
      state.SkipWithError("the process failed");
      return;
    }
    state.SetIterationTime(runs[1].seconds);
    for (const int list : {0, 1}) times[list].push_back(runs[list].seconds);
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["without_ms"] = 1000 * median(times[0]);
  state.counters["ratio"] = median(times[1]) / median(times[0]);
}
BENCHMARK(BM_CliWithExclusions)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

// SIGINT's latency, the target being 100 ms: the time from the signal to the process's end
// (its exit status reaped, so the kernel's release of its memory counts), with code 130. At
// 0 bytes the process waits on a standard input pipe that stays open; otherwise SIGINT comes
// 500 ms into the run of the article with --report, with the context fit on (its default).
void BM_CliInterrupt(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string dir = bytes == 0 ? std::string() : InputsOf(state);
  if (bytes != 0 && dir.empty()) return;
  const fs::path inputs = fs::path(SORVANEL_BUILD_BIN).parent_path() / "bench-inputs";
  fs::create_directories(inputs);
  const std::string report = (inputs / "interrupt.jsonl").string();
  std::vector<std::string> argv = {SORVANEL_BUILD_BIN "/sorvanel-cli", "--seed", "1", "--report",
                                   report};
  if (bytes != 0) argv.insert(argv.end(), {"--thesaurus-dir", dir, dir + "/article.txt"});
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto _ : state) {
    int ends[2];
    if (::pipe(ends) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (!spawned) {
      ::close(ends[1]);
      state.SkipWithError("cannot start sorvanel-cli");
      return;
    }
    ::usleep(500'000);
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ::close(ends[1]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 130) {
      state.SkipWithError("the process did not end by SIGINT with 130 (done within 500 ms?)");
      return;
    }
  }
}
BENCHMARK(BM_CliInterrupt)
    ->Arg(0)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

// The floor: one counting pass over the same article.
void BM_WcWords(benchmark::State& state) {
  const std::string dir = InputsOf(state);
  if (dir.empty()) return;
  Measure(state, {"/usr/bin/wc", "-w", dir + "/article.txt"},
          static_cast<double>(fs::file_size(dir + "/article.txt")));
}
BENCHMARK(BM_WcWords)->Apply(ArticleSizes);

// The whole process on the default thesauri beside the built program, 2 threads: the sample
// article (range(0) 0) or the sample repeated to some 1000 words (1), with its sentences read
// by the masked model from the Hugging Face cache (range(1) 0), by the 3-gram fit alone
// (--model none, 1) or with the fit off (2). Skipped when the build has no default thesauri
// or the cache no model.
void BM_CliWithTheModel(benchmark::State& state) {
  const fs::path sample = SORVANEL_SOURCE_DIR "/tests/data/sample-article.txt";
  std::string article;
  {
    std::FILE* f = std::fopen(sample.c_str(), "rb");
    if (!f) {
      state.SkipWithError("no sample article");
      return;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) article.append(buffer, n);
    std::fclose(f);
  }
  fs::path input = sample;
  if (state.range(0) == 1) {
    const size_t words = std::count(article.begin(), article.end(), ' ') + 1;
    std::string repeated;
    for (size_t total = 0; total < 1000; total += words) repeated += article + "\n";
    input = fs::path(SORVANEL_BUILD_BIN).parent_path() / "bench-inputs" / "article-1000.txt";
    fs::create_directories(input.parent_path());
    std::FILE* out = std::fopen(input.c_str(), "wb");
    if (!out || std::fwrite(repeated.data(), 1, repeated.size(), out) != repeated.size()) {
      if (out) std::fclose(out);
      state.SkipWithError("cannot write the 1000-word article");
      return;
    }
    std::fclose(out);
  }
  if (!fs::exists(SORVANEL_BUILD_BIN "/tbs_best.txt")) {
    state.SkipWithError("no default thesauri (-DSORVANEL_BUILD_THESAURI=ON)");
    return;
  }
  std::vector<std::string> argv = {SORVANEL_BUILD_BIN "/sorvanel-cli", "--threads", "2",
                                   "--seed", "1"};
  switch (state.range(1)) {
    case 0: argv.insert(argv.end(), {"--model", "distilbert/distilbert-base-uncased"}); break;
    case 1: argv.insert(argv.end(), {"--model", "none"}); break;
    default: argv.insert(argv.end(), {"--fit", "off"}); break;
  }
  argv.push_back(input.string());
  Measure(state, argv, static_cast<double>(fs::file_size(input)));
}
BENCHMARK(BM_CliWithTheModel)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"article", "reader"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);


}  // namespace
