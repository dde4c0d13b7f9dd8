#pragma once
// Counters and timings of one compression call: module run times, per-plugin
// detect/compress/decompress figures, plugin exceptions, fallbacks, and a bounded log of
// dispatch errors. Only the fallback counts are ever read back (by the audit
// record); everything else lives and dies with the call.
//
// A collector belongs to the thread that runs the call and takes no lock:
// worker threads gather their figures in a DispatchMetricsDelta, which the
// caller's thread applies after the join.
//
// It also keeps, per dispatched slice and in input order, where the slice lay
// and which plugin produced it: the one place that tells which plugin handled
// which part of an input, without reading it back out of the output.

#include "core/common/ordered_map.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevitron {

struct CompressResult;
struct Slice;

struct MetricsConfig {
  std::uint64_t error_log_capacity = 100;
  bool enabled = true;          // master switch: when false every operation does nothing
  bool module_timing = true;    // start_module / end_module
  bool plugin_stats = true;     // per-plugin counters, timings and plugin_fallback_counts
  bool error_logging = true;    // log_plugin_error

  static MetricsConfig built_in() { return MetricsConfig{}; }
};

// A sum of durations kept as seconds plus nanoseconds, so that long runs of
// short steps neither overflow nor lose precision.
struct AccumulatedDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  // Negative durations (never produced by a monotonic clock) add nothing.
  void add(std::chrono::nanoseconds d);
  std::chrono::nanoseconds total() const {
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
  }
  friend bool operator==(const AccumulatedDuration&, const AccumulatedDuration&) = default;
};

struct PluginStats {
  std::uint64_t detect_calls = 0;
  std::uint64_t compress_calls = 0;
  std::uint64_t exceptions = 0;
  std::uint64_t fallbacks = 0;
  AccumulatedDuration detect_time;
  AccumulatedDuration compress_time;
};

struct ErrorLog {
  std::optional<std::uint64_t> slice_id;
  std::string module;
  std::string error_kind;
  std::string message;
  std::optional<std::string> plugin;
  std::chrono::system_clock::time_point recorded_at;
};

// Which plugin produced one dispatched slice, and where the slice lay.
struct SliceRecord {
  std::uint64_t start_line = 0;   // the slice's line span (from 1, inclusive), as the slicer gave it
  std::uint64_t end_line = 0;
  std::uint64_t byte_offset = 0;  // of the slice's first line in the text that was read
  std::uint64_t size = 0;         // bytes of the slice text the dispatcher was handed
  // The producing plugin's registry name, or kDispatcherPassthroughKey. A view
  // of the plugin's own name: valid while the plugins of the call live.
  std::string_view plugin;
  friend bool operator==(const SliceRecord&, const SliceRecord&) = default;
};

// The eight module names whose run times are summed; other names are not timed.
inline constexpr std::array<std::string_view, 8> kMetricsModules = {
    "stream_reader",     "text_slicer",   "content_analyzer",     "plugin_dispatcher",
    "dictionary_engine", "dedup_engine",  "compression_pipeline", "rehydration_pipeline"};

class MetricsCollector {
 public:
  using Clock = std::chrono::steady_clock;
  // Where module timing reads the time; a test may pass a fake clock.
  using Now = std::function<Clock::time_point()>;

  explicit MetricsCollector(MetricsConfig config = MetricsConfig::built_in(), Now now = {});

  void start_module(std::string_view name);
  // Adds the time since the latest open start of `name` to its total when
  // `name` is one of the eight modules; the open start is removed either way.
  void end_module(std::string_view name);

  void inc_plugin_exception(std::string_view plugin);
  void inc_plugin_fallback_by(std::string_view plugin, std::uint64_t n);
  void record_plugin_detect_batch(std::string_view plugin, std::uint64_t count, std::chrono::nanoseconds total);
  void record_plugin_compress_batch(std::string_view plugin, std::uint64_t count, std::chrono::nanoseconds total);
  // Dropped silently once the log holds its capacity; earlier entries stay.
  void log_plugin_error(std::string_view module, std::optional<std::string_view> plugin, std::string_view error_kind,
                        std::string_view message, std::optional<std::uint64_t> slice_id);

  // Plugins with a non-zero fallback count, in the order the collector first
  // saw them. Empty when the collector or its plugin statistics are off.
  OrderedMap<std::uint64_t> plugin_fallback_counts() const;

  // Figures the pipeline writes directly; a disabled collector ignores them.
  void set_input_bytes(std::uint64_t n) { if (config_.enabled) input_bytes_ = n; }
  void set_output_bytes(std::uint64_t n) { if (config_.enabled) output_bytes_ = n; }
  void add_processed(std::uint64_t n) { if (config_.enabled) processed_count_ += n; }

  bool enabled() const { return config_.enabled; }
  // Appends the records of dispatched slices, which callers hand over in input
  // order; nothing when the collector or its plugin statistics are off.
  void add_slice_records(const std::vector<SliceRecord>& records);

 private:
  // The figures the product never reads back are read by the tests through this.
  friend struct MetricsProbe;

  bool stats_on() const { return config_.enabled && config_.plugin_stats; }
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  MetricsConfig config_;
  Now now_;
  std::vector<ErrorLog> error_log_;
  std::array<AccumulatedDuration, kMetricsModules.size()> module_totals_{};
  std::unordered_map<std::string, Clock::time_point, StringViewHash, std::equal_to<>> open_modules_;
  OrderedMap<PluginStats> plugin_stats_;
  std::vector<SliceRecord> slice_records_;
  std::uint64_t input_bytes_ = 0;
  std::uint64_t output_bytes_ = 0;
  std::uint64_t processed_count_ = 0;
};

// The plugin key of a slice that no plugin produced.
inline constexpr std::string_view kDispatcherPassthroughKey = "dispatcher_passthrough";

struct DegradedSliceError {
  std::optional<std::string> plugin;
  std::string error_kind;
  std::string message;
  std::optional<std::uint64_t> slice_id;
};

struct BatchFigure {
  std::uint64_t count = 0;
  std::chrono::nanoseconds total{0};
};

// The dispatch figures of one road, or of one chunk of the parallel road,
// gathered without touching the collector and applied to it in one go.
struct DispatchMetricsDelta {
  std::vector<DegradedSliceError> degraded;  // in the order recorded
  OrderedMap<BatchFigure> detect;
  OrderedMap<BatchFigure> compress;
  OrderedMap<std::uint64_t> fallbacks;
  std::vector<SliceRecord> slices;  // in the order dispatched, which is input order
};

// Adds one dispatched slice: `elapsed` is the time the slice step took.
void collect_dispatch_metrics_delta(DispatchMetricsDelta& delta, const CompressResult& result,
                                    std::chrono::nanoseconds elapsed, std::uint64_t slice_id);

// Notes which plugin produced `slice` (the pass-through key when none did).
void record_slice_winner(DispatchMetricsDelta& delta, const Slice& slice, const CompressResult& result);

// Adds a delta to the collector. `exception_counts` is the dispatcher's map of exceptions caught per plugin,
// taken out (and emptied) by the caller under the dispatcher's lock just before:
// each counted exception becomes one inc_plugin_exception. Runs on the caller's thread.
void apply_dispatch_metrics_delta_ref(MetricsCollector& metrics, const DispatchMetricsDelta& delta,
                                      const std::unordered_map<std::string, std::int32_t>& exception_counts);

}  // namespace brevitron
