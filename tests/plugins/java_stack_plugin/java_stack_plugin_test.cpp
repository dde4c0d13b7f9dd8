#include "plugins/java_stack_plugin/java_stack_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "core/utils/roi.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::expect_facts_kept;
using testing::read_test_data;
using testing_support::make_slice;

constexpr std::string_view kHead = "Exception in thread \"main\" java.lang.IllegalStateException: boom\n";

std::string frames(int count, std::string_view cls = "Cart") {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    out += "\tat com.acme.shop." + std::string(cls) + ".step" + std::to_string(n) + "(" + std::string(cls) +
           ".java:" + std::to_string(n) + ")\n";
  }
  return out;
}

std::string nbsp_frames(int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) out += "\u00a0at com.acme.Cart.step" + std::to_string(n) + "(Cart.java:1)\n";
  return out;
}

std::string round_trip(const JavaStackPlugin& plugin, const std::string& text) {
  const auto compressed = compress_one(plugin, text);
  return plugin.decompress(compressed.text, compressed.dictionary);
}

TEST(JavaStackTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"KotlinFrame", "at com.acme.Foo.bar(Foo.kt:3)\n", true, 0.9F},
      {"JavaFrameAndHead", "Exception in thread \"main\" x\n\tat a.B.c(B.java:1)\n", true, 0.9F},
      {"CauseOnly", "Caused by: java.io.IOException\n", true, 0.95F},
      {"HeadOnly", "Exception in thread \"main\" java.lang.Error\n", true, 0.95F},
      {"AtWithoutJava", "look at this\n", false, 0.0F},
  };
  const JavaStackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

TEST(JavaStackTest, DedupeSameStack) {
  const std::string block = std::string(kHead) + frames(2);
  const std::string other = std::string(kHead) + "\tat com.acme.shop.Cart.step1(Cart.java:9)\n" + frames(2).substr(40);
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"ThreeTimes", block + "\n" + block + "\n" + block + "\nafter\n",
       block + "[DUPLICATE] Same exception occurred 3 times (first shown)\nafter\n"},
      {"DifferentLineNumbersKept", block + "\n" + other, block + other},
      {"BlankEndsBlock", block + "\nlog line\n", block + "log line\n"},
      {"NoBlocks", "a\n\nb", "a\n\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JavaStackPlugin::dedupe_same_stack(c.input), c.want);
  }
}

TEST(JavaStackTest, TruncateDeepStack) {
  const std::string cause = "Caused by: java.io.IOException: disk\n" + frames(10, "Disk") + "\t... 25 more\n";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"TwentyFiveFrames", std::string(kHead) + frames(25),
       std::string(kHead) + frames(20) + "[STACK] 25 frames (first 20 shown, 5 omitted)\n"},
      {"ExactlyTwenty", std::string(kHead) + frames(20), std::string(kHead) + frames(20)},
      {"HeadAndCause", std::string(kHead) + frames(30) + cause,
       std::string(kHead) + frames(20) + "[STACK] 30 frames (first 20 shown, 10 omitted)\n" + cause},
      {"BareLoggerHead", "java.lang.IllegalStateException: boom\n" + frames(22) + "\n" + frames(22),
       "java.lang.IllegalStateException: boom\n" + frames(20) + "[STACK] 22 frames (first 20 shown, 2 omitted)\n\n" +
           frames(22)},
      // Frames are counted over the whole text, but cut per section.
      {"TwentyOneInTwoSections", std::string(kHead) + frames(11) + "Caused by: x\n" + frames(10, "Disk"),
       std::string(kHead) + frames(11) + "Caused by: x\n" + frames(10, "Disk")},
      // A frame indented with a no-break space is a frame too.
      {"UnicodeIndent", std::string(kHead) + nbsp_frames(21),
       std::string(kHead) + nbsp_frames(20) + "[STACK] 21 frames (first 20 shown, 1 omitted)\n"},
      // Few frames: the lines come back as a line-by-line copy writes them.
      {"CrLfAndNoFinalBreak", std::string(kHead) + "\tat a.B.c(B.java:1)\r\nlook at this\r",
       std::string(kHead) + "\tat a.B.c(B.java:1)\nlook at this\r\n"},
      {"LoneCrKept", "what\rat x\n", "what\rat x\n"},
      {"Empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JavaStackPlugin::truncate_deep_stack(c.input), c.want);
  }
}

