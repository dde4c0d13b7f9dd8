// Throughput of one compress call on generated mixed logs, and the cost of a
// small call (registry build included). Peak resident memory is reported as
// a counter: the process's high-water mark after the benchmark ran.

#include "api/api.hpp"
#include "support/synthetic_log.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CompressMixedLog(benchmark::State& state) {
  const std::string log = brevitron::bench::synthetic_log(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) benchmark::DoNotOptimize(brevitron::compress(log));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_CompressMixedLog)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompressSmall(benchmark::State& state) {
  const std::string text = brevitron::bench::synthetic_log(1024);
  for (auto _ : state) benchmark::DoNotOptimize(brevitron::compress(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CompressSmall)->Unit(benchmark::kMicrosecond);

void BM_Decompress(benchmark::State& state) {
  const std::string log = brevitron::bench::synthetic_log(static_cast<std::size_t>(state.range(0)) << 20);
  const auto packed = brevitron::compress(log);
  for (auto _ : state) benchmark::DoNotOptimize(brevitron::decompress(*packed));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_Decompress)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
