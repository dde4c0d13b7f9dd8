// Runs of a tool through the whole pipeline with the built-in plugins, on
// both roads: the parallel road's chunk seams never cut one, and a run among
// other text is read whole, as the run alone would be.
#include "core/compression_pipeline/pipeline.hpp"

#include "plugins/plugin_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace brevitron {
namespace {

struct Road {
  const char* name;
  std::uint64_t parallel_threshold;
};
// Chunks are at least 256 KiB: the inputs below are cut into a few of them.
constexpr Road kRoads[] = {{"Sequential", 64 * 1024 * 1024}, {"Parallel", 1024}};

CompressionOutput compress_on(const Road& road, const std::string& text) {
  PipelineConfig config = PipelineConfig::built_in();
  config.parallel_threshold_bytes = road.parallel_threshold;
  config.parallel_workers = 4;
  CompressionPipeline pipeline(config, get_plugins());
  auto out = pipeline.compress_str(text);
  EXPECT_TRUE(out);
  return out ? std::move(*out) : CompressionOutput{};
}

std::string text_of(const CompressionOutput& out) {
  std::string text;
  for (const Token& t : out.tokens) text += t.is_text() ? t.text : std::string{};
  return text;
}

// A pytest -v session of `passed` passing tests and one failing one.
std::string pytest_session(int passed) {
  std::string out =
      "============================= test session starts ==============================\n"
      "platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0+repack\n"
      "rootdir: /builds/acme/shop\n";
  out += fmt::format("collected {} items\n\n", passed + 1);
  for (int i = 0; i < passed; ++i) {
    out += fmt::format("tests/test_cart.py::test_case_{:05} PASSED{:>40}\n", i,
                       fmt::format("[{:3}%]", i * 100 / (passed + 1)));
  }
  out += "tests/test_cart.py::test_discount_applies_once FAILED                     [100%]\n\n";
  out += "=================================== FAILURES ===================================\n";
  out += "________________________ test_discount_applies_once ________________________\n\n";
  out += "    def test_discount_applies_once():\n>       assert total(cart) == 90\nE       assert 81 == 90\n\n";
  out += "tests/test_cart.py:41: AssertionError\n";
  out += "=========================== short test summary info ============================\n";
  out += "FAILED tests/test_cart.py::test_discount_applies_once - assert 81 == 90\n";
  out += fmt::format("======================== 1 failed, {} passed in 4.20s =========================\n", passed);
  return out;
}

TEST(RunSeamsTest, ASessionAmongOtherTextIsCountedOnce) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> counts;
  };
  const std::string session = pytest_session(14000);
  const Case cases[] = {
      {"CommandsAround", "$ python3 -m pytest -v tests\n" + session + "$ echo done\ndone\n", {"14000"}},
      {"TwoSessions", session + "$ python3 -m pytest -v tests\n" + pytest_session(300), {"14000", "300"}},
  };
  const std::regex count("PYTEST: passed=(\\d+) failed=1");
  for (const Road& road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", road.name, c.name));
      ASSERT_GT(c.text.size(), 1024u * 1024u);
      const std::string text = text_of(compress_on(road, c.text));
      std::vector<std::string> counts;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), count); it != std::sregex_iterator(); ++it) {
        counts.push_back((*it)[1]);
      }
      EXPECT_EQ(counts, c.counts);
      EXPECT_NE(text.find("test_discount_applies_once"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace brevitron
