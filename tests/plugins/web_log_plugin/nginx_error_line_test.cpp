#include "plugins/web_log_plugin/nginx_error_line.hpp"

#include "core/common/regex.hpp"
#include "plugins/web_log_plugin/combined_line.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::web_log {
namespace {

// The pattern's own reading, the reference for the scan.
std::optional<NginxErrorFields> pattern_fields(std::string_view line) {
  const auto c = nginx_error_re().captures(line);
  if (!c) return std::nullopt;
  return NginxErrorFields{c->str("time"), c->str("level"), c->str("msg")};
}

void expect_same_as_pattern(std::string_view line) { EXPECT_EQ(match_nginx_error(line), pattern_fields(line)) << line; }

TEST(WebLogNginxErrorLineTest, TrickyLinesReadAsThePatternReadsThem) {
  const std::string long_message(kMaxScannedBytes, 'm');
  const std::string lines[] = {
      "2024/01/15 10:30:45 [error] 12#12: *3 upstream timed out (110: Connection timed out)",
      "2024/01/15 10:30:45 [error] 12#12: *3 ",                 // empty message
      "2024/01/15 10:30:45 [error] 12#12: *3",                  // no blank before it
      "2024/01/15 10:30:45   [warn]   1#0:   *55   two  blanks",
      "2024/01/15 10:30:45\t[error]\t12#12:\t*3\ttabs",
      "2024/01/15  10:30:45 [error] 12#12: *3 x",               // two blanks in the time
      "2024/01/15 10:30:45[error] 12#12: *3 x",
      "2024/01/15 10:30:45 [Error] 12#12: *3 x",                // upper-case level
      "2024/01/15 10:30:45 [] 12#12: *3 x",
      "2024/01/15 10:30:45 [error] #12: *3 x",
      "2024/01/15 10:30:45 [error] 12#: *3 x",
      "2024/01/15 10:30:45 [error] 12#12 *3 x",
      "2024/01/15 10:30:45 [error] 12#12: 3 x",                 // no star
      "2024/01/15 10:30:45 [error] 12#12: * x",
      "2024/01/15 10:30:45 [error] 12#12: *3x",
      "2024/01/15 10:30:45 [notice] 19064#19064: start worker process 19066",
      "20245/01/15 10:30:45 [error] 12#12: *3 x",               // five-digit year
      "2024/1/15 10:30:45 [error] 12#12: *3 x",
      "2024/01/15 10:30:456 [error] 12#12: *3 x",
      "2024-01-15 10:30:45 [error] 12#12: *3 x",
      "2024/01/15 10:30:45 [error] 12#12: *3 x\r",              // CR
      "2024/01/15 10:30:45 [error] 12#12: *3 x\x0b" "y",        // vertical tab
      "2024/01/15 10:30:45 [error] 12#12: *3 caf\xc3\xa9",      // UTF-8
      "2024/01/15 10:30:45 [error] 12#12:\xc2\xa0*3 x",         // no-break space
      "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4/01/15 10:30:45 [error] 12#12: *3 x",  // Arabic-Indic year
      "2024/01/15 10:30:45 [error] 12#12: *3 \xff",             // invalid UTF-8
      std::string("2024/01/15 10:30:45 [error] 12#12: *3 a") + '\0' + "b",
      "2024/01/15 10:30:45 [error] 12#12: *3 " + long_message,  // longer than a scan reads
      "",
      "2024",
  };
  for (const std::string& line : lines) expect_same_as_pattern(line);
}

// Every byte value in every place of a well-formed line: the check that
// routes a line to the scan or to the pattern, and each step of the scan.
TEST(WebLogNginxErrorLineTest, EveryByteInEveryPlaceReadsAsThePatternReadsIt) {
  const std::string base = "2024/01/15 10:30:45 [error] 12#34: *56 upstream x";
  testing_support::for_each_byte_in_each_place(
      base, [](std::string_view line, std::size_t, int) { expect_same_as_pattern(line); });
}

// Lines assembled from pieces on the edges of each step, compared with the pattern.
TEST(WebLogNginxErrorLineTest, AssembledLinesReadAsThePatternReadsThem) {
  const std::vector<std::vector<std::string_view>> pieces = {
      {"2024/01/15", "2024/01/1", "2024/01/155", "2024//15", "x"},
      {" ", "  ", "", "\t"},
      {"10:30:45", "10:30:4", "10:30:455", "10:30"},
      {" ", "  ", "", "\t "},
      {"[error]", "[]", "[e]", "[er ror]", "[error", "error]"},
      {" ", "  ", "", "\t"},
      {"12#34:", "1#:", "#3:", "12#34", "12:34:", "12#34::"},
      {" ", "  ", ""},
      {"*56", "*", "56", "**5", "*5a"},
      {" ", "  ", ""},
      {"upstream timed out", "", " lead", "*7 x", "[warn]"},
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
