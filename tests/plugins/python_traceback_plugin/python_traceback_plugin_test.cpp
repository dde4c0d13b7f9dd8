/*
 * Pins down how Python tracebacks are turned into line records and back. Input goes through
 * compress_one, the resulting text and its dictionary go into decompress, and the two ends are
 * compared byte for byte, while other tests check detection, the chained and duplicate passes, and
 * reads_whole on their own. A header becomes $PY|TB and a frame $PY|FL with line number, function
 * and path; a line that does not fit a record stays as text, which is what keeps the trip exact.
 * Three edits are one-way: folding a repeated traceback, thinning out chain separators and adding
 * the [SUMMARY] line.
 */
#include "plugins/python_traceback_plugin/python_traceback_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::expect_facts_kept;
using testing::read_test_data;
using testing_support::make_slice;

// Carries its own newline, so frames can be appended directly. It is a view, hence the
// std::string(kHeader) wherever text is joined on with +.
constexpr std::string_view kHeader = "Traceback (most recent call last):\n";

std::string frame(int n) {
  return "  File \"/srv/app/pkg/mod" + std::to_string(n) + ".py\", line " + std::to_string(n) + ", in f" +
         std::to_string(n) + "\n    call" + std::to_string(n) + "()\n";
}

// Both ends are included: frames(3, 4) gives two frames, and a range with from above to gives an
// empty string.
std::string frames(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += frame(n);
  return out;
}

// The dictionary from compression has to go back in, because the text may hold tokens that only it
// can resolve. The result equals the input only where no one-way edit took place, so inputs with
// two separate failures need the [SUMMARY] line added to the expected text.
std::string round_trip(const PythonTracebackPlugin& plugin, const std::string& text) {
  const auto compressed = compress_one(plugin, text);
  return plugin.decompress(compressed.text, compressed.dictionary);
}

// The negative cases are near misses of the runner's lines: "Ran" without a count after it, "...
// ok" without a test name in front, and "FAILED (" without failure counts. Loosening a pattern
// until it takes one of these would claim ordinary logs.
TEST(PythonTracebackTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
  };
  const Case cases[] = {
      {"HeaderAnywhere", "log: Traceback (most recent call last): x", true},
      {"FrameTailOnly", "  File \"a.py\", line 3, in f\n", true},
      {"Neither", "ValueError: bad\n", false},
      {"Empty", "", false},
      // The unittest runner's lines around its tracebacks.
      {"VerboseResults", "test_a (tests.t.Case.test_a) ... ok\ntest_b (tests.t.Case.test_b) ... FAIL\n", true},
      {"SkippedResult", "test_c (tests.t.Case.test_c) ... skipped 'no network'\n", true},
      {"RunCount", "----------------------------------------------------------------------\nRan 31 tests in 0.004s\n",
       true},
      {"Verdict", "FAILED (failures=3, errors=2)\n", true},
      {"RanOutOfMemory", "Ran out of memory in 3 tests\n", false},
      {"EllipsisInProse", "loading ... ok\n", false},
      {"OtherFailedParenthesis", "FAILED (see above)\n", false},
  };
  const PythonTracebackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // The confidence is the same fixed value whether or not the text matched, so a caller has to
    // look at matched first.
    EXPECT_FLOAT_EQ(d.confidence, 0.9F);
  }
}

// The leading blanks are dropped and a dotted name comes back whole. This reading is narrower than
// the count in [SUMMARY]: a bare KeyboardInterrupt gives no type here, yet the EveryClassCounts
// example below counts it as a raised class.
TEST(PythonTracebackTest, ExtractExceptionType) {
  struct Case {
    std::string_view line;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"ValueError: bad input", "ValueError"},
      {"  KeyError: 'k'", "KeyError"},
      {"mylib.errors.ParseError: x", "mylib.errors.ParseError"},
      {"StopIteration: done", "StopIteration"},
      {"During handling of the above exception, another exception occurred:", std::nullopt},
      // A source line names no exception of its own.
      {"    except KeyError:", std::nullopt},
      {"KeyboardInterrupt", std::nullopt},
      {"Exit: 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PythonTracebackPlugin::extract_exception_type(c.line), c.want);
  }
}

