/*
 * Pins down how NodeErrorPlugin recognises Node.js exception lines and stack frames and rewrites
 * them as "$ND" records that turn back into the same lines. Tables check detection, the encoding
 * of single lines and the decoding of single records on their own. The other tests pass whole
 * texts through compress_one and hand its text and its dictionary together to decompress, because
 * a record may hold references such as $P1 that need that dictionary. A line that cannot be
 * restored from a record, or whose record would not pay, is expected to stay as printed.
 */
#include "plugins/node_error_plugin/node_error_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/lines.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing::compress_one;
using testing_support::make_slice;

// Copies are joined as they are, so the line has to bring its own LF; a count of zero or less
// gives an empty string.
std::string repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(NodeErrorTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const std::string frame = "    at handler (/srv/app/routes/user.js:42:13)\n";
  // The confidence is mostly the share of hits among the lines looked at: two frames in five lines
  // give 2/5 = 0.4 and match, three in ten give 0.3 and do not, so the limit lies between the two.
  // A head followed by a frame, and the empty text, are pinned at 0.8 instead. In BareErrorIsNoHit
  // just the frame counts, one line of four, hence 0.25.
  const Case cases[] = {
      {"HeadAndFrame", "TypeError: x is not a function\n" + frame, true, 0.8F},
      {"OneHeadAlone", "TypeError: x is not a function\n", true, 1.0F},
      {"ThreeFramesInTen", repeat(frame, 3) + repeat("plain\n", 7), false, 0.3F},
      {"TwoFramesInFive", repeat(frame, 2) + repeat("plain\n", 3), true, 0.4F},
      {"BareErrorIsNoHit", "Error: boom\n" + frame + "plain\nplain\n", false, 0.25F},
      {"OnlyFirstTenLines", repeat("plain\n", 10) + repeat(frame, 5), false, 0.0F},
      {"Empty", "", false, 0.8F},
      {"ProcessPrefixedHead", "(node:12) TypeError: bad\n", true, 1.0F},
      {"LowerCaseClassIsNoHead", "typeError: bad\n", false, 0.0F},
      {"FrameIndentedWithUnicodeBlanks", "\u00a0\u2003at handler (/srv/app.js:1:2)\n", true, 1.0F},
      {"FrameNeedsAtRightAfterIndent", "  x at handler (/srv/app.js:1:2)\n", false, 0.0F},
      {"FrameNeedsSpaceBeforeParenthesis", "\tat com.example.Pool.take(Pool.java:42)\n", false, 0.0F},
  };
  const NodeErrorPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // The confidence is checked for refused texts too, so a change in how hits are counted shows
    // even where the verdict stays the same.
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

// The record of single lines without a registry, so that every field is plain text.
TEST(NodeErrorTest, EncodeLine) {
  struct Case {
    const char* name;
    std::string_view line;
    // No value means that the line gets no record; a record carries its own LF although the line
    // passed in has none.
    std::optional<std::string> want;
  };
  // An indent of four blanks is written as the bare number 4, while the other indents here stand
  // in quotes, so that two blanks, a tab and no indent remain distinct. Line and column are left
  // out when the frame has none. A bar is harmless in the message because that is the last field,
  // but in the function or file it would shift the fields after it.
  const Case cases[] = {
      {"Exception", "TypeError: x is not a function", "$ND|EX|TypeError|x is not a function\n"},
      {"EmptyMessage", "RangeError: ", "$ND|EX|RangeError|\n"},
      {"MessageWithBar", "RangeError: a|b", "$ND|EX|RangeError|a|b\n"},
      // The process prefix is kept in the class field, so the line comes back whole.
      {"ProcessPrefixKept", "(node:4711) DeprecationWarning: Buffer() is deprecated",
       "$ND|EX|(node:4711) DeprecationWarning|Buffer() is deprecated\n"},
      {"BareErrorNotAHead", "Error: boom", std::nullopt},
      {"FrameFourBlanks", "    at handler (/srv/app/routes/user.js:42:13)",
       "$ND|FL|4|handler|/srv/app/routes/user.js|42|13\n"},
      {"FrameTwoBlanks", "  at f (/srv/app/x.js)", "$ND|FL|\"  \"|f|/srv/app/x.js\n"},
      {"FrameNoIndent", "at f (x.js:1:2)", "$ND|FL|\"\"|f|x.js|1|2\n"},
      {"FrameTab", "\tat f (x.js:1:2)", "$ND|FL|\"\t\"|f|x.js|1|2\n"},
      {"AnonymousFile", "    at Object.<anonymous> (<anonymous>)", "$ND|FL|4|Object.<anonymous>|<anonymous>\n"},
      {"DriveLetter", "    at main (C:\\app\\main.js:3:9)", "$ND|FL|4|main|C:\\app\\main.js|3|9\n"},
      {"FunctionWithBlank", "    at new Promise (<anonymous>)", std::nullopt},
      {"NoFunction", "    at /srv/app/x.js:1:2", std::nullopt},
      {"ColonInLocation", "    at process.processTicksAndRejections (node:internal/process/task_queues:95:5)",
       std::nullopt},
      // Fields are split at "|" on the way back: such frames stay as they are.
      {"BarInFunction", "    at a|b (/srv/x.js:1:2)", std::nullopt},
      {"BarInFile", "    at f (/srv/a|b.js:1:2)", std::nullopt},
      {"Plain", "Server listening on :3000", std::nullopt},
  };
  const DictionaryEngine no_registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NodeErrorPlugin::encode_line(c.line, no_registry), c.want);
  }
}

