#include "plugins/web_log_plugin/combined_line.hpp"

#include "core/common/regex.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::web_log {
namespace {

// The pattern's own reading, the reference for the scan.
std::optional<CombinedFields> pattern_fields(std::string_view line) {
  const auto c = combined_re().captures(line);
  if (!c) return std::nullopt;
  return CombinedFields{c->str("ip"),     c->str("time"),    c->str("method"), c->str("path"), c->str("status"),
                        c->str("bytes"),  c->str("referer"), c->str("ua"),     c->name("tail")};
}

// The scan, where it decides, and match_combined always, read every line as the pattern does.
void expect_same_as_pattern(std::string_view line) {
  const auto want = pattern_fields(line);
  EXPECT_EQ(match_combined(line), want) << line;
  CombinedFields got;
  switch (scan_combined_line(line, got)) {
    case ScanVerdict::kMatch:
      EXPECT_EQ(std::optional<CombinedFields>(got), want) << line;
      break;
    case ScanVerdict::kNoMatch:
      EXPECT_EQ(want, std::nullopt) << line;
      break;
    case ScanVerdict::kUndecided:
      break;
  }
}

TEST(WebLogCombinedLineTest, TrickyLinesReadAsThePatternReadsThem) {
  const std::string huge_agent(20000, 'a');
  const std::string near_limit_agent(kMaxScannedBytes - 100, 'b');
  const std::string lines[] = {
      R"-(10.0.3.17 - - [12/Dec/2026:10:04:59 +0000] "GET /api/v1/items HTTP/1.1" 200 5120 "-" "Mozilla/5.0 (X11; Linux x86_64)")-",
      R"-(10.0.3.17 - - [12/Dec/2026:10:04:59 +0000] "GET /a HTTP/1.1" 200 5120 "-" "ua" 0.250)-",
      R"-(10.0.3.17 - - [12/Dec/2026:10:04:59 +0000] "GET /a HTTP/1.1" 200 5120 "-" "ua"   )-",       // blank tail
      R"-(10.0.3.17 - - [12/Dec/2026:10:04:59 +0000] "GET /a HTTP/1.1" 200 5120 "-" "ua"x)-",         // glued tail
      R"-(10.0.3.17 - - [t] "GET /a"b HTTP/1.1" 200 1 "r" "u")-",                                   // quote in the path
      R"-(10.0.3.17 - - [t] "GET /a HTTP/1.1 "x" y" 200 1 "r" "u")-",                               // quotes in the protocol
      R"-(10.0.3.17 - - [t] "GET /a  " 200 1 "r" "u")-",                                            // blanks as the protocol
      R"-(10.0.3.17 - - [t] "GET /a " 200 1 "r" "u")-",
      R"-(10.0.3.17 - - [t] "GET /a" 200 1 "r" "u")-",                                              // no protocol
      R"-(10.0.3.17 - - [t] "GET  /a   HTTP/1.1"   200   -   ""   ""   1 2)-",                      // extra blanks
      R"-(10.0.3.17	-	-	[t]	"GET	/a	HTTP/1.1"	200	1	"r"	"u")-",                              // tabs
      R"-(::1 - - [12/Dec/2026:10:04:59 +0000] "GET / HTTP/1.1" 200 1 "-" "curl/8.0")-",              // IPv6
      R"-(2001:db8::7 alice bob [t] "POST /x HTTP/2.0" 201 - "-" "-")-",
      R"-(fe80::1%eth0 - - [t] "GET / HTTP/1.1" 200 1 "-" "-")-",                                   // zone id
      R"-(10.0.0.1 - - [t] "get / HTTP/1.1" 200 1 "-" "-")-",                                       // lower-case method
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 20 1 "-" "-")-",                                        // short status
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 2000 1 "-" "-")-",                                      // long status
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1- "-" "-")-",
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 -1 "-" "-")-",
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-")-",                                           // common form
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" "unclosed)-",
      R"-(10.0.0.1 - - [] "GET / HTTP/1.1" 200 1 "-" "-")-",                                        // empty time
      R"-(10.0.0.1 - - [a [b] "GET / HTTP/1.1" 200 1 "-" "-")-",
      R"-(10.0.0.1 - - [a]b] "GET / HTTP/1.1" 200 1 "-" "-")-",
      R"-(10.0.0.1 - - [t]"GET / HTTP/1.1" 200 1 "-" "-")-",                                        // no blank before quote
      R"-(10.0.0.1 - [t] "GET / HTTP/1.1" 200 1 "-" "-")-",                                         // missing user
      R"-(10.0.0.1 - - - [t] "GET / HTTP/1.1" 200 1 "-" "-")-",
      R"-( 10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" "-")-",                                      // leading blank
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" "-" )-",                                      // trailing blank
      "10.0.0.1 - - [t] \"GET / HTTP/1.1\" 200 1 \"-\" \"-\"\r",                                  // CR
      "10.0.0.1 - - [t] \"GET / HTTP/1.1\" 200 1 \"-\" \"-\" 1\x0b" "2",                          // vertical tab
      "10.0.0.1 - - [t] \"GET /caf\xc3\xa9 HTTP/1.1\" 200 1 \"-\" \"-\"",                         // UTF-8
      "10.0.0.1 - - [t] \"GET / HTTP/1.1\" 200 1 \"-\" \"-\"\xc2\xa0" "0.5",                      // no-break space
      "10.0.0.1\xe2\x80\x83- - [t] \"GET / HTTP/1.1\" 200 1 \"-\" \"-\"",                         // em space
      "10.0.0.1 - - [t] \"GET / HTTP/1.1\" \xd9\xa2\xd9\xa0\xd9\xa0 1 \"-\" \"-\"",               // Arabic-Indic status
      "10.0.0.1 - - [t] \"GET /\xff HTTP/1.1\" 200 1 \"-\" \"-\"",                                // invalid UTF-8
      std::string("10.0.0.1 - - [t] \"GET / HTTP/1.1\" 200 1 \"-\" \"") + '\0' + "\"",
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" "-")-" + std::string(" ") + huge_agent,
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" ")-" + huge_agent + "\"",
      R"-(10.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" ")-" + near_limit_agent + "\"",
      "",
      "10.0.0.1",
      "10.0.0.1 ",
  };
  for (const std::string& line : lines) expect_same_as_pattern(line);
}

