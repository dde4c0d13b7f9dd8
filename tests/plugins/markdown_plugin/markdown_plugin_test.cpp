/*
 * Checks a Markdown plugin from scoring a piece of text to giving it back. Text is scored by its
 * headings, links, images and list items; compression then keeps it whole or, in a plugin built
 * with true, cuts out comments that open and close on one line. The last test leaves the single
 * plugin and sends a document through the compression and rehydration pipelines with the
 * registered plugins, handing the dictionary made by the first to the second.
 */
#include "plugins/markdown_plugin/markdown_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "plugins/plugin_registry.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/reads_whole_cases.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::make_slice;

// Evidence adds up by kind, not by number: a heading gives 0.4, and one list item or two bring it
// to 0.6. An image alone gives 0.6 because its bracketed part also reads as a link. In the last
// row 0.4, 0.6 and 0.2 would make 1.2, so the expected 1.0 shows the cap.
TEST(MarkdownPluginTest, ScoresEvidence) {
  const struct {
    const char* name;
    std::string_view input;
    bool matched;
    float confidence;  // read only for a match
  } cases[] = {
      {"HeadingAlone", "# Title", true, 0.4F},
      {"HeadingLater", "intro\n# Usage", true, 0.4F},
      {"HashWithoutSpace", "#Title\n#tag", false, 0.0F},
      {"LinkAlone", "see [docs](https://example.com/docs)", false, 0.0F},
      {"NonHttpLink", "# T\n[docs](ftp://example.com)", true, 0.4F},
      {"ImageAloneCountsTwice", "![logo](https://example.com/logo.png)", true, 0.6F},
      {"HeadingAndList", "# Title\n- a\n- b", true, 0.6F},
      {"IndentedListDoesNotCount", "# Title\n  - a\n  - b", true, 0.4F},
      {"ListAlone", "- a\n- b\n* c\n1. d", false, 0.0F},
      {"NumberedList", "# Steps\n1. build", true, 0.6F},
      {"Everything", "# T\n[a](https://a.io) ![b](https://b.io/b.png)\n* x", true, 1.0F},
  };
  const MarkdownPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.input));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

// A comment ends at the first "-->", so a later marker survives as text. Only the comment itself
// is cut: the spaces on both sides stay, hence the doubled spaces in "x  y  z".
TEST(MarkdownPluginTest, StripsOneLineCommentsOnlyWhenBuiltTo) {
  const struct {
    const char* name;
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"TwoComments", "x <!-- a --> y <!-- b --> z", "x  y  z"},
      {"SpansTwoLines", "a <!-- one\ntwo --> b", "a <!-- one\ntwo --> b"},
      {"Shortest", "<!-- a -->keep-->", "keep-->"},
      {"NoComment", "# Title\n- item\n", "# Title\n- item\n"},
  };
  const MarkdownPlugin plugin(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressResult result = testing_support::compress_once(plugin, c.input);
    // Fatal on purpose, since front() on an empty vector is undefined.
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens.front().text, c.want);
    EXPECT_EQ(result.plugin, "markdown");
    EXPECT_FALSE(result.metadata.has_value());
  }
  // The registry's plugin keeps every comment: a reader editing the file needs its markers.
  EXPECT_EQ(MarkdownPlugin().compress_text("x <!-- a --> y\n<!-- TOC -->\n"), "x <!-- a --> y\n<!-- TOC -->\n");
  // Decompression strips nothing, even in the plugin built to strip.
  EXPECT_EQ(plugin.decompress("x <!-- a --> y", Dictionary{}), "x <!-- a --> y");
}

// The cut runs from the question mark to the nearest closing parenthesis. Were it to run to the
// last one on the line, the third case would lose " b [y](v".
TEST(MarkdownPluginTest, NormalizeShortensQueryStrings) {
  const MarkdownPlugin plugin;
  EXPECT_EQ(plugin.normalize("[docs](api/items?key=1&b=2)"), "[docs](api/items?...)");
  EXPECT_EQ(plugin.normalize("[docs](api/items)"), "[docs](api/items)");
  EXPECT_EQ(plugin.normalize("a [x](u?q) b [y](v?r=1) c"), "a [x](u?...) b [y](v?...) c");
}

TEST(MarkdownPluginTest, HostileInputsReturn) {
  const MarkdownPlugin plugin;
  // Many openings on one long line and no closing: every start scans the rest of the line.
  std::string brackets(2 << 20, '[');
  brackets += "\n# x";
  EXPECT_TRUE(plugin.detect(make_slice(brackets)).matched);
  std::string openings;
  // Half a million openings of four characters make a single line of 2,000,000 characters.
  for (int i = 0; i < 500'000; ++i) openings += "<!--";
  EXPECT_EQ(plugin.compress_text(openings), openings);
  // A closing marker now exists, but on a later line, so finding one somewhere in the text does
  // not settle the matter for the long first line.
  const std::string closed_later = openings + "\n<!-- x --> [a](https://x.io) " + brackets;
  EXPECT_FALSE(plugin.compress_text(closed_later).empty());
  (void)plugin.detect(make_slice(closed_later));

  std::string binary;
  // 97 shares no factor with 256, so every 256 steps pass through each byte value once, NUL and
  // newline included.
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 97 + 3) % 256));
  // The byte 0xFE cannot occur in valid UTF-8, and here it sits inside a comment.
  binary += "\n<!-- \xFE --> [a](https://x.io)";
  (void)plugin.detect(make_slice(binary));
  EXPECT_FALSE(plugin.compress_text(binary).empty());
}

