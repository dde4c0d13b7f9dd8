/*
 * Checks functions that recognise text by the shape of its lines: single lines first, then whole
 * texts, which are tested as a listing, a linter's findings, a package tool's output or a shell
 * linter's report. Nearly all tests walk a local table of input and expected answer, where
 * accepted texts stand beside look-alikes that must be refused. The tests share no state and need
 * no order among themselves. Loosening a rule to admit one more text usually shows up as a failure
 * in a look-alike row.
 */
#include "core/content_analyzer/listing_shapes.hpp"

#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing::read_test_data;

// Many rows differ from a neighbour by one detail. "syscall/exec.go:12:func main() {" is a match,
// while "src/a.c:12:5: error: expected ';'" is not, though both open with a path and a number. The
// dashed form "src/a.py-4-import os" counts as a match as well, and blanks inside a path do not
// stop it from being one.
TEST(ListingShapesTest, LineKinds) {
  // Rows fill the members by position, so the order of the members has to stay in step with the
  // table.
  const struct {
    // A view is enough here because each row points at a string literal, which lives as long as
    // the program.
    std::string_view line;
    // A size and a tab settle the kind before the rest is read as a search result:
    // "8\tlogs/a.txt:12:b" is kSized although what follows the tab has the path, number and text
    // of a match. A second tab undoes it, so "4\tfoo\tbar" is kNone.
    PathLineKind kind;
  } cases[] = {
      {"./syscall/types_darwin.go", PathLineKind::kPath},
      {"/usr/share/doc/My Docs/a b.txt", PathLineKind::kPath},
      {"src/img/", PathLineKind::kPath},
      {"README.md", PathLineKind::kPath},
      {"syscall/exec.go:12:func main() {", PathLineKind::kMatch},
      {"src/a.py-4-import os", PathLineKind::kMatch},
      {"src/a.c:12:5: error: expected ';'", PathLineKind::kNone},      // a compiler's diagnostic
      {"app/models.py:3: error: Name 'x' is not defined", PathLineKind::kNone},  // a type checker's
      {"tests/test_a.py::test_b PASSED", PathLineKind::kNone},
      {"tests/test_a.py ..F.   [ 50%]", PathLineKind::kNone},
      {"    at Object.<anonymous> (/app/index.js:3:9)", PathLineKind::kNone},
      {"./src:", PathLineKind::kNone},
      {"4.0K\t./src/a b.c", PathLineKind::kSized},
      // A package's version in du's path is no search result's line number.
      {"4.0K\tdoc/libgcr-base-3-1/changelog.Debian.gz", PathLineKind::kSized},
      {"12K\t./lib/python3.11-2-1/x.py", PathLineKind::kSized},
      {"8\tlogs/a.txt:12:b", PathLineKind::kSized},
      {"2024-03-11T10:00:00Z,10.0.3.4,GET,\"/a/b\",200,0.1", PathLineKind::kNone},  // an access log's row
      {"4\tfoo\tbar", PathLineKind::kNone},
      {"Note: 12: see the manual", PathLineKind::kNone},
      {"", PathLineKind::kNone},
  };
  // The line itself is streamed because the rows have no names; for the empty row the message
  // therefore ends with nothing. EXPECT rather than ASSERT lets the remaining rows run after a
  // failure.
  for (const auto& c : cases) EXPECT_EQ(path_line_kind(c.line), c.kind) << c.line;
}

// An entry here is a long-listing line with two numbers in front of the mode. The cases vary the
// padding, the date and the file type, then take away one required part at a time.
TEST(ListingShapesTest, FindLsEntries) {
  // Padded columns, a regular file, and a year in the place of the time of day.
  EXPECT_TRUE(is_find_ls_entry("   249529      4 -rw-r--r--   1 root     root         3240 Apr 27  2026 include/a.h"));
  // The same shape with no leading blanks, a directory's mode, a time instead of a year and an
  // absolute path.
  EXPECT_TRUE(is_find_ls_entry("4301041 4 drwxr-xr-x 3 root root 4096 Dec 16 10:16 /usr/lib/x"));
  // This is the first entry without its two leading numbers, which leaves an ordinary long-listing
  // line; the numbers are what tell the two apart.
  EXPECT_FALSE(is_find_ls_entry("-rw-r--r--   1 root     root         3240 Apr 27  2026 include/a.h"));
  // Two leading numbers do not suffice when no mode follows them.
  EXPECT_FALSE(is_find_ls_entry("   12 34 not an entry"));
  EXPECT_FALSE(is_find_ls_entry(""));
}

