/*
 * Pins the exact text that cloud log records are shortened to, so a moved field, separator or
 * blank fails a test. Records built by rec go through record_lines or meta_line, while the helpers
 * for fields, offers, times and sources are called directly with raw text. The last test takes a
 * whole CSV export through to its finished lines. No state is shared between tests.
 */
#include "plugins/cloud_log_plugin/compaction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brevitron::cloud_log {
namespace {

constexpr std::nullopt_t kNone = std::nullopt;

std::string record_lines(const std::vector<CloudRecord>& records) {
  std::string out;
  append_cloud_record_messages(out, records);
  return out;
}

std::string meta_line(const std::vector<CloudRecord>& records) {
  std::string out;
  append_cloud_meta_line(out, records);
  return out;
}

// Takes level before source, while CloudRecord stores source before level. Both are optional
// strings, so a swap compiles and shows only in the rendered lines.
CloudRecord rec(std::string time, std::string message, std::optional<std::string> level = kNone,
                std::optional<std::string> source = kNone, std::string provider = "aws") {
  return CloudRecord{std::move(provider), std::move(time), std::move(message), std::move(source), std::move(level)};
}

// The leading ! marks an error. ERROR, fatal and Severe earn it, and so does EXCEPTION in a
// message that has no level, but a given level of warning outweighs that word. A missing time,
// level or source drops its whole field, key included.
TEST(CloudLogCompactionTest, RecordLineTable) {
  const std::pair<CloudRecord, std::string_view> cases[] = {
      {rec("2024-05-01T10:00:00.123Z", "user=42 | action=pay", "ERROR", "/aws/lambda/payment-handler"),
       "!$CL|REC|t=2024-05-01 10:00:00|lvl=ERROR|src=/aws/payment-|msg=user=42 | action=pay\n"},
      {rec("", "Unhandled EXCEPTION in handler"), "!$CL|REC|msg=Unhandled EXCEPTION in handler\n"},
      {rec("", "Unhandled EXCEPTION in handler", "warning"), "$CL|REC|lvl=warning|msg=Unhandled EXCEPTION in handler\n"},
      {rec("", "stopping", "fatal"), "!$CL|REC|lvl=fatal|msg=stopping\n"},
      {rec("", "stopping", "Severe"), "!$CL|REC|lvl=Severe|msg=stopping\n"},
      {rec("", "  ready  "), "$CL|REC|msg=ready\n"},
      {rec("10:01:00", "ready", kNone, "my-group/stream"), "$CL|REC|t=10:01:00|src=my-group/stream|msg=ready\n"},
  };
  for (const auto& [record, want] : cases) EXPECT_EQ(record_lines({record}), want) << record.message;
}

// Times are compared after their fraction is cut: .100, .900 and .950 all become 10:00:00 and give
// n=3, while 10:00:01 starts its own line. A record that stands alone carries no n= field.
TEST(CloudLogCompactionTest, RepeatsWithinOneSecondFoldWithTheirCount) {
  const std::pair<std::vector<CloudRecord>, std::string_view> cases[] = {
      {{rec("2024-05-01T10:00:00.100Z", "tick"), rec("2024-05-01T10:00:00.900Z", "tick"),
        rec("2024-05-01T10:00:00.950Z", "tick")},
       "$CL|REC|t=2024-05-01 10:00:00|n=3|msg=tick\n"},
      {{rec("2024-05-01T10:00:00Z", "tick"), rec("2024-05-01T10:00:01Z", "tick")},
       "$CL|REC|t=2024-05-01 10:00:00|msg=tick\n$CL|REC|t=2024-05-01 10:00:01|msg=tick\n"},
      // The repeat without the runtime's prefix is the same message; the first one is shown.
      {{rec("2024-05-01T10:00:00Z", "[INFO] 2024-05-01T10:00:00Z 8f1c-22 started", "INFO"),
        rec("2024-05-01T10:00:00.5Z", "started", "INFO")},
       "$CL|REC|t=2024-05-01 10:00:00|lvl=INFO|n=2|msg=[INFO] 2024-05-01T10:00:00Z 8f1c-22 started\n"},
      // An error never folds under an INFO copy of its message, and repeats of it are counted apart.
      {{rec("2024-05-01T10:00:00Z", "[INFO] 2024-05-01T10:00:00Z 8f1c-22 charge", "INFO"),
        rec("2024-05-01T10:00:00.4Z", "charge", "ERROR"), rec("2024-05-01T10:00:00.6Z", "charge", "ERROR")},
       "$CL|REC|t=2024-05-01 10:00:00|lvl=INFO|msg=[INFO] 2024-05-01T10:00:00Z 8f1c-22 charge\n"
       "!$CL|REC|t=2024-05-01 10:00:00|lvl=ERROR|n=2|msg=charge\n"},
      // Nor do two sources' records fold into one.
      {{rec("2024-05-01T10:00:00Z", "up", kNone, "a"), rec("2024-05-01T10:00:00Z", "up", kNone, "b")},
       "$CL|REC|t=2024-05-01 10:00:00|src=a|msg=up\n$CL|REC|t=2024-05-01 10:00:00|src=b|msg=up\n"},
  };
  for (const auto& [records, want] : cases) EXPECT_EQ(record_lines(records), want) << records.front().message;
}

// Two records of one second fold when their messages agree but for the log
// prefixes a repeat may or may not carry, and at most three are taken off.
TEST(CloudLogCompactionTest, RepeatsFoldAcrossLogPrefixes) {
  // In the fourth row the runtime prefix, [w] INFO: and [x] INFO: use up the three, leaving [y]
  // INFO: deep, which is not deep. The fifth row's second message loses [a], [b] and [c] and ends
  // at that same text, so it folds. The last two rows lack a date or an id, so their prefix stays.
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"[INFO] 2024-05-01T10:00:00Z 8f1c-22 started", "started", true},
      {"[2024-05-01 10:00:00,1] INFO: hi", "hi", true},
      {"  plain  ", "plain", true},
      {"[INFO] 2024-05-01T10:00:00Z 8f1c-22 [w] INFO: [x] INFO: [y] INFO: deep", "deep", false},
      {"[INFO] 2024-05-01T10:00:00Z 8f1c-22 [w] INFO: [x] INFO: [y] INFO: deep",
       "[a] INFO: [b] INFO: [c] INFO: [y] INFO: deep", true},
      {"[INFO] 10:00:00 8f1c-22 started", "started", false},
      {"[INFO] 2024-05-01T10:00:00Z started", "started", false},
  };
  for (const auto& [first, second, folds] : cases) {
    const std::string lines = record_lines({rec("2024-05-01T10:00:00Z", std::string(first), "INFO"),
                                            rec("2024-05-01T10:00:00.5Z", std::string(second), "INFO")});
    // Checking both the count and the number of line feeds tells a fold from a lost record, which
    // would also leave one line.
    EXPECT_EQ(lines.contains("|n=2|"), folds) << first << " / " << second;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), folds ? 1 : 2) << first << " / " << second;
  }
}