// Worked examples of the compact form, without a registry so that the text is exact.
TEST(PythonTracebackTest, CompressExamples) {
  // Every frame of a deep stack stays; a frame in the file of the record
  // above it leaves the path out, a header kept as text starts no such run.
  std::string deep = std::string(kHeader);
  // The expected text is built in step with the input, so both loops over n have to follow the
  // same rule for the file.
  std::string deep_want = "$PY|TB\n";
  // Every fifth frame lies in b.py and the others in a.py, which gives runs of four frames in one
  // file broken by a single frame in another.
  for (int n = 1; n <= 20; ++n) {
    deep += "  File \"/srv/app/pkg/" + std::string(n % 5 == 0 ? "b" : "a") + ".py\", line " + std::to_string(n) +
            ", in f" + std::to_string(n) + "\n";
    // The path is written when the file changes: at n = 5 (a to b), at n = 6 (b back to a), and at
    // n = 1, where no frame comes before. Frames 2, 3 and 4 follow a frame in a.py, so frame 2
    // becomes `$PY|FL|2|f2|` with an empty last field.
    const bool same_file = n % 5 != 1 && n % 5 != 0;
    deep_want += "$PY|FL|" + std::to_string(n) + "|f" + std::to_string(n) + "|" +
                 (same_file ? std::string() : std::string("/srv/app/pkg/") + (n % 5 == 0 ? "b" : "a") + ".py") + "\n";
  }
  deep += "RecursionError: too deep\n";
  // An exception's record would be longer than its line: the line stays.
  deep_want += "RecursionError: too deep\n";
  // The words before "Traceback" have no place in $PY|TB, so this header stays as it is. Both
  // frames after it then name /srv/a.py in full, although the second lies in the same file as the
  // first.
  const std::string logged_header = "ERROR worker: Traceback (most recent call last):\n";
  const std::string same_file_frames = "  File \"/srv/a.py\", line 1, in f\n  File \"/srv/a.py\", line 2, in g\n";

  // Ends in a newline, so the chained case can join it directly between exception lines.
  const std::string separator = "During handling of the above exception, another exception occurred:\n";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // The expected strings fix the form byte for byte. Source lines such as `    call1()` stay under
  // their frame's record, and a frame without "in" has no function to put in a record, so it stays
  // as text. A [SUMMARY] line appears from two separate failures on; one traceback, or one chain
  // of them, has none. In ChainedSeparators the first of three separators stays, the second turns
  // into the [CHAINED] note and the third goes, so the note counts 2.
  const Case cases[] = {
      {"OneTraceback",
       std::string(kHeader) + frames(1, 3) + "ValueError: bad value\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\n$PY|FL|2|f2|/srv/app/pkg/mod2.py\n    call2()\n"
       "$PY|FL|3|f3|/srv/app/pkg/mod3.py\n    call3()\nValueError: bad value\n"},
      {"ShortUnknownTypeStaysText", std::string(kHeader) + frames(1, 2) + "Exit: 1\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\n$PY|FL|2|f2|/srv/app/pkg/mod2.py\n    call2()\n"
       "Exit: 1\n"},
      {"DeepStack", deep, deep_want},
      {"HeaderKeptAsTextLeavesNoPathOut", logged_header + same_file_frames + "ValueError: v\n",
       logged_header + "$PY|FL|1|f|/srv/a.py\n$PY|FL|2|g|/srv/a.py\nValueError: v\n"},
      // A chain is one failure shown whole: no count of its links.
      {"ChainNeedsNoCount",
       std::string(kHeader) + frame(1) + "KeyError: 'id'\n\nThe above exception was the direct cause of the "
           "following exception:\n\n" + std::string(kHeader) + frame(2) + "RuntimeError: lookup failed\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\nKeyError: 'id'\n\nThe above exception was the direct "
       "cause of the following exception:\n\n$PY|TB\n$PY|FL|2|f2|/srv/app/pkg/mod2.py\n    call2()\n"
       "RuntimeError: lookup failed\n"},
      // Two failures of one type, each at its own place: both are kept.
      {"OneTypeTwoPlaces",
       "start\n" + std::string(kHeader) + frames(1, 2) + "ValueError: first message\n" + std::string(kHeader) +
           frames(3, 4) + "ValueError: second message\n",
       "start\n$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\n$PY|FL|2|f2|/srv/app/pkg/mod2.py\n    call2()\n"
       "ValueError: first message\n$PY|TB\n$PY|FL|3|f3|/srv/app/pkg/mod3.py\n    call3()\n"
       "$PY|FL|4|f4|/srv/app/pkg/mod4.py\n    call4()\nValueError: second message\n"
       "[SUMMARY] 2 exceptions: 2 ValueError\n"},
      // One type at one place with another message is another failure.
      {"OnePlaceTwoMessages",
       std::string(kHeader) + frame(1) + "KeyError: 'a'\n" + std::string(kHeader) + frame(1) + "KeyError: 'b'\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\nKeyError: 'a'\n"
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\nKeyError: 'b'\n"
       "[SUMMARY] 2 exceptions: 2 KeyError\n"},
      // Only a traceback repeated to the byte is folded, and still counted.
      {"RepeatFolded",
       std::string(kHeader) + frame(1) + "KeyError: 'a'\nretry\n" + std::string(kHeader) + frame(1) + "KeyError: 'a'\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\nKeyError: 'a'\nretry\n"
       "[DUPLICATE] Similar KeyError #2: KeyError: 'a'\n[SUMMARY] 2 exceptions: 2 KeyError\n"},
      // Every raised class counts, whatever its name ends in.
      {"EveryClassCounts",
       std::string(kHeader) + frame(1) + "KeyboardInterrupt\n" + std::string(kHeader) + frame(2) + "StopIteration\n" +
           std::string(kHeader) + frame(3) + "SystemExit: 3\n" + std::string(kHeader) + frame(4) +
           "shop.Declined: card refused\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\nKeyboardInterrupt\n"
       "$PY|TB\n$PY|FL|2|f2|/srv/app/pkg/mod2.py\n    call2()\nStopIteration\n"
       "$PY|TB\n$PY|FL|3|f3|/srv/app/pkg/mod3.py\n    call3()\nSystemExit: 3\n"
       "$PY|TB\n$PY|FL|4|f4|/srv/app/pkg/mod4.py\n    call4()\nshop.Declined: card refused\n"
       "[SUMMARY] 4 exceptions: 1 KeyboardInterrupt, 1 StopIteration, 1 SystemExit, 1 shop.Declined\n"},
      {"TwoTypesBothKept",
       std::string(kHeader) + frames(1, 2) + "KeyError: 'k'\n" + std::string(kHeader) + frames(3, 4) +
           "ValueError: v\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\n$PY|FL|2|f2|/srv/app/pkg/mod2.py\n    call2()\n"
       "KeyError: 'k'\n$PY|TB\n$PY|FL|3|f3|/srv/app/pkg/mod3.py\n    call3()\n"
       "$PY|FL|4|f4|/srv/app/pkg/mod4.py\n    call4()\nValueError: v\n"
       "[SUMMARY] 2 exceptions: 1 KeyError, 1 ValueError\n"},
      {"ChainedSeparators",
       std::string(kHeader) + frame(1) + "KeyError: 'a'\n" + separator + "ValueError: b\n" + separator +
           "TypeError: c\n" + separator + "OSError: d\n",
       "$PY|TB\n$PY|FL|1|f1|/srv/app/pkg/mod1.py\n    call1()\nKeyError: 'a'\n" + separator +
           "ValueError: b\n[CHAINED] 2 exceptions (see details below)\nTypeError: c\nOSError: d\n"},
      {"FrameWithoutFunctionAndCaret",
       std::string(kHeader) + "  File \"/srv/app/x.py\", line 3\n    x = = 1\n        ^\nSyntaxError: invalid syntax\n",
       "$PY|TB\n  File \"/srv/app/x.py\", line 3\n    x = = 1\n        ^\nSyntaxError: invalid syntax\n"},
  };
  const PythonTracebackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turning the manager off leaves the paths spelled out in the expected text. With it on,
    // tokens could stand in their place and these strings would no longer match.
    EXPECT_EQ(compress_one(plugin, c.input, /*with_manager=*/false).text, c.want);
  }
}