TEST(NodeErrorTest, RecordsOnlyWhereTheyPay) {
  const NodeErrorPlugin plugin;
  // A frame deep in a long path costs more tokens than its record; one of a
  // short path costs fewer, and the exception line's record would be longer
  // in bytes: both stay as printed.
  const std::string text =
      "TypeError: x is not a function\n"
      "    at renderPage (/srv/app/node_modules/express/lib/router/layer.js:95:5)\n"
      "    at handler (/srv/app/routes/user.js:42:13)\n";
  const auto compressed = compress_one(plugin, text);
  // For layer.js the directory becomes $P1 and the file name stays readable behind it, so frames
  // from one directory can share a reference.
  EXPECT_EQ(compressed.text,
            "TypeError: x is not a function\n$ND|FL|4|renderPage|$P1/layer.js|95|5\n"
            "    at handler (/srv/app/routes/user.js:42:13)\n");
  EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary), text);

  // A long class name costs more tokens than the exception record's marks and reference.
  const std::string warning =
      "(node:4711) MaxListenersExceededWarning: Possible EventEmitter memory leak detected. 11 listeners added.\n";
  const auto registered = compress_one(plugin, warning);
  // The reference stands for the class name alone; the process prefix with its number stays plain
  // text in front of it.
  EXPECT_EQ(registered.text, "$ND|EX|(node:4711) $PK1|Possible EventEmitter memory leak detected. 11 listeners added.\n");
  EXPECT_EQ(plugin.decompress(registered.text, registered.dictionary), warning);
}

// Real runs of node's test runner, TAP and spec reporter: every failing test,
// its place, its reason and the totals come back, and the form is no longer.
TEST(NodeErrorTest, TestRunnerOutputComesBackWhole) {
  const NodeErrorPlugin plugin;
  for (const char* file : {"node_test_tap.txt", "node_test_spec.txt"}) {
    SCOPED_TRACE(file);
    const std::string input = testing::read_test_data("node_error", file);
    const auto compressed = compress_one(plugin, input);
    // Equal size is allowed, since a run in which no record pays keeps its text.
    EXPECT_LE(compressed.text.size(), input.size());
    EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary), input);
  }
}