TEST(CloudLogCompactionTest, MessageFieldsTable) {
  const std::string long_value(400, 'v');
  // Plain values are cut after 360 characters, but those under examples after 240. An offer list
  // under examples is rewritten instead: price_value and currency join to 12.5EUR, price_text is
  // used as it stands, and a rating of None is left out.
  const std::pair<std::string, std::string> cases[] = {
      {"a=1 | b=2", "a=1 | b=2"},
      {"note=x | y | z=3", "note=x | y | z=3"},
      {" lead | k = v ", "lead | k =v"},  // the key keeps its blank, the value is trimmed
      {"payload=" + long_value, "payload=" + std::string(360, 'v') + "<TRUNCATED>"},
      {"examples=" + long_value, "examples=" + std::string(240, 'v') + "<TRUNCATED>"},
      {"examples=[{'shop': 'A', 'price_value': 12.5, 'currency': 'EUR', 'pos': 1, 'delivery_eta': '2 days', "
       "'rating': None}, {'shop': 'B', 'price_text': '13 EUR', 'pos': 2}]",
       "examples=[pos1:A:12.5EUR eta=2 days;pos2:B:13 EUR]"},
  };
  for (const auto& [message, want] : cases) EXPECT_EQ(compact_cloud_record_message(message), want) << message;
  // The piece without "=" belongs to the field before it.
  EXPECT_EQ(compact_structured_field_value("note", "x | y"), "x | y");
}