TEST(JavaStackTest, CompressSuppressedExceptions) {
  const std::string more = "\t\t... 1 more\n";
  const std::string a = "\tSuppressed: java.io.IOException: a\n";
  const std::string b = "\tSuppressed: java.io.IOException: b\n";
  const std::string c = "\tSuppressed: java.io.IOException: c\n";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      // Every suppressed exception keeps its message and the frame it was
      // raised at; past the first, the other frames go into one note.
      {"ThreeUnderOneTrace", std::string(kHead) + frames(1) + a + frames(2, "A") + b + frames(2, "B") + c +
                                 frames(2, "C") + "\nafter\n",
       std::string(kHead) + frames(1) + a + frames(2, "A") + b + frames(1, "B") +
           "[SUPPRESSED] 3 exceptions (frames below the first omitted)\n" + c + frames(1, "C") + "\nafter\n"},
      // The JVM's "... N more" belongs to the suppressed block it ends.
      {"TwoTracesWithElidedFrames", std::string(kHead) + frames(1) + a + frames(1, "A") + more + "\n" + std::string(kHead) +
                                        frames(1) + b + frames(1, "B") + more,
       std::string(kHead) + frames(1) + a + frames(1, "A") + more + "\n" + std::string(kHead) + frames(1) + b + frames(1, "B") +
           "[SUPPRESSED] 2 exceptions (frames below the first omitted)\n"},
      // Nothing left out: no note.
      {"OneFrameEach", std::string(kHead) + frames(1) + a + frames(1, "A") + b + frames(1, "B"),
       std::string(kHead) + frames(1) + a + frames(1, "A") + b + frames(1, "B")},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(JavaStackPlugin::compress_suppressed_exceptions(t.input), t.want);
  }
}

TEST(JavaStackTest, ExtractExceptionSummary) {
  const std::string npe = "Exception in thread \"worker\" java.lang.NullPointerException\n";
  const std::string custom = "Exception in thread \"main\" com.acme.BoomException: x\n";
  const std::string io = "Exception in thread \"a\" java.io.IOException: y\n";
  const std::string heads = std::string(kHead) + "a\n" + npe + std::string(kHead) + custom;
  // A trace printed on its own counts; a cause, a frame or a logged line naming one does not.
  const std::string printed = "java.lang.NumberFormatException: For input string: \"x1\"\n"
                              "\tat java.base/java.lang.Integer.parseInt(Integer.java:668)\n"
                              "Caused by: java.io.IOException: y\n"
                              "12:00 WARN java.lang.IllegalStateException: z\n";
  struct Case {
    const char* name;
    std::string text;
    std::string counted;
    std::string want;
  };
  const Case cases[] = {
      {"ByCountThenName", heads, heads,
       heads + "[SUMMARY] 4 exceptions: 2 IllegalStateException, 1 BoomException, 1 NullPointerException\n"},
      {"OneHead", "x\n" + custom, "x\n" + custom, "x\n" + custom + "[SUMMARY] 1 exceptions: 1 BoomException\n"},
      {"PrintedTraceCounts", printed + npe, printed + npe,
       printed + npe + "[SUMMARY] 2 exceptions: 1 NullPointerException, 1 NumberFormatException\n"},
      // Repeats folded before the count still count.
      {"FoldedRepeatsCount", npe, npe + npe, npe + "[SUMMARY] 2 exceptions: 2 NullPointerException\n"},
      {"TiesByName", npe + io, npe + io, npe + io + "[SUMMARY] 2 exceptions: 1 IOException, 1 NullPointerException\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JavaStackPlugin::extract_exception_summary(c.text, c.counted), c.want);
  }
}

TEST(JavaStackTest, EncodeExceptionClassName) {
  struct Case {
    std::string_view name;
    std::string_view want;
  };
  const Case cases[] = {
      {"java.lang.IllegalStateException", "java.lang.IllegalStateException"},
      {"NoPackageException", "NoPackageException"},
      {".StrayDotException", ".StrayDotException"},
  };
  const DictionaryEngine no_registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JavaStackPlugin::encode_exception_class_name(c.name, no_registry), c.want);
  }
  const auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine engine(manager);
  const std::string retained = JavaStackPlugin::encode_exception_class_name("java.lang.IllegalStateException", engine);
  EXPECT_TRUE(retained.starts_with("$PK") && retained.ends_with(".IllegalStateException")) << retained;
  const std::string whole = JavaStackPlugin::encode_exception_class_name("java.lang.Foo", engine);
  EXPECT_TRUE(whole.starts_with("$PK") && whole.find('.') == std::string::npos) << whole;
  EXPECT_EQ(testing_support::dictionary_of(*manager).resolve_or_self(whole), "java.lang.Foo");
  // Every name of the table is kept as it stands.
  for (std::string_view simple : {"Throwable", "Error", "VerifyError", "TimeoutException", "EOFException"}) {
    const std::string name = "java.x." + std::string(simple);
    EXPECT_TRUE(JavaStackPlugin::encode_exception_class_name(name, engine).ends_with("." + std::string(simple)));
  }
}

