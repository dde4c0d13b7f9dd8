/*
 * Turns each dispatched slice's result into counts, times, fallback entries and a position record,
 * first in a plain delta and then in the collector. The collect and record functions write only to
 * the delta they are given, and apply_dispatch_metrics_delta_ref replays it through the
 * collector's own methods, so the collector's switches are checked there and not while gathering.
 * Module timing takes a separate path: a start is parked by name until its end turns it into a
 * duration.
 */
#include "core/metrics/metrics_collector.hpp"

#include "core/compression/records.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace brevitron {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

std::optional<std::size_t> module_index(std::string_view name) {
  const auto it = std::find(kMetricsModules.begin(), kMetricsModules.end(), name);
  if (it == kMetricsModules.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kMetricsModules.begin());
}

// Missing metadata and a missing key both read as "unknown". A found value is a view into the
// result's metadata, so the result must outlive it.
std::string_view metadata_or_unknown(const CompressResult& result, std::string_view key) {
  if (!result.metadata) return "unknown";
  const std::string* value = result.metadata->find(key);
  return value != nullptr ? std::string_view(*value) : std::string_view("unknown");
}

}  // namespace

void AccumulatedDuration::add(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  const auto n = static_cast<std::uint64_t>(d.count());
  seconds += n / kNanosPerSecond;
  // Keeps nanos below one second by carrying. With nanos at 900,000,000, adding 1,300,000,000 ns
  // first adds 1 second, then the sum 1,200,000,000 carries another and leaves nanos at
  // 200,000,000.
  const std::uint64_t nanos_sum = nanos + n % kNanosPerSecond;
  seconds += nanos_sum / kNanosPerSecond;
  nanos = static_cast<std::uint32_t>(nanos_sum % kNanosPerSecond);
}

MetricsCollector::MetricsCollector(MetricsConfig config, Now now) : config_(config), now_(std::move(now)) {}

void MetricsCollector::start_module(std::string_view name) {
  if (!config_.enabled || !config_.module_timing) return;
  const Clock::time_point at = now();
  // Starts do not nest: a second start of an open name replaces the first time, and the first end
  // then closes it, so a further end finds nothing.
  if (auto it = open_modules_.find(name); it != open_modules_.end()) {
    it->second = at;
  } else {
    open_modules_.emplace(std::string(name), at);
  }
}

void MetricsCollector::end_module(std::string_view name) {
  if (!config_.enabled || !config_.module_timing) return;
  const auto it = open_modules_.find(name);
  if (it == open_modules_.end()) return;
  // Copied before the erase, which invalidates the iterator.
  const Clock::time_point started = it->second;
  open_modules_.erase(it);
  if (const auto index = module_index(name)) module_totals_[*index].add(now() - started);
}

void MetricsCollector::inc_plugin_exception(std::string_view plugin) {
  if (!stats_on()) return;
  plugin_stats_.get_or_insert(plugin).exceptions += 1;
}

void MetricsCollector::inc_plugin_fallback_by(std::string_view plugin, std::uint64_t n) {
  // Leaving before get_or_insert keeps a zero count from creating an empty entry for the plugin.
  if (n == 0 || !stats_on()) return;
  plugin_stats_.get_or_insert(plugin).fallbacks += n;
}

void MetricsCollector::record_plugin_detect_batch(std::string_view plugin, std::uint64_t count,
                                                  std::chrono::nanoseconds total) {
  if (count == 0 || !stats_on()) return;
  PluginStats& stats = plugin_stats_.get_or_insert(plugin);
  stats.detect_calls += count;
  stats.detect_time.add(total);
}

void MetricsCollector::record_plugin_compress_batch(std::string_view plugin, std::uint64_t count,
                                                    std::chrono::nanoseconds total) {
  if (count == 0 || !stats_on()) return;
  PluginStats& stats = plugin_stats_.get_or_insert(plugin);
  stats.compress_calls += count;
  stats.compress_time.add(total);
}

