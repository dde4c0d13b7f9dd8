#pragma once
// What the paragraph slicer knows of the document a paragraph holds. Its
// shape decides whether a blank line ends the paragraph or stays inside it:
// a diff, JSON, YAML, TOML or INI, XML and Markdown go on across blank lines, plain
// logs and prose do not. Its header lines (a W3C "#Fields:" block, the
// column names of a CSV export or a table) go with the slices that follow a
// size cut, so that a plugin can still read their rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevitron {

// The shape of one document, followed line by line. Each answer looks at one
// line and a few counters: no line is read twice.
class DocumentShape {
 public:
  // The next line of the document, blank lines kept inside it included.
  void add_line(std::string_view line);

  // Whether a blank line coming now is a line of the document itself: a
  // context line of a diff hunk (a lone space, or nothing where an editor
  // stripped it) is code, never a separator.
  bool blank_is_content() const { return old_left_ > 0 || new_left_ > 0; }
  // Whether the document may go on after a blank line coming now; the line
  // after the blank run decides (`continued_by`).
  bool may_continue() const;
  // Whether `line`, the first line after a blank run, continues the document.
  bool continued_by(std::string_view line) const;

 private:
  enum class Kind : std::uint8_t { kNone, kPlain, kDiff, kJson, kYaml, kToml, kXml, kMarkdown };
  // The kinds of Markdown evidence seen, one bit each.
  static constexpr std::uint8_t kSeenHeading = 1;
  static constexpr std::uint8_t kSeenFence = 2;
  static constexpr std::uint8_t kSeenList = 4;
  static constexpr std::uint8_t kSeenLink = 8;
  static constexpr std::uint8_t kSeenTable = 16;
  // Where the XML reader stands between two bytes.
  enum class Markup : std::uint8_t { kText, kTag, kComment, kCData, kInstruction, kDeclaration };

  void start(std::string_view line);
  void add_diff_line(std::string_view line);
  void scan_json(std::string_view line);
  void scan_xml(std::string_view line);
  void add_markdown_line(std::string_view line);
  bool markdown_confirmed() const;

  Kind kind_ = Kind::kNone;
  bool prompt_seen_ = false;     // a "$ command" line heads the document
  // Diff: lines left in the current hunk, old and new side, and whether
  // commit headers (git log, hg log) frame the diffs.
  std::uint64_t old_left_ = 0;
  std::uint64_t new_left_ = 0;
  bool history_ = false;
  // JSON and XML: open brackets or elements.
  std::uint64_t depth_ = 0;
  // XML: the reader's place, the quote an open tag's attribute is in, what
  // the open tag is.
  Markup markup_ = Markup::kText;
  char quote_ = 0;
  bool tag_opens_ = false;
  bool tag_void_ = false;
  char tag_last_ = 0;
  bool html_ = false;
  bool declared_ = false;  // the document opened with "<?xml"
  // Markdown: the evidence seen, and whether a code fence is open.
  std::uint8_t markdown_seen_ = 0;
  bool in_fence_ = false;
  // YAML: a "---" line or a "key:" line that opens a nested block was seen;
  // TOML/INI: a "[table]" line was seen.
  bool nested_ = false;
};

// The header lines of one document, followed line by line: the last run of
// "#Name:" directive lines (a W3C block) and the row of column names that
// opens it (a CSV export, a table), if any.
class DocumentHeader {
 public:
  // The next non-blank line of the document.
  void add_line(std::string_view line);
  // The header lines in force, joined by LF; empty when there are none.
  std::string text() const;
  bool empty() const { return directives_.empty() && columns_.empty(); }
  // The last directive block and the column row, each as its lines joined by LF.
  const std::string& directives() const { return directives_; }
  const std::string& columns() const { return columns_; }
  // Whether the line that could be the column row has been seen.
  bool head_done() const { return head_done_; }
  // A document that continues the one whose header `context` is (as `text`
  // gave it): its header lines are in force, and its own first line is no
  // column row.
  void resume(std::string_view context);

 private:
  std::string directives_;
  std::string columns_;
  std::size_t directive_count_ = 0;
  bool in_directives_ = false;
  bool head_done_ = false;  // the line that could be the column row has been seen
};

// The header of the document that the text from `offset` on continues, as
// the slicer would hold it there: empty when a blank line (or the start of
// the input) comes right before `offset`, or when the document has no header
// lines. `offset` is the start of a line. Reads a bounded stretch before
// `offset` and the head of the document, never the whole text before it.
std::string document_context_before(std::string_view text, std::size_t offset);

}  // namespace brevitron
