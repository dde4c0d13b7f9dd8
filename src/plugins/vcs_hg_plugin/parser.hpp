#pragma once
// Mercurial module parsers: each reads the output of one hg subcommand into
// one-line records (changeset lines, status entries, "DIFF://" headers, short
// result forms), dropping the echoed command and progress chatter. Run them
// through `process_parser` (hg_compact.hpp), which puts the command line on top.

#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron::vcs_hg {

using vcs_kit::VcsDocKind;

enum class HgRecordKind { kStatus, kMessage, kChangeset, kStatLine, kHunkHeader, kHunkLine, kLine };

// One output line of a Mercurial parser; every variant owns its text.
class VcsRecord : public vcs_kit::KindedRecord<VcsRecord, HgRecordKind> {
 public:
  using Kind = HgRecordKind;

  // `status` is one character, rendered before the text; none renders the text alone.
  static VcsRecord status(std::optional<std::string> status, std::string text) {
    return {Kind::kStatus, std::move(text), std::move(status)};
  }
  static VcsRecord message(std::string text) { return {Kind::kMessage, std::move(text)}; }
  static VcsRecord changeset(std::string text) { return {Kind::kChangeset, std::move(text)}; }
  static VcsRecord stat_line(std::string text) { return {Kind::kStatLine, std::move(text)}; }
  static VcsRecord hunk_header(std::string text) { return {Kind::kHunkHeader, std::move(text)}; }
  static VcsRecord hunk_line(std::string text) { return {Kind::kHunkLine, std::move(text)}; }
  static VcsRecord line(std::string text) { return {Kind::kLine, std::move(text)}; }

  // Appends the one-line rendering (no line break).
  void render_to(std::string& out) const;

  bool operator==(const VcsRecord&) const = default;

 private:
  using KindedRecord::KindedRecord;
};

using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

// Nothing when `records` is empty.
std::optional<VcsDocument> to_doc_if_any(std::vector<VcsRecord> records, VcsDocKind kind);

// Dates, authors and small line forms shared by the parsers.
std::optional<int> hg_month_number(std::string_view word);
bool looks_like_hg_weekday(std::string_view word);
bool looks_like_hg_year(std::string_view word);
bool looks_like_hg_time_token(std::string_view word);
// 'Mon Jan 15 10:30:00 2024 +0100' -> '2024-01-15 10:30:00'; nothing for other forms.
std::optional<std::string> compact_hg_date_value(std::string_view value);
// 'Ann <ann@host>' -> '@ann'; a plain name comes back trimmed.
std::string extract_hg_author(std::string_view value);
using vcs_kit::looks_like_vcs_path;
// The rest after `prefix` with leading white space removed. A view into `line`.
std::optional<std::string_view> strip_hg_field_prefix(std::string_view line, std::string_view prefix);
std::string compact_hg_branch_line(std::string_view line);
// (one-character status, path), or nothing.
std::optional<std::pair<std::string, std::string>> parse_simple_status_path(std::string_view line);
using vcs_kit::collapse_inline_whitespace;
// The text cut at its first run of two white-space characters; nothing when either side is empty. Views into `text`.
std::optional<std::pair<std::string_view, std::string_view>> split_on_repeated_whitespace(std::string_view text);
// '3 files updated, 0 files merged, ...' -> '3 updated, 0 merged, ...'; nothing for other lines.
std::optional<std::string> compact_hg_update_summary_line(std::string_view line);
// Starts a new line before each "changeset: <rev>:<node>" that runs on from the text before it.
std::string enforce_hg_changeset_boundaries(std::string_view text);
// Changeset blocks folded into one line each; `skip_prefixes` (lower case) name lines to drop.
std::vector<VcsRecord> parse_hg_changeset_like_records(std::string_view text,
                                                       const std::vector<std::string_view>& skip_prefixes);
bool is_hg_log_compact_oneline(std::string_view text);
// Appends at most one record for a patch header, hunk or diffstat line; true when it did.
// `raw_line` is the line without its line end, `line` the same trimmed.
bool parse_generic_patch_or_stat_line(std::string_view raw_line, std::string_view line,
                                      std::vector<VcsRecord>& records);

#define BREVITRON_HG_PARSER(Name)                                           \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
// History.
BREVITRON_HG_PARSER(HgLogParser);
BREVITRON_HG_PARSER(HgHeadsParser);
BREVITRON_HG_PARSER(HgOutgoingParser);
BREVITRON_HG_PARSER(HgIncomingParser);
BREVITRON_HG_PARSER(HgParentsParser);
BREVITRON_HG_PARSER(HgDiffParser);
// Working copy.
BREVITRON_HG_PARSER(HgStatusParser);
BREVITRON_HG_PARSER(HgCommitParser);
BREVITRON_HG_PARSER(HgMergeParser);
BREVITRON_HG_PARSER(HgUpdateParser);
BREVITRON_HG_PARSER(HgShelveParser);
BREVITRON_HG_PARSER(HgBackoutParser);
BREVITRON_HG_PARSER(HgRollbackParser);
BREVITRON_HG_PARSER(HgCopyParser);
BREVITRON_HG_PARSER(HgMoveParser);
BREVITRON_HG_PARSER(HgPurgeParser);
// Repository.
BREVITRON_HG_PARSER(HgCloneParser);
BREVITRON_HG_PARSER(HgPullParser);
BREVITRON_HG_PARSER(HgPushParser);
BREVITRON_HG_PARSER(HgBookmarksParser);
BREVITRON_HG_PARSER(HgBranchesParser);
BREVITRON_HG_PARSER(HgPhaseParser);
BREVITRON_HG_PARSER(HgTagParser);
BREVITRON_HG_PARSER(HgArchiveParser);
BREVITRON_HG_PARSER(HgVerifyParser);
BREVITRON_HG_PARSER(HgIdentifyParser);
BREVITRON_HG_PARSER(HgPathsParser);
BREVITRON_HG_PARSER(HgConfigParser);
BREVITRON_HG_PARSER(HgSummarizeParser);
BREVITRON_HG_PARSER(HgTransplantParser);
#undef BREVITRON_HG_PARSER

}  // namespace brevitron::vcs_hg
