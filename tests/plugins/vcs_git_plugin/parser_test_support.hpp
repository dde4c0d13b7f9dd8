#pragma once
// Helpers shared by the Git parser tests: the rendered records of one parse and
// the samples made by tests/data/vcs_git/make_fixtures.sh.

#include "plugins/vcs_git_plugin/parser.hpp"
#include "support/plugin_harness.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_git::testing {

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

inline std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_git", name); }

}  // namespace brevitron::vcs_git::testing
