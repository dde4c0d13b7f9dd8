#include "support/measure.hpp"

#include "api/api.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace brevitron::bench {

bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

std::uint64_t peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

void run_compress(benchmark::State& state, const std::string& log) {
  reset_peak_rss();
  std::size_t output_bytes = 0;
  for (auto _ : state) {
    auto out = brevitron::compress(log);
    output_bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
  const auto peak = static_cast<double>(peak_rss_bytes());
  const auto input = static_cast<double>(log.size());
  state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
  state.counters["peak_rss_x_input"] = peak / input;
  state.counters["output_x_input"] = static_cast<double>(output_bytes) / input;
}

}  // namespace brevitron::bench