// A slice without a trace (a service log's lines) passes through fewer stages;
// it must come out as the whole chain of stages gives it, line ends included:
// each stage drops one CR before an LF.
TEST(JavaStackTest, TextWithoutATraceComesOutAsTheStagesGiveIt) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"PlainLines", "INFO start\nWARN slow\n"},
      {"NoFinalLineFeed", "INFO start\nWARN slow"},
      {"CrLfLines", "INFO start\r\nWARN slow\r\n"},
      {"CrsBeforeALineFeed", "INFO start\r\r\r\r\nWARN slow\r\r\r\r\r\n"},
      {"LoneCr", "INFO start\rWARN slow\n"},
      {"SuppressedWithoutAHead", "java.lang.IllegalStateException: a\n\tSuppressed: java.io.IOException: b\n"
                                 "\tSuppressed: java.io.IOException: c\n"},
      {"SuppressedWordAmongCrs", "note\r\r\r\r\nSuppressed: later\r\n"},
  };
  const DictionaryEngine engine(std::make_shared<DictionaryManager>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a thread's uncaught exception the last stage only rejoins the lines: nothing is counted.
    const std::string staged = JavaStackPlugin::extract_exception_summary(
        JavaStackPlugin::compress_suppressed_exceptions(
            JavaStackPlugin::truncate_deep_stack(JavaStackPlugin::dedupe_same_stack(c.input))),
        "");
    // None of these lines is a record's: each comes out as a line of its own.
    std::string want;
    for (std::string_view line : brevitron::text::lines(staged, text::LineBreaks::kLf)) want += std::string(line) + "\n";
    EXPECT_EQ(JavaStackPlugin::compress_lines_to_text(c.input, engine, nullptr), prefer_non_expanding(c.input, want));
  }
}

// Real javac and java runs: printed NumberFormatExceptions thrown inside the
// runtime below the importer's own frames, then an uncaught exception with a
// cause chain ending in the importer's own class. Every trace is counted and
// every place kept.
TEST(JavaStackTest, RealRunKeepsEveryTrace) {
  const JavaStackPlugin plugin;
  const std::string input = read_test_data("java_stack", "import_failures.log");
  const auto compressed = compress_one(plugin, input);
  // Its packages are too short for a frame's record to cost fewer tokens than
  // the line: the frames stay as printed, and the count of the exception
  // types is added after every line, whether or not any record paid.
  const std::string summary = "[SUMMARY] 4 exceptions: 3 NumberFormatException, 1 IllegalStateException\n";
  EXPECT_TRUE(compressed.text.ends_with(summary));
  EXPECT_LE(compressed.text.size(), input.size() + summary.size());
  EXPECT_NE(compressed.text.find("\n\tat com.shop.importer.Importer.quantity(Importer.java:7)\n"), std::string::npos);
  const std::string restored = plugin.decompress(compressed.text, compressed.dictionary);
  EXPECT_EQ(restored, input + summary);
  expect_facts_kept("java_stack", "import_failures.log", compressed.text, restored);
}

