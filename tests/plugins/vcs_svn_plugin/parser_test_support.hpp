#pragma once
// Helpers shared by the Subversion module tests: the kit's record tables and
// the samples made by tests/data/vcs_svn/make_fixtures.sh.

#include "plugins/vcs_parser_kit/records_test_support.hpp"
#include "plugins/vcs_svn_plugin/parser.hpp"
#include "support/plugin_harness.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_svn::testing {

using vcs_kit::testing::expect_records;
using vcs_kit::testing::records_of;

inline std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_svn", name); }

}  // namespace brevitron::vcs_svn::testing
