#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

std::string read_sample(std::string_view name) {
  const std::filesystem::path dir = brevitron::test_support::test_data_dir();
  std::ifstream in(dir / "cloud_log" / name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The plugin's one text token for `text`, checking the shape of the result on the way.
std::string compress(const std::string& text) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine engine = DictionaryEngine(manager);
  DedupEngine dedup(DedupConfig{});
  Arena arena;
  Slice slice;
  slice.content = text;
  auto result = CloudLogPlugin().compress(slice, engine, dedup, arena);
  EXPECT_TRUE(result.has_value());
  if (!result) return {};
  EXPECT_EQ(result->tokens.size(), 1u);
  EXPECT_EQ(result->plugin, "cloud_log");
  EXPECT_FALSE(result->metadata.has_value());
  return result->tokens.empty() ? std::string() : result->tokens.front().text;
}

constexpr std::string_view kHealth = R"(INFO:     10.0.1.7:41822 - "GET /health HTTP/1.1" 200 OK)";

std::string stream_line(std::string_view time, std::string_view message) {
  return std::string(time) + " ecs/orders-api/3f9c2b1a7d6e4f0a " + std::string(message) + "\n";
}

TEST(CloudLogPluginTest, RegisteredAtItsPlace) {
  const PluginList plugins = get_plugins();
  const auto it = std::find_if(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "cloud_log"; });
  ASSERT_NE(it, plugins.end());
  EXPECT_EQ((*it)->priority(), 41);
  EXPECT_TRUE((*it)->next_plugins().empty());
}

