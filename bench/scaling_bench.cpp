// A 100 MB mixed developer log through compress with one worker and with every
// core, decompress of its output beside its compress, and the same file through
// gzip -6 and zstd -3 in the same run for scale.
// Peak resident memory is reported per benchmark as a multiple of the input
// size (the input itself included, as a caller holds it too), and every
// output's size as a multiple of the input. The compress figures are those of
// a process that has compressed before; a process's first call is reported
// beside them.

#include "api/api.hpp"
#include "support/measure.hpp"
#include "support/synthetic_log.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kLogBytes = std::size_t{100} << 20;

const std::string& hundred_megabytes() {
  static const std::string& log = *new std::string(brevitron::bench::synthetic_log(kLogBytes));
  return log;
}

void BM_Compress100MB(benchmark::State& state) {
  const std::string& log = hundred_megabytes();
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto limit = brevitron::bench::limit_workers(threads);
  // The first call with a given number of workers also pays for memory those
  // workers have never touched (page faults, allocator arenas growing): it is
  // timed on its own and reported beside the steady figure, which is that of
  // a process that has compressed before, as a long-running caller is.
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(brevitron::compress(log));
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - start;
  brevitron::bench::run_compress(state, log);
  state.counters["first_call_MB_per_s"] = static_cast<double>(log.size()) / (1024.0 * 1024.0) / first.count();
}
// 1: one worker; 0: the pool's default, every core.
BENCHMARK(BM_Compress100MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Decompress of that log's output, beside its compress in the same run (see run_decompress).
void BM_Decompress100MB(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto limit = brevitron::bench::limit_workers(threads);
  brevitron::bench::run_decompress(state, hundred_megabytes());
}
// 1: one worker; 0: the pool's default, every core.
BENCHMARK(BM_Decompress100MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same file on disk, for the external compressors.
const std::filesystem::path& log_file() {
  static const std::filesystem::path& file = *new std::filesystem::path([] {
    auto path = std::filesystem::temp_directory_path() / "brevitron-scaling-bench.log";
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != kLogBytes) {
      std::ofstream(path, std::ios::binary) << hundred_megabytes();
    }
    return path;
  }());
  return file;
}

void BM_Gzip6(benchmark::State& state) { brevitron::bench::run_external(state, "gzip -6 -c", log_file()); }
void BM_Zstd3(benchmark::State& state) { brevitron::bench::run_external(state, "zstd -3 -q -c", log_file()); }
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Zstd3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