TEST(JavaStackTest, ReadsWholeOnlyARunOfTraces) {
  const std::string printed = "row 1 rejected\njava.lang.NumberFormatException: For input string: \"x1\"\n" + frames(3);
  const std::string chained = std::string(kHead) + frames(2) +
                              "Caused by: java.lang.NumberFormatException: For input string: \"B-17\"\n" + frames(1) +
                              "\t... 2 more\n";
  const std::string logged = "2026-03-02 10:00:00 ERROR shop: cart failed\n" + std::string(kHead) + frames(3);
  struct Case {
    std::string head;
    std::string tail;
    bool whole;
  };
  const std::vector<Case> cases = {
      {printed, chained, true},
      {logged, logged + "\n", true},
      // The last section is a suppressed exception's frames.
      {chained, std::string(kHead) + frames(1) + "\tSuppressed: java.io.IOException: close\n" + frames(1), true},
      // The service goes on after its last trace.
      {logged, logged + "2026-03-02 10:00:01 INFO shop: done\n", false},
      // A build tool's closing lines end the input.
      {printed, chained + "BUILD FAILED in 3s\n", false},
      // The first trace starts far down.
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\n" + printed, chained, false},
      // A head with no frame below it is a message, not a trace.
      {"java.lang.IllegalStateException: boom\nrow 2 quantity 7\n", chained, false},
      // The tail's frames go up to the piece's cut: the section's head is not in it.
      {printed, frames(5), false},
  };
  const JavaStackPlugin plugin;
  for (const Case& c : cases) {
    EXPECT_EQ(plugin.reads_whole(c.head, c.tail), c.whole) << c.head << "---\n" << c.tail;
  }
}

TEST(JavaStackTest, RecordsOnlyWhereTheyPay) {
  // A frame of a long package costs more tokens than its record; one of a
  // short package (com.acme.shop) costs fewer, so it stays as printed.
  const std::string deep = "\tat org.springframework.boot.autoconfigure.web.Cart.add(Cart.java:42)\n";
  const std::string text = std::string(kHead) + deep + frames(4) +
                           "Caused by: java.io.UncheckedIOException: disk full\n" + frames(2) + "\t... 5 more\n";
  const JavaStackPlugin plugin;
  const auto compressed = compress_one(plugin, text);
  const auto lines = brevitron::text::lines(compressed.text, text::LineBreaks::kLf);
  ASSERT_GE(lines.size(), 3u);
  // The head's record would be no shorter than the line: the line stays as printed.
  EXPECT_EQ(lines[0], brevitron::text::trim_end(kHead));
  EXPECT_TRUE(lines[1].starts_with("$JST|$PK") && lines[1].ends_with("|Cart.add|(Cart.java:42)")) << lines[1];
  EXPECT_EQ(lines[2], "\tat com.acme.shop.Cart.step1(Cart.java:1)");
  EXPECT_EQ(plugin.decompress(compressed.text, compressed.dictionary),
            text + "[SUMMARY] 1 exceptions: 1 IllegalStateException\n");
}

