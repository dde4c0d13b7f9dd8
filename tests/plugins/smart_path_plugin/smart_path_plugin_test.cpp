#include "plugins/smart_path_plugin/smart_path_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/json_plugin/json_plugin.hpp"
#include "plugins/nodejs_plugin/nodejs_plugin.hpp"
#include "plugins/pytest_plugin/pytest_plugin.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing_support::make_slice;

std::string repeated(std::string_view line_template, int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    std::string line(line_template);
    line.replace(line.find('#'), 1, std::to_string(n * 7));
    out += line + "\n";
  }
  return out;
}

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(SmartPathTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"NoSeparator", "main.c: error[E0308]: mismatched types", false, 0.0F},
      // A linter run over files of the current directory names no directory.
      {"FindingsOfBareFiles",
       "typed.py:4: error: Incompatible types in assignment  [assignment]\n"
       "typed.py:5: error: Incompatible return value type  [return-value]\n"
       "typed.py:8: error: Incompatible types in assignment  [assignment]\n"
       "typed.py:9: error: Incompatible return value type  [return-value]\n"
       "util.py:12: error: Incompatible types in assignment  [assignment]\n"
       "Found 5 errors in 2 files (checked 2 source files)\n",
       true, 0.9F},
      {"FewFindingsOfBareFiles", "typed.py:4: error: Incompatible types in assignment  [assignment]\n", false, 0.0F},
      {"PlainPath", "/usr/lib/libfoo.so", true, 0.9F},
      // The command line names the file the tool read; the output under it holds no path.
      {"PathOnlyInTheCommandLine", "$ tail -n 2 /var/log/dpkg.log\n2026-05-09 07:29:25 status installed a:amd64 1\n", false,
       0.0F},
      {"PathsUnderTheCommandLine", "$ find /usr/lib -name '*.so'\n/usr/lib/libfoo.so\n", true, 0.9F},
      {"Backslash", "C:\\tools\\bin\\run.exe", true, 0.9F},
      {"Diagnostic", "error[E0308]: mismatched types\n --> src/parser.c:4:5\n  |\n4 |     let x = 1;\n", true, 0.15F},
      {"NpmOutput", "npm ERR! code ENOENT\nnpm ERR! path /app/package.json\n", true, 0.15F},
      {"CargoTestRun", "running 3 tests\ntest a ... ok\nsrc/lib.rs done\n", true, 0.15F},
      {"EmbeddedTestSummary", "crate a: test result: ok. 3 passed\nsrc/lib.rs\n", true, 0.15F},
      {"TestSummaryAtLineStart", "test result: ok. 3 passed\nsrc/lib.rs\n", true, 0.9F},
      {"NumberedBuildStep", "#5 [internal] load build definition\n/app/Dockerfile\n", true, 0.15F},
      {"NumberedStepWithoutInternal", "#5 building\n/app/Dockerfile\n", true, 0.9F},
      {"HashWithoutDigits", "#x [internal]\n/app/Dockerfile\n", true, 0.9F},
      {"ImageNaming", "naming to docker.io/library/app:latest\n", true, 0.15F},
      {"ScriptFrame", "    at run (/app/src/index.js:10:5)\n", true, 0.15F},
      {"KubectlLine", "kubectl apply -f k8s/deploy.yaml\n", true, 0.15F},
      // Texts a tool line may hold anywhere are looked for in the slice first:
      // the leading blank of one cut off by trimming, one split across two
      // lines, and one at the very end of the slice.
      {"TestSummaryAfterBlanks", "  test result: ok. 3 passed\nsrc/lib.rs\n", true, 0.9F},
      {"TestSummaryOnLaterLine", "  test result: ok\nsrc/lib.rs test result: ok\n", true, 0.15F},
      {"JestSplitAcrossLines", "run jest\n src/a.js\n", true, 0.9F},
      {"ToolNameAtSliceEnd", "src/a.js\nran vitest", true, 0.15F},
      {"ToolNameUpperCase", "src/a.js\nWEBPACK build\n", true, 0.9F},
      {"DockerComposeMidLine", "/srv/app: running docker-compose up\n", true, 0.15F},
  };
  const SmartPathPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

