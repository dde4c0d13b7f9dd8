/*
 * Checks which lines of raw version-control output are taken for an author's commit message and
 * which for the tool's own output. MessageLines is built from a complete output first and is then
 * asked about single lines, because the format around a line decides what it is. Each row lists
 * lines for both answers, and many messages are worded like tool output, so wording alone cannot
 * pass the table.
 */
#include "plugins/vcs_parser_kit/message_lines.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace brevitron::vcs_kit {
namespace {

// The views point into string literals, so they stay valid for the whole test. Message lines are
// listed without the indentation that the tool prints.
struct MessageCase {
  const char* name;
  std::string_view raw;
  std::vector<std::string_view> messages;  // lines read as the author's
  std::vector<std::string_view> tool;      // lines read as the tool's own
};

TEST(MessageLinesTest, EachToolsMessagesAndNothingElse) {
  // A label does not decide: in the DarcsLog row the indented "Author: Quoted" is message text,
  // while the unindented Author line is the tool's. That row also finds its first message both
  // with and without the "* " bullet. In the FossilTimeline row the message shares its line with
  // the time and the tags, so the whole line counts as message. In the GitShowPatch row the added
  // and removed code must not be held, even trimmed to "x = 1".
  const MessageCase cases[] = {
      {"GitLog",
       "commit 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567\nAuthor: Ann <a@x>\nDate:   Mon Jan 15 10:30:45 2024\n\n"
       "    Checking in the parser\n    key = value\n\n",
       {"Checking in the parser", "key = value"},
       {"Author: Ann <a@x>", "Date:   Mon Jan 15 10:30:45 2024"}},
      // Code of a patch is the diff's, not the message's.
      {"GitShowPatch",
       "commit 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567\n\n    Fix it\n\ndiff --git a/a b/a\n--- a/a\n+++ b/a\n"
       "@@ -1 +1 @@\n-    x = 1\n+    x = 2\n",
       {"Fix it"},
       {"-    x = 1", "x = 1"}},
      {"HgLogVerbose",
       "changeset:   1:d899d200ef05\nuser:        Ann\ndescription:\nMerging r5 through r7\nDone.\n\n"
       "changeset:   0:5ce9cfe11fc8\n",
       {"Merging r5 through r7", "Done."},
       {"changeset:   0:5ce9cfe11fc8", "user:        Ann"}},
      {"HgExport",
       "# HG changeset patch\n# User Ann\n# Node ID d899d200ef05\nCommitted revision 12.\n\ndiff -r 1 -r 2 a\n",
       {"Committed revision 12."},
       {"# User Ann", "diff -r 1 -r 2 a"}},
      {"HgSummary", "parent: 4:d899d200ef05 tip\n Merge completed\nbranch: default\ncommit: (clean)\n",
       {"Merge completed"},
       {"branch: default", "commit: (clean)"}},
      // The message is as long as the row says, blank lines included.
      {"SvnLog",
       "------------------------------------------------------------------------\n"
       "r5 | ann | 2024-01-15 10:30:45 +0000 (Mon, 15 Jan 2024) | 3 lines\nChanged paths:\n   M /trunk/a.c\n\n"
       "Sending the patch\n\nUpdated to revision 5.\n"
       "------------------------------------------------------------------------\n",
       {"Sending the patch", "Updated to revision 5."},
       {"M /trunk/a.c"}},
      {"CvsLog",
       "revision 1.2\ndate: 2024/01/15 10:30:45;  author: ann;  state: Exp;  lines: +1 -0;\n"
       "Checking in parser fixes\nremoved: old file\n----------------------------\nrevision 1.1\n",
       {"Checking in parser fixes", "removed: old file"},
       {"revision 1.1"}},
      {"BzrLog", "revno: 2\ncommitter: Ann\nmessage:\n  Pulled 2 revisions.\n  * item\nmodified:\n  a.c\n",
       {"Pulled 2 revisions.", "* item"},
       {"a.c", "committer: Ann"}},
      {"DarcsLog",
       "patch 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567\nAuthor: Ann <a@x>\nDate:   Mon Jan 15 2024\n"
       "  * Parser: quote chatter\n  \n  Author: Quoted\n",
       {"Parser: quote chatter", "* Parser: quote chatter", "Author: Quoted"},
       {"Author: Ann <a@x>"}},
      {"FossilTimeline", "=== 2024-01-15 ===\n10:30:45 [ddfd6b03c4] key = value (user: ann tags: trunk)\n",
       {"10:30:45 [ddfd6b03c4] key = value (user: ann tags: trunk)"},
       {"=== 2024-01-15 ==="}},
      // Output of an operation holds no message.
      {"Acknowledgements", "Sending        a.c\nTransmitting file data .done\nCommitted revision 12.\n", {},
       {"Sending        a.c", "Committed revision 12."}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Lookups go by content, not by position: the lines asked about are separate literals and not
    // views into raw.
    const MessageLines lines(c.raw);
    // The line is streamed into the failure text because the trace names only the row.
    for (std::string_view m : c.messages) EXPECT_TRUE(lines.holds(m)) << m;
    for (std::string_view t : c.tool) EXPECT_FALSE(lines.holds(t)) << t;
  }
}

}  // namespace
}  // namespace brevitron::vcs_kit
