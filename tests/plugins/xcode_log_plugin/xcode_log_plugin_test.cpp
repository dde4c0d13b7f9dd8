/*
 * Checks the plugin that turns Xcode build log lines into "$XC|" records and back. Detection is a
 * share of recognised lines, compression writes a record where a line can be rebuilt from its
 * fields, and decompression expands dictionary tokens and restores the line. The central promise
 * is that compress followed by decompress returns the input byte for byte, using the dictionary
 * that came from the same compression. Whether a record appears also depends on length, so several
 * tests run with and without a dictionary manager or add lines that shrink.
 */
#include "plugins/xcode_log_plugin/xcode_log_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

const std::string kTarget = "(in target 'Weather' from project 'Weather')";
// Long on purpose: records built on this path become shorter than their lines once a dictionary
// token stands for it.
const std::string kProducts = "/Users/dev/Library/Developer/Xcode/DerivedData/Weather-bxqz/Build/Products";

// The confidence is the number of recognised lines divided by the lines looked at, and a match
// needs enough of them: 4 of 20 gives 0.2 and matches, 3 of 20 gives 0.15 and does not. The share
// is reported even when there is no match. Shorter texts divide by their own line count, so the
// Swift error with its source and caret lines gives 1/3.
TEST(XcodeLogPluginTest, DetectCountsTheFirstTwentyLines) {
  // Puts the recognised lines before the plain ones. The case for lines past the twentieth
  // therefore joins two calls, 20 plain lines and then 5 recognised ones that must not count.
  const auto log_with = [](int counted, int plain) {
    std::string out;
    for (int i = 0; i < counted; ++i) out += "Linking Weather\n";
    for (int i = 0; i < plain; ++i) out += "plain\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float share;
  };
  const Case cases[] = {
      {"FourOfTwenty", log_with(4, 16), true, 0.2F},
      {"ThreeOfTwenty", log_with(3, 17), false, 0.15F},
      {"LinesAfterTwentyIgnored", log_with(0, 20) + log_with(5, 0), false, 0.0F},
      {"BuildStepAndInvocation", "Ld /a/b normal " + kTarget + "\n    /usr/bin/ld -o x\n", true, 1.0F},
      {"Empty", "", false, 0.0F},
      // xcodebuild's headings, its closing banner and the Swift compiler's
      // diagnostics, each a paragraph of its own in a real log.
      {"Headings", "User defaults from command line:\n    IDEPackageSupportUseBuiltinSCM = YES\n", true, 0.5F},
      {"DependencyGraph", "ComputeTargetDependencyGraph\nnote: Building targets in dependency order\n", true, 1.0F},
      {"SwiftError",
       "/Users/dev/Harbour/CraneModel.swift:42:17: error: cannot find 'liftSpeed' in scope\n"
       "        let speed = liftSpeed * factor\n                ^~~~~~~~~\n",
       true, 1.0F / 3.0F},
      {"Banner", "** BUILD FAILED **\n", true, 1.0F},
      {"FailedCommands",
       "The following build commands failed:\n\tCompileSwift normal arm64 /Users/dev/Harbour/Tides.swift " + kTarget +
           "\n(1 failure)\n",
       true, 2.0F / 3.0F},
      // Other tools' lines of the same look.
      {"BannerOfProse", "** note: read this **\n", false, 0.0F},
      {"SwiftSourceLine", "let total = Tides.swift(height: 3)\n", false, 0.0F},
      {"HeadingInsideALine", "see Prepare packages below\n", false, 0.0F},
  };
  const XcodeLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.share);
  }
}

