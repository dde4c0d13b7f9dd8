#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/ls_listing_plugin/listing_read_back.hpp"
#include "plugins/rust_go_plugin/rust_go_plugin.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using testing_support::listing_read_back;

std::string find_output() {
  std::string out = ".\n./go.mod\n";
  for (const char* dir : {"./net/http", "./net/http/httptest", "./syscall"}) {
    for (int i = 0; i < 6; ++i) out += fmt::format("{}/file_{}.go\n", dir, i);
  }
  return out;
}

std::string grep_output() {
  std::string out;
  for (const char* file : {"net/http/server.go", "net/http/client.go", "syscall/exec_linux.go"}) {
    for (int i = 1; i < 6; ++i) out += fmt::format("{}:{}:\tif err != nil {{ return err }}\n", file, i * 17);
  }
  return out;
}

TEST(SharedPrefixesTest, EveryLineComesBackAsItWas) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"Find", find_output()},
      {"Grep", grep_output()},
      {"NoFinalLineFeed", grep_output() + "net/http/server.go:99:}"},
      {"CarriageReturns", "/usr/include/a/x.h\r\n/usr/include/a/y.h\r\n/usr/include/a/z.h\r\n/usr/include/a/w.h\r\n"},
      {"BlanksInNames", "/usr/share/doc/My Docs/a b.txt\n/usr/share/doc/My Docs/c d.txt\n/usr/share/doc/My Docs/e.txt\n"},
      {"ContextAndSeparators",
       "src/library/a.py-3-import os\nsrc/library/a.py:4:import sys\nsrc/library/a.py-5-\n--\n"
       "src/library/a.py-9-x = 1\nsrc/library/a.py:10:import re\nsrc/library/a.py-11-y = 2\n"},
      {"CommandLineAtTheHead", "$ find /usr/include -name '*.h'\n" + find_output()},
      {"DiskUsage", "4\t./net/http/a.go\n12K\t./net/http/b.go\n1.5M\t./net/http/c.go\n8\t./net/http/d.go\n"
                    "4\t./net/mail/e.go\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> written = write_shared_prefixes(c.input);
    ASSERT_TRUE(written.has_value());
    EXPECT_LT(written->size(), c.input.size());
    EXPECT_EQ(listing_read_back(*written), c.input);
  }
}

// A tree as tree draws it in UTF-8 (no-break spaces in the ancestors' bars)
// or in ASCII, `files` files in each of two packages.
std::string tree_output(bool ascii, int files, bool full_paths = false) {
  const std::string bar = ascii ? "|   " : "\u2502\u00a0\u00a0 ";
  const std::string tee = ascii ? "|-- " : "\u251c\u2500\u2500 ";
  const std::string elbow = ascii ? "`-- " : "\u2514\u2500\u2500 ";
  std::string out = "src\n";
  for (const char* pkg : {"net", "os"}) {
    const bool last = std::string_view(pkg) == "os";
    out += (last ? elbow : tee) + (full_paths ? "src/" : "") + pkg + "\n";
    for (int i = 0; i < files; ++i) {
      out += (last ? std::string("    ") : bar) + (i + 1 == files ? elbow : tee) +
             (full_paths ? fmt::format("src/{}/", pkg) : "") + fmt::format("file_{}.go\n", i);
    }
  }
  return out + fmt::format("\n2 directories, {} files\n", 2 * files);
}