// Rows D and E fall away without a mark. Row C has no price and shows - in its place, and null and
// the text None both count as no value. An object with no shop, position or price gives nullopt,
// not empty brackets. Blanks around the key do not hide an offer list.
TEST(CloudLogCompactionTest, OfferListsKeepThreeRows) {
  const std::string offers =
      R"([{"shop": "A", "price_value": 1, "pos": 1, "rating": 4.5}, {"shop": "B", "price_value": 2, "pos": 2, )"
      R"("delivery_eta": null}, {"shop": "C", "pos": 3, "rating": "None"}, {"shop": "D"}, {"shop": "E"}])";
  EXPECT_EQ(compact_offer_examples(offers), "[pos1:A:1 rating=4.5;pos2:B:2;pos3:C:-]");
  EXPECT_EQ(compact_offer_examples("[{'name': 'A'}]"), kNone);
  EXPECT_EQ(compact_structured_field_value(" 示例 ", offers), "[pos1:A:1 rating=4.5;pos2:B:2;pos3:C:-]");
}

// The field is looked up in raw text, so either quote style works and the object need not be
// closed. An unquoted value ends at a comma, a brace or the end of the text. An unclosed string
// gives nullopt, but nothing after the colon gives an empty string.
TEST(CloudLogCompactionTest, ExtractObjectFieldTable) {
  const std::tuple<std::string_view, std::string_view, std::optional<std::string>> cases[] = {
      {"{'shop': 'A', 'pos': 1}", "shop", "A"},
      {"{'pos': 1}", "pos", "1"},
      {R"({"pos": 7 , "x": 1})", "pos", "7"},
      {"{'shop': 'unclosed}", "shop", kNone},
      {"{'shop':", "shop", ""},
      {"{'shop': \"A\", \"shop\": 'B'}", "shop", "A"},
      {"{'other': 1}", "shop", kNone},
      {"{'pos': 2", "pos", "2"},
  };
  for (const auto& [text, field, want] : cases) EXPECT_EQ(extract_object_field(text, field), want) << text;
}

// A value's limit counts characters, not bytes, and its cut splits none.
TEST(CloudLogCompactionTest, LongValuesCountCharacters) {
  // Each é takes two bytes in UTF-8, so a limit on bytes would cut this text halfway. The blanks
  // around it are trimmed before counting.
  std::string at_limit;
  for (std::size_t i = 0; i < kFieldValueLimit; ++i) at_limit += "é";
  EXPECT_EQ(compact_structured_field_value("payload", "  " + at_limit + "  "), at_limit);
  EXPECT_EQ(compact_structured_field_value("payload", at_limit + "é"), at_limit + "<TRUNCATED>");
}

