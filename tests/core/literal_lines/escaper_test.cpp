/*
 * Checks that LiteralEscaper puts the mark, byte 0x10, before output lines that restoring would
 * wrongly change, and leaves the producer's own shapes alone. Stub plugins declare the shapes they
 * restore or write, and the fixture adds a registry with one path and one reserved word. The
 * escaper then edits the tokens of a hand-made result in place, judging them against the input
 * slice and the plugin named as producer.
 */
#include "core/literal_lines/escaper.hpp"

#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text_slicer/slice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// The flag is true for the shape that opens a line and false for the one that may stand anywhere
// in it.
constexpr RestoreTrigger kRecord[] = {{"$R|", true}};
constexpr RestoreTrigger kInline[] = {{"$T$", false}};
constexpr RestoreTrigger kTag[] = {kPipelineTagTrigger};

// Restores "$R|x" lines to "R:x" and "$T$" inside lines to "T".
class ShapedPlugin final : public Plugin {
 public:
  ShapedPlugin(std::string name, RestoreShapes shapes) : name_(std::move(name)), shapes_(shapes) {}
  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return 100; }
  Detection detect(const Slice&) const override { return {}; }
  // The tests hand the escaper finished output, so compression is not needed and just reports an
  // error.
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return std::unexpected(ExecutionError::other("not used"));
  }
  std::optional<std::string> restore(std::string_view text, const Dictionary&) const override {
    // Only the plugin whose first restored shape is $T$ gets past this line; the others answer
    // nullopt. The empty check has to come first because front() needs an element.
    if (shapes_.restored.empty() || shapes_.restored.front().text != "$T$") return std::nullopt;
    std::string line(text.substr(0, text.find('\n')));
    // Searching from the start again also catches a shape formed by a replacement: $$T$$ becomes
    // $T$ and then T. Each round removes two characters, so the loop ends.
    for (std::size_t at = line.find("$T$"); at != std::string::npos; at = line.find("$T$")) line.replace(at, 3, "T");
    // The answer carries the mark and a line end of its own, even when the text had no newline.
    return "\x10" + line + "\n";
  }
  RestoreShapes restore_shapes() const override { return shapes_; }

 private:
  std::string name_;
  RestoreShapes shapes_;
};

struct Fixture {
  Fixture() : registry(std::make_shared<DictionaryManager>()) {
    plugins.push_back(std::make_unique<ShapedPlugin>("rec", RestoreShapes{kRecord, {}, false}));
    plugins.push_back(std::make_unique<ShapedPlugin>("inline", RestoreShapes{kInline, {}, false}));
    plugins.push_back(std::make_unique<ShapedPlugin>("writer", RestoreShapes{{}, kTag, false}));
    // Reserving $P7 makes it the user's word, which the registry will not hand out. The path
    // registered next gets $P1, a real reference to set against it.
    registry->reserve_literal_tokens("user wrote $P7");
    path_token = registry->get_or_add_path("/home/dev/project/src");
  }
  // The result's tokens after the escape, written as text with references in braces.
  std::string escaped(std::string input, std::string output, std::optional<std::string_view> producer) const {
    const LiteralEscaper escaper(plugins, registry);
    Slice slice;
    slice.content = std::move(input);
    CompressResult result;
    result.tokens.push_back(Token::make_text(std::move(output)));
    result.plugin = producer;
    escaper.escape(slice, result);
    std::string shown;
    // The braces tell a reference token from plain text that merely looks like one.
    for (const Token& t : result.tokens) shown += t.is_ref() ? "{" + t.text + "}" : t.text;
    return shown;
  }
  PluginList plugins;
  std::shared_ptr<DictionaryManager> registry;
  std::string path_token;
};