// A real stack 26 frames deep comes back whole: every frame, from where the
// program entered to the one that raised, with the exception.
TEST(PythonTracebackTest, DeepStackKeepsEveryFrame) {
  const PythonTracebackPlugin plugin;
  const std::string input = read_test_data("python_traceback", "deep_stack.log");
  const auto compressed = compress_one(plugin, input);
  EXPECT_LT(compressed.text.size(), input.size());
  // Equality also rules out a [SUMMARY] line, since decompression would leave it in the text.
  EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary), input);
}

// Real runs: a unittest suite whose failures share exception types, and a
// worker whose tracebacks raise classes of every kind of name.
TEST(PythonTracebackTest, RealRunsKeepEveryFailure) {
  // The summaries fix the order as well: larger counts come first, so 3 ConnectionError stands
  // before 1 Backoff although Backoff sorts earlier by name. The counts add up to the total, here
  // 3 + 1 + 1 + 1 = 6.
  struct Case {
    const char* file;
    const char* summary;
  };
  const Case cases[] = {
      {"unittest_failures.log",
       "[SUMMARY] 6 exceptions: 3 AssertionError, 1 KeyError, 1 StopIteration, 1 shop.orders.Declined\n"},
      {"worker_retries.log",
       "[SUMMARY] 6 exceptions: 3 ConnectionError, 1 Backoff, 1 KeyboardInterrupt, 1 SystemExit\n"},
  };
  const PythonTracebackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string input = read_test_data("python_traceback", c.file);
    const auto compressed = compress_one(plugin, input);
    // The summary has to be the very last line, after any text that follows the last traceback.
    EXPECT_TRUE(compressed.text.ends_with(c.summary)) << compressed.text;
    EXPECT_LE(compressed.text.size(), input.size());
    // The restored text is not compared for equality here, because the [SUMMARY] line checked
    // above is still in it.
    expect_facts_kept("python_traceback", c.file, compressed.text,
                      plugin.decompress(compressed.text, compressed.dictionary));
  }
}

