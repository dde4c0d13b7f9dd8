/*
 * Feeds short sample documents line by line to two stateful objects and checks what they report.
 * DocumentShape follows the kind of document seen so far and says whether a blank line is part of
 * it, whether it could go on after blank lines, and whether a given next line really continues it.
 * DocumentHeader collects the lines that explain the rows below them. document_context_before
 * answers the same header question from a whole text and a byte offset, with no lines fed
 * beforehand. The order of lines matters throughout, because each answer depends on the lines
 * already added.
 */
#include "core/text_slicer/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// A blank line counts as content as long as the open hunk still owes lines. With -1,3 +1,2 the
// counts run (3,2), then (2,2) after "-gone", (1,1) after the empty line and (0,0) after " kept",
// which flips the answer to false. A header without a count stands for one line: -9 +8,2 starts at
// (1,2), "+added" leaves (1,1) and the lone space uses up both.
TEST(DocumentShapeTest, BlankLinesAreContentForTheRestOfAHunk) {
  struct Step {
    std::string_view line;
    bool blank_is_content;  // after the line
  };
  // Three old lines and two new: the empty line is a context line whose lone
  // space an editor stripped, and the hunk is over after " kept".
  const Step steps[] = {
      {"diff --git a/cart.py b/cart.py", false},
      {"--- a/cart.py", false},
      {"+++ b/cart.py", false},
      {"@@ -1,3 +1,2 @@ class Cart:", true},
      {"-gone", true},
      {"", true},
      {" kept", false},
      {"@@ -9 +8,2 @@", true},
      {"+added", true},
      {" ", false},
      // A hunk that ends before its count: the next header closes it.
      {"@@ -20,5 +20,5 @@", true},
      {" one", true},
      {"diff --git a/b.py b/b.py", false},
  };
  // One shape sees every step, so each row of the table relies on the rows above it; inserting or
  // reordering a line shifts the hunk counts for the rest.
  DocumentShape shape;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    shape.add_line(step.line);
    // Asked after the line has been added, so the answer is about a blank line that would come
    // next.
    EXPECT_EQ(shape.blank_is_content(), step.blank_is_content);
  }
}

