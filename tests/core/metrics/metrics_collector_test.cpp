/*
 * Checks how run figures are gathered, from single calls on the collector to whole batches from
 * the dispatcher. Per-slice results are first collected in a DispatchMetricsDelta, which
 * apply_dispatch_metrics_delta_ref then adds to a MetricsCollector, so the order of applying
 * decides the order of its logs and records. MetricsProbe reads the inner state that the
 * expectations need. Time comes from a clock moved by hand, or is passed in as a duration, so the
 * totals are exact.
 */
#include "core/metrics/metrics_collector.hpp"

#include "core/compression/records.hpp"
#include "core/text_slicer/slice.hpp"
#include "support/slice_record_print.hpp"
#include "support/metrics_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A clock the test moves by hand, so module timing is checked without sleeping.
struct FakeClock {
  // Shared between this object and the functions made by now(), so advance() also moves the time a
  // collector already built will read.
  std::shared_ptr<MetricsCollector::Clock::time_point> at =
      std::make_shared<MetricsCollector::Clock::time_point>(MetricsCollector::Clock::time_point{});
  MetricsCollector::Now now() const {
    // Captures the pointer by value: the function stays valid without the FakeClock and still sees
    // later changes.
    return [at = at] { return *at; };
  }
  void advance(nanoseconds d) { *at += d; }
};

// Copies the map into a vector so that a comparison checks the order of the entries as well as
// their values.
std::vector<std::pair<std::string, std::uint64_t>> entries(const OrderedMap<std::uint64_t>& map) {
  return {map.begin(), map.end()};
}

TEST(AccumulatedDurationTest, CarriesNanosecondsIntoSeconds) {
  AccumulatedDuration d;
  d.add(milliseconds(700));
  d.add(milliseconds(700));
  // A negative duration is ignored: 700 ms twice makes 1 s and 400'000'000 ns, with nothing taken
  // off.
  d.add(nanoseconds(-5));
  EXPECT_EQ(d.seconds, 1u);
  EXPECT_EQ(d.nanos, 400'000'000u);
  // The nanoseconds add up to 1'000'000'001, so one second is carried: 1 + 3 + 1 gives 5 s and 1
  // ns remains.
  d.add(std::chrono::seconds(3) + nanoseconds(600'000'001));
  EXPECT_EQ(d.seconds, 5u);
  EXPECT_EQ(d.nanos, 1u);
}

TEST(MetricsCollectorTest, ModuleTimingAddsTheTimeSinceTheLatestStart) {
  FakeClock clock;
  MetricsCollector m(MetricsConfig::built_in(), clock.now());
  m.start_module("plugin_dispatcher");
  clock.advance(milliseconds(5));
  m.start_module("plugin_dispatcher");  // replaces the first start
  clock.advance(milliseconds(7));
  m.end_module("plugin_dispatcher");
  // The 5 ms before the second start are lost, so the total is 7 ms and not 12.
  EXPECT_EQ(MetricsProbe::module_total(m, "plugin_dispatcher").total(), milliseconds(7));

  // No open start: nothing added.
  clock.advance(milliseconds(100));
  // The first end used up the start, so a repeated end must not count the 100 ms.
  m.end_module("plugin_dispatcher");
  EXPECT_EQ(MetricsProbe::module_total(m, "plugin_dispatcher").total(), milliseconds(7));

  // A name outside the eight is never timed, and its open start is dropped.
  m.start_module("other");
  clock.advance(milliseconds(3));
  m.end_module("other");
  EXPECT_EQ(MetricsProbe::module_total(m, "other").total(), nanoseconds(0));

  m.start_module("compression_pipeline");
  clock.advance(milliseconds(2));
  m.end_module("compression_pipeline");
  m.start_module("compression_pipeline");
  clock.advance(milliseconds(3));
  m.end_module("compression_pipeline");
  // Finished spans add up, 2 ms and 3 ms here; only an open start is replaced by a newer one.
  EXPECT_EQ(MetricsProbe::module_total(m, "compression_pipeline").total(), milliseconds(5));
}