// Calls the pass directly, without the record step. Of three separators the first stays, the
// second is replaced by the note in its place and the third is removed, while a, b, c and d keep
// their order. The note's 2 is the number of separators after the first. The input ends without a
// newline and the output gains one.
TEST(PythonTracebackTest, ChainedPassKeepsOneSeparatorAndANote) {
  const std::string separator = "During handling of the above exception, another exception occurred:";
  const std::string text = "a\n" + separator + "\nb\n" + separator + "\nc\n" + separator + "\nd";
  EXPECT_EQ(PythonTracebackPlugin::compress_chained_exceptions(text),
            "a\n" + separator + "\nb\n[CHAINED] 2 exceptions (see details below)\nc\nd\n");
}

// Mended faults of the duplicate pass: nothing is dropped or moved, and a
// source line naming an exception ends no traceback.
TEST(PythonTracebackTest, DuplicatePassKeepsOrderAndUntypedTracebacks) {
  // Ends in a class name with no colon or message, so a pass that looks only for "Name: message"
  // would miss where this traceback ends.
  const std::string interrupted = std::string(kHeader) + frame(1) + "KeyboardInterrupt\n";
  // The `except KeyError:` line is source text inside the first frame, with another frame after
  // it. If it were taken for the raised exception, the summary would count a KeyError and the
  // traceback would be cut in two.
  const std::string with_except = std::string(kHeader) + "  File \"/a.py\", line 2, in g\n    except KeyError:\n" +
                                  frame(3) + "ValueError: v\n";
  const std::string text = interrupted + "log line between\n" + with_except + "tail line\n";
  // The two tracebacks differ, so nothing is folded: the whole input comes back unchanged,
  // including the log line between them, with only the count added at the end.
  EXPECT_EQ(PythonTracebackPlugin::dedupe_similar_exceptions(text),
            text + "[SUMMARY] 2 exceptions: 1 KeyboardInterrupt, 1 ValueError\n");
}