// An output line equal to an input line counts as the user's, even if the two end differently, and
// is marked when it holds any shape. Other lines are the producer's: its own shapes stay, but a
// foreign one forces a mark, and the line must then hold its final text. So $PL a $T$ from the
// writer has its tag written out as [Pipeline], while $PL a stays.
TEST(LiteralEscaperTest, MarksUserLinesThatAStageWouldAlter) {
  const Fixture f;
  const struct {
    const char* name;
    std::string input;
    std::string output;
    // With nullopt the output is the input passed through, so every line is the user's; "someone"
    // names no plugin of the fixture.
    std::optional<std::string_view> producer;
    // Literals such as "\x10" "dle" are split because a hex escape takes in every hex digit that
    // follows, here the d.
    std::string want;
  } cases[] = {
      {"PassThroughPlainLinesStay", "plain\nwords\n", "plain\nwords\n", std::nullopt, "plain\nwords\n"},
      {"PassThroughShapesAreMarked", "a\n$R|user\nx $T$ y\n\x10" "dle\nsee $P7/x\n$PL go\n",
       "a\n$R|user\nx $T$ y\n\x10" "dle\nsee $P7/x\n$PL go\n", std::nullopt,
       "a\n\x10$R|user\n\x10x $T$ y\n\x10\x10" "dle\n\x10see $P7/x\n\x10$PL go\n"},
      {"LinesEndingInCrLfOrLoneCr", "$R|a\r\nb\r$R|c", "$R|a\r\nb\r$R|c", std::nullopt,
       "\x10$R|a\r\nb\r\x10$R|c"},
      // Line ends of every kind one after another: a CR before a CR is a line
      // end of its own, and a CR after a run of LF-ended lines still ends one.
      {"MixedLineEndsInARow", "p\r$R|a\r\r\n$R|b\nq\nr\n\r$R|c", "p\r$R|a\r\r\n$R|b\nq\nr\n\r$R|c", std::nullopt,
       "p\r\x10$R|a\r\r\n\x10$R|b\nq\nr\n\r\x10$R|c"},
      {"LoneCrsInARow", "x\r\r$R|c", "x\r\r$R|c", std::nullopt, "x\r\r\x10$R|c"},
      // The kept line is found among the input's lines cut at a lone CR.
      {"KeptLineAfterALoneCr", "h\r$R|user\r\nz\n", "$R|h\n$R|user\n", "rec", "$R|h\n\x10$R|user\n"},
      {"OwnRecordStaysAKeptLineIsMarked", "header\n$R|user line\n", "$R|header\n$R|user line\n", "rec",
       "$R|header\n\x10$R|user line\n"},
      {"OwnRecordWithForeignShapeStays", "x $T$\n", "$R|x $T$\n", "rec", "$R|x $T$\n"},
      {"ForeignRecordWrittenIsPreRestored", "  $R|x\n", "$R|x\n", "writer", "\x10$R|x\n"},
      {"OwnTagWrittenOutWithForeignShape", "[Pipeline] a $T$\n", "$PL a $T$\n", "writer", "\x10[Pipeline] a $T$\n"},
      {"OwnTagAloneStays", "[Pipeline] a\n", "$PL a\n", "writer", "$PL a\n"},
      {"UnknownProducerWritesNoOwnShapes", "a  $T$\n", "a $T$\n", "someone", "\x10" "a $T$\n"},
      {"MarkOpeningAWrittenLineIsDoubled", "\x10x  y $T$\n", "\x10x y $T$\n", "inline", "\x10\x10x y T\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.escaped(c.input, c.output, c.producer), c.want);
  }
}

// The output goes in as a single text token and comes back split around $P1. The foreign $T$ is
// what makes the line need a mark.
TEST(LiteralEscaperTest, PreRestoredLineKeepsReferencesAsTokens) {
  const Fixture f;
  // The producer's reference becomes a token that decompress expands before
  // it reads the mark; the user's reference-shaped word stays text.
  EXPECT_EQ(f.escaped("/home/dev/project/src/x.c $T$ $P7\n", "at " + f.path_token + "/x.c $T$ $P7\n", "writer"),
            "\x10" "at {" + f.path_token + "}/x.c $T$ $P7\n");
}

TEST(LiteralEscaperTest, ReferenceTokensOfTheResultSurviveAroundEdits) {
  const Fixture f;
  const LiteralEscaper escaper(f.plugins, f.registry);
  Slice slice;
  slice.content = "$R|one\nrepeated line\n$R|two\n";
  CompressResult result;
  // The third token opens with the newline that ends the line of $M1, so its mark belongs after
  // that newline and not at the start of the token.
  result.tokens = {Token::make_text("$R|one\n"), Token::make_ref("$M1"), Token::make_text("\n$R|two\n")};
  escaper.escape(slice, result);
  ASSERT_EQ(result.tokens.size(), 3u);
  EXPECT_EQ(result.tokens[0].text, "\x10$R|one\n");
  EXPECT_TRUE(result.tokens[1].is_ref());
  EXPECT_EQ(result.tokens[2].text, "\n\x10$R|two\n");
}

// Asks about a single line without its line end and with no producer, so any plugin's shape is
// enough to need a mark.
TEST(LiteralEscaperTest, InputLinesThatReachTheOutputAsTheyAre) {
  const Fixture f;
  const LiteralEscaper escaper(f.plugins, f.registry);
  EXPECT_FALSE(escaper.needs_mark("a plain repeated line"));
  EXPECT_TRUE(escaper.needs_mark("$R|a repeated record shape"));
  EXPECT_TRUE(escaper.needs_mark("a $T$ inside"));
}

}  // namespace
}  // namespace brevitron