// A line (after blanks) typical of a build, test, container, cluster or script
// tool makes the plugin defer to the plugin of that tool.
TEST(SmartPathTest, ToolOutputLines) {
  struct Case {
    std::string_view line;
    bool want;
  };
  const Case cases[] = {
      {"goroutine 1 [running]:", true},      {"   Compiling serde v1.0", true},
      {"Finished [1/2] target(s) in 3s", true}, {"=> [internal] load metadata", true},
      {"failed to solve: rpc error", true},  {"writing image sha256:abc", true},
      {"CONTAINER ID   IMAGE", true},         {"deployment.apps/web created", true},
      {"error: deployment \"web\" exceeded", true}, {"run docker compose up", true},
      {"at async main (file.mjs:1:1)", true}, {"at helper (lib.ts:3:9)", true},
      {"at helper (lib.py:3)", false},       {"pnpm install", true},
      {"node:internal/modules/run_main", true}, {"PASS src/a.test.js", true},
      {"run jest --ci", true},               {"webpack 5 compiled", true},
      {"plain words", false},                {"test result: ok", false},
      // Every opening the tests recognise, and near misses.
      {"naming to docker.io/library/app", true}, {"#12 [internal] load .dockerignore", true},
      {"kubectl get pods", true},            {"statefulset.apps/db created", true},
      {"daemonset.apps/agent created", true}, {"waiting for deployment \"web\" rollout", true},
      {"node_modules/.bin/tsc", true},       {"npm ERR! code 1", true},
      {"npm_config_cache=/tmp", true},       {"yarn add left-pad", true},
      {"npx tsc -p .", true},                {"jest --ci", true},
      {"FAIL src/a.test.js", true},          {"running 2 tests", true},
      {"\u00a0Compiling serde v1.0", true},  {"\u3000kubectl apply", true},
      {"Kubectl apply", false},              {"fail src/a.test.js", false},
      {"at helper (lib.js:3:9)", true},      {"xat helper (lib.js:3:9)", false},
  };
  const SmartPathPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::string text = std::string(c.line) + "\nsrc/app/main.c\n";
    const Detection d = plugin.detect(make_slice(text));
    EXPECT_TRUE(d.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.want ? 0.15F : 0.9F);
  }
}

// Empty gutter lines of a diagnostic go; a caret line keeps its label, and
// "|" lines that no diagnostic owns (code, a table) stay as written.
TEST(SmartPathTest, DiagnosticsLoseEmptyGutterLines) {
  const SmartPathPlugin plugin;
  const std::string out = plugin.compress_text(
      "error[E0308]: mismatched types\n --> a.rs:4:5\n  |\n4 |     let x = 1;\n  |     ^ expected `u32`\nend", nullptr);
  EXPECT_EQ(out, "error[E0308]: mismatched types\n --> a.rs:4:5\n4 |     let x = 1;\n  |     ^ expected `u32`\nend\n");
  const std::string code =
      "note: the pattern below\nPATTERN = re.compile(r'''\n        Inf(inity)?\n    |\n        NaN\n''')\n"
      "| a | b |\n|\n";
  EXPECT_EQ(plugin.compress_text(code, nullptr), code);
  EXPECT_EQ(plugin.compress_text("no anchor\n  | kept\nlast", nullptr), "no anchor\n  | kept\nlast");
  EXPECT_TRUE(SmartPathPlugin::has_diagnostic_anchor("ok\n   note: see here"));
  EXPECT_FALSE(SmartPathPlugin::has_diagnostic_anchor("errors: 0"));
}