TEST(MetricsCollectorTest, ErrorLogKeepsTheFirstEntriesUpToItsCapacity) {
  MetricsCollector m;
  // Goes five past the capacity of 100. The slice ids number the calls, so ids 0 to 99 show that
  // the late entries were dropped and not the early ones.
  for (std::uint64_t i = 0; i < 105; ++i) m.log_plugin_error("plugin_dispatcher", "json", "k", "msg", i);
  ASSERT_EQ(MetricsProbe::error_log(m).size(), 100u);
  for (std::uint64_t i = 0; i < 100; ++i) EXPECT_EQ(MetricsProbe::error_log(m)[i].slice_id, i);
  EXPECT_EQ(MetricsProbe::error_log(m)[0].plugin, std::optional<std::string>("json"));
  EXPECT_EQ(MetricsProbe::error_log(m)[0].module, "plugin_dispatcher");
}

TEST(MetricsCollectorTest, FallbackCountsHoldOnlyPluginsThatFellBack) {
  MetricsCollector m;
  m.inc_plugin_fallback_by("zeta", 2);
  // A count of zero must not even create an entry, as the null lookup below confirms.
  m.inc_plugin_fallback_by("never_seen", 0);
  // Gives the plugin statistics without a fallback, so it must be missing from the fallback counts
  // although its entry exists.
  m.inc_plugin_exception("throwing");
  m.inc_plugin_fallback_by("alpha", 1);
  m.inc_plugin_fallback_by("zeta", 3);
  // Entries stand in the order of their first fallback, not by name, and the later 3 for zeta
  // joins its earlier 2 in place.
  EXPECT_EQ(entries(m.plugin_fallback_counts()),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"zeta", 5}, {"alpha", 1}}));
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "never_seen"), nullptr);
  ASSERT_NE(MetricsProbe::plugin_stats(m, "throwing"), nullptr);
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "throwing")->exceptions, 1u);
}

TEST(MetricsCollectorTest, BatchesWithZeroCountChangeNothing) {
  MetricsCollector m;
  // The time is not zero on purpose: with no calls to account for, the 9 ms must be dropped too
  // and no entry made.
  m.record_plugin_detect_batch("json", 0, milliseconds(9));
  m.record_plugin_compress_batch("json", 0, milliseconds(9));
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "json"), nullptr);

  m.record_plugin_detect_batch("json", 2, milliseconds(4));
  m.record_plugin_compress_batch("json", 3, milliseconds(6));
  const PluginStats* s = MetricsProbe::plugin_stats(m, "json");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->detect_calls, 2u);
  EXPECT_EQ(s->compress_calls, 3u);
  EXPECT_EQ(s->detect_time.total(), milliseconds(4));
  EXPECT_EQ(s->compress_time.total(), milliseconds(6));
}

