// A 200 MB web access log through the whole compress call (the slicer's
// parallel road, summarised slice by slice), in two shapes: a few hundred
// clients and routes, and a distinct client address and URL on nearly every
// line. Memory should follow the per-slice counters and top lists, not the
// number of distinct addresses, so the two peaks should be close. Each shape
// is meant to run in its own process: the peak is the process's high-water mark.

#include "api/api.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sys/resource.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t kDefaultMiB = 200;

// Deterministic combined-format lines; no redirect other than 304, so every
// slice takes the summary form. `distinct` gives (almost) every line its own
// client address and URL.
std::string access_log(std::size_t bytes, bool distinct) {
  static constexpr const char* kAgents[] = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0 Safari/537.36",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
      "curl/8.5.0",
      "kube-probe/1.29",
      "python-requests/2.31.0",
  };
  static constexpr int kStatuses[] = {200, 200, 200, 200, 200, 200, 304, 404, 200, 500, 200, 201};
  std::string log;
  log.reserve(bytes + 512);
  for (std::uint64_t i = 0; log.size() < bytes; ++i) {
    const std::uint64_t mix = i * 2654435761u;
    const std::uint64_t client = distinct ? mix : mix % 300;
    const std::uint64_t item = distinct ? i : mix % 500;
    const std::uint64_t second = i / 50;
    fmt::format_to(std::back_inserter(log),
                   "{}.{}.{}.{} - - [15/Jan/2024:{:02}:{:02}:{:02} +0000] \"GET /api/v2/items/{}?page={} HTTP/1.1\" "
                   "{} {} \"https://shop.example.com/\" \"{}\" 0.{:03}\n",
                   10 + client % 200, (client >> 8) % 256, (client >> 16) % 256, client % 251, (second / 3600) % 24,
                   (second / 60) % 60, second % 60, item, i % 7, kStatuses[i % std::size(kStatuses)],
                   200 + mix % 9000, kAgents[mix % std::size(kAgents)], mix % 1000);
  }
  return log;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Arguments: megabytes of log, then 0 (few clients and routes) or 1 (distinct ones).
void BM_CompressAccessLog(benchmark::State& state) {
  const std::string log =
      access_log(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) != 0);
  const double before = peak_rss_mib();
  std::size_t output_bytes = 0;
  for (auto _ : state) {
    const auto packed = brevitron::compress(log);
    output_bytes = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
  state.counters["input_MiB"] = static_cast<double>(log.size()) / (1 << 20);
  state.counters["output_MiB"] = static_cast<double>(output_bytes) / (1 << 20);
  // The input alone sits in memory before compress starts; the growth is what compress added.
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["rss_growth_MiB"] = peak_rss_mib() - before;
}
BENCHMARK(BM_CompressAccessLog)
    ->Args({kDefaultMiB, 0})
    ->Args({kDefaultMiB, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
