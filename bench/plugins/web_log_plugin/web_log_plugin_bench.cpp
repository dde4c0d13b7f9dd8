// Throughput of the web log plugin on one full slice (128 KiB of combined
// access lines): the summary path, the per-line path (a redirect in the slice
// keeps the summary away) and decompression of the per-line records.

#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace brevitron {
namespace {

constexpr std::size_t kSliceBytes = 128 * 1024;

// Lines are appended until the size is reached, so the log ends on a whole line and may pass
// kSliceBytes by part of one.
std::string access_slice(bool with_redirect) {
  std::string log;
  for (int i = 0; log.size() < kSliceBytes; ++i) {
    const int status = with_redirect && i == 7 ? 302 : (i % 13 == 0 ? 404 : 200);
    fmt::format_to(std::back_inserter(log),
                   "10.0.{}.{} - - [15/Jan/2024:10:{:02}:{:02} +0000] \"GET /api/v1/items/{}?page={} HTTP/1.1\" {} {} "
                   "\"https://example.com/\" \"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/{}.0\" 0.{:03}\n",
                   i % 7, i % 31, (i / 60) % 60, i % 60, 10000 + i % 97, i % 5, status, 100 + i, 100 + i % 20,
                   i % 1000);
  }
  return log;
}

void BM_WebLogCompress(benchmark::State& state) {
  const std::string log = access_slice(state.range(0) != 0);
  const WebLogPlugin plugin;
  for (auto _ : state) {
    // A fresh manager for each pass, so that no pass starts with the entries an earlier one
    // registered.
    DictionaryManager manager;
    benchmark::DoNotOptimize(plugin.compress_text(log, &manager));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_WebLogCompress)->Arg(0)->Arg(1);

void BM_WebLogDecompressRecords(benchmark::State& state) {
  const std::string log = access_slice(true);
  const WebLogPlugin plugin;
  DictionaryManager manager;
  const std::string records = plugin.compress_text(log, &manager);
  Dictionary dictionary;
  // The records carry tokens, not the values behind them, so the dictionary must be filled from
  // the same manager that compress_text wrote to.
  for (auto& [token, value] : manager.entries(TokenCategory::kPath)) dictionary.paths.insert_or_assign(token, value);
  for (auto& [token, value] : manager.entries(TokenCategory::kMacro)) dictionary.macros.insert_or_assign(token, value);
  for (auto _ : state) benchmark::DoNotOptimize(plugin.decompress(records, dictionary));
  // Counts the bytes of the original log rather than of the records, so the figure compares with
  // BM_WebLogCompress.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_WebLogDecompressRecords);

}  // namespace
}  // namespace brevitron
