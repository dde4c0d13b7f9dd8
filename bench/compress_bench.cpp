// Throughput of one compress call on generated mixed logs, and the cost of a
// small call (registry build included). Peak resident memory is reported per
// benchmark, in MiB and as a multiple of the input (the input itself included,
// as a caller holds it too); the output's size is reported as a multiple of the input.

#include "api/api.hpp"
#include "support/measure.hpp"
#include "support/synthetic_log.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_CompressMixedLog(benchmark::State& state) {
  const std::string log = brevitron::bench::synthetic_log(static_cast<std::size_t>(state.range(0)) << 20);
  brevitron::bench::run_compress(state, log);
}
BENCHMARK(BM_CompressMixedLog)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompressSmall(benchmark::State& state) {
  const std::string text = brevitron::bench::synthetic_log(1024);
  brevitron::bench::run_compress(state, text);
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