TEST(CloudLogPluginTest, OutputFormsTable) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"NoRecord", "just some text\nand more\n", std::nullopt},
      {"SingleRecordNoMeta", stream_line("2024-05-01T10:00:00.123Z", "INFO: started") + "left over\n",
       "$CL|REC|t=2024-05-01 10:00:00|src=ecs/orders-api/3f9c2b1a|msg=INFO: started\nleft over\n"},
      {"TwoProviders", "{\"textPayload\":\"a\"}\n{\"logStream\":\"s\",\"message\":\"b\"}\n",
       "$CL|META|providers=aws,gcp|sources=s|records=2\n$CL|REC|msg=a\n$CL|REC|src=s|msg=b\n"},
      {"DuplicatesFoldWithTheirCount", "[2024-05-01 10:00:00,1] INFO: tick\n[2024-05-01 10:00:00,1] INFO: tick\n",
       "$CL|META|providers=cloud|sources=|records=2\n$CL|REC|t=2024-05-01 10:00:00,1|lvl=INFO|n=2|msg=tick\n"},
      // Lines that are no record stand where they stood: a command after the
      // records is no heading of them, a line between two records stays between.
      {"OtherLinesStayInPlace",
       "[2024-05-01 10:00:00,1] ERROR: boom\nbetween\n[2024-05-01 10:00:00,2] INFO: ok\naws logs tail /x --follow\n",
       "$CL|META|providers=cloud|sources=|records=2\n!$CL|REC|t=2024-05-01 10:00:00,1|lvl=ERROR|msg=boom\nbetween\n"
       "$CL|REC|t=2024-05-01 10:00:00,2|lvl=INFO|msg=ok\naws logs tail /x --follow\n"},
      {"CommandAboveItsRecordsLeads",
       "aws logs tail /x --follow\n[2024-05-01 10:00:00,1] INFO: tick\n[2024-05-01 10:00:00,1] INFO: tick\n"
       "$ git log --oneline -1\n4f2a9c1 fix: retry\n",
       "aws logs tail /x --follow\n$CL|META|providers=cloud|sources=|records=2\n"
       "$CL|REC|t=2024-05-01 10:00:00,1|lvl=INFO|n=2|msg=tick\n$ git log --oneline -1\n4f2a9c1 fix: retry\n"},
      {"OneAccessLineAmongOthers",
       stream_line("2024-05-01T10:00:00Z", kHealth) + stream_line("2024-05-01T10:00:01Z", "ERROR: db down"),
       "$CL|META|providers=aws|sources=ecs/orders-api/3f9c2b1a|records=2\n"
       "$CL|REC|t=2024-05-01 10:00:00|src=ecs/orders-api/3f9c2b1a|msg=" + std::string(kHealth) + "\n"
       "!$CL|REC|t=2024-05-01 10:00:01|src=ecs/orders-api/3f9c2b1a|msg=ERROR: db down\n"},
      // Lines that are no record are kept after the summary rather than dropped.
      {"AccessSummaryKeepsLeftOvers",
       "aws logs tail /ecs/orders-api\n" + stream_line("2024-05-01T10:00:00Z", kHealth) + "--- reconnecting ---\n" +
           stream_line("2024-05-01T10:00:30Z", kHealth),
       "aws logs tail /ecs/orders-api\n"
       "$CL|WEB_HEALTH|provider=aws|2024-05-01 10:00:00..2024-05-01 10:00:30|source=ecs/orders-api/3f9c2b1a|"
       "GET /health|200 OK|hits=2|ips=10.0.1.7:2|level=INFO\n"
       "--- reconnecting ---\n"},
      // An empty cell keeps its column: the values after it are not moved one column left.
      {"EmptyCellKeepsItsColumn",
       "| id | timestamp           | level | message          | note | user_id |\n"
       "| 16 | 2026-12-17 01:00:16 | INFO  | served /items/16 |      |      16 |\n"
       "| 18 | 2026-12-17 01:00:18 | INFO  | served /items/18 | NULL |      18 |\n",
       "$CL|META|providers=cloud|sources=|records=2\n"
       "$CL|REC|t=2026-12-17 01:00:16|lvl=INFO|msg=served /items/16 | id=16 | user_id=16\n"
       "$CL|REC|t=2026-12-17 01:00:18|lvl=INFO|msg=served /items/18 | id=18 | note=NULL | user_id=18\n"},
      // A client's schema beside a log table is no log: every row, the command and the
      // column names come back as they were.
      {"SchemaBesideALogTable",
       "$ mysql shop -t -e \"DESCRIBE app_log; select * from app_log limit 1\"\n"
       "+-----------+-------------+------+-----+---------+-------+\n"
       "| Field     | Type        | Null | Key | Default | Extra |\n"
       "| id        | int(11)     | NO   | PRI | NULL    |       |\n"
       "| timestamp | datetime    | YES  |     | NULL    |       |\n"
       "| message   | varchar(80) | YES  |     | NULL    |       |\n"
       "| id | timestamp           | level | message         |\n"
       "|  1 | 2026-12-17 01:00:01 | INFO  | served /items/1 |\n",
       std::nullopt},
      // A database client's result table of a log table is the client's output, not a log
      // query tool's: it comes back as written, every row, cell and ruler in place.
      {"ClientResultTableOfLogRows",
       "+----+-------------------------+-------+--------+-----------------+\n"
       "| id | timestamp               | level | source | message         |\n"
       "+----+-------------------------+-------+--------+-----------------+\n"
       "|  1 | 2026-12-01 10:00:00.120 | INFO  | api    | service started |\n"
       "|  2 | 2026-12-01 10:00:05.000 | INFO  | api    |                 |\n"
       "+----+-------------------------+-------+--------+-----------------+\n",
       std::nullopt},
      // A row whose message cell is empty keeps its time and cells where they were.
      {"EmptyMessageRowStaysAsWritten",
       "| @timestamp              | @logStream | @message        |\n"
       "|-------------------------|------------|-----------------|\n"
       "| 2024-05-01 10:00:00.123 | web/1      | cart updated    |\n"
       "| 2024-05-01 10:00:01.500 | web/2      |                 |\n"
       "| 2024-05-01 10:00:02.017 | web/1      | cart checked out |\n",
       "$CL|META|providers=aws|sources=web/1|records=2\n"
       "$CL|REC|t=2024-05-01 10:00:00.123|src=web/1|msg=cart updated\n"
       "| 2024-05-01 10:00:01.500 | web/2      |                 |\n"
       "$CL|REC|t=2024-05-01 10:00:02.017|src=web/1|msg=cart checked out\n"},
      // A cloud CLI's table has its title above the first ruler: it is still read.
      {"CloudCliTableUnderItsTitle",
       "-----------------------------------------------------\n"
       "|                  FilterLogEvents                  |\n"
       "+-------------------------+-------------------------+\n"
       "| timestamp               | message                 |\n"
       "+-------------------------+-------------------------+\n"
       "| 2024-05-01 10:00:00.123 | worker 3 restarted      |\n"
       "+-------------------------+-------------------------+\n",
       "|                  FilterLogEvents                  |\n"
       "$CL|REC|t=2024-05-01 10:00:00.123|msg=worker 3 restarted\n"},
      {"SecondTableOfOtherColumns",
       "| timestamp           | message |\n| 2026-12-17 01:00:01 | started |\n"
       "| Key_name | Column_name | Cardinality |\n| PRIMARY  | id          | 40011       |\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cloud_log::compress_cloud_records(c.input), c.want);
  }
}