// The command line above the paths can decide the answer: PackageFiles and PackageSearch hold the
// same six paths, yet only the one under "dpkg -L" is a listing. A rule that looked at the paths
// alone would fail one of the two.
TEST(ListingShapesTest, ReadsAsListing) {
  const struct {
    const char* name;
    // An owning string, since some rows are read from test data while the table is being built.
    std::string text;
    bool listing;
  } cases[] = {
      // Real outputs that build and test readers claimed for the words their names hold.
      {"DuSummaries", read_test_data("ls_listing", "du_sh_star.txt"), true},
      {"RecursiveListingOfOneDirectory", read_test_data("ls_listing", "ls_R_one_directory.txt"), true},
      {"BareNames", read_test_data("ls_listing", "ls_1_usr_bin.txt"), true},
      {"FindLs", read_test_data("ls_listing", "find_ls.txt"), true},
      {"Paths", "$ find src -type f\nsrc/a.c\nsrc/b.c\nsrc/lib/c.c\nsrc/lib/d.c\nsrc/e.h\n", true},
      {"PackageFiles", "$ dpkg -L bash\n/.\n/bin\n/bin/bash\n/etc\n/etc/bash.bashrc\n/etc/skel\n", true},
      {"PackageFilesByQuery", "dpkg-query --listfiles tar\n/.\n/bin\n/bin/tar\n/usr\n/usr/lib\n/usr/lib/mime\n", true},
      // Another dpkg command heads no listing of paths.
      {"PackageSearch", "$ dpkg -S /bin/bash\n/.\n/bin\n/bin/bash\n/etc\n/etc/bash.bashrc\n/etc/skel\n", false},
      {"LongListing",
       "total 8\n-rw-r--r-- 1 root root 3 Dec 13 03:44 a\n-rw-r--r-- 1 root root 3 Dec 13 03:44 b\n"
       "-rw-r--r-- 1 root root 3 Dec 13 03:44 c\n-rw-r--r-- 1 root root 3 Dec 13 03:44 d\n"
       "-rw-r--r-- 1 root root 3 Dec 13 03:44 e\n",
       true},
      // Search results and diagnostics have readers of their own.
      {"LinkerErrors",
       "a.c:12: undefined reference to `f'\na.c:13: undefined reference to `g'\nb.c:2: undefined reference to `h'\n"
       "b.c:3: undefined reference to `i'\nb.c:4: undefined reference to `j'\n",
       false},
      {"PytestRun",
       "============ test session starts ============\ncollected 5 items\n\ntests/test_a.py ..F..\n\n"
       "FAILED tests/test_a.py::test_c - assert 1 == 2\n=== 1 failed, 4 passed in 0.1s ===\n",
       false},
      {"MakeLog", "make[1]: Entering directory '/src'\ncc -c a.c\ncc -c b.c\ncc -o app a.o b.o\nmake[1]: Leaving\n", false},
      {"FewNames", "alpha\nbeta\ngamma\n", false},
  };
  for (const auto& c : cases) {
    // The trace lasts for one pass of the loop, so a failure carries the name of its own row and
    // not the whole text.
    SCOPED_TRACE(c.name);
    // With 5 as the argument, Paths passes on exactly five paths under its command, while
    // FewNames, with three plain names, is refused. Shortening an accepted row can therefore
    // change its answer.
    EXPECT_EQ(reads_as_listing(c.text, 5), c.listing);
  }
}

