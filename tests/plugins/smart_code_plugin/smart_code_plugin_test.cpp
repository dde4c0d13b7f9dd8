/*
 * Pins down how the smart_code plugin recognises source code, shortens it and gives it back. Most
 * tests drive the plugin alone: detection by slice type or by phrase, then compress, which turns a
 * long run of spaces into $S|count and doubles the dollars on a line that holds marker text.
 * restore_line and decompress are held to undoing exactly that, and a check of an input's two ends
 * decides whether it is one source file throughout. Two tests send complete files through the
 * compression and rehydration pipelines with the registry's plugins and compare the result with
 * the input.
 */
#include "plugins/smart_code_plugin/smart_code_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "plugins/plugin_registry.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/reads_whole_cases.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::dictionary_of;
using testing_support::joined;
using testing_support::make_slice;

TEST(SmartCodeTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    SliceType type;
    bool want;
  };
  // The first three rows match on the slice type alone: "x = 1" in a paragraph is refused in the
  // pre-check test below. The paragraph and line rows need a phrase in the text, and for const the
  // blank after the word counts, so "const x" matches where "constant" does not.
  const Case cases[] = {
      {"CodeBlockWithoutPhrases", "x = 1", SliceType::kCodeBlock, true},
      {"ReactComponent", "<App/>", SliceType::kReactComponent, true},
      {"SvelteComponent", "<p/>", SliceType::kSvelteComponent, true},
      {"ConstantAloneIsNoCode", "constant", SliceType::kParagraph, false},
      {"ConstWithSpace", "const x = 1;", SliceType::kParagraph, true},
      {"Import", "import os", SliceType::kLine, true},
      {"PublicClass", "public class Main {", SliceType::kParagraph, true},
      {"Function", "function go() {}", SliceType::kParagraph, true},
      {"PlainText", "the build finished", SliceType::kParagraph, false},
  };
  const SmartCodePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text, c.type));
    EXPECT_EQ(d.matched, c.want);
    // Compared on the rows that do not match too: 0.8 comes back either way, so a caller has to
    // look at matched before it uses the confidence.
    EXPECT_FLOAT_EQ(d.confidence, 0.8F);
  }
}

TEST(SmartCodeTest, CompressWithoutDictionary) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  // A model reads a run of dozens of spaces as one token: only a run of
  // hundreds is worth its marker.
  const std::string long_run(300, ' ');
  // These strings have names because Case holds views: a temporary built inside the table would be
  // gone before the loop reads it. Before a letter the marker can take all 300 spaces, as the
  // letter ends the count.
  const std::string long_indent = long_run + "return x;";
  // A digit straight after the marker would join the count: $S|300 followed by 1 would read as
  // 3001 spaces. So the marker takes 299 and the last space stays in the text to end the number.
  const std::string long_before_digit = "x =" + long_run + "1;";
  // The dollar of $x is doubled only because the run puts a marker on the same line; "price = $5"
  // in the table has none and keeps its single dollar.
  const std::string dollar_then_run = "$x" + long_run + "y";
  const Case cases[] = {
      {"IndentStays", "        return x;", "        return x;"},
      {"LongRunPays", long_indent, "$S|300return x;\n"},
      {"RunBeforeDigitKeepsOneSpace", long_before_digit, "x =$S|299 1;\n"},
      {"ShortRunsWouldGrow", "int  x =    y;", "int  x =    y;"},
      // Decompress unescapes only a line that holds a marker: any other "$"
      // stays as written, where doubling it cost a token.
      {"DollarStaysWithoutMarker", "price = $5", "price = $5"},
      {"PerlVariablesStay", "while (($ignore) = each %ENV) { }", "while (($ignore) = each %ENV) { }"},
      {"LineHoldingMarkerEscaped", "echo $$ $HOME", "echo $$$$ $$HOME"},
      {"MarkerTextEscaped", "a $S|3 b", "a $$S|3 b"},
      {"DollarOnLineWithSpaceMarker", dollar_then_run, "$$x$S|300y\n"},
      {"LongIdentifierStaysWithoutManager", "configurationManager.load()", "configurationManager.load()"},
      {"TabsAreNotRuns", "\t\t\t\tx", "\t\t\t\tx"},
      {"CrLfNormalised", "            a();\r\n            b();\r\n", "            a();\n            b();\n"},
      {"Empty", "", ""},
  };
  const SmartCodePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressResult result = compress_once(plugin, c.text);
    // ASSERT rather than EXPECT, because the next line indexes tokens[0]. A failure here leaves
    // the whole test, so the rows after it do not run.
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, c.want);
    EXPECT_EQ(result.plugin, "smart_code");
  }
}

