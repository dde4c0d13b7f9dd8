// Constant patterns that were rewritten to run in linear time must find
// exactly what their earlier, backtracking forms found. Each case runs both
// forms over many short random texts built from the pieces the pattern cares
// about (short enough for the old form to stay cheap) and compares every
// group of every match. The new form is read from the sources, so the test
// follows the code.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/regex.hpp"
#include "support/pattern_sources.hpp"
#include "support/raw_pattern.hpp"

namespace brevitron {
namespace {

struct RewriteCase {
  const char* name;
  std::string_view file;    // source file under src
  std::string_view marker;  // text found only in the rewritten pattern of that file
  std::string_view before;  // the backtracking form it replaced
  std::string_view prefix;  // put in front of every generated text
  std::vector<std::string_view> pieces;
  int max_pieces = 14;
};

const std::vector<RewriteCase>& cases() {
  static const auto& all = *new std::vector<RewriteCase>{
      {"CompileCommand",
       "core/text_slicer/text_slicer.cpp",
       "clang",
       R"(^(?:\[[\d\-:TZ]+\]\s*)?([\w\-\./]+(?:gcc|g\+\+|clang|ld)(?:\s*[\w\-\./]+)*)\s+.*?\s+-c\s+.*?\s+-o\s+(\S+))",
       "cc/gcc",
       {"x/gcc ", "/usr/bin/clang ", "ld", "g++", " ", "\n", "-c", "-o", " -c ", " -o ", "out.o ", "a.c ", "-W ",
        "[1-2T] ", "\t"},
       9},
      {"CloudFormationStatus",
       "plugins/cloudformation_plugin/cloudformation_plugin.cpp",
       "_",
       R"((?i)([A-Z0-9]+_[A-Z0-9_]+)\s+([A-Za-z0-9-]+)?\s*(.*)$)",
       "",
       {"A", "b", "1", "_", "__", " ", "\t", "-", "x", "\xff", "\xc3\xa9", "\n", "\xe2\x84\xaa"}},
      {"LinkerSourceRef",
       "plugins/gcc_log_plugin/standardise.cpp",
       "undefined reference",
       R"(^(?P<file>.+):\((?P<offset>[^)]+)\): undefined reference to [`'](?P<sym>[^`']+)[`'])",
       "",
       {"a", ":(", ")", "): undefined reference to ", "`", "'", "x", "\n", "(", ":", "main.o:(.text+0x1a", "`sym'"}},
      {"BracketedDiagnostic",
       "plugins/gcc_log_plugin/gcc_log_plugin.cpp",
       "(?P<lvl>",
       R"((?:^|\]\s*)(?P<file>(?:[A-Za-z]:\\?)?[^:\n\[\]]+):(?P<line>\d+):(?P<col>\d+):\s*(?P<lvl>error|warning|note|fatal error): (?P<msg>.*)$)",
       "",
       {"[", "]", " ", "  ", "C:", "\\", "a.c", ":", "1", ":1:2:", " error: ", "warning: ", "x", "\n", "[ 50%] "}},
      {"DiagnosticHeader",
       "plugins/gcc_log_plugin/standardise.cpp",
       "fatal error",
       R"(^\s*(?:[^\s:]+:\d+:\d+:|\d+:\d+:)?\s*(?:fatal error|error|warning|note):|^\s*-->)",
       "",
       {" ", "\t", "a.c:1:2:", "1:2:", "error:", "warning:", "note", "fatal error:", "-->", "x", ":", "\n"}},
      {"GoroutineFrame",
       "plugins/rust_go_plugin/rust_go_plugin.cpp",
       "0x[0-9a-fA-F]+))?$",
       R"(^\s+(?P<file>[^:]+):(?P<line>\d+)(?:\s+\+(?P<offset>0x[0-9a-fA-F]+))?$)",
       "",
       {" ", "\t", "a.go", ":", "12", " +0x1f", "x", "\n", "\t/src/a.go:12"}},
      {"RustLocation",
       "plugins/rust_go_plugin/rust_go_plugin.cpp",
       "(?P<prefix>",
       R"(^(?P<prefix>\s*-->\s*)(?P<file>[^:]+):(?P<line>\d+):(?P<col>\d+)$)",
       "",
       {" ", "\t", "-->", "src/main.rs", ":", "12", "x", "\n", " --> src/lib.rs:3:4"}},
      {"PytestStatus",
       "plugins/pytest_plugin/pytest_plugin.cpp",
       "^(?P<test>",
       R"(^(?P<test>\S+::\S+)\s+(?P<status>PASSED|FAILED|SKIPPED|ERROR|XFAIL|XPASS|RERUN)\b)",
       "",
       {"a", "::", ":", " ", "PASSED", "FAILED", "x", "\t"}},
      {"PytestSummary",
       "plugins/pytest_plugin/pytest_plugin.cpp",
       "(?P<kind>",
       R"((?i)(?P<count>\d+)\s+(?P<kind>failed|passed|skipped|error|errors|xfailed|xpassed|rerun|reruns|warnings?))",
       "",
       {"1", "2", " ", "failed", "passed", "warnings", "x", ","}},
      {"GradleTaskCount",
       "plugins/android_gradle_plugin/android_gradle_plugin.cpp",
       "(?P<label>",
       R"((?P<count>\d+)\s+(?P<label>executed|up-to-date|from cache|skipped))",
       "",
       {"1", "2", " ", "executed", "up-to-date", "from cache", "x", ","}},
      {"KubernetesPod",
       "plugins/kubernetes_docker_plugin/kubernetes_docker_plugin.cpp",
       "(?P<ns>",
       R"((?<![\w\-/.])(?P<ns>[\w\-]+)/(?P<pod>[\w\-]+-[a-z0-9]{5,10}-[a-z0-9]{5})(?![\w\-/]|\.\w))",
       "",
       {"ns", "/", "-", "abcde", "abcdefg", "x", "_", " ", "1", "ns/app", "-abcde12", "-xyz12", ".", ".png",
        " ns/app-abcde12-xyz12 ", "\n"}},
      {"VcsGenericPath",
       "plugins/vcs_base/lines.cpp",
       "(?P<path>(?:[a-zA-Z]:",
       R"((?P<path>(?:[a-zA-Z]:\\|//|[./]|[\w.-]+/)[\w./\\-]+(?:\.[\w-]+)?))",
       "",
       {"a", "/", "//", ".", "..", "\\", "C:\\", "-", "x", " ", "\xc3\xa9", "1"}},
      {"PathScanner",
       "core/path_compressor/path_compressor.cpp",
       "\\x{200C}",
       R"((?:[a-zA-Z]:\\|//|\./|\.\./|/|[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-]+/))"
       R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-+_~=@#]+)"
       R"((?:[/\\][\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-+_~=@#]+)*)",
       "",
       {"a", "/", "//", ".", "..", "\\", "C:\\", "-", "+", " ", "\xc3\xa9", "1", "\xe2\x80\x8c"}},
      {"JavacError",
       "plugins/maven_plugin/maven_plugin.cpp",
       "^\\[ERROR\\]",
       R"(^\[ERROR\]\s+(?P<file>(?:[A-Za-z]:\\?)?[^:]+):\[(?P<line>\d+),(?P<col>\d+)\]\s+(?P<message>.+)$)",
       "[ERROR]",
       {" ", "C:", "\\", "a", ":", "[1,2]", "msg", ":[", "1", ",", "\n", " A.java", ":[1,2] ", " C:\\x.java"}},
      {"JavacWarning",
       "plugins/maven_plugin/maven_plugin.cpp",
       "^\\[WARNING\\]",
       R"(^\[WARNING\]\s+(?P<file>(?:[A-Za-z]:\\?)?[^:]+):\[(?P<line>\d+),(?P<col>\d+)\]\s+(?P<message>.+)$)",
       "[WARNING]",
       {" ", "C:", "\\", "a", ":", "[1,2]", "msg", ":[", "1", ",", " A.java", ":[1,2] ", " C:\\x.java"}},
  };
  return all;
}

std::string rewritten_form(const RewriteCase& c) {
  for (const auto& p : test_support::constant_patterns(test_support::source_root())) {
    if (p.where.starts_with(std::string(c.file) + ":") && p.pattern.find(c.marker) != std::string::npos) {
      return p.pattern;
    }
  }
  return {};
}

using Spans = std::vector<std::vector<std::ptrdiff_t>>;

// The old form, run by PCRE2 itself with the wrapper's options, so that a
// search stopped by the match limit is told apart from "no match": the old
// forms hit the wrapper's limit on ordinary text (that is what the rewrites
// mend), and such texts say nothing about whether the new form finds the same.
// The limit here is far lower than the wrapper's, to keep the test quick; a
// text it stops is skipped.
class OldForm {
 public:
  explicit OldForm(std::string_view pattern) : pattern_(pattern, {}) {
    pcre2_set_match_limit(pattern_.context(), 100'000);
  }

  // nullopt when a search ran into the limit.
  std::optional<Spans> matches(std::string_view text) {
    Spans out;
    const int rc = pattern_.scan(text, [&](const PCRE2_SIZE* ov, uint32_t pairs) {
      std::vector<std::ptrdiff_t> spans;
      for (uint32_t g = 0; g < pattern_.group_count(); ++g) {
        const bool set = g < pairs && ov[2 * g] != PCRE2_UNSET;
        spans.push_back(set ? static_cast<std::ptrdiff_t>(ov[2 * g]) : -1);
        spans.push_back(set ? static_cast<std::ptrdiff_t>(ov[2 * g + 1]) : -1);
      }
      out.push_back(std::move(spans));
    });
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
      return std::nullopt;
    return out;
  }

 private:
  test_support::RawPattern pattern_;
};

// Every match with the spans of all its groups, in order.
Spans matches(const Regex& re, std::string_view text) {
  std::vector<std::vector<std::ptrdiff_t>> out;
  re.for_each(text, [&](const Captures& caps) {
    std::vector<std::ptrdiff_t> spans;
    for (std::size_t g = 0; g < caps.size(); ++g) {
      const auto m = caps.match(g);
      spans.push_back(m ? static_cast<std::ptrdiff_t>(m->start) : -1);
      spans.push_back(m ? static_cast<std::ptrdiff_t>(m->end) : -1);
    }
    out.push_back(std::move(spans));
    return true;
  });
  return out;
}

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class PatternRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(PatternRewriteTest, FindsWhatTheBacktrackingFormFound) {
  const RewriteCase& c = GetParam();
  const std::string now = rewritten_form(c);
  ASSERT_FALSE(now.empty()) << "no pattern with " << c.marker << " in " << c.file;
  ASSERT_NE(now, c.before) << "the rewrite is gone from " << c.file;
  OldForm before(c.before);
  const Regex after(now);
  std::mt19937 random(20261212);
  constexpr int kTexts = 4000;
  int matched = 0;
  for (int i = 0; i < kTexts; ++i) {
    std::string text(c.prefix);
    const int count = std::uniform_int_distribution<int>(0, c.max_pieces)(random);
    for (int k = 0; k < count; ++k) {
      text += c.pieces[std::uniform_int_distribution<std::size_t>(0, c.pieces.size() - 1)(random)];
    }
    const auto found = before.matches(text);
    if (!found) continue;
    ASSERT_EQ(matches(after, text), *found) << "text: \"" << text << "\"";
    matched += found->empty() ? 0 : 1;
  }
  // The random texts must hit the pattern often enough to say something.
  EXPECT_GE(matched, kTexts / 200);
}

INSTANTIATE_TEST_SUITE_P(Table, PatternRewriteTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevitron
