/*
 * Pins what the TOML/INI plugin accepts, how it renders TOML and when it leaves text alone.
 * Detection is checked twice on the same text, through is_config_like and through detect, which
 * have to agree. Rendering goes through render_toml, which yields no value for input it cannot
 * read, and normalize then hands back its input. Compression is stricter than normalize: the
 * documents here come out of compress_one as written even where a rendering exists. Decompression
 * is tested on hand-written tagged strings, so it does not depend on what compression emits.
 */
#include "plugins/toml_ini_plugin/toml_ini_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

TEST(TomlIniPluginTest, Registered) {
  const TomlIniPlugin plugin;
  EXPECT_EQ(plugin.name(), "toml_ini");
  EXPECT_EQ(plugin.priority(), 145);
  EXPECT_EQ(plugin.next_plugins(), std::vector<std::string_view>{"smart_path"});
  // The list is held in a local because begin and end have to come from one and the same list.
  const PluginList plugins = get_plugins();
  // The search goes by name and not by position, so registering further plugins or reordering them
  // does not break this check.
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "toml_ini"; }));
}

// A section with one key is enough, and so are three keys without a section: "a=1\nb=2\n" fails
// with two, and "[server]\nport = 8080\n" passes with one of each. The count alone does not
// decide, though. The environment dump has five NAME=value lines and is still refused, as are the
// indented assignments, the Python source and the diff.
TEST(TomlIniPluginTest, ConfigLikeTable) {
  std::string late_keys;
  for (int i = 0; i < 40; ++i) late_keys += "just some words\n";
  late_keys += "a=1\nb=2\nc=3\n";
  struct Case {
    const char* name;
    std::string text;
    bool want;
  };
  // Some literals are split right after a \x escape because such an escape takes in as many hex
  // digits as follow. Joined up, "\xA0" and "a=1" would read as \xA0a, which does not fit a char.
  // The split is not needed before "=", which is no hex digit.
  const Case cases[] = {
      {"SectionAndKey", "[server]\nport = 8080\n", true},
      {"TwoKeysOnly", "a=1\nb=2\n", false},
      {"ThreeKeys", "a=1\nb=2\nc=3\n", true},
      {"CommentsNeitherCountNorHarm", "; comment\n# comment\n  ; indented\na=1\nb=2\nc=3\n", true},
      {"FortyFirstLineNeverExamined", late_keys, false},
      {"ColonKeysDoNotCount", "name: value\nport: 80\nhost: x\n", false},
      {"ArrayTableHeaderIsNeither", "[[bin]]\nname = \"x\"\n", false},
      {"SectionWithSpaceIsNone", "[my section]\nkey = 1\n", false},
      {"SectionWithComment", "[core] # main\n\tbare = true\n", true},
      {"CrLfLines", "[core]\r\nbare = true\r\n", true},
      // White space outside ASCII still leads or follows a key or a section.
      {"KeysAroundUnicodeSpace", "\xC2\xA0" "a=1\n\xE3\x80\x80" "b = 2\nc\xE2\x80\x83=3\n", true},
      {"SectionLedByUnicodeSpace", "\xE3\x80\x80[core]\nbare = true\n", true},
      {"Empty", "", false},
      {"ArrayOverSeveralLines",
       "[project]\nname = \"demo\"\ndependencies = [\n  \"requests>=2\",\n  \"rich\",\n]\n"
       "description = \"\"\"\nA tool.\n[not a section]\n\"\"\"\n",
       true},
      // A function body's assignments, under no section: source code, which a rendering would regroup.
      {"IndentedSourceAssignments",
       "        self._current_indent = 0\n        self._level = 0\n        self._action_max_length = 0\n", false},
      // Text of other tools that holds a few "name = value" lines.
      {"PythonSource",
       "import json\n\nDEFAULTS = {\"rate\": 3}\ntimeout = 30\nretries = 2\n\ndef add(a, b):\n    total = a + b\n"
       "    return total\n\ndef test_add():\n    result = add(2, 2)\n    assert result == 5\n",
       false},
      {"PytestFailure",
       "    def test_add():\n        result = add(2, 2)\n        expected = 5\n>       assert result == expected\n"
       "E       assert 4 == 5\n\ntest_calc.py:15: AssertionError\n        value = data[\"a\"]\n",
       false},
      {"EnvironmentDump", "HOME=/root\nLANG=C.UTF-8\nPATH=/usr/local/bin:/usr/bin:/bin\nSHLVL=1\nPWD=/tmp\n", false},
      {"DiffOfConfigFile",
       "--- a/setup.cfg\n+++ b/setup.cfg\n@@ -1,4 +1,4 @@\n [metadata]\n name = demo\n-version = 1.0\n+version = 1.1\n"
       " license = MIT\n",
       false},
  };
  const TomlIniPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 3 is passed by hand here, while the plugin below is built with its default. Both must
    // give the same answer, so a change of the default has to be made here too.
    EXPECT_EQ(is_config_like(c.text, 3), c.want);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.want);
    // The confidence is expected to be 0.85 for refused texts as well. It says nothing about a
    // match by itself, so callers have to look at matched first.
    EXPECT_FLOAT_EQ(d.confidence, 0.85F);
  }
}

