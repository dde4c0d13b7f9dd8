// Every constant regular expression of the code must compile, and none may
// cost more than linear time on any subject: a bad pattern would otherwise
// stop a user's process on first use, and a backtracking one would turn a long
// line into minutes of work. The patterns are read from the sources
// (tests/support/pattern_sources) and run here under PCRE2 itself, counting
// the engine's steps through an automatic callout, so the check is exact and
// does not depend on the machine's speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/regex.hpp"
#include "support/pattern_sources.hpp"
#include "support/raw_pattern.hpp"

namespace brevitron {
namespace {

using test_support::PatternSource;

const std::vector<PatternSource>& patterns() {
  static const auto& found =
      *new std::vector<PatternSource>(test_support::constant_patterns(test_support::source_root()));
  return found;
}

TEST(ConstantPatternsTest, ScannerFindsEveryConstructionShape) {
  // One of each shape the sources use: a plain construction, a named variable,
  // adjacent literals joined, an ordinary literal with escapes, options.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "brevitron_pattern_scan";
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "shapes.cpp");
    out << "static const Regex& a = *new Regex(R\"(^a+$)\");\n"
           "thread_local const Regex re(\n    R\"re(b(?P<x>c))re\");\n"
           "Regex(R\"(d)\"  // note\n   R\"(e)\" \"f\\\\.\");\n"
           "Regex(\"g\\tq\", RegexOptions{.caseless = true, .dotall = true});\n"
           "Result<Regex> r = Regex::compile(name);  // not a constant\n"
           "const Regex& s = build_pattern(R\"(h)\", \"code\");\n";
  }
  const auto found = test_support::constant_patterns(dir);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(found.size(), 5U);
  EXPECT_EQ(found[0].pattern, "^a+$");
  EXPECT_EQ(found[0].where, "shapes.cpp:1");
  EXPECT_EQ(found[1].pattern, "b(?P<x>c)");
  EXPECT_EQ(found[2].pattern, "def\\.");
  EXPECT_EQ(found[3].pattern, "g\tq");
  EXPECT_TRUE(found[3].options.caseless);
  EXPECT_TRUE(found[3].options.dotall);
  EXPECT_FALSE(found[3].options.multiline);
  EXPECT_EQ(found[4].pattern, "h");
  EXPECT_EQ(found[4].where, "shapes.cpp:8");
}

TEST(ConstantPatternsTest, EveryLiteralPatternCompiles) {
  ASSERT_FALSE(patterns().empty());
  for (const auto& p : patterns()) {
    auto compiled = Regex::compile(p.pattern, p.options);
    EXPECT_TRUE(compiled.has_value()) << p.where << ": " << p.pattern << ": "
                                      << (compiled ? "" : compiled.error().message);
  }
}

// Steps of the engine while scanning a subject the way find_all does. Runs
// past `budget` stop early; the count then only says "at least the budget".
class StepCounter {
 public:
  explicit StepCounter(const PatternSource& source) : pattern_(source.pattern, source.options, PCRE2_AUTO_CALLOUT) {
    // The wrapper's own limits would cut a slow search short and hide its cost.
    pcre2_set_match_limit(pattern_.context(), UINT32_MAX);
    pcre2_set_depth_limit(pattern_.context(), UINT32_MAX);
    pcre2_set_heap_limit(pattern_.context(), 1U << 20);
    pcre2_set_callout(pattern_.context(), &StepCounter::on_step, this);
  }

  bool compiled() const { return pattern_.compiled(); }

  uint64_t scan(std::string_view subject, uint64_t budget) {
    steps_ = 0;
    budget_ = budget;
    attempt_start_ = static_cast<std::size_t>(-1);
    pattern_.scan(subject, [](const PCRE2_SIZE*, uint32_t) {});
    return steps_;
  }

 private:
  // A callout comes before each item of the pattern, not for each character a
  // repeat takes, so the distance the match position moved since the last
  // callout is added: a repeat that scans to the end of the subject from every
  // start position is as slow as one that backtracks.
  static int on_step(pcre2_callout_block* block, void* self) {
    auto* counter = static_cast<StepCounter*>(self);
    if (block->start_match != counter->attempt_start_) {
      counter->attempt_start_ = block->start_match;
      counter->last_position_ = block->start_match;
    }
    const std::size_t here = block->current_position;
    const std::size_t moved =
        here > counter->last_position_ ? here - counter->last_position_ : counter->last_position_ - here;
    counter->last_position_ = here;
    counter->steps_ += 1 + moved;
    return counter->steps_ > counter->budget_ ? PCRE2_ERROR_CALLOUT : 0;
  }