// Two questions are asked at the same point. may_continue has only the lines so far to go by, and
// continued_by also judges the line after the gap. In this table a document that may not continue
// is never continued, while one that may can still be refused by its next line, as when a log line
// follows a finished diff.
TEST(DocumentShapeTest, TheLineAfterABlankRunDecides) {
  struct Case {
    const char* name;
    // The lines before the gap. The blank run itself is not added, though a document may hold
    // earlier blank lines of its own, as in MarkdownHeadingThenList.
    std::vector<std::string_view> document;
    bool may_continue;
    std::string_view next;
    bool continued;
  };
  // Several rows come in pairs that differ in one piece of evidence. "# Install the tools" alone
  // does not accept prose, since it could be a comment, but a heading followed by a linked list
  // item does. In the same way "replicas: 2" under a comment makes it YAML, and "title = ..."
  // accepts a table header while plain assignments do not accept another assignment.
  const Case cases[] = {
      {"DiffNextFile", {"diff --git a/x b/x", "@@ -1 +1 @@", "-a", "+b"}, true, "diff --git a/y b/y", true},
      {"DiffThenLog", {"diff --git a/x b/x", "@@ -1 +1 @@", "-a", "+b"}, true, "2024-05-01 INFO done", false},
      {"HistoryMessage", {"commit 0123456789abcdef", "Author: A <a@x>"}, true, "    Fix the cart", true},
      {"HistoryNextCommit", {"commit 0123456789abcdef", "Author: A <a@x>"}, true, "commit fedcba9876543210", true},
      {"DiffIndentedLineIsNoMessage", {"diff --git a/x b/x", "@@ -1 +1 @@", "-a", "+b"}, true, "    text", false},
      {"CommandThenDiff", {"$ git diff", "diff --git a/x b/x", "@@ -1 +1 @@", "-a", "+b"}, true, "diff -u a b", true},
      {"JsonOpen", {"{", "  \"a\": ["}, true, "    2", true},
      {"JsonOpenThenProse", {"{", "  \"a\": ["}, true, "next step", false},
      {"JsonClosed", {"{", "  \"a\": 1", "}"}, false, "{", false},
      {"JsonArrayOfObjects", {"[{\"a\": 1},"}, true, "{\"a\": 2}]", true},
      {"BracketedLogIsNoJson", {"[INFO] Building [shop]"}, false, "[INFO] [", false},
      {"TimeInBracketsIsNoJson", {"[2024-05-01 10:00:00] start ["}, false, "[", false},
      {"XmlOpen", {"<?xml version=\"1.0\"?>", "<suite>", "  <case/>"}, true, "  <case/>", true},
      {"XmlClosed", {"<suite>", "</suite>"}, false, "<suite>", false},
      {"XmlInsideCData", {"<out><![CDATA[one"}, true, "any text at all", true},
      {"XmlOpenThenProse", {"<suite>", "  <case/>"}, true, "plain words", false},
      {"DeclaredXmlTextAfterBlank", {"<?xml version=\"1.0\"?>", "<suite>", "<failure>x = 1"}, true, "tests/a.py:3: KeyError", true},
      {"MarkdownHeadingThenLink", {"# Shop"}, true, "[![ci](https://ci/x.svg)](https://ci/x)", true},
      {"MarkdownHeadingThenList", {"# Shop", "", "Text."}, true, "- item", true},
      {"MarkdownConfirmedThenProse", {"# Shop", "- [guide](docs/a.md)"}, true, "The shop sells things.", true},
      {"MarkdownFenceHoldsAnything", {"## Run", "```", "make"}, true, "2024-05-01 10:00 log", true},
      {"MarkdownConfirmedThenLog", {"# Shop", "- [guide](docs/a.md)"}, true, "2024-05-01 INFO start", false},
      {"CommentAloneThenProse", {"# Install the tools"}, true, "apt-get install make", false},
      {"CommentThenYaml", {"# Values", "replicas: 2"}, true, "image:", true},
      {"CommentThenYamlListIsNoMarkdown", {"# Playbook", "- hosts: all"}, true, "All done.", false},
      {"HtmlVoidElementsNeverOpen", {"<!DOCTYPE html>", "<meta charset=\"utf-8\">", "<br>"}, false, "<p>", false},
      {"YamlWithBlocks", {"metadata:", "  name: shop"}, true, "template:", true},
      {"YamlDocumentMarker", {"---", "kind: List"}, true, "---", true},
      {"YamlThenProse", {"metadata:", "  name: shop"}, true, "All done.", false},
      {"KeyValueProseIsNoYaml", {"Error: disk full", "Hint: free space"}, true, "Note: retry", false},
      {"FlatMappingThenBlock", {"version: '3'"}, true, "services:", true},
      {"FlatMappingThenDocument", {"kind: List"}, true, "---", true},
      {"TomlTables", {"[package]", "name = \"shop\""}, true, "[dependencies]", true},
      {"TomlSettingsAfterATable", {"[package]", "name = \"shop\""}, true, "edition = \"2021\"", true},
      {"TomlTopLevelSettingsThenTable", {"title = \"x\""}, true, "[owner]", true},
      // Settings without any table (an env dump) do not run on into more settings.
      {"AssignmentsAlone", {"PATH=/usr/bin", "HOME=/root"}, true, "LANG=C", false},
      {"MavenLinesAreNoToml", {"[INFO] Scanning for projects...", "[INFO]"}, false, "[INFO] Building", false},
      {"PlainLog", {"a", "b"}, false, "c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shape for each case, because what one document left open would colour the next.
    DocumentShape shape;
    for (std::string_view line : c.document) shape.add_line(line);
    EXPECT_EQ(shape.may_continue(), c.may_continue);
    EXPECT_EQ(shape.continued_by(c.next), c.continued);
  }
}

// Directive lines that follow each other add up to one block, and a directive after data rows
// starts a new block that replaces the old one. A column row is taken only from the first row that
// is neither a directive nor a table ruler, so "plain line" in first place rules out the
// "time,method,status" below it.
TEST(DocumentHeaderTest, KeepsTheDirectiveBlockAndTheColumnRow) {
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    // The header lines joined by line feeds without a trailing one; empty where nothing qualifies.
    std::string_view want;
  };
  const Case cases[] = {
      {"W3C", {"#Software: IIS", "#Fields: date cs-method sc-status", "2024-03-11 GET 200", "2024-03-11 GET 404"},
       "#Software: IIS\n#Fields: date cs-method sc-status"},
      {"LaterBlockReplacesEarlier", {"#Fields: a b", "1 2", "#Software: IIS", "#Fields: a b c", "1 2 3"},
       "#Software: IIS\n#Fields: a b c"},
      {"CsvHeader", {"timestamp,client_ip,method,status", "2024-03-11T10:00:00Z,10.0.0.1,GET,200"},
       "timestamp,client_ip,method,status"},
      {"QuotedCsvHeader", {"\"time\",\"message\"", "\"1\",\"a\""}, "\"time\",\"message\""},
      {"PipeTableUnderARuler", {"+------+---------+", "| time | message |", "+------+---------+", "| 1    | a       |"},
       "| time | message |"},
      {"TabSeparated", {"time\tlevel\tmessage", "1\tINFO\tok"}, "time\tlevel\tmessage"},
      {"DataFirstIsNoHeader", {"2024-03-11T10:00:00Z,10.0.0.1,GET,200", "time,method"}, ""},
      {"OnlyTheFirstRowCanBeTheColumnRow", {"plain line", "time,method,status"}, ""},
      {"OneCellIsNoRow", {"message", "a"}, ""},
      {"CommentsAreNoDirectives", {"#include <stdio.h>", "# Title", "int x;"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentHeader header;
    for (std::string_view line : c.lines) header.add_line(line);
    EXPECT_EQ(header.text(), c.want);
    // empty() has to agree with text() in each case, including those that find no header.
    EXPECT_EQ(header.empty(), c.want.empty());
  }
}

// A resumed header belongs to a document whose start was already read, so the first line added
// here is a data row even if it looks like column names. The same line at the start of a text
// would be taken as the header.
TEST(DocumentHeaderTest, AResumedHeaderTakesNoColumnRowFromItsRows) {
  DocumentHeader header;
  header.resume("#Fields: date cs-method sc-status");
  header.add_line("time,method,status");
  EXPECT_EQ(header.text(), "#Fields: date cs-method sc-status");
  // A new block replaces the resumed one.
  header.add_line("#Fields: date cs-method sc-status time-taken");
  EXPECT_EQ(header.text(), "#Fields: date cs-method sc-status time-taken");
}

// `text` with "^" marking the offset (removed).
std::string context_at(std::string text) {
  // Each text needs a "^": without one find gives npos and the erase throws std::out_of_range.
  const std::size_t at = text.find('^');
  // Removing the marker moves the following byte into its place, so the offset needs no
  // correction: "a\n^b" becomes "a\nb" with offset 2 on "b".
  text.erase(at, 1);
  return document_context_before(text, at);
}

TEST(DocumentContextTest, TheHeaderOfTheDocumentThatGoesOnAtTheOffset) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view want;
  };
  // The offsets sit at the start of a line. In RightAfterTheHeader that is 19, the 18 characters
  // of the column row plus its line feed, and the header already applies there. A blank or
  // white-space line before the offset ends the document, so an earlier header is dropped unless a
  // new one follows the gap. Carriage returns do not appear in the result.
  const Case cases[] = {
      {"StartOfText", "^time,method,status\n1,GET,200\n", ""},
      {"W3CRows", "#Software: x\n#Fields: date cs-method sc-status\nd1 GET 200\n^d2 GET 200\n",
       "#Software: x\n#Fields: date cs-method sc-status"},
      {"CsvRows", "time,method,status\n1,GET,200\n^2,GET,200\n", "time,method,status"},
      {"CrLfLines", "time,method,status\r\n1,GET,200\r\n^2,GET,200\r\n", "time,method,status"},
      {"RightAfterTheHeader", "time,method,status\n^1,GET,200\n", "time,method,status"},
      {"BlankLineRightBefore", "time,method,status\n1,GET,200\n\n^x\n", ""},
      {"AnotherDocumentAfterABlankLine", "time,method,status\n1,GET,200\n \nplain\n^more\n", ""},
      {"ItsOwnHeaderAfterABlankLine", "a,b\n1,2\n\ntime,method\n1,GET\n^2,POST\n", "time,method"},
      {"LatestDirectiveBlock", "#Fields: a b\n1 2\n#Fields: a b c\n1 2 3\n^4 5 6\n", "#Fields: a b c"},
      {"DirectivesAndColumns", "#Version: 1.0\ntime,message\n1,a\n^2,b\n", "#Version: 1.0\ntime,message"},
      {"PipeTable", "+---+---+\n| time | message |\n+---+---+\n| 1 | a |\n^| 2 | b |\n", "| time | message |"},
      {"NoHeader", "2024-05-01 started\n2024-05-01 ready\n^2024-05-01 stopped\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(context_at(c.text), c.want);
  }
}

TEST(DocumentContextTest, FarFromItsHeadTheHeaderMustFitTheRow) {
  // The document's start lies further back than the look back: the head of
  // the text stands for it where it fits the row at the offset, cell for cell.
  const auto rows = [](std::string_view row) {
    // Repeats the row until it fills at least 400 KiB, always ending on a whole line.
    std::string out;
    while (out.size() < 400 * 1024) out.append(row).push_back('\n');
    return out;
  };
  struct Case {
    const char* name;
    std::string head;
    std::string_view row;
    std::string_view want;
  };
  // A fit means the same number of cells. The comma inside the quoted cell does not split it, so
  // that row has three cells like its header, while "1,GET,200,extra" has four. For W3C the names
  // after "#Fields:" are counted: three against the two values of "d1 GET".
  const Case cases[] = {
      {"CsvFits", "time,method,status\n", "1,GET,\"a, quoted cell\"", "time,method,status"},
      {"CsvDoesNotFit", "time,method,status\n", "1,GET,200,extra", ""},
      {"W3CFits", "#Fields: date cs-method sc-status\n", "d1 GET 200", "#Fields: date cs-method sc-status"},
      {"W3CDoesNotFit", "#Fields: date cs-method sc-status\n", "d1 GET", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = rows(c.row);
    // The body stands on both sides of the offset, so the head is far behind it and a complete row
    // starts right at it.
    const std::string text = c.head + body + body;
    EXPECT_EQ(document_context_before(text, c.head.size() + body.size()), c.want);
  }
}

}  // namespace
}  // namespace brevitron
