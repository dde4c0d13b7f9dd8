// A 100 MB mixed developer log through compress with one worker and with every
// core, and the same file through gzip -6 and zstd -3 in the same run for scale.
// Peak resident memory is reported as a multiple of the input size.

#include "api/api.hpp"
#include "support/synthetic_log.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kLogBytes = std::size_t{100} << 20;

const std::string& hundred_megabytes() {
  static const std::string& log = *new std::string(brevitron::bench::synthetic_log(kLogBytes));
  return log;
}

double peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void BM_Compress100MB(benchmark::State& state) {
  const std::string& log = hundred_megabytes();
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<tbb::global_control> limit;
  if (threads != 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  }
  for (auto _ : state) benchmark::DoNotOptimize(brevitron::compress(log));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
  state.counters["peak_rss_x_input"] = peak_rss_bytes() / static_cast<double>(log.size());
}
// 1: one worker; 0: the pool's default, every core.
BENCHMARK(BM_Compress100MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Pipes the same file through an external compressor; skipped when it is not installed.
void run_external(benchmark::State& state, const char* command) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "brevitron-scaling-bench.log";
  if (!std::filesystem::exists(file) || std::filesystem::file_size(file) != kLogBytes) {
    std::ofstream(file, std::ios::binary) << hundred_megabytes();
  }
  const std::string probe = std::string("command -v ") + command + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    state.SkipWithError("compressor not installed");
    return;
  }
  const std::string run = std::string(command) + " < " + file.string() + " > /dev/null";
  for (auto _ : state) {
    if (std::system(run.c_str()) != 0) state.SkipWithError("compressor failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogBytes));
}

void BM_Gzip6(benchmark::State& state) { run_external(state, "gzip -6 -c"); }
void BM_Zstd3(benchmark::State& state) { run_external(state, "zstd -3 -q -c"); }
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Zstd3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