TEST(MetricsCollectorTest, SwitchesGateTheirOperations) {
  struct Case {
    const char* name;
    MetricsConfig config;
    bool timed;
    bool stats;
    bool errors;
    bool figures;
  };
  // The config values are the error log capacity, the main switch, then module timing, plugin
  // statistics and error logging. The byte and slice figures have no switch of their own and stop
  // only with the main one, while a capacity of zero has the same effect on the log as switching
  // it off.
  const Case cases[] = {
      {"Disabled", {100, false, true, true, true}, false, false, false, false},
      {"NoModuleTiming", {100, true, false, true, true}, false, true, true, true},
      {"NoPluginStats", {100, true, true, false, true}, true, false, true, true},
      {"NoErrorLogging", {100, true, true, true, false}, true, true, false, true},
      {"ZeroCapacity", {0, true, true, true, true}, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    MetricsCollector m(c.config, clock.now());
    m.start_module("text_slicer");
    clock.advance(milliseconds(1));
    m.end_module("text_slicer");
    m.inc_plugin_fallback_by("json", 1);
    m.record_plugin_detect_batch("json", 1, milliseconds(1));
    // Both the plugin and the slice id may be absent, and the entry still counts.
    m.log_plugin_error("plugin_dispatcher", std::nullopt, "k", "m", std::nullopt);
    m.set_input_bytes(10);
    m.set_output_bytes(4);
    m.add_processed(2);
    EXPECT_EQ(MetricsProbe::module_total(m, "text_slicer").total(), c.timed ? milliseconds(1) : nanoseconds(0));
    EXPECT_EQ(m.plugin_fallback_counts().size(), c.stats ? 1u : 0u);
    EXPECT_EQ(MetricsProbe::plugin_stats(m, "json") != nullptr, c.stats);
    EXPECT_EQ(MetricsProbe::error_log(m).size(), c.errors ? 1u : 0u);
    EXPECT_EQ(MetricsProbe::input_bytes(m), c.figures ? 10u : 0u);
    EXPECT_EQ(MetricsProbe::output_bytes(m), c.figures ? 4u : 0u);
    EXPECT_EQ(MetricsProbe::processed_count(m), c.figures ? 2u : 0u);
  }
}

// Builds a dispatch result with one token. No plugin stands for a slice passed through, and no
// tags leaves the metadata itself absent, which is a different case from metadata without a match.
CompressResult tagged(std::optional<std::string_view> plugin, std::optional<std::pair<std::string, std::string>> tags) {
  CompressResult r;
  r.tokens.push_back(Token::make_text("x"));
  r.plugin = plugin;
  if (tags) {
    // The optional map has to exist before the two tags can be written through it.
    r.metadata.emplace();
    r.metadata->insert_or_assign("parse_tier", tags->first);
    r.metadata->insert_or_assign("parse_reason", tags->second);
  }
  return r;
}

TEST(DispatchMetricsDeltaTest, CountsFallbacksOnlyForDegradedOrFailedSlices) {
  struct Case {
    const char* name;
    std::optional<std::string_view> plugin;
    std::optional<std::pair<std::string, std::string>> tags;
    std::string_view key;
    bool fallback;
    std::string_view message;
  };
  // A slice counts as a fallback when its tier is "degraded" or its reason is "plugin_failed";
  // either is enough. A plain "passthrough" tier does not count, so a slice skipped early is no
  // error. The key is the plugin's name, or "dispatcher_passthrough" when there is none.
  const Case cases[] = {
      {"DegradedPassthrough", std::nullopt, {{"degraded", "plugin_failed"}}, "dispatcher_passthrough", true,
       "parse_tier=degraded, parse_reason=plugin_failed"},
      {"QuickSkip", std::nullopt, {{"passthrough", "quick_skip_no_keyword"}}, "dispatcher_passthrough", false, ""},
      {"NoMetadata", "json", std::nullopt, "json", false, ""},
      {"FullMatch", "json", {{"full", "plugin_match"}}, "json", false, ""},
      {"DegradedTierAlone", "yaml", {{"degraded", "other"}}, "yaml", true, "parse_tier=degraded, parse_reason=other"},
      {"FailedReasonAlone", "yaml", {{"full", "plugin_failed"}}, "yaml", true,
       "parse_tier=full, parse_reason=plugin_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispatchMetricsDelta delta;
    // The time and the slice id are passed in by the caller. Each result adds one detect call and
    // one compress call under its key, whether or not it is a fallback.
    collect_dispatch_metrics_delta(delta, tagged(c.plugin, c.tags), milliseconds(3), 17);
    ASSERT_NE(delta.detect.find(c.key), nullptr);
    EXPECT_EQ(delta.detect.find(c.key)->count, 1u);
    EXPECT_EQ(delta.detect.find(c.key)->total, milliseconds(3));
    ASSERT_NE(delta.compress.find(c.key), nullptr);
    EXPECT_EQ(delta.compress.find(c.key)->count, 1u);
    EXPECT_EQ(delta.fallbacks.contains(c.key), c.fallback);
    ASSERT_EQ(delta.degraded.size(), c.fallback ? 1u : 0u);
    if (c.fallback) {
      const DegradedSliceError& e = delta.degraded[0];
      // The error keeps an absent plugin absent, unlike the tallies, which file the same slice
      // under "dispatcher_passthrough".
      EXPECT_EQ(e.plugin, c.plugin ? std::optional<std::string>(std::string(*c.plugin)) : std::nullopt);
      EXPECT_EQ(e.error_kind, "dispatcher_degraded");
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.slice_id, std::optional<std::uint64_t>(17));
    }
  }
}

TEST(DispatchMetricsDeltaTest, ApplyFeedsEveryFigureToTheCollector) {
  // Four slices: two json, one passed through and one yaml. Only the last two are degraded, so two
  // fallbacks and two log entries are expected.
  DispatchMetricsDelta delta;
  collect_dispatch_metrics_delta(delta, tagged("json", {{"full", "plugin_match"}}), milliseconds(2), 1);
  collect_dispatch_metrics_delta(delta, tagged("json", {{"full", "sticky_plugin"}}), milliseconds(3), 2);
  collect_dispatch_metrics_delta(delta, tagged(std::nullopt, {{"degraded", "plugin_failed"}}), milliseconds(4), 3);
  collect_dispatch_metrics_delta(delta, tagged("yaml", {{"degraded", "plugin_failed"}}), milliseconds(1), 4);

  MetricsCollector m;
  // Exceptions do not travel in the delta but come as a separate map. xml and toml produced no
  // slice here, so their statistics exist only because of it.
  const std::unordered_map<std::string, std::int32_t> exceptions = {{"xml", 2}, {"toml", 1}};
  apply_dispatch_metrics_delta_ref(m, delta, exceptions);

  ASSERT_NE(MetricsProbe::plugin_stats(m, "json"), nullptr);
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "json")->detect_calls, 2u);
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "json")->compress_calls, 2u);
  // The two json slices took 2 ms and 3 ms, and the compress total is their sum.
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "json")->compress_time.total(), milliseconds(5));
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "xml")->exceptions, 2u);
  EXPECT_EQ(MetricsProbe::plugin_stats(m, "toml")->exceptions, 1u);
  EXPECT_EQ(entries(m.plugin_fallback_counts()),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"dispatcher_passthrough", 1}, {"yaml", 1}}));
  ASSERT_EQ(MetricsProbe::error_log(m).size(), 2u);
  EXPECT_EQ(MetricsProbe::error_log(m)[0].module, "plugin_dispatcher");
  EXPECT_EQ(MetricsProbe::error_log(m)[0].plugin, std::nullopt);
  // Errors are logged in the order the slices were collected, so slice 3 comes before slice 4.
  EXPECT_EQ(MetricsProbe::error_log(m)[0].slice_id, std::optional<std::uint64_t>(3));
  EXPECT_EQ(MetricsProbe::error_log(m)[1].plugin, std::optional<std::string>("yaml"));
  EXPECT_EQ(MetricsProbe::error_log(m)[1].error_kind, "dispatcher_degraded");

  MetricsCollector off(MetricsConfig{100, false, true, true, true});
  // Applies the same delta a second time, which works because applying it to the first collector
  // left its figures in place.
  apply_dispatch_metrics_delta_ref(off, delta, exceptions);
  EXPECT_EQ(MetricsProbe::plugin_stats(off, "json"), nullptr);
  EXPECT_TRUE(MetricsProbe::error_log(off).empty());
}

