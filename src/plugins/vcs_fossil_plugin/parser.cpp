#include "plugins/vcs_fossil_plugin/parser.hpp"

#include "core/text/whitespace.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace brevitron::vcs_fossil {

namespace {

constexpr auto kCompact = vcs_kit::RecordFlavour::kCompact;

// A file a diff adds or deletes is named by a status word, as in a listing.
std::optional<vcs_kit::ToolRecordData> status_word_record(std::string_view t) {
  std::optional<std::string> mapped = map_fossil_status(t);
  if (!mapped) return std::nullopt;
  return vcs_kit::ToolRecordData::of(vcs_kit::RecordKind::kRawLine, std::move(*mapped));
}

// "Index: path" names the file of the hunks that follow, when it reads as a path.
std::optional<vcs_kit::ToolRecordData> index_header(std::string_view t) {
  if (!t.starts_with("Index: ")) return std::nullopt;
  const std::string_view p = text::trim(t.substr(7));
  if (!vcs_kit::looks_like_vcs_path(p)) return std::nullopt;
  return vcs_kit::ToolRecordData::of(vcs_kit::RecordKind::kRawLine, fmt::format("DIFF://{}", p));
}

std::optional<VcsDocument> read_log(std::string_view text, std::string_view prefix) {
  return vcs_kit::parse_generic_log_for_tool<kCompact>(text, {prefix});
}

}  // namespace

std::optional<VcsDocument> FossilDiffParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_diff_for_tool<kCompact>(text, {"fossil diff", "fossil gdiff"}, index_header,
                                                        status_word_record);
}

std::optional<VcsDocument> FossilChangesParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_status_for_tool<kCompact>(text, {"fossil changes"});
}

std::optional<VcsDocument> FossilTimelineParser::parse(std::string_view text) const {
  return read_log(text, "fossil timeline");
}

std::optional<VcsDocument> FossilUndoParser::parse(std::string_view text) const { return read_log(text, "fossil undo"); }

std::optional<VcsDocument> FossilStashParser::parse(std::string_view text) const {
  return read_log(text, "fossil stash");
}

std::optional<VcsDocument> FossilMergeParser::parse(std::string_view text) const {
  return read_log(text, "fossil merge");
}

std::optional<VcsDocument> FossilSyncParser::parse(std::string_view text) const { return read_log(text, "fossil sync"); }

}  // namespace brevitron::vcs_fossil