// A linter's findings, under its command line or not, with a closing count
// among them; search results whose matched lines open with a blank, and a
// test run, are no findings.
TEST(ListingShapesTest, ReadsAsFindings) {
  // Five findings, as many as the number passed to the check below, with a line and a column but
  // neither a severity word nor a rule code. Recognition cannot depend on either of those.
  const std::string pyflakes =
      "pkg/_pytest/main.py:600:5: redefinition of unused 'perform_collect' from line 594\n"
      "pkg/_pytest/main.py:605:5: redefinition of unused 'perform_collect' from line 600\n"
      "pkg/lexers/javascript.py:11:1: 'pygments.lexer.bygroups' imported but unused\n"
      "pkg/lexers/javascript.py:12:1: 'pygments.util.get_bool_opt' imported but unused\n"
      "pkg/lexers/math.py:12:1: 'pygments.lexers.matlab.OctaveLexer' imported but unused\n";
  // These findings give a line but no column, so the column has to stay optional. The closing
  // count names no file and must not spoil the verdict on the five lines above it.
  const std::string mypy =
      "yaml/tokens.py:3: error: Function is missing a type annotation  [no-untyped-def]\n"
      "yaml/tokens.py:6: error: Function is missing a type annotation  [no-untyped-def]\n"
      "yaml/nodes.py:2: error: Function is missing a type annotation  [no-untyped-def]\n"
      "yaml/nodes.py:9: error: Function is missing a type annotation  [no-untyped-def]\n"
      "yaml/error.py:4: error: Function is missing a type annotation  [no-untyped-def]\n"
      "Found 5 errors in 3 files (checked 17 source files)\n";
  // Four of the five paths end in "apt-key", which has no dot, so a file name cannot be required
  // to have an extension.
  const std::string shellcheck =
      "/usr/bin/apt-key:5:8: warning: Declare and assign separately to avoid masking return values. [SC2155]\n"
      "/usr/bin/apt-key:37:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
      "/usr/bin/apt-key:47:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
      "/usr/bin/apt-key:134:104: warning: Quote the grep pattern so the shell won't interpret it. [SC2062]\n"
      "/usr/bin/gettext.sh:12:3: note: Double quote to prevent globbing and word splitting. [SC2086]\n";
  // Five findings again, two of them at column 0, so a column may be zero. The module head, the
  // rule of dashes and the rating surround them.
  const std::string pylint =
      "************* Module pkg._native\n"
      "pkg/_native.py:1:0: C0114: Missing module docstring (missing-module-docstring)\n"
      "pkg/_native.py:6:11: C0103: Argument name \"s\" doesn't conform to snake_case naming style (invalid-name)\n"
      "pkg/_native.py:30:18: C0103: Argument name \"s\" doesn't conform to snake_case naming style (invalid-name)\n"
      "pkg/_native.py:46:13: C0103: Argument name \"s\" doesn't conform to snake_case naming style (invalid-name)\n"
      "pkg/_native.py:52:0: C0301: Line too long (104/100) (line-too-long)\n"
      "\n"
      "-----------------------------------\n"
      "Your code has been rated at 7.14/10\n";
  const struct {
    const char* name;
    // Rows such as "$ pyflakes3 pkg\n" + pyflakes build a temporary string; a view of it would
    // dangle once the table was initialised.
    std::string text;
    // SearchResults has five lines with a path and a number and is still refused. A blank after
    // the number cannot be the whole test, because each mypy finding has one too
    // ("yaml/tokens.py:3: error:"); the search rows have at least two.
    bool findings;
  } cases[] = {
      {"Pyflakes", pyflakes, true},
      {"PyflakesUnderItsCommand", "$ pyflakes3 pkg\n" + pyflakes, true},
      {"MypyWithItsCount", mypy, true},
      {"ScriptsWithoutExtension", shellcheck, true},
      {"SearchResults", "a.py:1:    import os\na.py:7:    os.sep\nb.py:2:    import os\nb.py:3:  x\nc.py:9:  y\n", false},
      {"TestRun", "tests/test_a.py ..F..\n\nFAILED tests/test_a.py::test_c - assert 1 == 2\n", false},
      {"TooFew", "a.py:1:1: F401 'os' imported but unused\n", false},
      // A linter's frame (a module's head, its rating) is no line of another kind.
      {"PylintWithItsFrame", "$ pylint pkg/_native.py\n" + pylint, true},
      {"FrameAlone", "************* Module pkg._native\n\n-----------------------------------\n"
                     "Your code has been rated at 10.00/10\n", false},
      {"SearchResultsUnderRules", "--------------------\na.py:1:    import os\na.py:7:    os.sep\n"
                                  "b.py:2:    import os\nb.py:3:  x\nc.py:9:  y\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // FrameAlone and PylintWithItsFrame belong together: frame lines do not count against the
    // findings, but without findings they do not make a report either.
    EXPECT_EQ(reads_as_findings(c.text, 5), c.findings);
  }
}

// What package tools print names build tools, compilers and bundlers among
// its packages; their readers leave it alone. Lines of the tools' own
// shapes, each case cut from a real output on a Debian machine.
TEST(ListingShapesTest, ReadsAsPackageOutput) {
  // The words in a text cannot decide here, since "gradle" stands in accepted searches and logs
  // while GradleBuild is refused. What counts is how the lines are built.
  const struct {
    const char* name;
    std::string text;
    // ProseWithDashes has " - " in two of its three lines and is refused; SearchWebpack has it in
    // all three, each time after a package name, and is accepted. NpmInstall speaks of added
    // packages and is still no package output.
    bool package;
  } cases[] = {
      {"SearchUnderItsCommand",
       "$ apt-cache search gradle\nlibgradle-android-plugin-java - Android Plugin for Gradle\n"
       "gradle - Powerful build system for the JVM\ngradle-doc - Powerful build system for the JVM - Documentations\n",
       true},
      {"SearchWebpack",
       "node-babel-loader - babel module loader for webpack\nnode-coffee-loader - coffee loader module for webpack\n"
       "node-compression-webpack-plugin - Prepare compressed versions of assets\n",
       true},
      {"Depends", "bash\n  PreDepends: libc6\n  Depends: base-files\n  |Depends: debianutils\n  Suggests: bash-doc\n",
       true},
      {"VirtualProviders", "<libboost-graph1.42-dev>\n<libboost-graph1.46-dev>\n<libboost-graph1.48-dev>\n", true},
      {"ReverseDependsCut", "  libwlroots10\n  wlr-randr\n  |wlogout\n  wl-clipboard\n", true},
      {"Record",
       "Package: gradle\nStatus: install ok installed\nVersion: 4.4.1-18\nDescription: Powerful build system\n"
       " Gradle is a build tool with a focus on whole project automation.\n .\n Homepage: https://gradle.org\n",
       true},
      {"AlternativesLog",
       "update-alternatives 2025-06-24 14:36:53: run with --quiet --install /usr/bin/c++ c++ /usr/bin/g++ 20\n"
       "update-alternatives 2025-06-24 14:36:53: link group c++ updated to point to /usr/bin/g++\n",
       true},
      {"DpkgLog",
       "2025-06-24 14:36:25 startup archives unpack\n2025-06-24 14:36:25 install gradle:all <none> 4.4.1-18\n"
       "2025-06-24 14:36:25 status half-installed gradle:all 4.4.1-18\n",
       true},
      {"SimulatedInstall",
       "$ apt-get -s install gradle\nReading package lists...\nBuilding dependency tree...\n"
       "The following NEW packages will be installed:\n  gradle libgradle-core-java\n"
       "0 upgraded, 2 newly installed, 0 to remove and 0 not upgraded.\n"
       "Inst gradle (4.4.1-18 Debian:12.13/stable [all])\nConf gradle (4.4.1-18 Debian:12.13/stable [all])\n",
       true},
      // An upgrade, reinstall or removal names the installed version in brackets.
      {"SimulatedReinstall",
       "$ apt-get -s reinstall gradle zip\nReading package lists...\n"
       "0 upgraded, 0 newly installed, 2 reinstalled, 1 to remove and 0 not upgraded.\n"
       "Remv unzip [6.0-28]\nInst gradle [4.4.1-18] (4.4.1-18 Debian:12.13/stable [all])\n"
       "Inst zip [3.0-13] (3.0-13+deb12u1 Debian-Security:12/oldstable-security [amd64])\n"
       "Conf gradle (4.4.1-18 Debian:12.13/stable [all])\n"
       "Conf zip (3.0-13+deb12u1 Debian-Security:12/oldstable-security [amd64])\n",
       true},
      {"AptHistory",
       "Start-Date: 2025-06-24  14:36:29\nCommandline: apt-get install -qqy nodejs npm\n"
       "Install: nodejs:amd64 (18.19.0), npm:all (9.2.0)\nEnd-Date: 2025-06-24  14:36:31\n",
       true},
      {"GradleBuild",
       "> Task :app:compileJava\n> Task :app:test FAILED\n\nFAILURE: Build failed with an exception.\n\n"
       "* What went wrong:\nExecution failed for task ':app:test'.\n\nBUILD FAILED in 3s\n",
       false},
      {"NpmInstall",
       "npm WARN deprecated request@2.88.0: request has been deprecated\n\nadded 100 packages in 15s\n", false},
      {"GccBuild", "gcc -c a.c -o a.o\na.c:3:1: error: expected ';' before '}' token\nmake: *** [a.o] Error 1\n",
       false},
      {"NamesOneALine", "alpha\nbeta\ngamma\ndelta\n", false},
      // Addresses of a disassembly read like names with an architecture
      // ("  69:"); indented tags like virtual packages.
      {"Disassembly",
       "0000000000000069 <ring_get>:\n  69:\t55                   \tpush   %rbp\n"
       "  6a:\t48 89 e5             \tmov    %rsp,%rbp\n  6d:\t48 89 7d e8          \tmov    %rdi,-0x18(%rbp)\n"
       "  71:\t48 8b 45 e8          \tmov    -0x18(%rbp),%rax\n",
       false},
      {"Markup", "<html>\n  <head>\n  <body>\n    <table>\n      <tr>\n        <td>35</td>\n      </tr>\n", false},
      {"ProseWithDashes", "Notes - for the team\nWe moved the build - see below.\nThanks.\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the other whole-text checks, this one takes no count, and short texts must pass:
    // AlternativesLog has only two lines.
    EXPECT_EQ(reads_as_package_output(c.text), c.package);
  }
}

// A shell linter in a compiler's shape: every finding closes with its
// rule's code. A compiler's warnings (their flag closes them) and a build
// with one such finding among its steps are no shell lint.
TEST(ListingShapesTest, ReadsAsShellLint) {
  // The five findings cover the severities warning, note and error, and paths with and without an
  // extension. In the fourth, the escaped '\\r' puts a backslash and an r into the text, not a
  // carriage return, and a blank and a full stop stand before the closing code.
  const std::string findings =
      "/usr/bin/apt-key:5:8: warning: Declare and assign separately to avoid masking return values. [SC2155]\n"
      "/usr/bin/apt-key:37:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
      "/usr/bin/apt-key:47:9: note: Double quote to prevent globbing and word splitting. [SC2086]\n"
      "/usr/bin/apt-config:1:57: error: Literal carriage return. Run script through tr -d '\\r' . [SC1017]\n"
      "lib/run.sh:12:3: note: Double quote to prevent globbing and word splitting. [SC2086]\n";
  const struct {
    const char* name;
    std::string text;
    // CompilerWarnings also has five lines with path, line, column and severity, so only the
    // bracket at the end separates it from the findings: "[-Wunused-variable]" against "[SC2086]".
    // In AmongBuildSteps all five findings are present, but a compile step and a make error around
    // them turn the answer to false, whereas the "$ shellcheck" line of UnderItsCommand does not.
    bool shell_lint;
  } cases[] = {
      {"Bare", findings, true},
      {"UnderItsCommand", "$ shellcheck -f gcc /usr/bin/apt-key lib/run.sh\n" + findings, true},
      {"CompilerWarnings",
       "a.c:3:7: warning: unused variable 'x' [-Wunused-variable]\n"
       "a.c:4:7: warning: unused variable 'y' [-Wunused-variable]\n"
       "a.c:5:7: warning: unused variable 'z' [-Wunused-variable]\n"
       "b.c:9:1: warning: no newline at end of file [-Wnewline-eof]\n"
       "b.c:2:5: warning: implicit declaration of function 'f' [-Wimplicit-function-declaration]\n",
       false},
      {"AmongBuildSteps", "gcc -c a.c -o a.o\n" + findings + "make: *** [Makefile:4: a.o] Error 1\n", false},
      {"TooFew", findings.substr(0, findings.find('\n') + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TooFew keeps the first finding up to and including its line feed, so one well-formed line is
    // measured against 5 and refused.
    EXPECT_EQ(reads_as_shell_lint(c.text, 5), c.shell_lint);
  }
}

}  // namespace
}  // namespace brevitron
