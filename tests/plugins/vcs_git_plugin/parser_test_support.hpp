#pragma once
// Helpers shared by the Git parser tests: the rendered records of one parse,
// tables of cases, and the samples made by tests/data/vcs_git/make_fixtures.sh.

#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_parser_kit/records_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_git::testing {

using vcs_kit::testing::records_of;

inline std::string sample(std::string_view name) { return brevitron::testing::read_test_data("vcs_git", name); }

using vcs_kit::testing::expect_records;
using vcs_kit::testing::TextCase;

struct ParserCase {
  const char* name;  // for sample cases, the sample's file name
  std::shared_ptr<const VcsParser> parser;
  std::string input;
  std::string want;
};

template <typename P>
std::shared_ptr<const VcsParser> use() {
  return std::make_shared<P>();
}

// Cases of several parsers: the records of `input`.
inline void expect_records(const std::vector<ParserCase>& cases) {
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(*c.parser, c.input), c.want);
  }
}

// Cases of several parsers: the driver's whole output for the sample named by the case.
inline void expect_samples(const std::vector<ParserCase>& cases) {
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_parser(*c.parser, sample(c.name)), c.want);
  }
}

}  // namespace brevitron::vcs_git::testing
