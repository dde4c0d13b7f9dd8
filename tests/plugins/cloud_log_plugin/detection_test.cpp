/*
 * Pins how surely a slice of text is taken for cloud log output. Whole slices go through the
 * plugin's detect, first for its verdict and confidence, then side by side with may_detect, which
 * must not turn down what detect ranks. The partial scores, the shell signal and the line splitter
 * are then called directly, so a wrong total can be traced to its part.
 */
#include "plugins/cloud_log_plugin/detection.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::cloud_log {
namespace {

Detection detect(std::string text) {
  Slice slice;
  slice.content = std::move(text);
  return CloudLogPlugin().detect(slice);
}

std::string repeat(std::string_view line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(line).push_back('\n');
  return out;
}

// text owns its string because some rows build it by joining; a view of such a temporary would
// dangle.
struct DetectCase {
  const char* name;
  std::string text;
  bool matched;
  float confidence;  // read only when matched
};

TEST(CloudLogDetectionTest, DetectTable) {
  const std::string json_group = R"({"logGroup":"/ecs/api","message":"ready"})";
  const DetectCase cases[] = {
      {"NoSignalAlthoughLinesParse", repeat("[2024-05-01 10:00:00,123] WARNING: disk low", 3), false, 0},
      {"PipeHeaderAlone", "| timestamp | message |", true, 0.35F},
      // A database client's table: "timestamp" is a column's type, no log table's header.
      {"DescribeTable",
       "+------------+---------------+------+-----+---------------------+----------------+\n"
       "| Field      | Type          | Null | Key | Default             | Extra          |\n"
       "+------------+---------------+------+-----+---------------------+----------------+\n"
       "| id         | int(11)       | NO   | PRI | NULL                | auto_increment |\n"
       "| amount     | decimal(10,2) | NO   |     | NULL                |                |\n"
       "| created_at | timestamp     | YES  |     | current_timestamp() |                |\n"
       "| note       | varchar(200)  | YES  |     | NULL                |                |\n"
       "+------------+---------------+------+-----+---------------------+----------------+\n",
       false, 0},
      {"CsvRowWithTimestampValue", "id,kind,note\n7,timestamp,created\n8,timestamp,updated\n", false, 0},
      {"CommandWithoutRecords", "aws logs tail /ecs/api --follow\nnothing here\n", true, 0.45F},
      {"CommandInCapitals", "AWS LOGS TAIL /ECS/API\n", false, 0},
      {"ProseWithSignalWords", "The Timestamp of each MESSAGE is kept.\nNothing else.\n", false, 0},
      {"ProviderKeyJson", R"({"topic":"orders","message":"created"})", true, 0.5F},
      {"GenericJson", R"({"message":"created"})", false, 0},
      {"ProviderJsonOnLine13", repeat("plain", 12) + R"({"topic":"orders","message":"created"})", false, 0},
      {"CsvExport", "timestamp,message\n2024-05-01T10:00:00Z,started\n", true, 0.85F},
      {"EveryScoreCapped", repeat(json_group, 12) + "aws logs tail /ecs/api\n| timestamp | message |\ntimestamp,x\n",
       true, 1.0F},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = detect(c.text);
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched && d.matched) {
      // Allows for rounding, as a sum of float scores need not equal the written decimal to the
      // last bit.
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

// The pre-check reads byte pairs with letters folded and words without their
// quotes; wherever detect ranks a slice it must let the slice through.
TEST(CloudLogDetectionTest, PreCheckKeepsWhatDetectRanks) {
  // may_detect is the pre-check's answer alone: true lets a slice through and does not promise a
  // match.
  struct Case {
    const char* name;
    std::string text;
    bool may_detect;
  };
  const Case cases[] = {
      {"CsvHeaderInCapitals", "TIMESTAMP,MESSAGE\n2024-05-01T10:00:00Z,started\n", true},
      {"ProviderJsonWithoutWord", R"({"topic":"orders","message":"created"})", true},
      {"QuotedKeyWithoutBrace", "\"textPayload\": \"ready\"\n", true},
      {"CommandInCapitals", "GCLOUD LOGGING read x\n", true},
      {"BuildLine", "[ 42%] Building CXX object src/net/socket.cpp.o\n", false},
      // Words that hold another are looked up by the shorter one; "message"
      // counts only beside "timestamp".
      {"LongerKeyInCapitals", "LOGSTREAMNAME=api/7f3c\n", true},
      {"OracleIdInCapitals", "OCID1.INSTANCE.OC1.X\n", true},
      {"DateTimeColumn", "| DateTime | level |\n", true},
      {"MessageAlone", "message queue ready\n", false},
  };
  const CloudLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slice slice;
    slice.content = c.text;
    const bool may = plugin.may_detect(slice, SliceProfile(slice.content));
    EXPECT_EQ(may, c.may_detect);
    const Detection d = plugin.detect(slice);
    // The check runs one way only. A slice that is turned down may still match with up to 0.1, and
    // one let through may fail to match.
    if (!may) {
      EXPECT_FALSE(d.matched && d.confidence > 0.1F);
    }
  }
}

TEST(CloudLogDetectionTest, ScoresAddUp) {
  // A pipe header and a CSV header give 0.35 each. Doubling a float is exact, so EXPECT_EQ holds
  // here.
  EXPECT_EQ(detect_table_or_csv_hint_score("| timestamp | message |\ntimestamp,message\n"), 0.7F);
  // A marker counts only in a header row: a time column and a message column.
  EXPECT_EQ(detect_table_or_csv_hint_score("| timestamp,"), 0.0F);
  EXPECT_EQ(detect_table_or_csv_hint_score("| created_at | timestamp | YES |\n| @timestamp | @message |\n"), 0.35F);
  EXPECT_EQ(detect_structured_field_hint_score("x __time__ y"), 0.45F);
  EXPECT_EQ(detect_structured_field_hint_score("textPayload"), 0.0F);  // keys count with their quotes
  // Blank lines take a place among the first twelve but are not counted.
  EXPECT_EQ(detect_parse_ratio_score("\n\n[2024-05-01 10:00:00,1] INFO: a\nnot a record\n"), 0.25F);
  EXPECT_EQ(detect_parse_ratio_score(repeat("", 12) + "[2024-05-01 10:00:00,1] INFO: a\n"), 0.0F);
}

// Signs such as LogStream and OCID1 count whatever their case. timestamp and message must both be
// there as fields, whether quoted, followed by = or in a CSV header; one alone, or both in prose,
// leaves the gate shut.
TEST(CloudLogDetectionTest, ShellSignalTests) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},
      {"some logs tail output", true},
      {"LogStream=abc", true},
      {"resource OCID1.instance", true},
      {"timestamp only", false},
      // The two words open the gate as field names only, not in prose.
      {R"({"Timestamp":"2024-05-01T10:00:00Z","MESSAGE":"x"})", true},
      {"timestamp=1714557600 message=started", true},
      {"timestamp,message\n", true},
      {"TIMESTAMP and Message", false},
      {"a message before its TimeStamp", false},
      {"message only", false},
      {"{\"note\":\"a brace but no provider key\"}", false},
      {R"(  {"logGroupName":"g","log_content":"x"})", true},
      {"plain text\nwith two lines\n", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(has_cloud_shell_signal(text), want) << text;
}

TEST(CloudLogDetectionTest, HeadLinesStopAtCount) {
  // The extra parentheses keep the macro from splitting the list at its commas. A carriage return
  // is dropped with its line feed, a blank line counts towards the 3, and a final line feed adds
  // no empty line.
  EXPECT_EQ(head_lines("a\r\nb\n\nc\nd", 3), (std::vector<std::string_view>{"a", "b", ""}));
  EXPECT_EQ(head_lines("a\nb\n", 5), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(head_lines("", 12).empty());
}

}  // namespace
}  // namespace brevitron::cloud_log
