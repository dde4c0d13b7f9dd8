/*
 * Checks how log timestamps turn into offsets from a base time that the converter keeps between
 * calls, and how a leading pipeline marker is shortened. The first time converted becomes the
 * base, so the order of calls matters. Parsing and formatting are tested apart from that state, as
 * free functions.
 */
#include "core/timestamp_converter/timestamp_converter.hpp"

#include <gtest/gtest.h>

namespace brevitron {
namespace {

TEST(TimestampConverterTest, ConvertsAgainstFirstBase) {
  TimestampConverter c;
  EXPECT_EQ(c.convert_line("[2024-05-01T10:00:00Z] Started"), "[T+0ms] Started");
  EXPECT_EQ(c.convert_line("[2024-05-01T10:00:01.250Z] Done"), "[T+1250ms] Done");
  // A time before the base gives a negative count: 09:59:59.500 minus 10:00:00 is -500 ms.
  EXPECT_EQ(c.convert_line("[2024-05-01T09:59:59.500Z] before"), "[T+-500ms] before");
  EXPECT_EQ(c.convert_line("[2024-05-01T10:00:02Z] [Pipeline] stage"), "[T+2000ms] $PL stage");
  EXPECT_EQ(c.base_rfc3339(), "2024-05-01T10:00:00+00:00");
}

TEST(TimestampConverterTest, Table) {
  struct Case {
    const char* name;
    const char* line;
    const char* want;
  };
  const Case cases[] = {
      {"NoZoneIsUtc", "[2024-05-01T10:00:00] step", "[T+0ms] step"},
      {"OffsetStays", "[2024-05-01T10:00:00+02:00] step", "[2024-05-01T10:00:00+02:00] step"},
      {"PipelineMarker", "[Pipeline] Start", "$PL Start"},
      {"PipelineAlone", "[Pipeline]", "$PL"},
      {"PipelineMustOpen", "  [Pipeline] x", "  [Pipeline] x"},
      {"PipelineCase", "[pipeline] x", "[pipeline] x"},
      {"NotATime", "[INFO] some text here and more", "[INFO] some text here and more"},
      {"NineDigitsTooLong", "[2024-05-01T10:00:00.123456789Z] x", "[2024-05-01T10:00:00.123456789Z] x"},
      {"SixDigitsFit", "[2024-05-01T10:00:00.123456Z] x", "[T+0ms] x"},
      {"PrefixAlone", "[2024-05-01T10:00:00Z]", "[T+0ms]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new converter per row makes the row's own time its base, hence T+0ms wherever a time is
    // recognised.
    TimestampConverter converter;
    EXPECT_EQ(converter.convert_line(c.line), c.want);
  }
}

TEST(Rfc3339Test, ParsesAndFormats) {
  auto t = parse_rfc3339("2024-02-29T23:59:59.5Z");
  ASSERT_TRUE(t);
  // A fraction comes out as three digits, .5 as .500, while a whole second is written without one.
  EXPECT_EQ(format_rfc3339(*t), "2024-02-29T23:59:59.500+00:00");
  EXPECT_FALSE(parse_rfc3339("2023-02-29T00:00:00Z"));
  EXPECT_FALSE(parse_rfc3339("2024-01-01T24:00:00Z"));
  auto offset = parse_rfc3339("2024-01-01T02:00:00+02:00");
  ASSERT_TRUE(offset);
  EXPECT_EQ(format_rfc3339(*offset), "2024-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace brevitron