void MetricsCollector::log_plugin_error(std::string_view module, std::optional<std::string_view> plugin,
                                        std::string_view error_kind, std::string_view message,
                                        std::optional<std::uint64_t> slice_id) {
  if (!config_.enabled || !config_.error_logging) return;
  // A capacity of 0 keeps no entries.
  if (error_log_.size() >= config_.error_log_capacity) return;
  error_log_.push_back(ErrorLog{slice_id, std::string(module), std::string(error_kind), std::string(message),
                                plugin ? std::optional<std::string>(std::string(*plugin)) : std::nullopt,
                                std::chrono::system_clock::now()});
}

OrderedMap<std::uint64_t> MetricsCollector::plugin_fallback_counts() const {
  OrderedMap<std::uint64_t> out;
  if (!stats_on()) return out;
  for (const auto& [name, stats] : plugin_stats_) {
    // An entry may exist only because of calls or exceptions, so plugins without fallbacks are
    // filtered out here.
    if (stats.fallbacks != 0) out.insert_or_assign(name, stats.fallbacks);
  }
  return out;
}

void MetricsCollector::add_slice_records(const std::vector<SliceRecord>& records) {
  if (!stats_on()) return;
  slice_records_.insert(slice_records_.end(), records.begin(), records.end());
}

void collect_dispatch_metrics_delta(DispatchMetricsDelta& delta, const CompressResult& result,
                                    std::chrono::nanoseconds elapsed, std::uint64_t slice_id) {
  const std::string_view key = result.plugin.value_or(kDispatcherPassthroughKey);
  // The slice step is timed as a whole, so the same elapsed time goes to both detect and compress.
  // A 5 ms slice adds 5 ms to each; summing the two would count it twice.
  for (OrderedMap<BatchFigure>* batches : {&delta.detect, &delta.compress}) {
    BatchFigure& figure = batches->get_or_insert(key);
    figure.count += 1;
    figure.total += elapsed;
  }
  const std::string_view tier = metadata_or_unknown(result, "parse_tier");
  const std::string_view reason = metadata_or_unknown(result, "parse_reason");
  // Either sign is enough to count as a fallback. A result without metadata reads "unknown" for
  // both and stops here.
  if (tier != "degraded" && reason != "plugin_failed") return;
  // A degraded slice without a plugin is counted under the pass-through key, while its error entry
  // below carries no plugin.
  delta.fallbacks.get_or_insert(key) += 1;
  delta.degraded.push_back(DegradedSliceError{
      result.plugin ? std::optional<std::string>(std::string(*result.plugin)) : std::nullopt,
      "dispatcher_degraded", fmt::format("parse_tier={}, parse_reason={}", tier, reason), slice_id});
}

void record_slice_winner(DispatchMetricsDelta& delta, const Slice& slice, const CompressResult& result) {
  // The record keeps a view of the plugin name, not a copy, and so do the copies add_slice_records
  // makes.
  delta.slices.push_back(SliceRecord{slice.start_line, slice.end_line, slice.byte_offset, slice.content.size(),
                                     result.plugin.value_or(kDispatcherPassthroughKey)});
}

void apply_dispatch_metrics_delta_ref(MetricsCollector& metrics, const DispatchMetricsDelta& delta,
                                      const std::unordered_map<std::string, std::int32_t>& exception_counts) {
  for (const auto& [plugin, count] : exception_counts) {
    // A zero or negative count adds nothing.
    for (std::int32_t i = 0; i < count; ++i) metrics.inc_plugin_exception(plugin);
  }
  for (const auto& [plugin, figure] : delta.detect) metrics.record_plugin_detect_batch(plugin, figure.count, figure.total);
  for (const auto& [plugin, figure] : delta.compress) {
    metrics.record_plugin_compress_batch(plugin, figure.count, figure.total);
  }
  for (const auto& [plugin, count] : delta.fallbacks) metrics.inc_plugin_fallback_by(plugin, count);
  metrics.add_slice_records(delta.slices);
  for (const DegradedSliceError& e : delta.degraded) {
    metrics.log_plugin_error("plugin_dispatcher",
                             e.plugin ? std::optional<std::string_view>(*e.plugin) : std::nullopt, e.error_kind,
                             e.message, e.slice_id);
  }
}

}  // namespace brevitron
