// Compress on a 100 MB mix of real server and tool logs (bench/real_log builds
// it from real outputs, numbers varied), on every core, one, two and four
// workers, beside gzip -6 and zstd -3 on the same file in the same run, and as
// many one-worker processes at once (what the cores give work that shares nothing);
// then each kind of log alone on one worker. Every compress figure carries the average number of busy
// cores; decompress of the mix's output is timed beside its compress. Peak
// memory is measured in a fresh process (this binary run again as a child),
// where nothing an earlier benchmark left in the heap counts: its peak resident
// size over the input's size, the input included as a caller holds it too;
// and what the call adds to the resident size the caller had before it, over
// the input's size.
//   build/brevitron_bench --benchmark_filter=RealLog

#include "api/api.hpp"
#include "support/input_files.hpp"
#include "support/measure.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const std::string& real_log() {
  static const std::string& log =
      *new std::string(brevitron::bench::read_file(brevitron::bench::real_log_dir() / "real_log.log"));
  return log;
}

void BM_RealLog(benchmark::State& state) {
  const std::string& log = real_log();
  if (log.empty()) {
    state.SkipWithError("real-log input missing");
    return;
  }
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto limit = brevitron::bench::limit_workers(threads);
  // Warm once: the steady figure is that of a process that has compressed before.
  benchmark::DoNotOptimize(brevitron::compress(log));
  brevitron::bench::run_compress(state, log);
}
// 1: one worker; 0: the pool's default, every core; 2 and 4 give the curve
// between them, read against as many independent processes below.
BENCHMARK(BM_RealLog)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Decompress of the mix's output, beside compress of the same input in the same
// run (see run_decompress).
void BM_RealLogDecompress(benchmark::State& state) {
  const std::string& log = real_log();
  if (log.empty()) {
    state.SkipWithError("real-log input missing");
    return;
  }
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto limit = brevitron::bench::limit_workers(threads);
  brevitron::bench::run_decompress(state, log);
}
// 1: one worker; 0: the pool's default, every core.
BENCHMARK(BM_RealLogDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// In the child: compress the file once with the given number of workers (0:
// every core), print the peak, the resident size before reading and the one
// right before the call, and exit before any benchmark runs.
const int peak_child = [] {
  const char* file = std::getenv("BREVITRON_PEAK_CHILD_FILE");
  if (file == nullptr) return 0;
  const char* workers = std::getenv("BREVITRON_PEAK_CHILD_WORKERS");
  const auto threads = static_cast<std::size_t>(workers != nullptr ? std::atoi(workers) : 0);
  const auto limit = brevitron::bench::limit_workers(threads);
  const std::uint64_t base = brevitron::bench::peak_rss_bytes();
  const std::string text = brevitron::bench::read_file(file);
  const std::uint64_t before_call = brevitron::bench::current_rss_bytes();
  benchmark::DoNotOptimize(brevitron::compress(text));
  std::printf("%llu %llu %zu %llu\n", static_cast<unsigned long long>(brevitron::bench::peak_rss_bytes()),
              static_cast<unsigned long long>(base), text.size(), static_cast<unsigned long long>(before_call));
  std::fflush(stdout);
  std::_Exit(0);
}();

void BM_RealLogPeakMemory(benchmark::State& state) {
  const std::string file = (brevitron::bench::real_log_dir() / "real_log.log").string();
  const std::string command = "BREVITRON_PEAK_CHILD_FILE='" + file + "' BREVITRON_PEAK_CHILD_WORKERS=" +
                              std::to_string(state.range(0)) + " /proc/" + std::to_string(getpid()) + "/exe";
  unsigned long long peak = 0;
  unsigned long long base = 0;
  std::size_t input = 0;
  unsigned long long before_call = 0;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr || std::fscanf(child, "%llu %llu %zu %llu", &peak, &base, &input, &before_call) != 4 ||
        input == 0) {
      if (child != nullptr) pclose(child);
      state.SkipWithError("child run failed");
      return;
    }
    pclose(child);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["peak_rss_x_input"] = static_cast<double>(peak) / static_cast<double>(input);
  state.counters["process_base_MiB"] = static_cast<double>(base) / (1024.0 * 1024.0);
  state.counters["call_added_x_input"] = static_cast<double>(peak - before_call) / static_cast<double>(input);
}
// 0: every core; 1: one worker.
BENCHMARK(BM_RealLogPeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What this machine gives work that shares nothing, to read the figure of one
// process on as many workers against: that many processes (0: as many as the
// pool has workers; 1: the same set-up alone), each compressing the mix on one
// worker of its own, started together once all have read it and compressed it
// once. Their bytes over the wall time until the last one finishes is the
// throughput of one worker per core with no scaling loss of ours; whatever the
// cores share (memory bandwidth, caches, in a virtual machine the cost of each
// page fault) still slows each of them.
const int independent_child = [] {
  const char* go = std::getenv("BREVITRON_INDEPENDENT_CHILD_GO");
  if (go == nullptr) return 0;
  const auto limit = brevitron::bench::limit_workers(1);
  const std::string text = brevitron::bench::read_file(brevitron::bench::real_log_dir() / "real_log.log");
  benchmark::DoNotOptimize(brevitron::compress(text));
  std::printf("ready\n");
  std::fflush(stdout);
  while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(brevitron::compress(text));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu %.6f\n", text.size(), took.count());
  std::fflush(stdout);
  std::_Exit(0);
}();

void BM_RealLogIndependentWorkers(benchmark::State& state) {
  const auto processes = state.range(0) != 0 ? static_cast<std::size_t>(state.range(0))
                                             : static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  const std::filesystem::path go =
      std::filesystem::temp_directory_path() / ("brevitron-bench-go-" + std::to_string(getpid()));
  const std::string command = "BREVITRON_INDEPENDENT_CHILD_GO='" + go.string() + "' /proc/" +
                              std::to_string(getpid()) + "/exe";
  for (auto _ : state) {
    std::filesystem::remove(go);
    std::vector<FILE*> children;
    bool ready = true;
    for (std::size_t i = 0; i < processes; ++i) {
      FILE* child = popen(command.c_str(), "r");
      if (child == nullptr) break;
      children.push_back(child);
    }
    for (FILE* child : children) {
      char line[16] = {};
      ready = ready && std::fgets(line, sizeof line, child) != nullptr && std::string_view(line) == "ready\n";
    }
    std::ofstream(go).put('1');
    std::size_t bytes = 0;
    double slowest = 0;
    for (FILE* child : children) {
      std::size_t size = 0;
      double seconds = 0;
      ready = ready && std::fscanf(child, "%zu %lf", &size, &seconds) == 2;
      bytes += size;
      slowest = std::max(slowest, seconds);
      pclose(child);
    }
    std::filesystem::remove(go);
    if (!ready || children.size() != processes || bytes == 0) {
      state.SkipWithError("child run failed");
      return;
    }
    state.SetIterationTime(slowest);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["processes"] = static_cast<double>(processes);
  }
}
BENCHMARK(BM_RealLogIndependentWorkers)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RealLogGzip6(benchmark::State& state) {
  benchmark::DoNotOptimize(real_log());
  brevitron::bench::run_external(state, "gzip -6 -c", brevitron::bench::real_log_dir() / "real_log.log");
}
void BM_RealLogZstd3(benchmark::State& state) {
  benchmark::DoNotOptimize(real_log());
  brevitron::bench::run_external(state, "zstd -3 -q -c", brevitron::bench::real_log_dir() / "real_log.log");
}
BENCHMARK(BM_RealLogGzip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RealLogZstd3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The kinds the generator writes alone (bench/real_log/make_real_log.py, KINDS).
constexpr const char* kKinds[] = {"nginx_access", "apache_access", "nginx_error", "apache_error", "syslog",
                                  "sshd_auth",    "postgresql",    "redis",       "zookeeper",    "java_stack",
                                  "go_test",      "gcc_make",      "pytest"};

void BM_RealLogKind(benchmark::State& state, const char* kind) {
  // Read when run, so other benchmarks of this binary never build the input.
  const std::string text = brevitron::bench::read_file(brevitron::bench::real_log_dir() / "kinds" /
                                                       (std::string(kind) + ".log"));
  if (text.empty()) {
    state.SkipWithError("kind input missing");
    return;
  }
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  brevitron::bench::run_compress(state, text);
  // The process's peak holds whatever ran before (the 100 MB mix among it), so
  // over a 4 MiB input it says nothing; the mix's peak is measured apart.
  state.counters.erase("peak_rss_MiB");
  state.counters.erase("peak_rss_x_input");
}

const int registered = [] {
  for (const char* kind : kKinds) {
    benchmark::RegisterBenchmark((std::string("BM_RealLogKind/") + kind).c_str(), BM_RealLogKind, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  return 0;
}();

}  // namespace