// A "C" record holds command, path, an optional further word and target, and an absent word leaves
// an empty field, as in "/a/Weather.app||". The "B", "CD" and "RF" records store the indent as a
// number of blanks, so four blanks before /usr/bin/codesign become "B|4".
TEST(XcodeLogPluginTest, CompressWritesRecords) {
  // Records are longer than their lines until the dictionary takes their
  // paths; a probe run after each case keeps the output shorter than the input.
  const std::string probes =
      "/usr/bin/clang -v -E -dM -x c - -o - < /dev/null 2>&1\n"
      "/usr/bin/clang -x objective-c -c /dev/null -o /dev/null -target arm64\n"
      "/usr/bin/libtool -V -static -o /dev/null /dev/null\n";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"BuildStepWithSource", "Ld /a/Weather normal " + kTarget, "$XC|C|Ld|/a/Weather|normal|" + kTarget + "\n"},
      {"BuildStepWithoutSource", "MkDir /a/Weather.app " + kTarget, "$XC|C|MkDir|/a/Weather.app||" + kTarget + "\n"},
      {"ManyWordsStayALine", "CompileSwift normal arm64 /a/F.swift " + kTarget,
       "CompileSwift normal arm64 /a/F.swift " + kTarget + "\n"},
      {"ToolInvocation", "    /usr/bin/codesign --force --sign - /a/W.app",
       "$XC|B|4|/usr/bin/codesign|--force --sign - /a/W.app\n"},
      {"DirectoryChange", "   cd /Users/dev/src/weather-ios", "$XC|CD|3|/Users/dev/src/weather-ios\n"},
      {"ResponseFile", "  Using response file: /tmp/x.resp", "$XC|RF|2|/tmp/x.resp\n"},
      {"PlainLine", "note: Building targets in dependency order", "note: Building targets in dependency order\n"},
  };
  const XcodeLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three probe lines collapse into the single "$XC|PROBE|x3" line. That saving pays for the
    // longer record in front of it, so the case shows the record instead of the unchanged input.
    EXPECT_EQ(compress_one(plugin, c.input + "\n" + probes, /*with_manager=*/false).text,
              c.want + "$XC|PROBE|x3\n");
  }
  EXPECT_EQ(compress_one(plugin, "").text, "");
  // Without anything to shrink, the never-expand rule keeps the input.
  EXPECT_EQ(compress_one(plugin, "Ld /a/W n " + kTarget, false).text, "Ld /a/W n " + kTarget);
}

// Every line that becomes a record comes back byte for byte; a line whose
// white space or "|" a record could not carry stays as it is.
TEST(XcodeLogPluginTest, RecordsRoundTripExactly) {
  // Order matters: the loop below tells the lines that become records from those that stay by
  // their index, so a new line must go into the right group and the limits 6 and 5 must follow.
  const std::string lines[] = {
      "Ld " + kProducts + "/Debug-iphonesimulator/Weather.app/Weather normal " + kTarget,
      "CreateBuildDirectory " + kProducts + " " + kTarget,
      "ProcessInfoPlistFile " + kProducts + "/Weather.app/Info.plist /Users/dev/src/weather-ios/Info.plist " + kTarget,
      "    /Applications/Xcode.app/Contents/Developer/Toolchains/XcodeDefault.xctoolchain/usr/bin/clang -Xlinker "
      "-reproducible -o " + kProducts + "/Weather",
      "    cd /Users/dev/src/weather-ios",
      "  Using response file: " + kProducts + "/Weather.resp",
      // Kept as lines: a tab indent, trailing blanks after a path, two blanks between fields, a "|" in a path.
      "\t/usr/bin/codesign --force " + kProducts + "/Weather.app",
      "   cd /Users/dev/src/weather-ios  ",
      "Ld  " + kProducts + "/Weather normal " + kTarget,
      "Ld " + kProducts + "/We|ather normal " + kTarget,
      "\u2003cd /Users/dev/src/weather-ios",
      "plain line with $XC| in the middle",
  };
  const XcodeLogPlugin plugin;
  for (const bool with_manager : {true, false}) {
    // Bound by reference because the index is computed from the address of the element; a copy
    // would have an address outside the array.
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      const testing::Compressed out = compress_one(plugin, line + "\n", with_manager);
      // The first six lines carry long paths: with a dictionary they become
      // records; without one only the response file's record is shorter than its line.
      const auto index = &line - lines;
      // Without a dictionary, "    cd " is 7 characters and "$XC|CD|4|" is 9, so that line stays.
      // "  Using response file: " is 23 characters against 9 for "$XC|RF|2|", so this record wins
      // by itself.
      const bool record_expected = index < 6 && (with_manager || index == 5);
      EXPECT_EQ(out.text.starts_with("$XC|"), record_expected);
      // Checked for the kept lines too: decompress must leave alone a line that merely contains
      // "$XC|" further in.
      EXPECT_EQ(plugin.decompress(out.text, out.dictionary), line + "\n");
    }
  }
  // A record line the plugin would not write stays in the text.
  EXPECT_EQ(compress_one(plugin, "\t/usr/bin/codesign -f /a\n", false).text, "\t/usr/bin/codesign -f /a\n");
}