TEST(CloudLogCompactionTest, TimeAndSourceTable) {
  const std::pair<std::string_view, std::string_view> times[] = {
      {"2024-05-01T10:01:00.250Z", "2024-05-01 10:01:00"},
      {"2024-05-01T10:01:00+02:00", "2024-05-01 10:01:00"},
      {"2024-05-01T10:01:00-05:00", "2024-05-01 10:01:00-05:00"},
      {" 10:01:00 ", "10:01:00"},
      {"2024-05-01TZ", "2024-05-01TZ"},
      {"", ""},
  };
  for (const auto& [time, want] : times) EXPECT_EQ(compact_cloud_time(time), want) << time;

  // With more than two parts, the first two are kept and the last is cut at eight bytes:
  // [$LATEST]0a1b2c3d4e5f becomes [$LATEST. A leading slash makes an empty first part. A character
  // begun within the eight bytes is finished, so x and four é keep all nine.
  const std::pair<std::string_view, std::string_view> sources[] = {
      {"/aws/lambda/payment-handler", "/aws/payment-"},
      {"2024/05/01/[$LATEST]0a1b2c3d4e5f", "2024/05/[$LATEST"},
      {"my-group/stream", "my-group/stream"},
      {"a/b/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "a/b/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"a/b/x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "a/b/x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  for (const auto& [source, want] : sources) EXPECT_EQ(compact_cloud_source(source), want) << source;
}

TEST(CloudLogCompactionTest, MetaLine) {
  EXPECT_EQ(meta_line({rec("", "a", kNone, kNone, "gcp"), rec("", "b", kNone, kNone, "aws")}),
            "$CL|META|providers=aws,gcp|sources=|records=2\n");
  EXPECT_EQ(meta_line({rec("", "a")}), "");
  // The first three sources by name; two of them compact to the same text.
  const std::vector<CloudRecord> five = {
      rec("", "1", kNone, "/aws/lambda/zeta"),      rec("", "2", kNone, "/aws/lambda/payment-b"),
      rec("", "3", kNone, "/aws/lambda/payment-a"), rec("", "4", kNone, "/aws/lambda/alpha"),
      rec("", "5", kNone, "/aws/lambda/zulu"),      rec("", "6", kNone, "/aws/lambda/zulu"),
  };
  // Of five distinct sources, alpha, payment-a and payment-b come first. The two payments print as
  // one yet both count as shown, so 5 - 3 leaves 2 more. The repeat of zulu adds only to
  // records=6.
  EXPECT_EQ(meta_line(five), "$CL|META|providers=aws|sources=/aws/alpha,/aws/payment- (+2 more)|records=6\n");
  const std::vector<CloudRecord> spread = {rec("", "1", kNone, "d"), rec("", "2", kNone, "c"),
                                           rec("", "3", kNone, "b"), rec("", "4", kNone, "a")};
  EXPECT_EQ(meta_line(spread), "$CL|META|providers=aws|sources=a,b,c (+1 more)|records=4\n");
}

// The answer in these rows follows whether the number of quotes is even. "a""b has three, since a
// doubled quote stands for one inside a field that is still open.
TEST(CloudLogCompactionTest, CsvQuotesBalancedTable) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},          {"a,b", true},          {R"("a)", false},    {R"("a")", true},
      {R"("a""b)", false}, {R"("a""b")", true},    {R"("a"x")", false}, {"\"a\nb\"", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(csv_quotes_balanced(text), want) << text;
}

// textPayload fills the message and severity the level. The quoted line feeds stay, so the first
// record covers four output lines, and its doubled quotes become single ones. The blank last line
// is no record, which keeps the count at 2.
TEST(CloudLogCompactionTest, MultilineCsvExport) {
  const std::string text =
      "timestamp,severity,textPayload\n"
      "2024-05-01T10:00:00Z,ERROR,\"Traceback (most recent call last):\n"
      "  File \"\"app.py\"\", line 3, in <module>\n"
      "    main()\n"
      "ValueError: bad\"\n"
      "2024-05-01T10:00:01Z,INFO,ok\n"
      "\n";
  EXPECT_EQ(render_multiline_csv_records(text),
            "$CL|META|providers=cloud|sources=|records=2\n"
            "!$CL|REC|t=2024-05-01 10:00:00|lvl=ERROR|msg=Traceback (most recent call last):\n"
            "  File \"app.py\", line 3, in <module>\n"
            "    main()\n"
            "ValueError: bad\n"
            "$CL|REC|t=2024-05-01 10:00:01|lvl=INFO|msg=ok\n");
  // The traceback must start a line of its own, ended by a bare line feed.
  EXPECT_EQ(render_multiline_csv_records("timestamp,message\n1,\"Traceback (most recent call last):\"\n"), kNone);
  EXPECT_EQ(render_multiline_csv_records("timestamp,message\r\n1,\"Traceback (most recent call last):\r\nx\"\r\n"),
            kNone);
  EXPECT_EQ(render_multiline_csv_records("date,text\n1,\"Traceback (most recent call last):\nx\"\n"), kNone);
}

}  // namespace
}  // namespace brevitron::cloud_log