  test_support::RawPattern pattern_;
  uint64_t steps_ = 0;
  uint64_t budget_ = 0;
  std::size_t attempt_start_ = static_cast<std::size_t>(-1);
  std::size_t last_position_ = 0;
};

// Both sizes lie above the length up to which PCRE2 looks ahead for a required
// character, so the two scans take the same shortcuts and differ only in length.
constexpr std::size_t kSmallSubject = 8 * 1024;
constexpr std::size_t kLargeSubject = 4 * kSmallSubject;
// Linear growth is 4x; allow for the fixed costs at either end of a scan.
constexpr double kMaxGrowth = 6.0;
// Steps per subject byte that no linear pattern of ours comes near.
constexpr uint64_t kBudgetPerByte = 2000;

// Patterns that stay super-linear on purpose, because their callers never hand
// them a subject longer than a small fixed bound.
constexpr std::string_view kLengthGuarded[] = {
    // Maven dependency-tree lines: the lazy tree drawing and the coordinates share "-".
    R"(^\[INFO\]\s+(?P<tree>[\s|+\-\\]+?))",
};

bool length_guarded(const PatternSource& p) {
  return std::any_of(std::begin(kLengthGuarded), std::end(kLengthGuarded),
                     [&](std::string_view prefix) { return p.pattern.starts_with(prefix); });
}

// The cost of one pattern on one subject at the two sizes.
struct Cost {
  uint64_t small_steps = 0;
  uint64_t large_steps = 0;
  bool over_budget = false;
  double growth = 0;

  bool super_linear() const { return over_budget || growth > kMaxGrowth; }
};

Cost measure(StepCounter& counter, std::string_view small, std::string_view large) {
  Cost cost;
  const uint64_t small_budget = kBudgetPerByte * small.size();
  const uint64_t large_budget = kBudgetPerByte * large.size();
  cost.small_steps = counter.scan(small, small_budget);
  cost.over_budget = cost.small_steps > small_budget;
  if (!cost.over_budget) {
    cost.large_steps = counter.scan(large, large_budget);
    cost.over_budget = cost.large_steps > large_budget;
  }
  // The subject length is added to both so that a scan that costs next to
  // nothing at both sizes does not read as growth.
  cost.growth =
      static_cast<double>(cost.large_steps + large.size()) / static_cast<double>(cost.small_steps + small.size());
  return cost;
}

TEST(ConstantPatternsTest, MeasureTellsLinearFromSuperLinear) {
  struct Case {
    const char* pattern;
    std::string_view unit;
    bool super_linear;
  };
  const Case cases[] = {
      {R"(\d+\s+\w+)", "1 a ", false},
      {R"((?m)^\s*(\w+)=(.*)$)", "a=b\n", false},
      // Rescans the run of letters from each start: quadratic.
      {R"([a-z]+\d)", "a", true},
      // Lazy scan to the end of the subject from each opening word: quadratic.
      {R"((?s)BEGIN.*?END\d)", "BEGIN END ", true},
      // Nested repetition: exponential, stopped by the budget.
      {R"(^(?:a|a?)+b)", "a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    StepCounter counter(PatternSource{"", c.pattern, {}});
    ASSERT_TRUE(counter.compiled());
    std::string small_text;
    std::string large_text;
    while (small_text.size() + c.unit.size() <= kSmallSubject) small_text += c.unit;
    while (large_text.size() + c.unit.size() <= kLargeSubject) large_text += c.unit;
    EXPECT_EQ(measure(counter, small_text, large_text).super_linear(), c.super_linear);
  }
}

TEST(ConstantPatternsTest, NoPatternIsSuperLinear) {
  for (const auto& p : patterns()) {
    if (length_guarded(p)) continue;
    StepCounter counter(p);
    if (!counter.compiled()) continue;  // reported by EveryLiteralPatternCompiles
    const auto small = test_support::pathological_subjects(p.pattern, kSmallSubject);
    const auto large = test_support::pathological_subjects(p.pattern, kLargeSubject);
    for (std::size_t i = 0; i < small.size(); ++i) {
      const Cost cost = measure(counter, small[i].text, large[i].text);
      EXPECT_FALSE(cost.super_linear()) << p.where << ": " << p.pattern << "\n  subject: " << small[i].name
                                        << ", steps " << cost.small_steps << " at " << small[i].text.size()
                                        << " bytes, " << cost.large_steps << (cost.over_budget ? "+" : "") << " at "
                                        << large[i].text.size() << " bytes (growth " << cost.growth << "x)";
    }
  }
}

}  // namespace
}  // namespace brevitron