// The bar parts the fields of a record, so a bar in a function or path could not be told from a
// field's end and such a frame has to stay as text. A bar in an exception's message does no harm,
// as the message is the last field. The SameFileRuns case guards the path taken over from the
// frame above: a wrong one would bring a frame back in a.py instead of b.py, or the other way
// round.
TEST(PythonTracebackTest, RoundTrips) {
  const std::string separator = "During handling of the above exception, another exception occurred:\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"Plain", std::string(kHeader) + frames(1, 3) + "ValueError: bad value\n"},
      {"PackageType", std::string(kHeader) + frame(1) + "mypkg.errors.Oops: boom\n"},
      {"MessageWithBar", std::string(kHeader) + frame(1) + "ValueError: a|b\n"},
      // Headers and frames that the record shape cannot carry stay as they were.
      {"HeaderWithPrefix", "2024-05-01 12:00:00 ERROR Traceback (most recent call last):\n" + frame(1) +
                               "ValueError: x\n"},
      {"DeeperIndentedFrame", std::string(kHeader) + "    File \"/srv/app/a.py\", line 1, in f\nValueError: x\n"},
      {"BarInFunction", std::string(kHeader) + "  File \"/srv/app/a.py\", line 1, in f|g\nValueError: x\n"},
      {"BarInPath", std::string(kHeader) + "  File \"/srv/a|b/app.py\", line 1, in f\nValueError: x\n"},
      {"TrailingBlankInPath", std::string(kHeader) + "  File \"/srv/app/a.py \", line 1, in f\nValueError: x\n"},
      // Frames in one file, one of them not a record: each comes back in its own file.
      {"SameFileRuns", std::string(kHeader) + "  File \"/srv/app/a.py\", line 1, in f\n  File \"/srv/app/a.py\", line 2, "
                       "in g|h\n  File \"/srv/app/a.py\", line 3, in k\n  File \"/srv/app/b.py\", line 4, in m\n"
                       "  File \"/srv/app/b.py\", line 5, in n\nValueError: x\n"},
      {"InvalidUtf8InFunction", std::string(kHeader) + "  File \"/srv/app/a.py\", line 1, in f\xff\xfeg\nValueError: x\n"},
  };
  const PythonTracebackPlugin plugin;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(round_trip(plugin, text), text);
  }
  // Two headers of one chain: both tracebacks come back as they were.
  const std::string chained = std::string(kHeader) + frame(1) + "KeyError: 'id'\n\n" + separator + "\n" +
                              std::string(kHeader) + frame(2) + "RuntimeError: lookup failed\n";
  // There are two headers here but one chain, so no [SUMMARY] line is expected. The single
  // separator is the first one and stays in place.
  EXPECT_EQ(round_trip(plugin, chained), chained);
  // The same class is raised twice without a separator between, and the frames differ, so this is
  // two failures and no fold.
  const std::string interrupted = std::string(kHeader) + frame(1) + "KeyboardInterrupt\n" + std::string(kHeader) +
                                  frame(2) + "KeyboardInterrupt\n";
  // Two failures: followed by the one-way count.
  EXPECT_EQ(round_trip(plugin, interrupted), interrupted + "[SUMMARY] 2 exceptions: 2 KeyboardInterrupt\n");
}