TEST(CloudLogPluginTest, RowsAfterACutAreReadUnderTheirDocumentsHeader) {
  // A long export cut by the slicer: the slices after the first hold rows
  // only, and their document's header row comes with them as context.
  struct Case {
    const char* name;
    std::string rows;
    std::string context;
    std::string meta;                   // the first line of the compact form
    std::vector<std::string> messages;  // of the records, each read from its own column
  };
  const Case cases[] = {
      {"AzureCsv",
       "2024-05-01T10:00:00.1234567Z,Request finished in 12 ms,1,orders-api,RD0003FF4A1B2C\n"
       "2024-05-01T10:00:01.2345678Z,Failed executing DbCommand (5012 ms),3,orders-api,RD0003FF4A1B2C\n",
       "timestamp,message,severityLevel,cloud_RoleName,cloud_RoleInstance",
       "$CL|META|providers=azure|sources=orders-api|records=2\n",
       {"|msg=Request finished in 12 ms | cloud_RoleInstance=RD0003FF4A1B2C\n",
        "|msg=Failed executing DbCommand (5012 ms) | cloud_RoleInstance=RD0003FF4A1B2C\n"}},
      {"InsightsPipeTable",
       "| 2024-05-01 10:00:00.123 | web/app/7c1d9e0f | worker 3 restarted |\n"
       "| 2024-05-01 10:00:02.510 | web/app/7c1d9e0f | cache warm in 212ms |\n",
       "| @timestamp | @logStream | @message |", "$CL|META|providers=aws|sources=web/app/7c1d9e0f|records=2\n",
       {"|msg=worker 3 restarted\n", "|msg=cache warm in 212ms\n"}},
  };
  const CloudLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slice slice;
    slice.content = c.rows;
    slice.context = c.context;
    EXPECT_TRUE(plugin.detect(slice).matched);
    const std::string compact = cloud_log::compress_cloud_records(c.rows, c.context).value_or("");
    EXPECT_TRUE(compact.starts_with(c.meta)) << compact;
    for (const std::string& message : c.messages) EXPECT_NE(compact.find(message), std::string::npos) << message;
    EXPECT_EQ(compact.find(c.context), std::string::npos);
    // Without the header the rows are no table the plugin knows.
    slice.context.clear();
    EXPECT_FALSE(plugin.detect(slice).matched);
  }
}

TEST(CloudLogPluginTest, CompressNeverExpands) {
  const std::string plain = "just some text\n";
  EXPECT_EQ(compress(plain), plain);
  // One short record: its record line would be longer than the line itself.
  const std::string short_record = stream_line("2024-05-01T10:00:00Z", "INFO: up");
  EXPECT_EQ(compress(short_record), short_record);
  std::string many;
  for (int i = 0; i < 20; ++i) many += stream_line("2024-05-01T10:00:00.123456+00:00", kHealth);
  const std::string compact = compress(many);
  EXPECT_LT(compact.size(), many.size());
  EXPECT_TRUE(compact.starts_with("$CL|WEB_HEALTH|")) << compact;
}

