#pragma once
// Subversion module parsers: each reads the output of one svn subcommand into
// one-line records (log entries, diff lines, status rows, info and property
// groups, short acknowledgements). Run them through `process_parser`
// (svn_compact.hpp), which renders one record per line and keeps the block
// unchanged when a parser recognises nothing.

#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron::vcs_svn {

using vcs_kit::VcsDocKind;

// One output line of a Subversion parser; every variant owns its texts.
class VcsRecord {
 public:
  enum class Kind { kStatus, kLabeledLine, kMessage, kStatLine, kLine, kHunkLine, kHunkHeader };

  // "{status} {text}", or the text alone without a status character.
  static VcsRecord status(std::optional<char> status, std::string text) {
    return {Kind::kStatus, std::move(text), {}, status};
  }
  // "[{label}] {text}".
  static VcsRecord labeled(std::string label, std::string text) {
    return {Kind::kLabeledLine, std::move(text), std::move(label), std::nullopt};
  }
  static VcsRecord message(std::string text) { return {Kind::kMessage, std::move(text), {}, std::nullopt}; }
  static VcsRecord stat_line(std::string text) { return {Kind::kStatLine, std::move(text), {}, std::nullopt}; }
  static VcsRecord line(std::string text) { return {Kind::kLine, std::move(text), {}, std::nullopt}; }
  static VcsRecord hunk_line(std::string text) { return {Kind::kHunkLine, std::move(text), {}, std::nullopt}; }
  static VcsRecord hunk_header(std::string text) { return {Kind::kHunkHeader, std::move(text), {}, std::nullopt}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string& mutable_text() { return text_; }

  void render_to(std::string& out) const;
  std::string render() const;

  bool operator==(const VcsRecord&) const = default;

 private:
  VcsRecord(Kind kind, std::string text, std::string label, std::optional<char> status)
      : kind_(kind), text_(std::move(text)), label_(std::move(label)), status_(status) {}

  Kind kind_;
  std::string text_;
  std::string label_;
  std::optional<char> status_;
};

using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

#define BREVITRON_SVN_PARSER(Name)                                          \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_SVN_PARSER(SvnLogParser);
BREVITRON_SVN_PARSER(SvnDiffParser);
BREVITRON_SVN_PARSER(SvnStatusParser);
BREVITRON_SVN_PARSER(SvnUpdateParser);
BREVITRON_SVN_PARSER(SvnSwitchParser);
BREVITRON_SVN_PARSER(SvnRelocateParser);
BREVITRON_SVN_PARSER(SvnInfoParser);
BREVITRON_SVN_PARSER(SvnListParser);
BREVITRON_SVN_PARSER(SvnPropParser);
BREVITRON_SVN_PARSER(SvnLockParser);
BREVITRON_SVN_PARSER(SvnUnlockParser);
BREVITRON_SVN_PARSER(SvnRevertParser);
BREVITRON_SVN_PARSER(SvnCleanupParser);
BREVITRON_SVN_PARSER(SvnResolveParser);
BREVITRON_SVN_PARSER(SvnExportParser);
#undef BREVITRON_SVN_PARSER

// Shared line functions. All take borrowed text and return owned text.
std::string compact_log_date_value(std::string_view date);
// (status character, path) of a row such as "M       src/a.c", or nothing.
std::optional<std::pair<char, std::string>> parse_simple_status_path(std::string_view line);
bool looks_like_diff_stat_line(std::string_view line);
std::string compact_diff_stat_line(std::string_view line);
// Nothing for an empty schedule or "normal".
std::optional<std::string> compact_svn_schedule(std::string_view value);
// "HH:MM", two digits each side.
bool looks_like_hhmm_token(std::string_view token);
// Appends one Line record of the non-blank parts joined by " | ", when there are any.
void push_compact_raw_line(std::vector<VcsRecord>& records, const std::vector<std::string>& parts);
using vcs_kit::collapse_inline_whitespace;
// The last word of the first non-blank line when that line starts with `prefix` (lower case).
std::optional<std::string> extract_svn_cmd_target(std::string_view text, std::string_view prefix);
// "r{digits}" of a line such as "Updated to revision 1234.", or nothing.
std::optional<std::string> parse_svn_revision_line(std::string_view line, std::string_view prefix);
bool looks_like_vcs_path(std::string_view text);

std::optional<std::string> parse_svn_path_after_prefix(std::string_view line, std::string_view prefix);
std::optional<std::string> parse_svn_update_path(std::string_view line);
// The quoted path between the line's first two single quotes, when it looks like a path.
std::optional<std::string> parse_svn_first_quoted_path(std::string_view line);

std::vector<VcsRecord> compact_svn_info_records(std::string_view text);
std::string compact_info_timestamp(std::string_view value);
// A byte count in units of 1024 ("2048" -> "2K"); counts below 1024 unchanged; nothing when no number.
std::optional<std::string> compact_human_size_token(std::string_view text);
std::optional<std::string> xml_tag_text(std::string_view line, std::string_view open, std::string_view close);
std::vector<std::pair<std::string, std::string>> parse_xml_attrs(std::string_view line);
bool is_pure_xml_markup(std::string_view line);

// Writes the pending properties of the current target as one "PROPS:" line.
void flush_prop_block(std::vector<VcsRecord>& records, std::optional<std::string>& target,
                      std::vector<std::string>& pending);

}  // namespace brevitron::vcs_svn