// The line span and the offset are taken as given and are not worked out from the text, so a test
// can place a slice anywhere in an imagined input.
Slice slice_at(std::uint64_t first, std::uint64_t last, std::uint64_t offset, std::string text) {
  Slice s;
  s.content = std::move(text);
  s.start_line = first;
  s.end_line = last;
  s.byte_offset = offset;
  return s;
}

TEST(SliceRecordTest, DeltasJoinInTheOrderTheyAreApplied) {
  // Two chunks' deltas, applied in input order: the collector lists every
  // slice once, with its span, offset, size and producer.
  DispatchMetricsDelta first;
  // The size is taken from the content: "abc\ndef\ngh" is 3 + 1 + 3 + 1 + 2 = 10 bytes, line feeds
  // included.
  record_slice_winner(first, slice_at(1, 3, 0, "abc\ndef\ngh"), tagged("json", {{"full", "plugin_match"}}));
  record_slice_winner(first, slice_at(5, 5, 14, "tail"), tagged(std::nullopt, {{"passthrough", "no_plugin_candidate"}}));
  DispatchMetricsDelta second;
  record_slice_winner(second, slice_at(6, 9, 19, "0123456789"), tagged("yaml", {{"full", "sticky_plugin"}}));

  MetricsCollector m;
  apply_dispatch_metrics_delta_ref(m, first, {});
  apply_dispatch_metrics_delta_ref(m, second, {});
  // Each record holds the first line, last line, byte offset, size and producer, and a slice
  // without a plugin is listed as "dispatcher_passthrough".
  const std::vector<SliceRecord> want = {{1, 3, 0, 10, "json"},
                                         {5, 5, 14, 4, "dispatcher_passthrough"},
                                         {6, 9, 19, 10, "yaml"}};
  EXPECT_EQ(MetricsProbe::slice_records(m), want);

  // A collector that keeps no plugin figures keeps no records either.
  MetricsCollector quiet(MetricsConfig{100, true, true, false, true});
  apply_dispatch_metrics_delta_ref(quiet, first, {});
  EXPECT_TRUE(MetricsProbe::slice_records(quiet).empty());
}

}  // namespace
}  // namespace brevitron
