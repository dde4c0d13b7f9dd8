#pragma once
// Reads back the figures a MetricsCollector gathers. The product writes them
// and reads only the fallback counts, so their readers live with the tests.

#include "core/compression_pipeline/pipeline.hpp"
#include "core/metrics/metrics_collector.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brevitron {

struct MetricsProbe {
  // The figures the pipeline gathered over its calls.
  static const MetricsCollector& of(const CompressionPipeline& p) { return p.metrics_; }
  static std::uint64_t input_bytes(const MetricsCollector& m) { return m.input_bytes_; }
  static std::uint64_t output_bytes(const MetricsCollector& m) { return m.output_bytes_; }
  static std::uint64_t processed_count(const MetricsCollector& m) { return m.processed_count_; }
  static const std::vector<ErrorLog>& error_log(const MetricsCollector& m) { return m.error_log_; }
  // nullptr when no operation has named the plugin yet.
  static const PluginStats* plugin_stats(const MetricsCollector& m, std::string_view plugin) {
    return m.plugin_stats_.find(plugin);
  }
  // Zero for a name outside the timed modules.
  static AccumulatedDuration module_total(const MetricsCollector& m, std::string_view name) {
    const auto it = std::find(kMetricsModules.begin(), kMetricsModules.end(), name);
    return it == kMetricsModules.end() ? AccumulatedDuration{} : m.module_totals_[it - kMetricsModules.begin()];
  }
  // Every dispatched slice of the call in input order, on every road; empty
  // when the collector or its plugin statistics are off.
  static const std::vector<SliceRecord>& slice_records(const MetricsCollector& m) { return m.slice_records_; }
};

}  // namespace brevitron
