/*
 * Checks how two environment variables steer what a probe reports on standard error and to the log
 * receiver. The settings are first tested alone, as tables of value and expected result. The probe
 * tests then set the variables, let a ScopeProbe live and die inside a captured lambda, and
 * compare what was written by then. The log test collects events in a local vector through a
 * receiver that has to be taken down before the vector goes.
 */
#include "core/observability.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using ScopedEnv = testing::ScopedEnvVars;

// Runs `body` with standard error captured and returns what it wrote.
template <typename F>
std::string stderr_of(F&& body) {
  ::testing::internal::CaptureStderr();
  // A probe declared inside the body is destroyed before this call returns, so its end line is
  // already in the capture when that is read.
  body();
  return ::testing::internal::GetCapturedStderr();
}

const Regex& end_line_without_fields() {
  static const Regex& re = *new Regex(
      R"(^\[KQ_MON\] event=end scope=stream_reader action=iter_lines elapsed_ms=\d+ mem_avail_delta_bytes=-?\d+ \n$)");
  return re;
}

TEST(MonitorSettingsTest, VerboseIsOneOrTrueInAnyCase) {
  struct Case {
    std::optional<std::string> value;
    bool want;
  };
  // The value is compared whole: a blank before or after it makes it false.
  const Case cases[] = {{std::nullopt, false}, {"1", true},   {"true", true}, {"TRUE", true}, {"True", true},
                        {"yes", false},        {"2", false},  {" 1", false},  {"", false},    {"true ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    ScopedEnv env;
    if (c.value) {
      env.set("KQ_MON_VERBOSE", *c.value);
    } else {
      env.unset("KQ_MON_VERBOSE");
    }
    EXPECT_EQ(monitor_verbose(), c.want);
  }
}

TEST(MonitorSettingsTest, MinMsParsesUnsignedDecimalElse200) {
  // All bits set give 2^128 - 1, the first of the two long numbers below. The second is one more
  // and must fall back to 200, not wrap round to 0.
  constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
  struct Case {
    std::optional<std::string> value;
    unsigned __int128 want;
  };
  const Case cases[] = {
      {std::nullopt, 200}, {"0", 0},      {"+50", 50},  {"50", 50},  {"-5", 200}, {"50ms", 200}, {" 50", 200},
      {"", 200},           {"+", 200},    {"5 0", 200}, {"0x10", 200},
      {"340282366920938463463374607431768211455", kMax},
      {"340282366920938463463374607431768211456", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    ScopedEnv env;
    if (c.value) {
      env.set("KQ_MON_MIN_MS", *c.value);
    } else {
      env.unset("KQ_MON_MIN_MS");
    }
    EXPECT_TRUE(monitor_min_ms() == c.want);
  }
}

TEST(ScopeProbeTest, QuietWhenTheStepIsUnderTheThreshold) {
  ScopedEnv env;
  // 100000000000 ms is more than three years, so the probe cannot reach it.
  env.unset("KQ_MON_VERBOSE").set("KQ_MON_MIN_MS", "100000000000");
  const std::string out = stderr_of([] {
    ScopeProbe probe("stream_reader", "from_str_owned");
    probe.add_field("input_bytes", 1000);
  });
  EXPECT_EQ(out, "");
}

TEST(ScopeProbeTest, ZeroThresholdReportsEndLinesOnly) {
  ScopedEnv env;
  // A probe that lasts less than a millisecond has 0 ms elapsed, so a threshold of 0 has to count
  // as reached at equality.
  env.unset("KQ_MON_VERBOSE").set("KQ_MON_MIN_MS", "0");
  const std::string with_field = stderr_of([] {
    ScopeProbe probe("stream_reader", "from_str_owned");
    probe.add_field("input_bytes", 1000).add_field("extra", 7);
  });
  static const Regex& want = *new Regex(
      R"(^\[KQ_MON\] event=end scope=stream_reader action=from_str_owned elapsed_ms=\d+ )"
      R"(mem_avail_delta_bytes=-?\d+ input_bytes=1000 extra=7\n$)");
  EXPECT_TRUE(want.is_match(with_field)) << with_field;

  // Without fields the line keeps the blank after the memory delta.
  const std::string bare = stderr_of([] { ScopeProbe probe("stream_reader", "iter_lines"); });
  EXPECT_TRUE(end_line_without_fields().is_match(bare)) << bare;
}

TEST(ScopeProbeTest, VerboseWritesStartAndEndWhateverTheTime) {
  ScopedEnv env;
  env.set("KQ_MON_VERBOSE", "TRUE").set("KQ_MON_MIN_MS", "100000000000");
  const std::string out = stderr_of([] { ScopeProbe probe("stream_reader", "iter_lines"); });
  const std::string start = "[KQ_MON] event=start scope=stream_reader action=iter_lines\n";
  // A fatal check, because substr below throws when the output is shorter than the start line.
  ASSERT_TRUE(out.starts_with(start)) << out;
  EXPECT_TRUE(end_line_without_fields().is_match(out.substr(start.size()))) << out;
}

TEST(ScopeProbeTest, EmitsLogEventsOnlyForWhatItReports) {
  std::mutex mutex;
  std::vector<std::pair<log::Level, std::string>> events;
  // The receiver holds references to both locals, so it is replaced by an empty one before they go
  // out of scope.
  log::set_receiver(
      [&](const log::Event& e) {
        std::lock_guard lock(mutex);
        events.emplace_back(e.level, std::string(e.message));
      },
      log::Level::kDebug);
  {
    ScopedEnv env;
    env.unset("KQ_MON_VERBOSE").set("KQ_MON_MIN_MS", "100000000000");
    stderr_of([] { ScopeProbe probe("text_slicer", "with_dict_manager"); });
  }
  {
    ScopedEnv env;
    env.unset("KQ_MON_VERBOSE").set("KQ_MON_MIN_MS", "0");
    stderr_of([] { ScopeProbe probe("text_slicer", "with_dict_manager"); });
  }
  log::set_receiver({});
  // The first probe sends only its start event, as its end stays under the threshold; the second
  // sends start and end. Start events go out at debug level even when standard error gets no start
  // line.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], std::make_pair(log::Level::kDebug,
                                      std::string("[KQ_MON] event=start scope=text_slicer action=with_dict_manager")));
  EXPECT_EQ(events[1].first, log::Level::kDebug);
  EXPECT_EQ(events[2].first, log::Level::kInfo);
  EXPECT_TRUE(events[2].second.starts_with("[KQ_MON] event=end scope=text_slicer action=with_dict_manager "));
}

TEST(ScopeProbeTest, ReadsAvailableMemory) {
  // Every supported system reports some available memory.
  EXPECT_GT(available_memory_bytes(), 0u);
}

}  // namespace
}  // namespace brevitron