TEST(NodeErrorTest, RoundTrips) {
  // The first case mixes frames of four different indents with a source excerpt, a caret line and
  // a node:internal frame that gets no record, so records and plain lines have to come back in
  // their old order.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"UncaughtException",
       "/srv/app/src/server.js:27\n"
       "    throw new TypeError(`Invalid port: ${port}`);\n"
       "    ^\n\n"
       "TypeError: Invalid port: abc\n"
       "    at createServer (/srv/app/src/server.js:27:11)\n"
       "    at Object.<anonymous> (/srv/app/src/index.js:5:1)\n"
       "    at Module._compile (node:internal/modules/cjs/loader:1256:14)\n"
       "  at f (/srv/app/src/index.js)\n"
       "\tat g (/srv/app/src/index.js:9:9)\n"
       "at h (/srv/app/src/index.js:9:9)\n"
       "\n"
       "Node.js v20.11.1\n"},
      {"CrLfBecomesLf", "TypeError: a\r\n    at f (/srv/app/src/deep/dir/x.js:1:2)\r\n"},
      {"NoFinalLf", "RangeError: a|b\n    at f (/srv/app/src/deep/dir/x.js:1:2)"},
  };
  const NodeErrorPlugin plugin;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const auto compressed = compress_one(plugin, text);
    std::string want;
    // The expected text is rebuilt line by line with an LF after each, so input without a final LF
    // is expected to come back with one.
    for (std::string_view line : brevitron::text::lines(text, text::LineBreaks::kLf)) want += std::string(line) + "\n";
    EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary), want);
  }
}

TEST(NodeErrorTest, DecompressExamples) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A record with a missing or unreadable field comes back untouched: an exception without a
  // message, a frame with a line but no column, or an indent of "nine". A decoded record gains an
  // LF, untouched text does not. The mark counts at the start of a line, so the one behind "x " is
  // ordinary text.
  const Case cases[] = {
      {"$ND|EX|Only|three", "Only: three\n"},
      {"$ND|EX|nomessage", "$ND|EX|nomessage"},
      {"$ND|FL|4|f|file.js|9", "$ND|FL|4|f|file.js|9"},
      {"$ND|FL|4|f|file.js|9|2", "    at f (file.js:9:2)\n"},
      {"$ND|FL|nine|f|file.js", "$ND|FL|nine|f|file.js"},
      {"$ND|FL|4|f", "$ND|FL|4|f"},
      {"$ND|FL|\"\"|f|<anonymous>", "at f (<anonymous>)\n"},
      {"$ND|EX|RangeError|a|b", "RangeError: a|b\n"},
      {"x $ND|EX|A|b\r\ny", "x $ND|EX|A|b\r\ny"},
  };
  const NodeErrorPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty dictionary is enough, as none of these records holds a reference.
    EXPECT_EQ(plugin.decompress(c.text, Dictionary{}), c.want);
  }
}

TEST(NodeErrorTest, HostileInputs) {
  const NodeErrorPlugin plugin;
  EXPECT_EQ(compress_one(plugin, "").text, "");
  // Each run is 1 << 20 = 1,048,576 characters of the very sign that the parsing of a path or a
  // frame looks for, which would expose repeated rescans or deep recursion.
  const std::string huge = "    at f (" + std::string(1 << 20, '/') + ":1:2)\nTypeError: " +
                           std::string(1 << 20, '(') + "\n";
  const auto compressed = compress_one(plugin, huge);
  EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary), huge);
  // The literal holds NUL bytes, at which a plain conversion to std::string would stop and lose
  // the frame line.
  const std::string binary = testing_support::bytes("TypeError: \xff\xfe\0x\n    at f (/a\0b.js:1:2)\n");
  const auto raw = compress_one(plugin, binary);
  EXPECT_EQ(plugin.decompress(raw.text, raw.dictionary), binary);
}

}  // namespace
}  // namespace brevitron