// "apt-cache rdepends" names a package's reverse dependencies one a line
// under an indent, alternatives marked "|": each run comes back with its
// indent on every name, every other line as it stood.
TEST(SharedPrefixesTest, IndentedNamesComeBackWithTheirIndent) {
  std::string reverse = "zlib1g\nReverse Depends:\n";
  for (int i = 0; i < 12; ++i) reverse += fmt::format("  {}libz-user{}-dev\n", i % 3 == 0 ? "|" : "", i);
  std::string depends = "python3\n  Depends: <python3:any>\n";
  for (int i = 0; i < 10; ++i) depends += fmt::format("    python3-provider{}\n", i);
  depends += "  Depends: libpython3-stdlib\n";
  // "apt-cache depends" names the kind of each dependency before it.
  std::string kinds = "php-common\n  Depends: psmisc\n |Suggests: php-fpm\n";
  for (int i = 0; i < 30; ++i) kinds += fmt::format("  Breaks: {}php-ext{}{}\n", i % 4 == 0 ? "<" : "", i, i % 4 == 0 ? ">" : "");
  kinds += "  Replaces: php-ext0\n";
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"ReverseDepends", reverse},
      {"NoFinalLineFeed", reverse + "  last-one"},
      {"ProvidersUnderADependency", depends},
      {"TwoPackages", reverse + reverse},
      {"KindsOfDependency", kinds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> written = write_indented_names(c.input);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->contains(" names: "));
    EXPECT_EQ(listing_read_back(*written), c.input);
  }
  // Two names, or names that hold a blank, are left as they stand.
  EXPECT_FALSE(write_indented_names("Reverse Depends:\n  a-b\n  c-d\n").has_value());
  EXPECT_FALSE(write_indented_names("x\n  a b\n  c d\n  e f\n  g h\n  i j\n").has_value());
}

