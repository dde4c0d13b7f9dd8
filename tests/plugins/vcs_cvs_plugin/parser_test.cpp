/*
 * Feeds sample CVS output to four parsers and compares the rendered text with exact expected
 * strings. Most checks go through process_parser, which renders what a parser returns or gives the
 * input back when the parser declines. Others call parse directly to see record kinds, or call the
 * two path helpers on their own. The parser objects are constants shared by the tests, so no test
 * can depend on state left by another.
 */
#include "plugins/vcs_cvs_plugin/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_cvs {
namespace {

const CvsUpdateParser kUpdate;
const CvsCommitParser kCommit;
const CvsTagParser kTag;
const CvsEditParser kEdit;

// When a parser is expected to decline, want repeats text exactly, final newline included;
// rendered results have no final newline.
struct ParseCase {
  const char* name;
  const VcsParser* parser;
  std::string text;
  std::string want;
};

// In the commit rows a "Checking in" path is held until a later line settles its label: a bare
// "1.5" gives "ST:1.5 a.c", while another check-in, a different line or the end of the text gives
// "ST:checkin". The tag rows take the name from the command line, stepping over "-F", and fall
// back to plain "tag" without one.
TEST(CvsParserTest, RendersThroughTheDriver) {
  const std::vector<ParseCase> cases = {
      {"UpdateListing", &kUpdate,
       "cvs update\ncvs update: Updating .\nU src/a.c\nM b.c\n? notes.txt\nC lib/x.h\nM\n"
       "CVS UPDATE: updating src\ndocs/guide.txt\nmerge:   conflict  in x\n",
       "U src/a.c\nM b.c\n? notes.txt\nC lib/x.h\nM\ndocs/guide.txt\nmerge: conflict in x"},
      {"CommitClassic", &kCommit,
       "Checking in src/a.c;\n/cvsroot/proj/src/a.c,v  <--  a.c\nnew revision: 1.5; previous revision: 1.4\ndone\n",
       "ST:checkin src/a.c\n/cvsroot/proj/src/a.c,v  <--  a.c\nnew revision: 1.5; previous revision: 1.4\ndone"},
      {"CommitRevisionLine", &kCommit, "Checking in a.c;\n1.5\n/cvsroot/a.c,v <-- a.c\n",
       "ST:1.5 a.c\n/cvsroot/a.c,v <-- a.c"},
      {"CommitLastLineStillFlushed", &kCommit, "x/y.c\nChecking in b.c;\n", "x/y.c\nST:checkin b.c"},
      {"CommitSecondCheckinFlushesFirst", &kCommit, "Checking in a.c;\nChecking in b.c;\n",
       "ST:checkin a.c\nST:checkin b.c"},
      {"TagNamedByCommand", &kTag, "cvs tag -F REL_1 src\ncvs tag: Tagging src\nT src/a.c\nT src/b.c\n",
       "ST:tag(REL_1) src/a.c\nST:tag(REL_1) src/b.c"},
      {"TagUnnamed", &kTag, "CVS TAG: TAGGING .\nT a.c\ncvs tag: cannot tag `src/x.c'\nsome   note\n",
       "ST:tag a.c\nST:tag src/x.c\nsome note"},
      {"EditedBy", &kEdit, "cvs edit: `src/a.c' is being EDITED BY Alice\n\"src/b.c\" edited\n",
       "ST:edited(Alice) src/a.c\nST:edited src/b.c"},
      {"EditCommandOnly", &kEdit, "cvs edit src/a.c\n", "ST:edit src/a.c"},
      {"EditCommandWithoutPathDeclines", &kEdit, "cvs edit -a none\n", "cvs edit -a none\n"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_parser(*c.parser, c.text), c.want);
  }
}

TEST(CvsParserTest, BlankTextMakesEveryParserDecline) {
  for (const VcsParser* parser : std::vector<const VcsParser*>{&kUpdate, &kCommit, &kTag, &kEdit}) {
    EXPECT_FALSE(parser->parse("\n  \n"));
    EXPECT_EQ(process_parser(*parser, "\n  \n"), "\n  \n");
  }
}

TEST(CvsParserTest, LongPathLikeLineIsRaw) {
  // The longest line still read as a path has 219 characters, 2 + 217; one more makes 220 and a
  // raw line.
  const std::string fits = "a/" + std::string(217, 'b');
  const std::string too_long = fits + "b";
  const auto doc = kUpdate.parse(fits + "\n" + too_long + "\n");
  // This has to be an ASSERT, because the lines below dereference doc and index its records.
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->records.size(), 2u);
  EXPECT_EQ(doc->records[0].kind, vcs_kit::RecordKind::kPathEntry);
  EXPECT_EQ(doc->records[1].kind, vcs_kit::RecordKind::kRawLine);
  EXPECT_EQ(doc->kind, VcsDocKind::kStatus);
}

TEST(CvsParserTest, StatusAndQuotedPathHelpers) {
  EXPECT_EQ(parse_single_char_status_path("M  src/a.c", "UM"), (std::pair<char, std::string>{'M', "src/a.c"}));
  // The three bytes are U+3000, a wide space, which separates like a plain one. The literal is
  // split because "a" is a hex digit and would be read into the escape.
  EXPECT_EQ(parse_single_char_status_path("M\xE3\x80\x80" "a.c", "M"), (std::pair<char, std::string>{'M', "a.c"}));
  EXPECT_FALSE(parse_single_char_status_path("M", "M"));
  EXPECT_FALSE(parse_single_char_status_path("MM a.c", "M"));
  EXPECT_FALSE(parse_single_char_status_path("X a.c", "M"));
  EXPECT_EQ(parse_cvs_quoted_path("cannot find `a/b.c'"), "a/b.c");
  EXPECT_EQ(parse_cvs_quoted_path("file 'x.txt' gone"), "x.txt");
  // The first quoted text is passed over in favour of the later one that is a path.
  EXPECT_EQ(parse_cvs_quoted_path("`me@host' then \"src/a.c\""), "src/a.c");
  EXPECT_FALSE(parse_cvs_quoted_path("no quotes here"));
  EXPECT_FALSE(parse_cvs_quoted_path("`unclosed"));
}

}  // namespace
}  // namespace brevitron::vcs_cvs