// These flags go with the scores in ScoresEvidence: a change to the weights or the bar there can
// turn a flag here.
TEST(MarkdownPluginTest, PreCheckRulesOutWhatStaysAtTheBar) {
  // A link alone scores exactly the bar; with a list item or an image it is above.
  testing_support::expect_pre_check_agrees(MarkdownPlugin(), {
      {"# Title", true},
      {"see [docs](https://example.com/a)", false},
      {"see [docs](https://example.com/a)\n- item", true},
      {"![logo](https://example.com/l.png)", true},
      {"- one\n- two\n1. three", false},
  });
}

constexpr const char* kSvnDiff =
    "Index: a.py\n===================================================================\n--- a.py\t(revision 4)\n"
    "+++ a.py\t(working copy)\n@@ -1,4 +1,4 @@\n # Contact: x\n-    x = 1\n+    x = 2\n-    [link](https://x.test)\n";
// Unlike the Subversion form, this one has lines between the rule and the "---" header, and its
// last line is a message from the client, not part of a hunk.
constexpr const char* kCvsDiff =
    "Index: a.py\n===================================================================\nRCS file: /r/a.py,v\n"
    "retrieving revision 1.2\ndiff -u -r1.2 a.py\n--- a.py\t17 Dec 2026 02:08:01 -0000\t1.2\n"
    "+++ a.py\t17 Dec 2026 02:08:04 -0000\n@@ -1,3 +1,3 @@\n # Contact: x\n-    x = 1\n+    x = 2\ncvs diff: Diffing .\n";

TEST(MarkdownPluginTest, ReadsADocumentWholeByItsEnds) {
  // Shared by most rows, so that they differ only in what stands above it: a section heading, an
  // indented block and a linked list item are present each time.
  const std::string body = "## Install\n\n    pip install acme\n\n- [`io::Error`](https://docs.rs/x)\n";
  // After the name come the opening of the text, its end and the expected answer. A title must
  // come first, with only a command that prints a file allowed above it; the end must show
  // Markdown too.
  const testing::EndsCase cases[] = {
      {"AtxTitle", "# acme\n\n" + body, body, true},
      {"UnderlinedTitle", "Version 1.2 (2026-01-02)\n==========\n\n" + body, body, true},
      {"TitleBlockFirst", "% Release Notes\n\n# 1.2\n" + body, body, true},
      {"UnderViewerCommand", "$ cat README.md\n# acme\n" + body, body, true},
      {"TailWithoutMarkdown", "# acme\n" + body, "plain words\nmore words\n", false},
      {"NoSection", "# acme\n- item\n", "- item\n", false},
      {"HeadingOnlyNoConstruct", "# acme\n## Install\ntext\n", "## Install\ntext\n", false},
      {"ShellComments", "#!/bin/sh\n# setup\n## step\n- x\n", "## step\n- x\n", false},
      {"PythonComment", "import os\n# Title\n## Sub\n- x\n", "- x\n", false},
      {"ProseFirst", "Some text\n\n# Title\n" + body, body, false},
      {"OtherCommandFirst", "$ make\n# acme\n" + body, body, false},
      {"RuleUnderACommand", "$ svn log --diff\n-----\nr2 | ada\n" + body, body, false},
      {"RuleUnderACommandWithoutPrompt", "svn log --diff\n-----\nr2 | ada\n" + body, body, false},
      {"ViewerWithoutPrompt", "cat README.md\n# acme\n" + body, body, true},
      // A diff's "Index:" line over its rule reads as a title, and removed indented lines as list items.
      {"SvnDiff", kSvnDiff, kSvnDiff, false},
      {"CvsDiff", kCvsDiff, kCvsDiff, false},
  };
  testing::expect_reads_whole(MarkdownPlugin(), cases);
}

// A long document comes back as written: lists of code paths that read like
// CI annotations ("io::Error") or like one line repeated, a badge named CI,
// nested lists, blocks indented four spaces and tabs inside fenced blocks.
TEST(MarkdownPluginTest, LongDocumentComesBackAsWritten) {
  std::string doc = "Release Notes\n=============\n\n[![CI](https://github.com/acme/web/actions/workflows/ci.yml/"
                    "badge.svg)](https://github.com/acme/web/actions)\n\nStabilized APIs\n---------------\n\n";
  // The names are arguments, not format strings, so the braces of "{integer}" are written as they
  // stand. Each name appears twice in its line, as label and as link fragment.
  for (const char* item : {"{integer}::unchecked_add", "{integer}::unchecked_mul", "<[T]>::split_at_unchecked",
                           "<[T]>::split_at_mut_unchecked", "<[u8]>::utf8_chunks", "str::Utf8Chunks", "str::Utf8Chunk",
                           "<*const T>::is_aligned", "<*mut T>::is_aligned", "NonNull::is_aligned", "<*const [T]>::len",
                           "<*mut [T]>::len", "<*const [T]>::is_empty", "<*mut [T]>::is_empty", "CStr::count_bytes",
                           "io::Error::downcast", "num::NonZero<T>", "path::absolute"}) {
    fmt::format_to(std::back_inserter(doc), "- [`{0}`](https://doc.rust-lang.org/stable/core/primitive.html#method.{0})\n",
                   item);
  }
  // Runs of spaces and tabs are the point here: squeezing them would change the code blocks, and a
  // make recipe needs its leading tab.
  doc += "  - nested   item\n    - deeper\ttabbed\n\n    let x = parse(\"1\")?;   // four-space block\n\n"
         "```make\nall:\n\t$(CC) -o app main.c   -Wall\n```\n";
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  // The second input puts a shell command above the title, and that line has to come back as well.
  for (const std::string& input : {doc, "$ cat RELEASES.md\n" + doc}) {
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out.has_value());
    auto back = RehydrationPipeline(out->dictionary, get_plugins(), /*lenient=*/true).rehydrate(*out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, input);
  }
}

}  // namespace
}  // namespace brevitron
