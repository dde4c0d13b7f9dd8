// A 100 MB mixed developer log through compress with one worker and with every
// core, and the same file through gzip -6 and zstd -3 in the same run for scale.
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kLogBytes = std::size_t{100} << 20;

const std::string& hundred_megabytes() {
  static const std::string& log = *new std::string(brevitron::bench::synthetic_log(kLogBytes));
  return log;
}

void BM_Compress100MB(benchmark::State& state) {
  const std::string& log = hundred_megabytes();
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<tbb::global_control> limit;
  if (threads != 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  }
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

// Pipes the same file through an external compressor; skipped when it is not installed.
void run_external(benchmark::State& state, const char* command) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "brevitron-scaling-bench.log";
  if (!std::filesystem::exists(file) || std::filesystem::file_size(file) != kLogBytes) {
    std::ofstream(file, std::ios::binary) << hundred_megabytes();
  }
  const std::string program(command, std::string_view(command).find(' '));
  const std::string probe = "command -v " + program + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    state.SkipWithError("compressor not installed");
    return;
  }
  const std::filesystem::path packed = std::filesystem::path(file).replace_extension(".packed");
  const std::string run = std::string(command) + " < " + file.string() + " > " + packed.string();
  for (auto _ : state) {
    if (std::system(run.c_str()) != 0) state.SkipWithError("compressor failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogBytes));
  std::error_code error;
  const auto packed_bytes = std::filesystem::file_size(packed, error);
  if (!error) state.counters["output_x_input"] = static_cast<double>(packed_bytes) / static_cast<double>(kLogBytes);
  std::filesystem::remove(packed, error);
}

void BM_Gzip6(benchmark::State& state) { run_external(state, "gzip -6 -c"); }
void BM_Zstd3(benchmark::State& state) { run_external(state, "zstd -3 -q -c"); }
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Zstd3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