// The tool path becomes a "$P" token inside the record, so decompress has to undo two layers, the
// token and the record format. One macro is expected for the single path that is long enough to
// matter here.
TEST(XcodeLogPluginTest, TokensExpandOnDecompress) {
  const XcodeLogPlugin plugin;
  const std::string line = "    /Applications/Xcode.app/Contents/Developer/usr/bin/xcodebuild -workspace Weather.xcworkspace";
  const testing::Compressed out = compress_one(plugin, line + "\n");
  EXPECT_TRUE(out.text.starts_with("$XC|B|4|$P"));
  EXPECT_EQ(out.dictionary.macros.size(), 1u);
  EXPECT_EQ(plugin.decompress(out.text, out.dictionary), line + "\n");
}

// Input that only resembles a record must come back unchanged, since a log may contain such text
// itself. A valid record needs the right number of fields, a numeric indent of sensible size and a
// command that is one word, and it must start its line.
TEST(XcodeLogPluginTest, DecompressChangesOnlyWellFormedRecords) {
  const XcodeLogPlugin plugin;
  Dictionary dict;
  // Filled by hand so that "$P1/src" expands to "/Users/dev/src" without a compression run before
  // it.
  dict.paths.insert_or_assign("$P1", "/Users/dev");
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // A record keeps the line ending it had, here CR LF, and one at the end of the text without an
  // ending gains a newline. An empty field leaves no double blank in the rebuilt line. The
  // 14-digit indent is left as text, because honouring it would mean writing that many blanks.
  const Case cases[] = {
      {"NoRecordsUnchanged", "a\r\nb", "a\r\nb"},
      {"RecordAmongCrLfLines", "x\r\n$XC|CD|2|$P1/src\r\ny", "x\r\n  cd /Users/dev/src\r\ny"},
      {"LastRecordEndsItsLine", "$XC|C|Ld|$P1/a||(in target 'W')", "Ld /Users/dev/a (in target 'W')\n"},
      {"ProbeStays", "$XC|PROBE|x3\n", "$XC|PROBE|x3\n"},
      {"WrongFieldCount", "$XC|CD|2\n$XC|C|Ld|a|b\n", "$XC|CD|2\n$XC|C|Ld|a|b\n"},
      {"IndentNotANumber", "$XC|B|x|/usr/bin/ld|-o a\n$XC|RF||/a\n", "$XC|B|x|/usr/bin/ld|-o a\n$XC|RF||/a\n"},
      {"HugeIndentNotGrown", "$XC|CD|99999999999999|/a\n", "$XC|CD|99999999999999|/a\n"},
      {"CommandNotAWord", "$XC|C|ld -o|a||(in target 'W')\n", "$XC|C|ld -o|a||(in target 'W')\n"},
      {"NotAtLineStart", "see $XC|CD|1|/a\n", "see $XC|CD|1|/a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.decompress(c.input, dict), c.want);
  }
}

// The whole folder name below DerivedData is replaced, project name included, so paths that differ
// only there normalise alike.
TEST(XcodeLogPluginTest, NormalizeAndFollower) {
  const XcodeLogPlugin plugin;
  EXPECT_EQ(plugin.normalize("/x/DerivedData/Weather-bxqzkvvhdfmcpbgk/Build"), "/x/DerivedData/[PROJECT]/Build");
  EXPECT_EQ(plugin.next_plugins(), std::vector<std::string_view>{"smart_path"});
}

TEST(XcodeLogPluginTest, HostileInputReturns) {
  const XcodeLogPlugin plugin;
  // A three-million-character path and a million blanks of indent stress the line parsing, and the
  // round trip must still be exact.
  const std::string huge = "Ld /a " + std::string(3'000'000, 'x') + " (in target 'W')\n" +
                           std::string(1'000'000, ' ') + "cd /a\n";
  const testing::Compressed out = compress_one(plugin, huge);
  EXPECT_EQ(plugin.decompress(out.text, out.dictionary), huge);
  // The explicit 42 keeps the NUL bytes inside the string. The text ends in "$XC|B|", a record cut
  // off before its fields, after lines with bytes that are not valid UTF-8.
  const std::string binary("Ld /\xff\xfe\0 (in target\n    /usr/bin/\x80 \0\n$XC|B|", 42);
  EXPECT_FALSE(compress_one(plugin, binary).text.empty());
  // A large output without records passes decompress untouched.
  const std::string big(8'000'000, 'a');
  EXPECT_EQ(plugin.decompress(big, Dictionary{}), big);
}

}  // namespace
}  // namespace brevitron
