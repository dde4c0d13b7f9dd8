/*
 * Checks how comma and pipe separated cloud log tables become records, from splitting one line up
 * to the walk over a whole text. A line is split into cells, header names give some cells a role
 * such as time, message or level, and cells without a role are joined onto the message. The walk
 * carries a header and a provider hint from line to line, so the order of lines in its sample
 * texts matters.
 */
#include "plugins/cloud_log_plugin/tabular.hpp"

#include "plugins/cloud_log_plugin/printers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brevitron::cloud_log {
namespace {

using Cells = std::vector<std::string>;
// Stands both for "no record at all" and for an unset optional field inside a record.
constexpr std::nullopt_t kNone = std::nullopt;

// A comma between quotes does not split, a doubled quote gives one quote character, and a stray
// quote inside a bare cell is dropped. A trailing comma adds an empty cell, and the empty line is
// one empty cell, not none.
TEST(CloudLogTabularTest, SplitCsvLineTable) {
  const std::pair<std::string_view, Cells> cases[] = {
      {"a, b ,c", {"a", "b", "c"}},
      {R"(a,"b,c",d)", {"a", "b,c", "d"}},
      {R"("x""y",z)", {"x\"y", "z"}},
      {"a,", {"a", ""}},
      {R"(ab"c)", {"abc"}},
      {"", {""}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(split_csv_line(line), want) << line;
}

// Whole cells must name both a time and a message column. "timestamp message" has both words but
// no comma, so it is one cell that matches neither.
TEST(CloudLogTabularTest, CsvHeaderNeedsTimeAndMessageColumns) {
  EXPECT_EQ(parse_csv_header("Time,Msg"), (Cells{"Time", "Msg"}));
  EXPECT_EQ(parse_csv_header("@timestamp,@message,@logStream"), (Cells{"@timestamp", "@message", "@logStream"}));
  EXPECT_EQ(parse_csv_header("date,text"), kNone);
  EXPECT_EQ(parse_csv_header("timestamp,level"), kNone);
  EXPECT_EQ(parse_csv_header("timestamp message"), kNone);
}

struct RowCase {
  const char* name;
  Cells header;
  std::string_view line;
  std::optional<CloudRecord> want;
};

// Records list provider, time, message, stream or category, then level. Columns without a field
// follow the message as name=value. Cells past the header have no name: in "node=a,retry" the
// first starts a part after " | " and the bare second joins it with " / ".
TEST(CloudLogTabularTest, CsvRecordTable) {
  const RowCase cases[] = {
      {"ExtraColumnMerged", {"timestamp", "level", "message", "requestId"}, "2024-05-01T10:00:00Z,ERROR,disk full,abc",
       CloudRecord{"cloud", "2024-05-01T10:00:00Z", "disk full | requestId=abc", kNone, "ERROR"}},
      {"HeaderlessCellsJoin", {"timestamp", "message"}, "2024-05-01T10:00:00Z,disk full,node=a,retry",
       CloudRecord{"cloud", "2024-05-01T10:00:00Z", "disk full | node=a / retry", kNone, kNone}},
      {"HeaderlessCellAlone", {"timestamp", "message"}, "2024-05-01T10:00:00Z,disk full,retry",
       CloudRecord{"cloud", "2024-05-01T10:00:00Z", "disk full | retry", kNone, kNone}},
      {"FirstMessageColumnEmpty", {"message", "message", "time"}, ",second,2024", kNone},
      {"TooFewCells", {"timestamp", "message"}, "2024", kNone},
      {"ProviderFromHeader", {"TimeGenerated", "Category", "Message", "AppRoleName"}, "2024-05-01,App,boom,shop",
       CloudRecord{"azure", "2024-05-01", "boom | AppRoleName=shop", "App", kNone}},
      {"QuotedCommaInMessage", {"@timestamp", "@message", "@logStream"}, R"(2024-05-01 10:00:00.000,"a, b",web/1)",
       CloudRecord{"aws", "2024-05-01 10:00:00.000", "a, b", "web/1", kNone}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_csv_record(c.header, c.line), c.want);
  }
}

// Bars must open and close a row, and inner empty cells are kept so that columns stay in step.
// Without a header a cell's shape decides: the ten digits 1714557600 are a time, the nine of
// 171455760 are not and leave the time empty.
TEST(CloudLogTabularTest, PipeCellsAndHeaderlessRows) {
  EXPECT_EQ(split_pipe_cells("| a || c |"), (Cells{"a", "", "c"}));
  EXPECT_EQ(split_pipe_cells("||| |"), kNone);
  EXPECT_EQ(split_pipe_cells("| a | b"), kNone);

  const std::pair<std::string_view, std::optional<CloudRecord>> cases[] = {
      {"| 2024-05-01T10:00:00Z | warning | disk full |",
       CloudRecord{"cloud", "2024-05-01T10:00:00Z", "disk full", kNone, "warning"}},
      {"| 1714557600 | ok |", CloudRecord{"cloud", "1714557600", "ok", kNone, kNone}},
      {"| 171455760 | ok |", CloudRecord{"cloud", "", "ok", kNone, kNone}},
      {"| only |", kNone},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(parse_pipe_table_record(line), want) << line;
}

TEST(CloudLogTabularTest, TableNoiseTable) {
  // Bare "=====" is not noise although "|===|" is, which is why the walk below reports it as a
  // trailing line.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"  \t", true},
      {"+----+----+", true},
      {"------", true},
      {"|---|---|", true},
      {"|===|", true},
      {"| Timestamp | Level | Message |", true},
      {"| timestamp | count |", true},
      {"|| eventId | ingestionTime | logStreamName | message | timestamp ||", true},
      // A row that only mentions the words is a record, whatever its level.
      {"| 2024-05-01 10:00:00 | INFO | message queue drained |", false},
      {"| 2024-05-01 10:00:00 | INFO | bad timestamp in header |", false},
      {"| 2024-05-01 10:00:00 | Information | TimeGenerated column added |", false},
      {"=====", false},
      {"| a | b |", false},
      {"timestamp and message without a bar", false},
      // A row that reports an error is kept although its text says "message".
      {"| 2024-05-01 10:00:00 | ERROR | message queue full |", false},
      {"| 2024-05-01 10:00:00 | fatal | message bus down |", false},
      // So is a warning, and a level of any spelling worse than an error.
      {"| 2024-05-01 10:00:00 | WARNING | message queue 90% full |", false},
      {"| 2024-05-01 10:00:00 | warn | message retried |", false},
      {"| 2024-05-01 10:00:00 | ALERT | message store unreachable |", false},
      {"| 2024-05-01 10:00:00 | EMERGENCY | message broker lost quorum |", false},
      // Without a level column the row's own words tell.
      {"| 2024-05-01 10:00:00.402 | ERROR failed to process message 8812 |", false},
      {"| 2024-05-01 10:00:00.402 | MessageDecodeError in handler |", false},
      {"| 2024-05-01 10:00:00.402 | retrying message 8812 |", false},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(is_table_noise(line), want) << line;
}

TEST(CloudLogTabularTest, ProviderFromHeadersFollowsRuleOrder) {
  // The "@timestamp" column also heads the aws row in CsvRecordTable, yet with "__time__" beside
  // it the result is aliyun.
  EXPECT_EQ(infer_provider_from_headers({"@timestamp", "__time__", "message"}), "aliyun");
  EXPECT_EQ(infer_provider_from_headers({"timestamp", "LOGCONTENT"}), "tencent");
  EXPECT_EQ(infer_provider_from_headers({"rayID", "message"}), "cloudflare");
  EXPECT_EQ(infer_provider_from_headers({"time", "message"}), kNone);
  EXPECT_EQ(infer_provider_from_headers({}), kNone);
}

TEST(CloudLogTabularTest, MergeSkipsEnvelopeColumnsAndRepeats) {
  // Five names face seven cells. Time, message and severity are skipped, and the trace cell only
  // repeats the message. "x=1" has an empty name and stands as it is, bare "y" joins it with " /
  // ", and "z=2" starts a new part.
  const Cells header = {"time", "message", "severity", "trace", ""};
  const Cells cells = {"t1", "boom", "ERROR", "boom", "x=1", "y", "z=2"};
  EXPECT_EQ(merge_structured_message_fields(header, cells, " boom "), "boom | x=1 / y | z=2");
}

TEST(CloudLogTabularTest, PickFieldTakesFirstNonEmptyByNameOrder) {
  const Cells header = {"msg", "message", "Message"};
  // The "message" cell is blank and hides the later "Message" column, so "a" under "msg" is the
  // one value left.
  EXPECT_EQ(pick_field_by_header_names(header, {"a", "  ", "c"}, kMessageNames), "a");
  // "message" is found at its first column only; the later "Message" column is never read.
  EXPECT_EQ(pick_field_by_header_names({"message", "Message"}, {" ", "c"}, kMessageNames), kNone);
  // A row shorter than its header has no cell at the found column, which reads as no value.
  EXPECT_EQ(pick_field_by_header_names({"message"}, {}, kMessageNames), kNone);
}

TEST(CloudLogTabularTest, WalkSortsLinesAndKeepsHeaders) {
  const std::string text =
      "aws logs tail /ecs/api --since 1h\n"
      "\n"
      "| Timestamp | Level | Message |\n"
      "|---|---|---|\n"
      "| 2024-05-01 10:00:00 | INFO | started |\n"
      "| 2024-05-01 10:00:01 | ERROR | message queue full |\n"
      "| 2024-05-01 10:00:02 | INFO | message queue drained |\n"
      "+----+----+\n"
      "=====\n"
      "  | 2024-05-01 10:00:03 | WARN | slow |  \r\n";
  // A line that is neither table nor noise passes through before the first record and is trailing
  // after it. The command at the top mentions aws but sets no provider, so the records stay
  // "cloud".
  const CloudCollectOutput out = collect_cloud_records(text);
  EXPECT_EQ(out.passthrough_lines, (Cells{"aws logs tail /ecs/api --since 1h"}));
  EXPECT_EQ(out.trailing_lines, (Cells{"====="}));
  const std::vector<CloudRecord> want = {
      {"cloud", "2024-05-01 10:00:00", "started", kNone, "INFO"},
      {"cloud", "2024-05-01 10:00:01", "message queue full", kNone, "ERROR"},
      {"cloud", "2024-05-01 10:00:02", "message queue drained", kNone, "INFO"},
      {"cloud", "2024-05-01 10:00:03", "slow", kNone, "WARN"},
  };
  EXPECT_EQ(out.records, want);
}

// The hint goes azure (header), cloud (key=value row), azure again (header), then unset, because
// "time,message" names no provider. The record after that falls back to "cloud" instead of keeping
// azure.
TEST(CloudLogTabularTest, ProviderHintFollowsHeadersAndMarkers) {
  const std::string text =
      "TimeGenerated,Category,Message\n"
      "[2024-05-01 10:00:00,1] INFO: under azure\n"
      "| timestamp=1 | message=hi |\n"
      "[2024-05-01 10:00:00,2] INFO: after a cloud marker\n"
      "TimeGenerated,Category,Message\n"
      "time,message\n"
      "[2024-05-01 10:00:00,3] INFO: hint cleared\n"
      "| tencent | x |\n"
      "[2024-05-01 10:00:00,4] INFO: under tencent\n";
  const CloudCollectOutput out = collect_cloud_records(text);
  std::vector<std::string> providers;
  for (const CloudRecord& r : out.records) providers.push_back(r.provider);
  // The "| tencent | x |" row sets the hint in the state update of its own line, so it takes the hint too;
  // so does the "| timestamp=1 | message=hi |" row, a record of key=value cells.
  EXPECT_EQ(providers, (Cells{"azure", "cloud", "cloud", "cloud", "tencent", "tencent"}));
  EXPECT_TRUE(out.trailing_lines.empty());
}

TEST(CloudLogTabularTest, CsvRowsUnderHeaderAndPipeHeaderFirst) {
  const std::string text =
      "timestamp,message\n"
      "2024-05-01T10:00:00Z,first\n"
      "| time | message |\n"
      "| 2024-05-01T10:00:01Z | second |\n"
      "2024-05-01T10:00:02Z,third\n";
  const CloudCollectOutput out = collect_cloud_records(text);
  // Stops the test here on a wrong count, since the lines below index three records.
  ASSERT_EQ(out.records.size(), 3u);
  EXPECT_EQ(out.records[0].message, "first");
  EXPECT_EQ(out.records[1].message, "second");
  EXPECT_EQ(out.records[1].time, "2024-05-01T10:00:01Z");
  EXPECT_EQ(out.records[2].message, "third");
}

}  // namespace
}  // namespace brevitron::cloud_log
