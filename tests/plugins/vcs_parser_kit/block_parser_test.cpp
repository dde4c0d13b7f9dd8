/*
 * Exercises the driver that turns a parser's records into text, and the guards that choose between
 * rewritten and original text. FixedParser ignores its input and returns preset records, so in a
 * driver case the header comes from the case text and the body from the preset list. The other
 * tests call the anchor guard, the size comparisons and the line walk directly, with table rows
 * and lambdas in place of real parsers. The span test installs a shared log receiver and must
 * clear it before its local vector goes away.
 */
#include "plugins/vcs_parser_kit/block_parser.hpp"

#include "core/common/log.hpp"
#include "core/utils/roi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_kit {
namespace {

struct TestRecord {
  std::string text;
  // Appends and never replaces, because several records are rendered into the same string.
  void render_to(std::string& out) const { out += text; }
};

// Returns the records it was built with (nothing when `none`), logging one event from inside parse.
class FixedParser final : public VcsParser<TestRecord> {
 public:
  // Null and an empty list mean different things: null makes parse decline, while an empty list
  // makes it return a document without records.
  explicit FixedParser(std::optional<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
  std::optional<VcsDocument<TestRecord>> parse(std::string_view) const override {
    // The span test reads the driver's span from this event.
    log::info("parsing");
    if (!lines_) return std::nullopt;
    std::vector<TestRecord> records;
    // The lines are copied on each call, so the parser can be used again after its document has
    // been consumed.
    for (const std::string& l : *lines_) records.push_back({l});
    return VcsDocument<TestRecord>{std::move(records), VcsDocKind::kLog};
  }

 private:
  std::optional<std::vector<std::string>> lines_;
};

using Lines = std::optional<std::vector<std::string>>;

TEST(VcsParserKitTest, DriverHeaderRules) {
  struct Case {
    const char* name;
    HeaderRule rule;
    std::string text;
    Lines records;
    std::string want;
  };
  // A declined parse returns the text untouched under each rule tried here. kLead prints the first
  // non-blank line, trimmed, even when the document is empty. kPrefixMissing compares the first
  // line untrimmed, so "  hg st" does not match the record "hg st" and both appear. Records that
  // render blank count as no output, which kCleanMarker turns into ST:[CLEAN] below the header, or
  // below an empty line when the text has no header.
  const std::vector<Case> cases = {
      {"LeadPutsHeaderFirst", HeaderRule::kLead, "\n  git log\nx\n", Lines{{"a", "b"}}, "git log\na\nb"},
      {"LeadEmptyDocYieldsHeader", HeaderRule::kLead, "\n  git log  \nx\n", Lines{std::vector<std::string>{}},
       "git log"},
      {"LeadNothingGivesText", HeaderRule::kLead, "git log\nx\n", std::nullopt, "git log\nx\n"},
      {"LeadBlankBlockBlankRecords", HeaderRule::kLead, "\n \n", Lines{{" "}}, "\n \n"},
      {"PrefixAddsMissingHeader", HeaderRule::kPrefixMissing, "hg st\nM a\n", Lines{{"M a"}}, "hg st\nM a"},
      {"PrefixKeepsLeadingHeader", HeaderRule::kPrefixMissing, "hg st\nM a\n", Lines{{"hg st", "M a"}}, "hg st\nM a"},
      {"PrefixUntrimmedHeaderStillAdded", HeaderRule::kPrefixMissing, "  hg st\n", Lines{{"hg st"}}, "  hg st\nhg st"},
      {"PrefixEmptyRecordsGiveText", HeaderRule::kPrefixMissing, "hg st\n", Lines{{""}}, "hg st\n"},
      {"NoneRecordsOnly", HeaderRule::kNone, "svn up\nU a\n", Lines{{"  U a  "}}, "U a"},
      {"NoneEmptyGivesText", HeaderRule::kNone, "svn up\n", Lines{std::vector<std::string>{}}, "svn up\n"},
      {"CleanMarker", HeaderRule::kCleanMarker, "\n  bzr status  \n", Lines{{"", " "}}, "bzr status\nST:[CLEAN]"},
      {"CleanMarkerNoHeader", HeaderRule::kCleanMarker, "", Lines{std::vector<std::string>{}}, "\nST:[CLEAN]"},
      {"CleanMarkerNothingGivesText", HeaderRule::kCleanMarker, "bzr st\n", std::nullopt, "bzr st\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_parser(FixedParser(c.records), c.text, DriverRule{c.rule, true}), c.want);
  }
}

TEST(VcsParserKitTest, DriverSpanIsOptional) {
  std::vector<std::string> spans;
  // The lambda holds a reference to the local vector, and the span is copied so that it can be
  // compared after the event has ended.
  log::set_receiver([&](const log::Event& e) { spans.emplace_back(e.span); });
  (void)process_parser(FixedParser(Lines{{"a"}}), "x", DriverRule{HeaderRule::kNone, true});
  (void)process_parser(FixedParser(Lines{{"a"}}), "x", DriverRule{HeaderRule::kNone, false});
  (void)to_doc_if_any<TestRecord>(VcsDocKind::kLog, {});
  // Cleared before the assertions: a failing ASSERT_EQ leaves the function at once, and the
  // receiver would then keep a reference to a destroyed vector.
  log::set_receiver(nullptr);
  // One event for each driver run; to_doc_if_any with no records adds none.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], "process_parser");
  EXPECT_EQ(spans[1], "");
}

TEST(VcsParserKitTest, ToDocIfAnyNeedsRecords) {
  EXPECT_FALSE(to_doc_if_any<TestRecord>(VcsDocKind::kStatus, {}).has_value());
  auto doc = to_doc_if_any<TestRecord>(VcsDocKind::kDiff, {{"a"}});
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->kind, VcsDocKind::kDiff);
  EXPECT_EQ(doc->records.size(), 1u);
}

TEST(VcsParserKitTest, AnchorGuard) {
  auto same = [](std::string_view t) { return std::string(t); };
  auto body = [](std::string_view) { return std::string("  M a"); };
  auto empty = [](std::string_view) { return std::string(); };
  struct Case {
    const char* name;
    std::string text;
    std::function<std::string(std::string_view)> step;
    AnchorRule rule;
    std::string want;
  };
  // The anchor is the first non-blank line of the input, trimmed. When it is put in front, the
  // step's output is trimmed too, so "  M a" becomes "M a" below it; without an anchor that output
  // keeps its blanks. Empty output stays empty and gets no anchor.
  const std::vector<Case> cases = {
      {"AnchorAdded", "svn st\nM a\n", body, AnchorRule::kAnchorUnlessLeading, "svn st\nM a"},
      {"AlreadyAnchored", "svn st\nM a\n", same, AnchorRule::kAnchorUnlessLeading, "svn st\nM a\n"},
      {"EmptyOutputKept", "svn st\n", empty, AnchorRule::kAnchorUnlessLeading, ""},
      {"NoAnchor", "\n \n", body, AnchorRule::kAnchorUnlessLeading, "  M a"},
      // An unchanged text with leading blanks does not begin with its anchor: the
      // first rule then repeats the command line, the second keeps the text.
      {"UnchangedIndentedRepeats", "\n  svn st\nM a", same, AnchorRule::kAnchorUnlessLeading, "svn st\nsvn st\nM a"},
      {"UnchangedIndentedKept", "\n  svn st\nM a", same, AnchorRule::kKeepUnchanged, "\n  svn st\nM a"},
      {"KeepUnchangedStillAnchors", "darcs log\nx", body, AnchorRule::kKeepUnchanged, "darcs log\nM a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(anchor_guard(c.text, c.step, c.rule), c.want);
  }
}

TEST(VcsParserKitTest, NeverExpandMeasuresDiffer) {
  struct Case {
    const char* name;
    std::string text;
    std::string candidate;
    bool stripped_keeps;
    bool full_keeps;
    bool strict_keeps;
  };
  // The three measures part at the line end. For "abc" against "abc\n" the full measure sees 4
  // bytes over 3 and keeps the text, while the stripped one sees no growth and takes the
  // candidate. An additional carriage return before the line feed does not count for the stripped
  // measure either. The strict gate also refuses equal length, so only "ab" for "abcd" passes it.
  const std::vector<Case> cases = {
      {"ExtraTrailingLineFeed", "abc", "abc\n", true, false, false},
      {"Equal", "abc\n", "abc\n", true, true, false},
      {"Shorter", "abcd", "ab", true, true, true},
      {"Longer", "ab", "abc", false, false, false},
      {"CrCountsBeforeLf", "ab\r\n", "ab\r\r\n", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prefer_non_expanding_stripped(c.text, c.candidate), c.stripped_keeps ? c.candidate : c.text);
    EXPECT_EQ(prefer_non_expanding(c.text, c.candidate), c.full_keeps ? c.candidate : c.text);
    EXPECT_EQ(cost_gate(c.text, c.candidate), c.strict_keeps ? c.candidate : c.text);
  }
}

TEST(VcsParserKitTest, LineHelpers) {
  const auto doc = walk<TestRecord>("  a \r\n\n \t\nb", VcsDocKind::kLog,
                                    [](std::string_view line, std::vector<TestRecord>& records) {
                                      records.push_back({std::string(line)});
                                    });
  ASSERT_TRUE(doc);
  // Lines reach the callback trimmed, carriage return included, and blank ones are skipped, so
  // four lines give two records.
  ASSERT_EQ(doc->records.size(), 2u);
  EXPECT_EQ(doc->records[0].text, "a");
  EXPECT_EQ(doc->records[1].text, "b");
  EXPECT_FALSE(walk<TestRecord>("\n  \n", VcsDocKind::kLog, [](std::string_view, std::vector<TestRecord>&) {}));
}

}  // namespace
}  // namespace brevitron::vcs_kit