// A message that recurs at many places is written once, in the dictionary;
// every place stays on its line and the text comes back byte for byte.
TEST(SmartPathTest, RecurringFindingMessagesFold) {
  const std::string untyped = "error: Function is missing a type annotation  [no-untyped-def]";
  const std::string quote = "SC2086 (info): Double quote to prevent globbing and word splitting.";
  struct Case {
    const char* name;
    std::string input;
    std::string message;
    std::size_t written;  // times the message stands in the compact text
  };
  const Case cases[] = {
      {"TypeChecker", repeated("pkg/util.py:#: " + untyped, 6), untyped, 0},
      {"LintWithColumn", repeated("pkg/a.py:#:80: E302 expected 2 blank lines, found 1", 5),
       "E302 expected 2 blank lines, found 1", 0},
      {"ShellLinterCarets", repeated("\nIn a.sh line #:\necho $x\n     ^-^ " + quote, 4), quote, 0},
      {"PackageSteps", repeated("Inst lib#-perl (1.0-2 Debian:12.15/oldstable [all])", 4) +
                           repeated("Conf lib#-perl (1.0-2 Debian:12.15/oldstable [all])", 4),
       "Debian:12.15/oldstable [all])", 0},
      // A short message twice does not pay for its entry; a long one does.
      {"ShortTwiceStays", repeated("pkg/a.py:#:1: W291 trailing whitespace", 2), "W291 trailing whitespace", 2},
      {"LongTwiceFolds", repeated("pkg/util.py:#: " + untyped, 2), untyped, 0},
      // A shell's dollar signs fold like any text ...
      {"ShellDollarsFold", repeated("a.sh:#:3: note: Expressions don't expand in single quotes, use $'..' [SC2016]", 6),
       "use $'..' [SC2016]", 0},
      {"BackticksCaret", repeated("\nIn a.sh line #:\nos=`uname`\n   ^-----^ SC2006 (style): Use $(...) notation "
                                  "instead of legacy backticks `...`.", 4),
       "Use $(...) notation", 0},
      {"VariableFolds", repeated("a.sh:#:9: warning: $HOME/bin is not a directory of this run [SC9999]", 6),
       "$HOME/bin", 0},
      // ... but a word that reads as a reference, or a place without a message, stays as written.
      {"ReferenceFormStays", repeated("a.py:#:3: error: Name \"$P2\" is not defined in this scope  [name-defined]", 6),
       "Name \"$P2\" is not defined", 6},
      {"NotAFinding", repeated("step #: " + untyped, 6), untyped, 6},
      {"PlaceWithoutBlank", repeated("a.py:#:" + untyped, 6), untyped, 6},
  };
  const SmartPathPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compressed = compress_one(plugin, c.input);
    EXPECT_EQ(occurrences(compressed.text, c.message), c.written) << compressed.text;
    EXPECT_EQ(compressed.dictionary.resolve_recursive(compressed.text), c.input);
    if (c.written == 0) {
      EXPECT_LT(compressed.text.size(), c.input.size());
    }
  }
}

TEST(SmartPathTest, FilesNamedByManyFindingsBecomeOnePathEntry) {
  const std::string deep = "/usr/lib/python3/dist-packages/pkg/module_utils/basic.py";
  struct Case {
    const char* name;
    std::string input;
    std::string place;    // the file's name and the colon after it
    std::size_t written;  // times it stands in the compact text
  };
  const Case cases[] = {
      {"TypeChecker", repeated("pkg/templating/environment.py:#: error: Missing type parameters  [type-arg]", 8),
       "environment.py:", 0},
      {"ContextNotes",
       repeated("pkg/templating/environment.py: note: In function \"f#\":\n"
                "pkg/templating/environment.py:12: error: Function is missing a return type annotation", 4),
       "environment.py:", 0},
      {"AbsoluteWithColumns", repeated(deep + ":#:1: F401 'os' imported but unused", 8), "basic.py:", 0},
      {"ShellLinter", repeated("/usr/share/debhelper/scripts/postinst-init:#:7: note: Double quote [SC2086]", 8),
       "postinst-init:", 0},
      // Two findings of a file do not pay for its entry.
      {"TwiceStays", repeated("pkg/templating/environment.py:#: error: Missing type parameters  [type-arg]", 2),
       "environment.py:", 2},
      // A place that reads as a reference, or no place at all, stays as written.
      {"ReferenceFormStays", repeated("$P2/templating/environment.py:#:1: F401 'os' imported but unused", 8),
       "environment.py:", 8},
      {"StepNumbersStay", repeated("  pkg/templating/environment.py:#: error: Missing type parameters", 8),
       "environment.py:", 8},
  };
  const SmartPathPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compressed = compress_one(plugin, c.input);
    EXPECT_EQ(occurrences(compressed.text, c.place), c.written) << compressed.text;
    EXPECT_EQ(compressed.dictionary.resolve_recursive(compressed.text), c.input);
    // Every finding stays on its line, with its line number.
    EXPECT_EQ(occurrences(compressed.text, "\n"), occurrences(c.input, "\n"));
    EXPECT_TRUE(compressed.text.contains(":56:") || !c.input.contains(":56:"));
  }
}

