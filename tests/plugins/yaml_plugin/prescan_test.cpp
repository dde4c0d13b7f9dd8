#include "plugins/yaml_plugin/prescan.hpp"

#include "plugins/yaml_plugin/yaml_plugin.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

struct PrescanCase {
  std::string_view text;
  bool refused;  // what the look decides: the reader must refuse the text
};

// Every text the look refuses is handed to the reader as well, which must
// refuse it: the look may only skip work whose answer is known.
TEST(YamlPrescanTest, RefusesOnlyWhatTheReaderRefuses) {
  const PrescanCase cases[] = {
      // A banner over "name: value" lines, as a test runner prints it.
      {"===== test session starts =====\nplatform linux -- Python 3.12.2, pytest-8.1.1 -- /usr/bin/python\n"
       "cachedir: .pytest_cache\nrootdir: /home/ci/shop\n",
       true},
      {"banner\nkey: value\n", true},
      {"banner\nkey:\n  - a\n", true},     // the colon ends its line
      {"banner\nkey:", true},               // the colon ends the text
      {"banner\nkey : value\n", true},      // blanks before the colon
      {"one\ntwo, three\n4 five\nkey: v\n", true},
      {"Running 3 tests -- v1.2 (x86_64) 'quoted' \"too\" & more * ! % @ |>\nsummary: ok\n", true},
      // The scalar stays on one line: a mapping.
      {"key: value\nother: value\n", false},
      {"key:\n", false},
      // The colon is no value indicator.
      {"banner\nurl http://host/x\nkey: v\n", false},
      {"banner\ntime 10:15:01\n", false},
      // Openings of other tokens, or of a scalar the look does not vouch for.
      {"- item\nkey: v\n", false},
      {"---\nbanner\nkey: v\n", false},
      {"...\nbanner\nkey: v\n", false},
      {"%YAML 1.2\nbanner\nkey: v\n", false},
      {"# comment\nbanner\nkey: v\n", false},
      {" banner\nkey: v\n", false},
      {"banner\n  key: v\n", false},
      {"\"quoted\nkey\": v\n", false},
      {"[flow\nkey]: v\n", false},
      {"banner # note\nkey: v\n", false},
      {"banner\nkey #x: v\n", false},
      {"banner\n\nkey: v\n", false},          // a blank line between
      {"banner\r\nkey: v\r\n", false},
      {"banner\tx\nkey: v\n", false},
      {"bänner\nkey: v\n", false},
      {"\xEF\xBB\xBF" "banner\nkey: v\n", false},
      {"banner\nmore\n", false},              // no colon at all
      {"", false},
  };
  for (const PrescanCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(opens_with_multiline_implicit_key(c.text), c.refused);
    if (c.refused) {
      EXPECT_ANY_THROW(YAML::LoadAll(std::string(c.text)));
    }
  }
}

TEST(YamlPrescanTest, DetectionOfARefusedTextIsUnchanged) {
  // The banner in front of a document that would be detected as YAML without it.
  const std::string document = "cachedir: .pytest_cache\nrootdir: /home/ci/shop\nconfigfile: pyproject.toml\n"
                               "plugins: cov-5.0.0\n";
  const YamlPlugin plugin;
  EXPECT_TRUE(plugin.detect(testing::slice_of(document)).matched);
  const std::string with_banner = "===== test session starts =====\n" + document;
  ASSERT_TRUE(opens_with_multiline_implicit_key(with_banner));
  EXPECT_FALSE(plugin.detect(testing::slice_of(with_banner)).matched);
  EXPECT_EQ(plugin.normalize(with_banner), with_banner);
}

}  // namespace
}  // namespace brevitron
