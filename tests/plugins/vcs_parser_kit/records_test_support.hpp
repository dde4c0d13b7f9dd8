#pragma once
// Test helpers for any tool module's parsers: the rendered records of one parse
// and tables of cases.

#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_kit::testing {

// The records of one parse, one per line; "<none>" when the parser returned nothing.
template <typename Record>
std::string records_of(const VcsParser<Record>& parser, std::string_view text) {
  auto doc = parser.parse(text);
  if (!doc) return "<none>";
  std::string out;
  for (const Record& record : doc->records) {
    if (!out.empty()) out += '\n';
    record.render_to(out);
  }
  return out;
}

struct TextCase {
  const char* name;
  std::string input;
  std::string want;
};

// One parser's cases.
template <typename Record>
void expect_records(const VcsParser<Record>& parser, const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(parser, c.input), c.want);
  }
}

}  // namespace brevitron::vcs_kit::testing