TEST(CloudLogPluginTest, DecompressAndNormalizeReturnTheText) {
  const std::string text = "$CL|META|providers=aws|sources=|records=2\n!$CL|REC|msg=boom\n$CL|WEB_ACCESS|x\n";
  const CloudLogPlugin plugin;
  EXPECT_EQ(plugin.decompress(text, Dictionary{}), text);
  EXPECT_EQ(plugin.normalize(text), text);
}

// CloudWatch envelopes around an application's own log lines, which state
// their level and time themselves.
std::string envelope_line(std::string_view message) {
  return R"({"@timestamp":"2024-05-01T10:00:00.120Z","@logStream":"api/7f3c","@message":")" + std::string(message) +
         "\"}\n";
}

TEST(CloudLogPluginTest, PeelSplitsEnvelopeFromMessages) {
  const CloudLogPlugin plugin;
  const std::string text = "aws logs tail /ecs/orders-api --since 5m --format json\n" +
                           envelope_line("2024-05-01 10:00:00 INFO ready   ") +
                           envelope_line("2024-05-01 10:00:01 ERROR db down") +
                           envelope_line("2024-05-01 10:00:01 ERROR db down");
  const auto peeled = plugin.peel_document(text);
  ASSERT_TRUE(peeled.has_value());
  EXPECT_EQ(peeled->first,
            "aws logs tail /ecs/orders-api --since 5m --format json\n"
            "$CL|META|providers=aws|sources=api/7f3c|records=3\n");
  // An error record keeps the mark a reader scans for, and where it came from.
  EXPECT_EQ(peeled->second,
            "2024-05-01 10:00:00 INFO ready\n!api/7f3c: 2024-05-01 10:00:01 ERROR db down\n"
            "!api/7f3c: 2024-05-01 10:00:01 ERROR db down");

  EXPECT_EQ(plugin.peel_document("no cloud here\n"), std::nullopt);
  // The signal alone is not enough: there must be a record.
  EXPECT_EQ(plugin.peel_document("aws logs tail /x\nnothing\n"), std::nullopt);
}