// Identifiers and docstring words are no package names: none becomes a
// reference, long or short, and the registry stays empty.
TEST(SmartCodeTest, IdentifiersStayAsWritten) {
  auto manager = std::make_shared<DictionaryManager>();
  const SmartCodePlugin plugin;
  // configurationManager is 20 characters long and stands here three times, so folding it would
  // look worthwhile by length and count alone.
  const std::string code =
      "from .configuration import configurationManager as configurationManager\n"
      "    \"\"\"Validates the configuration before anything is loaded.\"\"\"\n"
      "    configurationManager.load(validateInput)\n";
  const std::string out = joined(compress_once(plugin, code, manager));
  EXPECT_EQ(out.find("$PK"), std::string::npos) << out;
  EXPECT_NE(out.find("from .configuration import configurationManager as configurationManager\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("configurationManager.load(validateInput)"), std::string::npos) << out;
  // The text checks above would not notice a name that was registered but never referenced, so the
  // registry is looked at directly.
  EXPECT_TRUE(manager->entries(TokenCategory::kPackage).empty());
}

// A marker written by compress must come back exactly, whatever surrounds it.
TEST(SmartCodeTest, RoundTrips) {
  // Longer than the largest count restore_line accepts, 131072, so a single $S|200000 would come
  // back as text. Compress has to write such a run in a form that can still be restored.
  const std::string long_run(200000, ' ');
  const std::string cases[] = {
      "        return x;",
      "int  x =    y;",
      "price = $5 and $$ and $S|3 and $PK1 and $",
      "    const value = computeSomethingLong($HOME,    42);\n      another_identifier_here();\n",
      "x = [\n        1,\n        22,\n  3]\n",
      "    $S|4x",
      long_run + "tail",
      "crlf    line\r\n        next\r\n",
  };
  const SmartCodePlugin plugin;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    // A new manager for each text keeps entries of an earlier one out of its dictionary. The
    // dictionary is taken from it only after compress has run, as that is when names are
    // registered.
    auto manager = std::make_shared<DictionaryManager>();
    const std::string compressed = joined(compress_once(plugin, text, manager));
    std::string want = text;
    // CR LF comes back as LF. Erasing at pos removes the CR and leaves its LF there, so the search
    // goes on from the same place: in the last text the first CR is at 12, and after the erase the
    // LF is at 12.
    for (std::size_t pos = want.find("\r\n"); pos != std::string::npos; pos = want.find("\r\n", pos)) want.erase(pos, 1);
    // The restored text ends in a line feed even where the input had none, so the expected text
    // gets one. A text that already ends in one gets no second.
    if (!want.ends_with('\n')) want.push_back('\n');
    EXPECT_EQ(testing_support::rehydrated_with(plugin, compressed, dictionary_of(*manager)), want);
  }
}

TEST(SmartCodeTest, RestoreLine) {
  Dictionary dict;
  // The only entry, so $PK7 resolves while $PK8 in the table has to stay as written instead of
  // vanishing or failing.
  dict.packages.insert_or_assign("$PK7", "configurationManager");
  struct Case {
    const char* name;
    std::string_view line;
    // Owns its text, unlike line: the row for the largest run builds 131072 spaces in a temporary,
    // and a view of that would dangle.
    std::string want;
  };
  // Dollars are read from left to right, so in "$$S|5" the pair becomes one dollar first and the
  // "S|5" left over is no marker. The longest count, twenty nines, does not fit in 64 bits; it
  // must be refused and not wrap round to a small number of spaces.
  const Case cases[] = {
      {"SpaceRun", "$S|3x", "   x"},
      {"MarkerWithoutDigits", "$S|x", "$S|x"},
      {"PackageWithoutDigits", "$PKx", "$PKx"},
      {"KnownPackage", "$PK7.load()", "configurationManager.load()"},
      {"UnknownPackageStays", "$PK8.load()", "$PK8.load()"},
      {"EscapedDollar", "cost $$5", "cost $5"},
      {"LoneDollar", "a $ b $", "a $ b $"},
      {"EscapedMarkerText", "$$S|5", "$S|5"},
      {"LargestRun", "$S|131072", std::string(131072, ' ')},
      // No compression writes more than the largest slice: such a count is not trusted.
      {"CountAboveLargestRunStaysText", "$S|131073", "$S|131073"},
      {"HugeCountStaysText", "a$S|999999999999b", "a$S|999999999999b"},
      {"OverflowingCountStaysText", "$S|99999999999999999999", "$S|99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restore_line(c.line, dict), c.want);
  }
}

TEST(SmartCodeTest, DecompressRestoresOnlyLinesWithMarkers) {
  const SmartCodePlugin plugin;
  const Dictionary dict;
  // Unescaping is decided line by line: "a $$b" loses a dollar while "plain $HOME" under it is
  // left alone. The \x10 in the last row stands in a string literal of its own because a hex
  // escape takes every hex digit that follows, and the c of "cost" is one.
  const struct {
    const char* name;
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"NoMarker", "x", "x"},
      {"OtherLinesKeepTheirBytes", "a\r\nb", "a\r\nb"},
      {"Empty", "", ""},
      {"EscapeAndRecordShapeOfAnother", "cost $$5 and $W|x\n", "cost $5 and $W|x\n"},
      {"SpaceRun", "x$S|3y\n", "x   y\n"},
      {"OnlyThatLine", "a $$b\nplain $HOME\n", "a $b\nplain $HOME\n"},
      // A literal line is another plugin's or the user's: its escapes are text.
      {"LiteralLineIsText", "\x10" "cost $$5\nz $$\n", "cost $$5\nz $\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No line feed is added here: "x" comes back as "x", and the CR of "a\r\nb" survives because
    // neither line holds a marker.
    EXPECT_EQ(plugin.decompress(c.text, dict), c.want);
  }
}

TEST(SmartCodeTest, ReadsASourceFileWholeByItsEnds) {
  const std::string py = "import sys\nfrom decimal import Decimal\n\ndef main():\n    return 0\n";
  const std::string c = "#ifndef API_H\n#define API_H\n#include <stddef.h>\ntypedef int handle;\n#endif\n";
  // Each row gives the start of an input, its end and whether the plugin may take the whole. One
  // viewer command above the code is accepted, but a prompt further down means another command's
  // output follows, so the answer turns to false. The start has to look like code as well: one
  // import among prose, YAML keys or a compiler call on the first line are not enough.
  const testing::EndsCase cases[] = {
      {"Python", py, py, true},
      {"PythonUnderLicense", "# Copyright 2004 PSF.\n# All rights reserved.\n\n" + py, py, true},
      {"Header", "/*++\n  Copyright (c) 2015\n--*/\n" + c, c, true},
      {"Go", "// Copyright 2010\n\npackage http\n\nimport (\n\t\"io\"\n)\n\nfunc Serve() {\n}\n", "}\n", true},
      {"UnderViewerCommand", "$ cat main.py\n" + py, py, true},
      // A short input's two ends are the same text, the command line included.
      {"ShortUnderViewerCommand", "$ cat main.py\n" + py, "$ cat main.py\n" + py, true},
      {"ShortUnderHeadCommand", "\n$ head -n 40 api.h\n" + c, "\n$ head -n 40 api.h\n" + c, true},
      {"ShortUnderUserHostPrompt", "dev@box:~/src$ cat main.py\n" + py, "dev@box:~/src$ cat main.py\n" + py, true},
      {"ShortUnderHomePrompt", "~/src$ sed -n '1,9p' main.py\n" + py, "~/src$ sed -n '1,9p' main.py\n" + py, true},
      {"UserHostTranscriptGoesOn", "dev@box:~$ cat a.py\n" + py + "dev@box:~$ python a.py\n", py, false},
      {"NotAPrompt", "dev@box said: cat main.py\n" + py, py, false},
      {"ShortTranscriptGoesOn", "$ cat main.py\n" + py + "$ python main.py\n", "$ cat main.py\n" + py + "$ python main.py\n",
       false},
      {"FewCodeLines", "# notes\nimport this\nsome prose\n", "some prose\n", false},
      {"TranscriptGoesOn", "$ cat main.py\n" + py + "$ python main.py\nok\n", "$ python main.py\nok\n", false},
      {"TailHasPrompt", py, "    return 0\n$ make\n", false},
      {"YamlWithComment", "# config\nname: x\ntype: y\nimport: z\n", "import: z\n", false},
      {"Traceback", "Traceback (most recent call last):\n  File \"a.py\", line 1\nimport x\n", "ValueError\n", false},
      {"BuildLog", "gcc -c a.c\nstatic int x;\nstatic int y;\nstatic int z;\n", "static int z;\n", false},
  };
  testing::expect_reads_whole(SmartCodePlugin(), cases);
}

// A source file longer than one slice comes back as written, whatever its
// docstrings and comments hold: example traces, aligned lists, words of
// other tools' outputs.
TEST(SmartCodeTest, SourceFileComesBackAsWritten) {
  // The docstring holds text that plugins for other tools could take for their own: interpreter
  // traces, repeated "..." lines and a list aligned with runs of spaces.
  std::string source =
      "# Copyright (c) 2004 Python Software Foundation.\n\n\"\"\"Decimal arithmetic.\n\n"
      ">>> print(dig / 0)\nTraceback (most recent call last):\n  ...\n  ...\ndecimal.DivisionByZero: x / 0\n"
      ">>> c = Context()\n>>> print(c.flags[InvalidOperation])\n0\n>>> print(c.divide(Decimal(0), Decimal(0)))\n"
      "Traceback (most recent call last):\n  ...\n  ...\ndecimal.InvalidOperation: 0 / 0\n"
      ">>> print(c.flags[InvalidOperation])\n1\n\"\"\"\n\nimport math as _math\nimport sys\n\n"
      "OPTIONS = \"\"\"\n    - model                      model generation for solvers\n"
      "    - unsat_core                 unsat-core generation for solvers\n\"\"\"\n\n";
  // Adds 2,910 characters of nearly equal functions, so repeats between them must not be merged or
  // dropped either.
  for (int i = 0; i < 40; ++i) {
    source += "def step_" + std::to_string(i) + "(a, b):\n    a = _math.fsum([a, b])  # token=EOF\n    return a\n\n";
  }
  // The whole registry takes part, because a file can also be altered by another plugin that
  // claims one of its slices; testing smart_code alone would not show that.
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  auto out = pipeline.compress_str(source);
  // Stops the test before out is dereferenced; reading an empty result would be undefined.
  ASSERT_TRUE(out.has_value());
  auto back = RehydrationPipeline(out->dictionary, get_plugins(), /*lenient=*/true).rehydrate(*out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, source);
}

// A file printed under its viewer's command line comes back byte for byte,
// its documentation's markup lines too (they were joined into one).
TEST(SmartCodeTest, PrintedFileComesBackAsWritten) {
  // Perl puts dollars on many lines, such as $self and $Ext_Request, so escaping and unescaping
  // must agree on which lines they touch.
  std::string perl = "package CGI::Fast;\nuse strict;\nuse warnings;\n\nuse CGI;\nuse vars qw($Ext_Request $socket);\n\n";
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    perl += "sub step_" + n + " {\n    my ($self, @args) = @_;\n    return $self->SUPER::step_" + n + "(@args);\n}\n\n";
  }
  perl +=
      "1;\n\n=head1 NAME\n\nCGI::Fast - CGI Interface for Fast CGI\n\n=for html\n"
      "<a href='https://ci.example.org/cgi-fast?branch=master'><img src='https://ci.example.org/cgi-fast.svg' "
      "alt='Build Status' /></a>\n"
      "<a href='https://cover.example.org/r/cgi-fast'><img src='https://cover.example.org/badge.png' "
      "alt='Coverage Status' /></a>\n\n=head1 SYNOPSIS\n\n    use CGI::Fast;\n\n=cut\n";
  // The same file under three command lines: a bare prompt with cat, one with sed and a line
  // range, and a user and host prompt. The command line is part of the input and has to come back
  // too.
  const std::string inputs[] = {"$ cat lib/CGI/Fast.pm\n" + perl, "$ sed -n '1,400p' lib/CGI/Fast.pm\n" + perl,
                                "dev@box:~/cgi$ cat lib/CGI/Fast.pm\n" + perl};
  // One pipeline serves the three inputs in turn, so state left over from one run would show as a
  // difference in the next.
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, input.find('\n')));
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out.has_value());
    auto back = RehydrationPipeline(out->dictionary, get_plugins(), /*lenient=*/true).rehydrate(*out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, input);
  }
}