// Every byte value in every place of a well-formed line, so that the check
// that routes a line to the scan or to the pattern is tried on each byte of
// every eight-byte word and of the bytes after the last one.
TEST(WebLogCombinedLineTest, EveryByteInEveryPlaceReadsAsThePatternReadsIt) {
  const std::string base = R"-(10.0.3.17 - - [t] "GET /a HTTP/1.1" 200 512 "-" "curl/8.0 (x86_64)" 0.25)-";
  testing_support::for_each_byte_in_each_place(
      base, [](std::string_view line, std::size_t, int) { expect_same_as_pattern(line); });
}

// Lines assembled from pieces that sit on the edges of each step (runs that
// may or may not end where the next item needs them to, quotes and brackets
// in every field), compared with the pattern one by one.
TEST(WebLogCombinedLineTest, AssembledLinesReadAsThePatternReadsThem) {
  const std::vector<std::vector<std::string_view>> pieces = {
      {"10.0.0.1", "::1", "a:B.f", "g1", "", "1-2"},
      {" ", "  ", "", "\t"},
      {"-", "al ice", "", "\"", "["},
      {" ", "  "},
      {"-", "bob", "[x", ""},
      {" ", " [ ", ""},
      {"[t]", "[12/Dec/2026:10:04:59 +0000]", "[]", "[a\"b]", "[a] [b]", "t]"},
      {" ", "  ", ""},
      {"\"", "\"\"", ""},
      {"GET", "get", "GeT", "", "G"},
      {" ", "  ", ""},
      {"/a", "/a\"b", "\"", "/a?b=c d", ""},
      {" ", "  ", "", " \" "},
      {"HTTP/1.1", "HTTP/1.1 x", "", " ", "\"x\""},
      {"\"", "\" ", ""},
      {" ", "  ", ""},
      {"200", "20", "2000", "-", "2O0"},
      {" ", "  ", ""},
      {"5120", "-", "", "1-", "--"},
      {" ", "  ", ""},
      {"\"-\"", "\"\"", "\"a b\"", "-", "\"x"},
      {" ", "  ", ""},
      {"\"Mozilla/5.0 (X11)\"", "\"\"", "\"a\"b\"", "x"},
      {"", " ", " 0.25", "  1 2", "x", "\" \""},
  };
  std::size_t matched = 0;
  testing_support::for_each_assembled_line(pieces, 20000, [&](std::string_view line) {
    expect_same_as_pattern(line);
    if (pattern_fields(line)) ++matched;
  });
  // The walk must reach matching lines too, or it compares only failures.
  EXPECT_GT(matched, 100u);
}

}  // namespace
}  // namespace brevitron::web_log