TEST(CloudLogPluginTest, UnwrapsOnlyEnvelopesAroundWholeLogLines) {
  const CloudLogPlugin plugin;
  const std::string command = "aws logs tail /ecs/orders-api --format json\n";
  // In input order, duplicates kept, the command line where it stood.
  EXPECT_EQ(plugin.unwrap(envelope_line("10:00:00 INFO ready  ") + command + envelope_line("10:00:01 INFO ready")),
            "10:00:00 INFO ready\n" + command + "10:00:01 INFO ready\n");
  // Blank lines may stand before the first envelope, which may be indented;
  // the command line may come first.
  EXPECT_EQ(plugin.unwrap("\n \t\r\n  " + envelope_line("10:00:00 INFO ready")), "10:00:00 INFO ready\n");
  EXPECT_EQ(plugin.unwrap(command + envelope_line("10:00:01 INFO ready")), command + "10:00:01 INFO ready\n");

  const struct {
    const char* name;
    std::string text;
  } kept[] = {
      // A line that is no envelope would have to move or go, the first one too.
      {"StrayLine", envelope_line("10:00:00 INFO ready") + "stray words\n"},
      {"StrayFirstLine", "collected 9 items\n" + envelope_line("10:00:00 INFO ready")},
      {"BlankOnly", "\n  \r\n\t\n"},
      // The envelope's level or time would be lost with it.
      {"LevelOnlyInEnvelope",
       R"({"textPayload":"10:00:00 db down","severity":"ERROR","timestamp":"2024-05-01T10:00:00Z"})"
       "\n"},
      {"TimeOnlyInEnvelope", R"({"textPayload":"db down","timestamp":"2024-05-01T10:00:00Z"})"
                             "\n"},
      // Records of other shapes are this plugin's to compress.
      {"StreamTailLines", "aws logs tail /ecs/orders-api\n" + stream_line("2024-05-01T10:00:00Z", "INFO: ready") +
                              stream_line("2024-05-01T10:00:01Z", "ERROR: db down")},
      {"CsvExport", read_sample("gcp_export_traceback.csv")},
      // An application's JSON lines name no provider: no envelope at all.
      {"JsonLinesAppLog",
       R"({"timestamp":"2024-05-01T10:00:00Z","level":"error","message":"db down"})"
       "\n"
       R"({"timestamp":"2024-05-01T10:00:01Z","level":"info","message":"retrying"})"
       "\n"},
      // A service log that mentions a timestamp and a message.
      {"ServiceLog",
       "2024-05-01T10:00:00Z INFO api-7 message queue ready\n2024-05-01T10:00:01Z WARN api-7 bad timestamp in header\n"
       "panic: runtime error: index out of range [3] with length 3\n\ngoroutine 1 [running]:\nmain.main()\n"
       "\t/src/main.go:20 +0x1d\n2024-05-01T10:00:05Z INFO api-7 restarting\n"},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.unwrap(c.text), std::nullopt);
    EXPECT_EQ(plugin.peel_document(c.text), std::nullopt);
  }
  EXPECT_EQ(plugin.unwrap(""), std::nullopt);
}

TEST(CloudLogPluginTest, SamplesCompress) {
  // Wide exports whose extra columns join each message do not shrink; the slice text is kept for them.
  const std::pair<const char*, bool> samples[] = {
      {"aws_logs_tail_ecs.log", true},  {"gcloud_run_entries.jsonl", true},  {"cloudwatch_insights.csv", true},
      {"insights_table.txt", true},     {"azure_app_traces.csv", false},     {"gcp_export_traceback.csv", false},
  };
  const CloudLogPlugin plugin;
  for (const auto& [name, shrinks] : samples) {
    SCOPED_TRACE(name);
    const std::string text = read_sample(name);
    ASSERT_FALSE(text.empty());
    Slice slice;
    slice.content = text;
    EXPECT_TRUE(plugin.detect(slice).matched);
    const auto records = cloud_log::compress_cloud_records(text);
    ASSERT_TRUE(records.has_value());
    EXPECT_NE(records->find("$CL|META|"), std::string::npos);
    const std::string compact = compress(text);
    EXPECT_EQ(compact == *records, shrinks);
    if (shrinks) {
      EXPECT_LT(compact.size(), text.size());
    } else {
      EXPECT_EQ(compact, text);
    }
  }
}

TEST(CloudLogPluginTest, HostileInputReturns) {
  const CloudLogPlugin plugin;
  std::string huge = "aws logs tail /ecs/api\n2024-05-01T10:00:00Z ecs/api/x INFO: ";
  huge.append(4 << 20, 'a');
  std::string nested = "{\"message\":";
  nested.append(200000, '[');
  std::string binary = "aws logs tail /x\n";
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 37));
  const std::string inputs[] = {
      huge,
      nested,
      binary,
      "{\"textPayload\":\"\xff\xfe\",\"timestamp\":1e999}\n{\"logGroup\":",
      "timestamp,message\n\"unterminated,Traceback (most recent call last):\n",
      std::string(100000, '|') + "\n" + std::string(100000, '-'),
  };
  for (const std::string& input : inputs) {
    const std::string out = compress(input);
    EXPECT_LE(out.size(), input.size());
    (void)plugin.unwrap(input);
    (void)plugin.peel_document(input);
  }
  Slice slice;
  slice.content = huge;
  EXPECT_TRUE(plugin.detect(slice).matched);
}

}  // namespace
}  // namespace brevitron