TEST(SmartCodeTest, HostileInputReturns) {
  const SmartCodePlugin plugin;
  auto manager = std::make_shared<DictionaryManager>();
  // Holds a zero byte, bytes that are never valid UTF-8 and marker text cut short by one of them.
  // Only a non-empty result is asked for, not a round trip.
  const std::string binary = testing_support::bytes("\xFF\xFE\x00$S|9\x80  \x01import ");
  EXPECT_FALSE(joined(compress_once(plugin, binary, manager)).empty());
  // One line with an identifier of 1,048,576 letters and 65,536 dollars in a row. The dollars must
  // come back in the same number, which checks the escaping at a size where repeated copying would
  // be slow.
  const std::string huge = "const " + std::string(1 << 20, 'a') + "   " + std::string(1 << 16, '$');
  const std::string out = joined(compress_once(plugin, huge, manager));
  EXPECT_EQ(testing_support::rehydrated_with(plugin, out, dictionary_of(*manager)), huge + "\n");
}

TEST(SmartCodeTest, PreCheckPassesCodeSlicesWithoutPhrases) {
  const SmartCodePlugin plugin;
  const Slice code = make_slice("x = 1", SliceType::kVueComponent);
  // The pre-check must not refuse a slice that detect would accept. Nothing in "x = 1" marks it as
  // code, so both have to go by the slice type, and the same text as a paragraph is refused by
  // both.
  EXPECT_TRUE(plugin.may_detect(code, SliceProfile(code.content)));
  EXPECT_TRUE(plugin.detect(code).matched);
  const Slice prose = make_slice("x = 1", SliceType::kParagraph);
  EXPECT_FALSE(plugin.may_detect(prose, SliceProfile(prose.content)));
  EXPECT_FALSE(plugin.detect(prose).matched);
}

}  // namespace
}  // namespace brevitron