// A long package name is moved into the dictionary and the record refers to it by a $PK token; a
// short one stays written out. The choice is by model tokens and not by bytes, so a change to the
// record's marks can shift which names pay.
TEST(PythonTracebackTest, PackageTypeBecomesTokenWhereItPays) {
  struct Case {
    const char* name;
    std::string last_line;
    bool record;
  };
  const Case cases[] = {
      {"LongPackage", "myservice.payments.gateway.errors.CardDeclined: card refused\n", true},
      // Fewer bytes as a record, but its marks and reference cost more model tokens than the name.
      {"ShortPackage", "mypkg.errors.Oops: boom\n", false},
  };
  const PythonTracebackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(kHeader) + frame(1) + c.last_line;
    const auto compressed = compress_one(plugin, text);
    // Looks for a record whose class begins with a $PK token, so an exception record with its
    // class spelled out would not count.
    EXPECT_EQ(compressed.text.find("$PY|EX|$PK") != std::string::npos, c.record) << compressed.text;
    // Holds for both cases, whichever form was chosen.
    EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary), text);
  }
}

// Strictness is the rule here: a line that is not a complete record comes back as it was, since
// ordinary text may happen to look like one. An empty path field means the file of the frame
// above, and a header ends that reach, so a frame right after $PY|TB has to name its file. A
// leading \x10 marks a line as literal: the mark is removed and the rest is not read as a record.
// Rebuilt frames and exceptions end in a newline even where the record had none, while plain text
// gains nothing.
TEST(PythonTracebackTest, DecompressExamples) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"Header", "$PY|TB\n", "Traceback (most recent call last):\n"},
      // A record opens its line and has all its fields; anything else is text.
      {"RecordGluedToTextIsText", "build failed$PY|TB", "build failed$PY|TB"},
      {"IndentedRecordIsText", "  $PY|TB", "  $PY|TB"},
      {"HeaderWithMoreIsText", "$PY|TB x\n", "$PY|TB x\n"},
      {"FrameTooFewFields", "$PY|FL|12|run", "$PY|FL|12|run"},
      {"FrameLineNotANumber", "$PY|FL|x|f|a.py\n", "$PY|FL|x|f|a.py\n"},
      {"FrameUnknownTokenStays", "$PY|FL|3|f|$P99/a.py", "  File \"$P99/a.py\", line 3, in f\n"},
      {"FrameInFileAbove", "$PY|TB\n$PY|FL|3|f|/a.py\n$PY|FL|9|g|\n",
       "Traceback (most recent call last):\n  File \"/a.py\", line 3, in f\n  File \"/a.py\", line 9, in g\n"},
      // No file above to be in: the record is text.
      {"FrameWithoutFileAbove", "$PY|TB\n$PY|FL|9|g|\n", "Traceback (most recent call last):\n$PY|FL|9|g|\n"},
      {"HeaderEndsTheFileAbove", "$PY|FL|3|f|/a.py\n$PY|TB\n$PY|FL|9|g|\n",
       "  File \"/a.py\", line 3, in f\nTraceback (most recent call last):\n$PY|FL|9|g|\n"},
      {"ExceptionWithBar", "$PY|EX|ValueError|a|b", "ValueError: a|b\n"},
      {"ExceptionTooFewFields", "x\n$PY|EX|ValueError\n", "x\n$PY|EX|ValueError\n"},
      {"OtherLinesKeepTheirBytes", "a\r\nb", "a\r\nb"},
      {"LiteralLineIsRead", "\x10$PY|TB\n", "$PY|TB\n"},
      {"OtherMarkerKept", "$PY|XX|1\n", "$PY|XX|1\n"},
  };
  const PythonTracebackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With an empty dictionary no token can be resolved, which is why $P99 is expected to come
    // back as written.
    EXPECT_EQ(plugin.decompress(c.text, Dictionary{}), c.want);
  }
}

