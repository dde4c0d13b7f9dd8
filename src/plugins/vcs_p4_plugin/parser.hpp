#pragma once
// Perforce module parsers and the small readers of p4 output lines that several
// digests share: depot specifications, "path - action" lines, change numbers,
// change-line clauses, file-count summaries, timestamps and sizes. Records
// render as plain lines; run parsers through `process_parser`.

#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron::vcs_p4 {

using vcs_kit::VcsDocKind;
using VcsRecord = vcs_kit::ToolRecord<vcs_kit::RecordFlavour::kPlain>;
using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

#define BREVITRON_P4_PARSER(Name)                                           \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_P4_PARSER(P4WhereParser);
BREVITRON_P4_PARSER(P4InfoParser);
BREVITRON_P4_PARSER(P4LabelsParser);
BREVITRON_P4_PARSER(P4DirsParser);
BREVITRON_P4_PARSER(P4UnshelveParser);
BREVITRON_P4_PARSER(P4ResolveParser);
BREVITRON_P4_PARSER(P4RevertParser);
#undef BREVITRON_P4_PARSER

// The records of `parser` one per line, trimmed; `text` unchanged when the
// parser declines or its records render to nothing. No header line is added.
std::string process_parser(const VcsParser& parser, std::string_view text);

// (first word, rest without its leading white space), or nothing for a blank text.
std::optional<std::pair<std::string, std::string>> split_first_token(std::string_view text);
// The "//..." word of `text`, revision suffix included.
std::optional<std::string> parse_p4_depot_spec(std::string_view text);
// (path, action) of a "path - action" line.
std::optional<std::pair<std::string, std::string>> parse_p4_action_path_line(std::string_view line);
// The number after the first word "change" (any case), when it is all digits.
std::optional<std::string> parse_p4_change_number(std::string_view line);
// "N verb" for a line "N ... files verb[.]"; `verb` is lower case.
std::optional<std::string> compact_p4_files_summary(std::string_view line, std::string_view verb);
using vcs_kit::collapse_inline_whitespace;
// The date and time of a "YYYY/MM/DD hh:mm:ss ..." value without its tail; else the value trimmed.
std::string compact_info_timestamp(std::string_view value);
// A byte count of a size-like key in K, M, G or T units.
std::optional<std::string> compact_size_metadata_value(std::string_view key, std::string_view value);
// One plain record of the non-blank `parts` joined with " | "; nothing when every part is blank.
void push_compact_raw_line(std::vector<VcsRecord>& records, std::vector<std::string> parts);
// D, A, R or M for the action a listing line names.
char detect_p4_opened_action_from_line(std::string_view line);
// (date without "/", remainder) of the "on DATE [TIME]" clause.
std::pair<std::string, std::string> extract_change_field_on(std::string_view text);
// (user name, remainder) of the "by USER[@CLIENT]" clause.
std::pair<std::string, std::string> extract_change_field_by(std::string_view text);

}  // namespace brevitron::vcs_p4