// "tree -pugh": each name after a bracket of its mode, owner, group and
// size, the size padded to its own width.
std::string tree_with_columns() {
  std::string out = "[drwxr-xr-x root     root     4.0K]  src\n";
  const char* sizes[] = {"4.1K", " 24K", " 289", "1.6K", " 13K", "7.3K", " 16K", "2.0K"};
  for (const char* pkg : {"net", "os"}) {
    const bool last = std::string_view(pkg) == "os";
    out += fmt::format("{}[drwxr-xr-x root     root     4.0K]  {}\n", last ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ", pkg);
    for (int i = 0; i < 8; ++i) {
      out += fmt::format("{}{}[{} root     root     {}]  file_{}.go\n", last ? "    " : "\u2502\u00a0\u00a0 ",
                         i == 7 ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ", i == 3 ? "-rwxr-xr-x" : "-rw-r--r--",
                         sizes[i], i);
    }
  }
  return out + "\n3 directories, 16 files\n";
}

TEST(SharedPrefixesTest, TreesAndLongListingsComeBackAsTheyWere) {
  std::string long_listing = "total 48\n";
  for (int i = 0; i < 8; ++i) {
    long_listing += fmt::format("-rwxr-xr-x  1 root root {:>6} Sep 20  2022 tool{}\n", 100 * i * i, i);
    if (i % 3 == 0) long_listing += fmt::format("lrwxrwxrwx  1 root root      4 Sep 20  2022 alias{} -> tool{}\n", i, i);
  }
  const struct {
    const char* name;
    std::string input;
    std::string_view header;
  } cases[] = {
      {"Tree", tree_output(false, 8), "\n[LS] 7 under \u2502\u00a0\u00a0 \u251c\u2500\u2500 \nfile_0.go\n"},
      {"AsciiTree", tree_output(true, 8), "\n[LS] 7 under     |-- \nfile_0.go\n"},
      {"TreeOfFullPaths", tree_output(false, 8, true), "\n[LS] 7 under \u2502\u00a0\u00a0 \u251c\u2500\u2500 src/net/\n"},
      // The mode, owner and group that the names under a level share stand once, the sizes on each line.
      {"TreeWithColumns", tree_with_columns(),
       "\n[LS] 3 under [-rw-r--r-- root     root \n    4.1K]  file_0.go\n     24K]  file_1.go\n"},
      // npm's dependency tree draws two columns a level; "├─┬ " opens an entry with entries of its own.
      {"NpmDependencyTree", testing::read_test_data("ls_listing", "npm_ls_all.txt"),
       "\n\u251c\u2500\u252c http-errors@1.7.2\n[LS] 4 under \u2502 \u251c\u2500\u2500 \ndepd@1.1.2 deduped\n"},
      // The links among the tools stand as they are, under the tools' header.
      // The count is of the tools; the links stand among them as they are.
      {"LongListing", long_listing,
       "total 48\n[LS] 8 entries with -rwxr-xr-x  1 root root\n      0 Sep 20  2022 tool0\n"
       "lrwxrwxrwx  1 root root      4 Sep 20  2022 alias0 -> tool0\n    100 Sep 20  2022 tool1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> written = write_shared_prefixes(c.input);
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find(c.header), std::string::npos) << *written;
    EXPECT_EQ(listing_read_back(*written), c.input);
  }
}

// "ls -R": the heads under the first directory without its path, a large
// directory's names on one line.
TEST(SharedPrefixesTest, RecursiveListingsComeBackAsTheyWere) {
  std::string plain = "/usr/lib/py:\nREADME\nasyncio\nemail\n";
  for (const char* dir : {"asyncio", "email", "email/mime", "json"}) {
    plain += fmt::format("\n/usr/lib/py/{}:\n__init__.py\nbase_{}.py\n", dir, dir[0]);
  }
  plain += "\n/usr/lib/py/empty:\n";
  std::string many = "/usr/lib/py:\n";
  for (int i = 0; i < 40; ++i) many += fmt::format("module_{}.py\n", i);
  for (const char* dir : {"a", "b", "c", "d"}) many += fmt::format("\n/usr/lib/py/{}:\nx.py\ny.py\n", dir);
  std::string blanks = plain;
  blanks.replace(blanks.find("README"), 6, "READ ME");
  std::string long_entries = "./src:\ntotal 8\n";
  for (int d = 0; d < 4; ++d) {
    long_entries += fmt::format("\n./src/d{}:\ntotal 8\n", d);
    for (int i = 0; i < 4; ++i) long_entries += fmt::format("-rw-r--r-- 1 dev dev {:>4} Mar  5  2024 f{}.c\n", i * 90, i);
  }
  // A package's heads deep under the root, each over a few names, then one elsewhere.
  std::string deep = "/usr/lib/py:\nansible_collections\n";
  for (const char* dir : {"bgp", "bgp/__pycache__", "hostname", "hostname/__pycache__", "vlans"}) {
    deep += fmt::format("\n/usr/lib/py/ansible_collections/arista/eos/plugins/module_utils/network/eos/config/{}:\n"
                        "__init__.py\n{}.py\n",
                        dir, dir[0]);
  }
  deep += "\n/usr/lib/py/yaml:\n__init__.py\n";
  // Inside a run, a run of heads under a deeper directory stands under it too.
  std::string nested = "/usr/lib/py:\ndist-packages\n";
  for (const char* dir : {"vfs", "pycompat", "revlogutils/storage_backends/docket", "revlogutils/storage_backends/rewrite",
                          "revlogutils/storage_backends/flagutil", "revlogutils/storage_backends/deltas", "util"}) {
    nested += fmt::format("\n/usr/lib/py/dist-packages/mercurial/{}:\n__init__.py\n", dir);
  }
  const struct {
    const char* name;
    std::string input;
    std::string_view want;
  } cases[] = {
      // The first head of the run keeps the prefix; the heads after it and the one elsewhere go without.
      {"DeepHeads", deep,
       "\n\n[LS] 19 lines, dirs under ansible_collections/arista/eos/plugins/module_utils/network/eos/config/\n"
       "ansible_collections/arista/eos/plugins/module_utils/network/eos/config/bgp:\n__init__.py\nb.py\n\n"
       "bgp/__pycache__:\n"},
      {"NestedRuns", nested,
       "\n\n[LS] 11 lines, dirs under revlogutils/storage_backends/\nrevlogutils/storage_backends/docket:\n"
       "__init__.py\n\nrewrite:\n"},
      {"Names", plain,
       "[LS] 22 lines, dirs under /usr/lib/py/\n/usr/lib/py:\nREADME\nasyncio\nemail\n\nasyncio:\n__init__.py\n"},
      {"NameWithABlank", blanks, "[LS] 22 lines, dirs under /usr/lib/py/\n/usr/lib/py:\nREAD ME\nasyncio\n"},
      // A large directory's names stand on one line; a small one's a line each.
      {"ManyNames", many, "\n[LS] 40 names: module_0.py module_1.py module_2.py "},
      {"LongEntries", long_entries, "[LS] 4 with -rw-r--r-- 1 dev dev\n"},
      {"UnderACommand", "$ ls -R /usr/lib/py\n" + plain, "$ ls -R /usr/lib/py\n[LS] 22 lines, dirs under /usr/lib/py/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> written = write_recursive_listing(c.input);
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find(c.want), std::string::npos) << *written;
    EXPECT_EQ(listing_read_back(*written), c.input);
  }
}

TEST(SharedPrefixesTest, ARunsPrefixStandsOnceOverIt) {
  const std::string input =
      "net/http/server.go:10:func a() {\nnet/http/server.go:20:func b() {\nnet/http/server.go:30:func c() {\n"
      "README:1:x\n";
  EXPECT_EQ(write_shared_prefixes(input),
            "[LS] 3 under net/http/server.go:\n10:func a() {\n20:func b() {\n30:func c() {\nREADME:1:x\n");
  // Runs nest: the directory over its files, each file over its matches.
  // A header counts the entries under it, not the lines: the 8 files, not
  // them and the two headers among them.
  std::string nested;
  for (const char* name : {"a", "b", "c", "d"}) nested += fmt::format("/usr/share/go/src/net/handlers/{}.go\n", name);
  for (const char* name : {"e", "f", "g", "h"}) nested += fmt::format("/usr/share/go/src/net/internals/{}.go\n", name);
  EXPECT_EQ(write_shared_prefixes(nested),
            "[LS] 8 entries under /usr/share/go/src/net/\n[LS] 4 under handlers/\na.go\nb.go\nc.go\nd.go\n"
            "[LS] 4 under internals/\ne.go\nf.go\ng.go\nh.go\n");
}

// Outputs written before headers counted entries count the lines under
// them, headers among those lines included: they read back as they did.
TEST(SharedPrefixesTest, HeadersThatCountLinesStillReadBack) {
  const struct {
    const char* name;
    std::string_view written;
    std::string_view want;
  } cases[] = {
      {"NestedUnder", "[LS] 5 under net/\n[LS] 2 under http/\na.go\nb.go\nc.go\nd.go\ntail\n",
       "net/http/a.go\nnet/http/b.go\nnet/c.go\nnet/d.go\ntail\n"},
      {"WithALinkAmongThem",
       "[LS] 3 with -rwxr-xr-x 1 root root\n 10 Sep 20  2022 a\nlrwxrwxrwx 1 root root 1 Sep 20  2022 b -> a\n"
       " 20 Sep 20  2022 c\n",
       "-rwxr-xr-x 1 root root 10 Sep 20  2022 a\nlrwxrwxrwx 1 root root 1 Sep 20  2022 b -> a\n"
       "-rwxr-xr-x 1 root root 20 Sep 20  2022 c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing_read_back(c.written), c.want);
  }
}

TEST(SharedPrefixesTest, TextsThatSaveNothingOrHoldItsShapesAreLeft) {
  for (const std::string& input : {
           std::string("a/x.c\nb/y.c\nc/z.c\n"),  // no prefix shared
           std::string("ab/x\nab/y\n"),            // too short to pay for a header
           "[LS] 2 under net/\n" + find_output(),  // a header of the input itself
           "\x10" + find_output(),                 // a literal mark
       }) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(write_shared_prefixes(input).has_value());
  }
}

// The tag inside a line of the text (a search that matched this module's
// own source) is no header: the runs around it are still written, and read
// back. A name that would open a written line with the tag leaves the text.
TEST(SharedPrefixesTest, TheTagInsideALineIsNoHeader) {
  const std::string quoted = grep_output() + "net/http/server.go:120:\tconst tag = \"[LS] 2 under x/\"\n" +
                             "net/http/server.go:121:[LS] 1 under y/\n";
  const std::optional<std::string> written = write_shared_prefixes(quoted);
  ASSERT_TRUE(written.has_value());
  EXPECT_LT(written->size(), quoted.size());
  EXPECT_EQ(listing_read_back(*written), quoted);

  std::string named = find_output();
  for (int i = 0; i < 4; ++i) named += fmt::format("./syscall/[LS] {} under a/\n", i + 1);
  const std::optional<std::string> named_written = write_shared_prefixes(named);
  EXPECT_EQ(listing_read_back(named_written.value_or(named)), named);
}

// A log's lines logged in one second stand under their time, in each shape
// a tool writes it; the rest of each line, its fraction of the second
// included, stays on the line.
TEST(SharedPrefixesTest, TimedLinesStandUnderTheirSecond) {
  const struct {
    const char* name;
    std::string_view time;
    std::string_view header;
  } cases[] = {
      {"Dpkg", "2026-05-09 07:29:25", "2026-05-09 07:29:25"},
      {"SlashedDate", "2024/01/02 10:00:01", "2024/01/02 10:00:01"},
      {"Bracketed", "[2024-01-02T10:00:01Z]", "[2024-01-02T10:00:01Z]"},
      {"Zone", "2024-01-02 10:00:01+02:00", "2024-01-02 10:00:01+02:00"},
      {"ToolName", "update-alternatives 2025-06-24 14:36:53:", "update-alternatives 2025-06-24 14:36:53:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    for (int i = 0; i < 4; ++i) log += fmt::format("{} status installed libpfm{}:amd64 4.13.0-1\n", c.time, i);
    ASSERT_GT(stamp_length(log), 0U);
    const std::optional<std::string> written = write_stamped_runs(log);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->starts_with(fmt::format("[LS] 4 under {}\n status installed libpfm0:amd64", c.header)))
        << *written;
    EXPECT_EQ(listing_read_back(*written), log);
  }
  // Milliseconds differ from line to line: the second is shared, the fraction stays.
  const std::string millis =
      "2026-12-17 09:37:12,777 INFO sync: batch 0 item 0 stored\n2026-12-17 09:37:12,778 INFO sync: batch 0 item 1 "
      "stored\n2026-12-17 09:37:12,779 INFO sync: batch 0 item 2 stored\n";
  const std::optional<std::string> written = write_stamped_runs(millis);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->starts_with("[LS] 3 under 2026-12-17 09:37:12\n,777 INFO")) << *written;
  EXPECT_EQ(listing_read_back(*written), millis);
  // Not a time: separators that differ, a time without seconds, each second once.
  for (const std::string_view text : {"2024-01/02 10:00:01 a\n2024-01/02 10:00:01 b\n2024-01/02 10:00:01 c\n",
                                      "2024-01-02 10:00 a\n2024-01-02 10:00 b\n2024-01-02 10:00 c\n",
                                      "2024-01-02 10:00:01 a\n2024-01-02 10:00:02 b\n2024-01-02 10:00:03 c\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(write_stamped_runs(text).has_value());
  }
}

TEST(SharedPrefixesTest, HeadersThatDoNotFitAreText) {
  for (const std::string_view text : {"[LS] 5 under a/\nx\n", "[LS] 0 under a/\nx\n", "[LS] 1 under \nx\n",
                                      "[LS] 12 entries\nx\n", "[LS] 99999999999 under a/\nx\n",
                                      // More entries counted than follow.
                                      "[LS] 3 entries under a/\nx\ny\n",
                                      "[LS] 2 entries with -rw-r--r-- 1 a a\n 1 Jan  1  2024 x\nz\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(listing_read_back(text), text);
  }
  // Runs under it that hold more entries than it counts: it stays text, they read back alone.
  EXPECT_EQ(listing_read_back("[LS] 3 entries under a/\n[LS] 2 under b/\nx\ny\n[LS] 2 under c/\nz\nw\n"),
            "[LS] 3 entries under a/\nb/x\nb/y\nc/z\nc/w\n");
}

TEST(SharedPrefixesTest, ListingsAreToldByAllTheirLines) {
  EXPECT_TRUE(is_path_listing(find_output(), 3));
  EXPECT_TRUE(is_path_listing("grep -rn err src\n" + grep_output(), 3));
  EXPECT_FALSE(is_path_listing(find_output() + "3 errors found\n", 3));
  EXPECT_FALSE(is_path_listing("a.go\nb.go\nc.go\n", 3));  // names without a directory
  EXPECT_FALSE(is_path_listing("./a\n./b\n", 3));
  // One odd name among many paths stays a listing; records with a path each are none.
  EXPECT_TRUE(is_path_listing(find_output() + find_output() + find_output() + "./etc/a:b\n", 3));
  EXPECT_FALSE(is_path_listing("GET /a/b 200\nGET /a/c 200\nGET /a/d 404\n", 3));
  EXPECT_TRUE(is_path_listing("grep -rn x .\nBinary file ./a.pyc matches\n" + grep_output(), 3));
  // Matches in the searched directory's own files ("git grep -n" at a tree's top); records keyed by a word are none.
  EXPECT_TRUE(is_path_listing("setup.py:3:import os\nsetup.py:9:x = 1\nabc.py:12:import re\n", 3));
  EXPECT_FALSE(is_path_listing("INFO:12:started\nINFO:13:ready\nWARN:14:slow\n", 3));
}

TEST(SharedPrefixesTest, TreesAndRecursiveListingsAreToldByTheirShape) {
  const std::string recursive = "$ ls -R src\nsrc:\nnet\nos\n\nsrc/net:\nhttp.go\nip.go\n\nsrc/os:\nfile.go\n";
  const struct {
    const char* name;
    bool tree;
    bool recursive;
    std::string text;
  } cases[] = {
      {"Tree", true, false, tree_output(false, 3)},
      {"AsciiTree", true, false, tree_output(true, 3)},
      {"TreeCutAhead", true, false, tree_output(false, 3).substr(4)},
      {"NpmTree", true, false, testing::read_test_data("ls_listing", "npm_ls_all.txt")},
      {"Recursive", false, true, recursive},
      {"RecursiveCutAhead", false, true, recursive.substr(recursive.find("http.go"))},
      // Headed paragraphs of prose are no directories' heads.
      {"Paragraphs", false, false, "Summary:\nall good\nno errors\n\nDetails:\nnone\nat all\n"},
      {"HeadsOutsideTheFirst", false, false, "src:\na\nb\n\nlib/x:\nc\nd\n"},
      {"ProseUnderARoot", false, false, "src\nsome words here\nmore words\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool cut = std::string_view(c.name).ends_with("CutAhead");
    EXPECT_EQ(is_tree_listing(c.text, 3, cut), c.tree);
    EXPECT_EQ(is_recursive_listing(c.text, 3, cut), c.recursive);
  }
}

// A search that writes each file's path over its lines ("rg --heading"):
// runs of files under one directory stand under it, and runs under a deeper
// directory nest inside; every head, line number, matched line and context
// line comes back in its place.
std::string headed_search(const std::vector<std::string>& files) {
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += "\n";
    out += fmt::format("{}\n{}:import os\n{}-\n--\n{}:from os import path  # $P1 and $$ stay\n", files[i], i + 3,
                       i + 4, i + 40);
  }
  return out;
}

TEST(SharedPrefixesTest, HeadedSearchesComeBackAsTheyWere) {
  const std::string deep = "./dist-packages/mercurial/";
  const std::string nested =
      headed_search({deep + "vfs.py", deep + "pycompat.py", deep + "revlogutils/storage_backends/docket.py",
                     deep + "revlogutils/storage_backends/rewrite.py",
                     deep + "revlogutils/storage_backends/flagutil.py", deep + "revlogutils/storage_backends/deltas.py",
                     deep + "util.py", "./dist-packages/breezy/osutils.py", "setup.py"});
  const struct {
    const char* name;
    std::string input;
    std::string_view want;
  } cases[] = {
      // The run's first head as it stands, the heads after it without the directory.
      {"Nested", nested,
       "41:from os import path  # $P1 and $$ stay\n\n[LS] 23 lines, dirs under revlogutils/storage_backends/\n"
       "revlogutils/storage_backends/docket.py\n5:import os\n6-\n--\n42:from os import path  # $P1 and $$ stay\n\n"
       "rewrite.py\n"},
      {"UnderItsCommand", "$ rg -n --heading os\n" + nested,
       "$ rg -n --heading os\n[LS] 42 lines, dirs under ./dist-packages/mercurial/\n./dist-packages/mercurial/vfs.py\n"
       "3:import os\n"},
      {"EndsWithABlankLine", nested + "\n", "\nutil.py\n"},
      {"WithoutTheLastBreak", nested.substr(0, nested.size() - 1), "\npycompat.py\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(is_headed_search(c.input, 3, false));
    const std::optional<std::string> written = write_headed_search(c.input);
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find(c.want), std::string::npos) << *written;
    EXPECT_LT(estimated_model_tokens(*written), estimated_model_tokens(c.input));
    EXPECT_EQ(listing_read_back(*written), c.input);
  }
  // Files in directories that no run shares leave the text as it is.
  EXPECT_EQ(write_headed_search(headed_search({"a/x.py", "b/y.py", "c/z.py"})), std::nullopt);
}

TEST(SharedPrefixesTest, HeadedSearchesAreToldByTheirShape) {
  const std::string search = headed_search({"src/a.c", "src/b.c", "lib/c.h", "lib/d.h"});
  const struct {
    const char* name;
    bool want;
    std::string text;
  } cases[] = {
      {"Search", true, search},
      {"CutAhead", true, search.substr(search.find("4-"))},
      {"ARecursiveListing", false, "src:\n1:a\n\nsrc/net:\n2:b\n\nsrc/os:\n3:c\n"},
      // Prose under titles, and dated notes under names, find no matched line.
      {"DatedNotes", false, "v1.2\n2024-01-02 fixed\n\nv1.3\n2024-02-03 added\n\nv1.4\n2024-03-04 removed\n"},
      {"Paragraphs", false, "Summary:\nall good\n\nDetails:\nnone\n\nNotes:\nno\n"},
      {"TwoBlankLines", false, "src/a.c\n1:x\n\n\nsrc/b.c\n2:y\n\nsrc/c.c\n3:z\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_headed_search(c.text, 3, std::string_view(c.name) == "CutAhead"), c.want);
  }
}

TEST(SharedPrefixesTest, GoDiagnosticsNeedAColumnOrAMessage) {
  EXPECT_TRUE(rust_go::is_go_diagnostic("pkg/money/money.go:4:36: undefined: x"));
  EXPECT_TRUE(rust_go::is_go_diagnostic("money_test.go:12: got 3, want 4"));
  EXPECT_FALSE(rust_go::is_go_diagnostic("syscall/exec.go:12:func main() {"));
  EXPECT_FALSE(rust_go::is_go_diagnostic("net/ip.go:40:\treturn nil"));
}

}  // namespace
}  // namespace brevitron