// Sizes, bytes and cuts that a normal log would not have; the content still has to come back.
TEST(PythonTracebackTest, HostileInputs) {
  const PythonTracebackPlugin plugin;
  // Each run is 1 << 20, or 1,048,576, characters long. Colons end a class name and bars part a
  // record's fields, so the long runs of them put a load on the places where lines are split.
  const std::string huge = std::string(kHeader) + "  File \"" + std::string(1 << 20, 'a') + "\", line 1, in f\n" +
                           std::string(1 << 20, ':') + "\nValueError: " + std::string(1 << 20, '|') + "\n";
  EXPECT_EQ(round_trip(plugin, huge), huge);
  // The text holds NUL bytes in the middle. A std::string made straight from the literal would
  // stop at the first one and the test would lose the rest.
  const std::string binary = testing_support::bytes("Traceback (most recent call last):\n\0\xff\x01  File \"\0\"\n");
  EXPECT_EQ(round_trip(plugin, binary), binary);
  // The input stops inside a frame line, so the line is kept as text. A missing newline at the end
  // is added on the way, which the expected value takes into account.
  const std::string truncated = std::string(kHeader) + "  File \"/srv/app/a.py\", line";
  EXPECT_EQ(round_trip(plugin, truncated), truncated + "\n");
  // Empty input is the exception to the added newline: it stays empty.
  EXPECT_EQ(compress_one(plugin, "").text, "");
}

// reads_whole gets the beginning and the end of an input and says whether it is a run of
// tracebacks from start to finish. Either part can turn the answer to false: nine lines before the
// first header do so in the head, and any closing line after the last exception does so in the
// tail.
TEST(PythonTracebackTest, ReadsWholeOnlyARunOfTracebacks) {
  // Includes a marker line of tildes and carets below the source line, which must not be taken for
  // the end of the run.
  const std::string traceback =
      "Traceback (most recent call last):\n"
      "  File \"/srv/service.py\", line 43, in main\n"
      "    handle(raw)\n"
      "  File \"/srv/service.py\", line 16, in tax\n"
      "    return RATES[region]\n"
      "           ~~~~~^^^^^^^^\n"
      "KeyError: 'mars'\n";
  // One log line before the header is still accepted, in the head and in the tail. The cases fix
  // no exact limit: one line passes and nine do not.
  const std::string logged = "2026-03-02T10:00:00 ERROR orders: order 1 failed\n" + traceback;
  struct Case {
    std::string head;
    std::string tail;
    bool whole;
  };
  // Blank lines after the last exception do not count as further output, and a bare class name
  // ends a traceback as well as one with a message. A header followed at once by an exception line
  // is not enough, since a traceback needs a frame between them.
  const std::vector<Case> cases = {
      {logged, logged, true},
      {traceback, traceback + "\n\n", true},
      // Any class can be raised, and its line ends the run as well.
      {traceback, "Traceback (most recent call last):\n  File \"w.py\", line 3, in <module>\n    run()\nKeyboardInterrupt\n",
       true},
      // The service goes on after its last traceback.
      {logged, logged + "2026-03-02T10:00:01 INFO orders: done\n", false},
      // A test runner's closing lines end the input.
      {traceback, traceback + "----\nRan 3 tests in 0.01s\n\nFAILED (failures=3)\n", false},
      // The first traceback starts far down.
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\n" + traceback, traceback, false},
      // An exception line with no frame above it.
      {traceback, "Traceback (most recent call last):\nKeyError: 'mars'\n", false},
  };
  const PythonTracebackPlugin plugin;
  for (const Case& c : cases) {
    // The cases have no names, so head and tail are printed on failure to show which one it was.
    EXPECT_EQ(plugin.reads_whole(c.head, c.tail), c.whole) << c.head << "---\n" << c.tail;
  }
}

}  // namespace
}  // namespace brevitron