TEST(JavaStackTest, RoundTrips) {
  // Frames of a package long enough that their records are written.
  std::string tail;
  for (int n = 1; n <= 15; ++n) {
    tail += "\tat org.springframework.boot.autoconfigure.web.Cart.step" + std::to_string(n) + "(Cart.java:" +
            std::to_string(n) + ")\n";
  }
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"ModulePackage", std::string(kHead) + "\tat java.base/java.lang.Thread.run(Thread.java:833)\n" + tail},
      {"FrameWithoutPackage", std::string(kHead) + "\tat Foo.bar(Foo.java:1)\n" + tail},
      // Mended: "|" in the message or before "java." comes back.
      {"BarInMessage", "Exception in thread \"main\" java.lang.IllegalStateException: a|b|c\n" + tail},
      {"BarBeforeJava", "12:00 | ERROR | Exception in thread \"main\" java.lang.IllegalStateException: x\n" + tail},
      {"BarInCauseMessage", std::string(kHead) + tail + "Caused by: java.io.IOException: x|y\n" + tail},
      {"BarInFrameTail", std::string(kHead) + "\tat com.acme.A.b(A.java:1) ~[app.jar|x]\n" + tail},
      {"BarInFrameClass", std::string(kHead) + "\tat com.ac|me.A.b(A.java:1)\n" + tail},
      {"KotlinTrace",
       "Exception in thread \"main\" java.lang.IllegalArgumentException: Required value was null.\n"
       "\tat com.acme.app.ConfigKt.load(Config.kt:14)\n\tat com.acme.app.MainKt.main(Main.kt:6)\n"
       "\tat com.acme.app.MainKt.main(Main.kt)\n" + tail},
  };
  const JavaStackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compressed = compress_one(plugin, c.input);
    EXPECT_NE(compressed.text.find("\n$JST|"), std::string::npos) << compressed.text;  // records were written
    const std::string restored = plugin.decompress(compressed.text, compressed.dictionary);
    EXPECT_TRUE(restored.starts_with(c.input)) << restored;
  }
}

TEST(JavaStackTest, TimestampsConvertedAfterDedupe) {
  const std::string trace = frames(6);
  const std::string text = "[2024-05-01T10:00:00.000Z] " + std::string(kHead) + trace + "\n" +
                           "[2024-05-01T10:00:01.500Z] " + std::string(kHead) + trace;
  const JavaStackPlugin plugin;
  const DictionaryEngine engine(std::make_shared<DictionaryManager>());
  DedupEngine dedup(DedupConfig{});
  Arena arena;
  TimestampConverter converter;
  const auto result = plugin.compress_with_context(make_slice(text), engine, dedup, arena, converter);
  ASSERT_TRUE(result.has_value());
  const std::string& out = result->tokens.at(0).text;
  // The heads' records would be no shorter than the lines: the converted lines stay.
  EXPECT_TRUE(out.starts_with("[T+0ms] Exception in thread \"main\" java.lang.IllegalStateException: boom\n")) << out;
  EXPECT_NE(out.find("\n[T+1500ms] Exception in thread"), std::string::npos) << out;
  EXPECT_EQ(out.find("[DUPLICATE]"), std::string::npos);
  // Without the converter the timestamps stay absolute.
  EXPECT_TRUE(compress_one(plugin, text).text.starts_with("[2024-05-01T10:00:00.000Z] Exception in thread"));
}

TEST(JavaStackTest, DecompressExamples) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"$JEX|pre |java.lang.Foo|: m", "pre java.lang.Foo: m\n"},
      {"$JEX|pre |java.lang.Foo", "$JEX|pre |java.lang.Foo"},
      {"$JST|a.b|C.d|(C.java:1)", "\tat a.b.C.d(C.java:1)\n"},
      {"$JST|a.b|C.d", "$JST|a.b|C.d"},
      {"$JCB|java.io.IOException|", "Caused by: java.io.IOException\n"},
      {"$JCB|only", "$JCB|only"},
      {"x $JST|a|b|c\r\n$JX", "x $JST|a|b|c\r\n$JX"},
  };
  const JavaStackPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plugin.decompress(c.text, Dictionary{}), c.want);
  }
}

TEST(JavaStackTest, HostileInputs) {
  const JavaStackPlugin plugin;
  EXPECT_EQ(compress_one(plugin, "").text, "");
  const std::string expanding = "\tat a.b.c(x)\n";
  EXPECT_EQ(compress_one(plugin, expanding, /*with_manager=*/false).text, expanding);
  const std::string huge = "Exception in thread \"main\" java." + std::string(1 << 20, 'a') + "Exception\n" +
                           "\tat " + std::string(1 << 20, '.') + "(x)\n" + std::string(1 << 20, 'E') + "Error\n";
  const std::string restored = round_trip(plugin, huge);
  EXPECT_TRUE(restored.starts_with(huge.substr(0, 100)));
  const std::string binary = testing_support::bytes("Caused by: \xff\0java.x.Y\n\tat a.b.c(\0)\n");
  EXPECT_EQ(round_trip(plugin, binary), binary);
}

}  // namespace
}  // namespace brevitron
