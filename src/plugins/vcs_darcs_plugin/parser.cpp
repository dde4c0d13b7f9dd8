/*
 * Turns darcs output into records by handing the text to the shared generic readers. Each parser
 * supplies the command lines it answers to, and the diff and status ones also supply small line
 * readers for what darcs prints in its own way. Those readers return nothing for a line they do
 * not know. The parsers hold no state.
 */
#include "plugins/vcs_darcs_plugin/parser.hpp"

#include "core/common/log.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <string>
#include <vector>

namespace brevitron::vcs_darcs {

namespace {

using vcs_kit::RecordFlavour;

// The text up to its first white-space character (all of it when there is none).
std::string_view split_first_token(std::string_view text) {
  const log::Span span("split_first_token");
  // decode_at advances next, and pos follows only once the character proves not to be white space.
  // The cut therefore falls in front of the blank and not inside a multi-byte character.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (text::is_unicode_whitespace(text::decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(0, pos);
}

// "Index: path" names the file of the hunks that follow.
std::optional<vcs_kit::ToolRecordData> index_header(std::string_view t) {
  if (!t.starts_with("Index: ")) return std::nullopt;
  // The line gives a single path, so it stands for both the old and the new side of the header.
  const std::string p(text::trim(t.substr(7)));
  return vcs_kit::ToolRecordData::diff_header(p, p);
}

}  // namespace

std::optional<vcs_kit::ToolRecordData> parse_darcs_hunk_record(std::string_view line) {
  const log::Span span("parse_darcs_hunk_record");
  const std::string_view t = text::trim(line);
  if (!t.starts_with("hunk ")) return std::nullopt;
  // Blanks are trimmed first, since a leading one would make the first token empty. "hunk   ./a.c
  // 12" yields "./a.c"; the line number is left behind.
  const std::string_view token = split_first_token(text::trim_start(t.substr(5)));
  return vcs_kit::ToolRecordData::path_entry(std::nullopt, std::string(token));
}

std::optional<VcsDocument> DarcsDiffParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_diff_for_tool<RecordFlavour::kPlain>(text, {"darcs diff"}, index_header,
                                                                     parse_darcs_hunk_record);
}

std::optional<VcsDocument> DarcsRecordParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_log_for_tool<RecordFlavour::kPlain>(text, {"darcs record"});
}

std::optional<VcsDocument> DarcsAmendParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_log_for_tool<RecordFlavour::kPlain>(text, {"darcs amend"});
}

std::optional<VcsDocument> DarcsObliterateParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_log_for_tool<RecordFlavour::kPlain>(text, {"darcs obliterate"});
}

std::optional<VcsDocument> DarcsWhatsnewParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_status_for_tool<RecordFlavour::kPlain>(text, {"darcs whatsnew"},
                                                                       parse_darcs_hunk_record);
}

// Accepts both command lines, unlike DarcsWhatsnewParser, because the two subcommands share one
// status entry point.
std::optional<VcsDocument> DarcsStatusParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_status_for_tool<RecordFlavour::kPlain>(text, {"darcs status", "darcs whatsnew"},
                                                                       parse_darcs_hunk_record);
}

}  // namespace brevitron::vcs_darcs
