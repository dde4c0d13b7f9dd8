#pragma once
// Helpers shared by the Mercurial parser tests: the rendered records of one
// parse, tables of cases, and the samples made by tests/data/vcs_hg/make_fixtures.sh.

#include "plugins/vcs_hg_plugin/parser.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_hg::testing {

// The records of one parse, one per line; "<none>" when the parser returned nothing.
inline std::string records_of(const VcsParser& parser, std::string_view text) {
  auto doc = parser.parse(text);
  if (!doc) return "<none>";
  std::string out;
  for (const VcsRecord& record : doc->records) {
    if (!out.empty()) out += '\n';
    record.render_to(out);
  }
  return out;
}

inline std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_hg", name); }

struct ParserCase {
  const char* name;
  std::shared_ptr<const VcsParser> parser;
  std::string input;
  std::string want;
};

template <typename P>
std::shared_ptr<const VcsParser> use() {
  return std::make_shared<P>();
}

inline void expect_records(const std::vector<ParserCase>& cases) {
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(*c.parser, c.input), c.want);
  }
}

}  // namespace brevitron::vcs_hg::testing