TEST(SmartPathTest, ReadsAShellLinterRunWhole) {
  const std::string head = "\nIn /usr/bin/apt-key line 5:\nexport IFS=x\n";
  struct Case {
    std::string head;
    std::string tail;
    bool whole;
  };
  const Case cases[] = {
      {head, "For more information:\n  https://example.org/wiki/SC2086 -- Double quote to prevent globbing ...\n",
       true},
      {head, "echo $x\n     ^-^ SC2086 (info): Double quote to prevent globbing and word splitting.\n\n", true},
      // The linter's run is followed by something else, or starts elsewhere
      // (its own command line may stand above it).
      {head, "  https://example.org/wiki/SC2086 -- Double quote\n$ make\n", false},
      {"$ shellcheck a.sh\n" + head, "     ^-^ SC2086 (info): Double quote.\n", true},
      {"$ make lint\n" + head, "     ^-^ SC2086 (info): Double quote.\n", false},
      {"In the line of duty:\n", "     ^-^ SC2086 (info): Double quote.\n", false},
  };
  const SmartPathPlugin plugin;
  for (const Case& c : cases) {
    EXPECT_EQ(plugin.reads_whole(c.head, c.tail), c.whole) << c.head << "---\n" << c.tail;
  }
}

TEST(SmartPathTest, HostileInputReturns) {
  // A path of 200,000 segments, a line of slashes, binary bytes around a path,
  // a diagnostic with 100,000 gutter lines and a path cut off mid-segment.
  std::string deep_path;
  for (int i = 0; i < 200'000; ++i) deep_path += "/a";
  std::string gutters = "error: boom\n --> src/main.rs:1:1\n";
  for (int i = 0; i < 100'000; ++i) gutters += "  |\n";
  const std::string cases[] = {
      deep_path + "/file.txt\n",
      std::string(1 << 20, '/'),
      testing_support::bytes("\xFF\xFE\x00/srv/app/releases/current/\x80" "config.yml\x01"),
      gutters,
      "/var/lib/docker/overlay2/3f9c2b1a",
  };
  const SmartPathPlugin plugin;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.substr(0, 40));
    auto manager = std::make_shared<DictionaryManager>();
    (void)plugin.detect(make_slice(input));
    const std::string out = testing_support::joined(testing_support::compress_once(plugin, input, manager));
    EXPECT_LE(out.size(), input.size() + 1);
  }
}

// A Python linter's findings over a test runner's or a syntax highlighter's
// own sources name "pytest" and "javascript" in their paths: the readers of
// those tools leave them to the path reader, which folds what recurs.
TEST(SmartPathPluginTest, LintFindingsAreLeftByTheReadersOfToolsTheirPathsName) {
  const std::string findings =
      "pkg/_pytest/main.py:600:5: redefinition of unused 'perform_collect' from line 594\n"
      "pkg/_pytest/python_api.py:789:1: redefinition of unused 'raises' from line 780\n"
      "pkg/lexers/javascript.py:11:1: 'pygments.lexer.bygroups' imported but unused\n"
      "pkg/lexers/javascript.py:12:1: 'pygments.util.get_bool_opt' imported but unused\n"
      "pkg/lexers/javascript.py:14:1: 'pygments.util.iteritems' imported but unused\n"
      "pkg/lexers/jsx.py:3:1: 'pygments.lexers.javascript.JavascriptLexer' imported but unused\n";
  // Messages quote code: an object or a quoted key in one is no document.
  const std::string quoting =
      "************* Module pkg.env\n"
      "pkg/env.py:864:29: R1735: Consider using '{\"deflated\": ZIP_DEFLATED, \"stored\": ZIP_STORED}' instead of a "
      "call to 'dict'. (use-dict-literal)\n"
      "pkg/env.py:870:8: W0212: Access to a protected member _tpl of a client class (protected-access)\n"
      "pkg/env.py:871:8: W0212: Access to a protected member _tpl of a client class (protected-access)\n"
      "pkg/env.py:902:4: R0913: Too many arguments (8/5) (too-many-arguments)\n"
      "pkg/env.py:990:15: C0209: Formatting a regular string which could be a f-string (consider-using-f-string)\n"
      "pkg/env.py:1002:0: C0301: Line too long (104/100) (line-too-long)\n";
  for (const std::string& text : {findings, "$ pyflakes3 pkg\n" + findings, quoting, "$ pylint pkg\n" + quoting}) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_FALSE(PytestPlugin().detect(make_slice(text)).matched);
    EXPECT_FALSE(NodeJsPlugin().detect(make_slice(text)).matched);
    EXPECT_FALSE(JsonPlugin().detect(make_slice(text)).matched);
    EXPECT_TRUE(SmartPathPlugin().detect(make_slice(text)).matched);
  }
}

}  // namespace
}  // namespace brevitron
