#pragma once
// Helpers shared by the Subversion module tests: the rendered records of one
// parse, tables of cases, and the samples made by tests/data/vcs_svn/make_fixtures.sh.

#include "plugins/vcs_svn_plugin/parser.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_svn::testing {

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

inline std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_svn", name); }

struct TextCase {
  const char* name;
  std::string input;
  std::string want;
};

inline void expect_records(const VcsParser& parser, const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(parser, c.input), c.want);
  }
}

}  // namespace brevitron::vcs_svn::testing
