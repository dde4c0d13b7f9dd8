// Compress on a 100 MB mix of real server and tool logs (bench/real_log builds
// it from real outputs, numbers varied), on every core and on one worker, beside
// gzip -6 and zstd -3 on the same file in the same run; then each kind of log
// alone on one worker. Every compress figure carries the average number of busy
// cores and the peak resident memory as a multiple of the input (the input
// included, as a caller holds it too).
//   build/brevitron_bench --benchmark_filter=RealLog

#include "api/api.hpp"
#include "support/input_files.hpp"
#include "support/measure.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>
#include <string>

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
  std::unique_ptr<tbb::global_control> limit;
  if (threads != 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  }
  // Warm once: the steady figure is that of a process that has compressed before.
  benchmark::DoNotOptimize(brevitron::compress(log));
  brevitron::bench::run_compress(state, log);
}
// 1: one worker; 0: the pool's default, every core.
BENCHMARK(BM_RealLog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