TEST(TomlIniPluginTest, CanonicalRenderingTable) {
  struct Case {
    const char* name;
    std::string input;
    // An empty optional means the input is refused as TOML, which differs from a rendering that
    // happens to be an empty string.
    std::optional<std::string> want;
  };
  // Keys are sorted within their table, and plain values come before sub-tables, since a key
  // written after a header would belong to that header. So "a.b.c = 1\na.d = 2" turns into [a]
  // with d, then [a.b] with c. Integers are written in decimal (0x1F gives 31). Elements of an
  // array of tables keep their order, and a sub-table such as [fruit.physical] has to follow its
  // own [[fruit]], because TOML attaches it to the latest element.
  const Case cases[] = {
      {"Document",
       "# top comment\n"
       "title = \"TOML Example\"   # trailing\n"
       "zeta = 1\n"
       "alpha = 0x1F\n"
       "pi = 3.14159\n"
       "big = 1e300\n"
       "when = 1979-05-27T07:32:00-08:00\n"
       "path = 'C:\\Users\\x'\n"
       "multi = \"\"\"\nline1\nline2\"\"\"\n"
       "\n[owner]\nname = \"Tom\"\ndob = 1979-05-27\n"
       "\n[database]\nports = [ 8000, 8001, 8002 ]\nenabled = true\ninline = { b = 1, a = \"x\" }\n"
       "\n[servers.alpha]\nip = \"10.0.0.1\"\n"
       "\n[[products]]\nname = \"Hammer\"\n"
       "\n[[products]]\nname = \"Nail\"\nsku = 284758393\n",
       "alpha = 31\n"
       "big = 1e300\n"
       "multi = \"line1\\nline2\"\n"
       "path = 'C:\\Users\\x'\n"
       "pi = 3.14159\n"
       "title = \"TOML Example\"\n"
       "when = 1979-05-27T07:32:00-08:00\n"
       "zeta = 1\n"
       "\n[database]\nenabled = true\ninline = { a = \"x\", b = 1 }\nports = [8000, 8001, 8002]\n"
       "\n[owner]\ndob = 1979-05-27\nname = \"Tom\"\n"
       "\n[[products]]\nname = \"Hammer\"\n"
       "\n[[products]]\nname = \"Nail\"\nsku = 284758393\n"
       "\n[servers.alpha]\nip = \"10.0.0.1\"\n"},
      {"EmptyTableKeepsHeader", "[empty]\n", "[empty]\n"},
      {"SubTableOfArrayElement", "[[fruit]]\nname = \"apple\"\n[fruit.physical]\ncolor = \"red\"\n[[fruit]]\nname = \"banana\"\n",
       "[[fruit]]\nname = \"apple\"\n\n[fruit.physical]\ncolor = \"red\"\n\n[[fruit]]\nname = \"banana\"\n"},
      {"QuotedAndDottedKeys", "\"key with space\" = 1\nsite.\"google.com\" = true\na.b.c = 1\na.d = 2\n",
       "\"key with space\" = 1\n\n[a]\nd = 2\n\n[a.b]\nc = 1\n\n[site]\n\"google.com\" = true\n"},
      {"SpecialFloats", "a = inf\nb = -inf\nc = nan\nd = -0.0\ne = 1e-7\nf = 6.626e-34\ng = 2.0\n",
       "a = inf\nb = -inf\nc = nan\nd = -0.0\ne = 1e-7\nf = 6.626e-34\ng = 2.0\n"},
      {"ControlCharacters", "s = \"tab\\there\\u0001\"\n", "s = \"tab\\there\\u0001\"\n"},
      {"InlineTablesInArray", "points = [{x = 1}, {x = 2, y = {}}]\n", "points = [{ x = 1 }, { x = 2, y = {} }]\n"},
      {"Times", "t = 07:32:00.5\nd = 1979-05-27T00:32:00.999999Z\nl = 1979-05-27T00:32:00\n",
       "d = 1979-05-27T00:32:00.999999Z\nl = 1979-05-27T00:32:00\nt = 07:32:00.5\n"},
      {"IniIsNotToml", "[web]\nname=web\nport=8080\n", std::nullopt},
      {"DuplicateKey", "a = 1\na = 2\n", std::nullopt},
      {"Truncated", "[server\nport = 1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> rendering = render_toml(c.input);
    EXPECT_EQ(rendering, c.want);
    // The rendering is itself valid TOML that renders to the same bytes.
    if (rendering) {
      EXPECT_EQ(render_toml(*rendering), rendering);
    }
  }
}

// Separates two results that are easy to confuse: normalize gives the canonical rendering, while
// compress_one keeps a document whose comments, key order or spacing that rendering would lose.
TEST(TomlIniPluginTest, CompressAndDecompress) {
  const std::string commented =
      "# Cargo manifest of the command-line tool; edited by hand, keep tidy.\n"
      "[package]\n"
      "name    = \"brevi-cli\"       # crate name\n"
      "version = \"0.4.1\"\n"
      "edition = \"2021\"\n\n"
      "# Runtime dependencies, pinned to minor versions.\n"
      "[dependencies]\n"
      "serde      = { version = \"1.0\", features = [\"derive\"] }\n"
      "clap       = \"4.5\"\n";
  // Tables and keys are both in sorted order here: dependencies before package, clap before serde,
  // and features before version inside the inline table.
  const std::string rendering =
      "[dependencies]\nclap = \"4.5\"\nserde = { features = [\"derive\"], version = \"1.0\" }\n"
      "\n[package]\nedition = \"2021\"\nname = \"brevi-cli\"\nversion = \"0.4.1\"\n";
  // Holds the same values as the commented manifest but not a single comment, so only key order
  // and spacing can be the reason it stays as written.
  const std::string uncommented =
      "[dependencies]\n"
      "serde      = { version = \"1.0\", features = [\"derive\"] }\n"
      "clap       = \"4.5\"\n\n"
      "[package]\n"
      "name    = \"brevi-cli\"\n"
      "version = \"0.4.1\"\n"
      "edition = \"2021\"\n";
  const TomlIniPlugin plugin;
  // The rendering would reorder the keys and their spacing: a printed file stays as written.
  EXPECT_EQ(compress_one(plugin, uncommented).text, uncommented);
  EXPECT_EQ(plugin.normalize(commented), rendering);
  // The rendering would drop the comments: what they tell stays, with the document as written.
  EXPECT_EQ(compress_one(plugin, commented).text, commented);

  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // In each case want equals input. For the first one, the rendering "a = 1\nb = 2\nc = 3\n" takes
  // 18 bytes and the tag 7 more, 25 against the 11 of the input. The binary case passes its length
  // of 14 explicitly, because a plain literal would end at the NUL and lose the last byte.
  const Case cases[] = {
      // The rendering plus the 7 tag bytes would be longer.
      {"RecordLongerThanInput", "a=1\nb=2\nc=3", "a=1\nb=2\nc=3"},
      {"IniUnchanged", "[web]\nname=web\nport=8080\n", "[web]\nname=web\nport=8080\n"},
      {"TrailingCommentKeepsTheDocument", "[a]\nx    = 1 # pinned: 2 breaks the build\ny    = 2\n",
       "[a]\nx    = 1 # pinned: 2 breaks the build\ny    = 2\n"},
      {"CommentedOutKeyKeepsTheDocument", "[a]\nx    = 1\n#y   = 2\nz    = 3\n", "[a]\nx    = 1\n#y   = 2\nz    = 3\n"},
      {"HashInsideStringsIsNoComment", "[a]\nx    = \"#1\"\ny    = 'b#'\nz    = \"\"\"\n#not\\\"#\"\"\"\nw    = '\'\'#\'\''\n",
       "[a]\nx    = \"#1\"\ny    = 'b#'\nz    = \"\"\"\n#not\\\"#\"\"\"\nw    = '\'\'#\'\''\n"},
      // A rendering would reorder the tables and keys and their spacing: the
      // text stays as written, whichever table it leaves open.
      {"LastTableStaysLast", "[a]\nx            = 1\n[b]\ny            = 2\n",
       "[a]\nx            = 1\n[b]\ny            = 2\n"},
      {"OpenTableAfterItsSubTableWrittenLast", "[b.c]\nz            = 3\n[a]\ny            = 2\n[b]\nx            = 1\n",
       "[b.c]\nz            = 3\n[a]\ny            = 2\n[b]\nx            = 1\n"},
      {"OpenArrayElementWrittenLast", "[[p]]\nn            = 1\n[[p]]\nn            = 2\n[a]\nx            = 1\n[[p]]\nn = 3\n",
       "[[p]]\nn            = 1\n[[p]]\nn            = 2\n[a]\nx            = 1\n[[p]]\nn = 3\n"},
      {"TableAfterArrayOfTablesWrittenLast", "[[p]]\nn            = 1\n[[p]]\nn            = 2\n[a]\nx            = 1\n",
       "[[p]]\nn            = 1\n[[p]]\nn            = 2\n[a]\nx            = 1\n"},
      {"OpenArrayElementWithSubTableKeepsTheDocument", "[z]\nk            = 1\n[[p]]\nn            = 1\ns.q          = 2\n",
       "[z]\nk            = 1\n[[p]]\nn            = 1\ns.q          = 2\n"},
      {"LeadingDottedKeysKeepTheDocument", "site.name            = \"x\"\n[owner]\nname            = \"Tom\"\n",
       "site.name            = \"x\"\n[owner]\nname            = \"Tom\"\n"},
      {"LeadingPlainKeysStay", "name            = \"x\"\n[owner]\nname            = \"Tom\"\n",
       "name            = \"x\"\n[owner]\nname            = \"Tom\"\n"},
      {"BinaryUnchanged", std::string("[a]\nb = \"\x01\xff\"\n\x00", 14), std::string("[a]\nb = \"\x01\xff\"\n\x00", 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }

  // The tag is the line "$TOML|" together with its line feed. Both go, and the text after them is
  // returned untouched, not rendered again.
  EXPECT_EQ(plugin.decompress("$TOML|\na = 1\n", Dictionary{}), "a = 1\n");
  EXPECT_EQ(plugin.decompress("$TOML|\n", Dictionary{}), "");
  EXPECT_EQ(plugin.decompress("", Dictionary{}), "");
  // Without a line feed straight after it, "$TOML|" is ordinary text and has to survive.
  EXPECT_EQ(plugin.decompress("$TOML|a = 1\n", Dictionary{}), "$TOML|a = 1\n");
  // A document cut into several slices has a tag in front of each part.
  EXPECT_EQ(plugin.decompress("x\n$TOML|\na = 1\n$TOML|\nb = 2\n", Dictionary{}), "x\na = 1\nb = 2\n");
  // A leading 0x10 byte marks the tag after it as literal text: the byte is dropped and the tag
  // line stays.
  EXPECT_EQ(plugin.decompress("\x10$TOML|\na = 1\n", Dictionary{}), "$TOML|\na = 1\n");
  // A bare word is no TOML value, so there is no rendering and normalize returns its input.
  EXPECT_EQ(plugin.normalize("name=web\n"), "name=web\n");
}

// Joins head, count copies of part, and tail. A header made with ".a" twice between "[a" and "]"
// is "[a.a.a]", so the depth is count plus one. A count of zero leaves just head and tail.
std::string repeated(std::string_view head, std::string_view part, std::size_t count, std::string_view tail) {
  std::string out(head);
  for (std::size_t i = 0; i < count; ++i) out += part;
  out += tail;
  return out;
}

TEST(TomlIniPluginTest, HostileNestingPassesUnchanged) {
  std::string inline_dotted = "x = ";
  // Each of the 200 inline tables adds a dotted key of eight parts, which makes 1,600 levels from
  // only 200 braces. A bound that counted braces alone would miss most of that depth.
  for (int i = 0; i < 200; ++i) inline_dotted += "{ a.a.a.a.a.a.a.a = ";
  inline_dotted += "1" + std::string(200, '}') + "\n";
  const std::string cases[] = {
      repeated("[a", ".a", 100000, "]\nx = 1\n"),             // a header 100,000 tables deep
      repeated("b", ".b", 100000, " = 1\n"),                  // a dotted key as deep
      repeated("x = ", "{a=", 100000, "1") + std::string(100000, '}'),
      repeated("x = ", "[", 100000, "1") + std::string(100000, ']'),
      inline_dotted,                                          // dotted keys inside nested inline tables
      repeated("[t]\nv = [\n", "{ k.k.k = [\n", 60, "1") + std::string(120, ']'),
      "[server]\nport = 80\nname = \"web",                    // cut off in a string
      // Headers without a key, which the reader asserts (and in an optimised
      // build assumes) are not there: a JSON array's first lines among them.
      "[\n  {\n    \"Id\": \"4f2c\",\n    \"State\": {\"Running\": true}\n  }\n]\nx = 1\n",
      "[\n  \"a\"]\nx = 1\n",
      "[[ {\nx = 1\n",
  };
  const TomlIniPlugin plugin;
  for (const std::string& input : cases) {
    // Some inputs are hundreds of kilobytes long, so a failure message shows just the first 30
    // bytes.
    SCOPED_TRACE(input.substr(0, 30));
    EXPECT_EQ(render_toml(input), std::nullopt);
    EXPECT_EQ(compress_one(plugin, input).text, input);
  }
  // Nesting within the bound is still read.
  const std::string moderate = repeated("[a", ".a", 100, "]\nx = 1\n");
  // The header names 101 nested tables. The outer 100 hold no keys of their own and get no header
  // line, so the text is already canonical and comes back byte for byte.
  EXPECT_EQ(render_toml(moderate), moderate);
  // A flat array of 501 numbers is wide but not deep, so the nesting bound must not refuse it.
  const std::string floats = repeated("v = [", "1.5, ", 500, "2.5]\n");
  EXPECT_TRUE(render_toml(floats).has_value());
}

TEST(TomlIniPluginTest, PreCheckNeedsKeysOnSeveralLines) {
  // One line holds at most one key, and the default wants three (or a
  // section and a key); a plugin built to want one key takes a lone line.
  struct Case {
    std::size_t min_keys;
    std::string text;
    bool may;
  };
  const Case cases[] = {
      {3, "name = \"demo\"", false},
      {3, "[server]\nport = 8080", true},
      {3, "[server]\n[client]\n", false},
      {1, "name = \"demo\"", true},
      {0, "a = 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TomlIniPlugin plugin(c.min_keys);
    const Slice slice = slice_of(c.text);
    // The cheap pre-check and the full detection have to agree on each row. Two sections without a
    // key are refused by both.
    EXPECT_EQ(plugin.may_detect(slice, SliceProfile(slice.content)), c.may);
    const Detection d = plugin.detect(slice);
    // Confidence alone would not do, since a refused text can carry a high one too.
    EXPECT_EQ(d.matched && d.confidence > 0.1F, c.may);
  }
}

}  // namespace
}  // namespace brevitron
