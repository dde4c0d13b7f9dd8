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

std::optional<VcsDocument> read_log(std::string_view text, std::string_view prefix) {
  return vcs_kit::parse_generic_log_for_tool<kCompact>(text, {prefix});
}

}  // namespace

std::optional<VcsDocument> FossilDiffParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  for (const vcs_kit::ToolLine& line : vcs_kit::diff_tool_lines(text)) {
    if (line.where != vcs_kit::HunkTracker::Line::kOther) {
      records.push_back(vcs_kit::diff_body_record(line, nullptr));
      continue;
    }
    const std::string_view t = line.t;
    if (vcs_kit::is_separator_line(t)) continue;
    if (vcs_kit::istarts_with(t, "fossil diff") || vcs_kit::istarts_with(t, "fossil gdiff")) continue;
    if (t.starts_with("Index: ")) {
      const std::string_view p = text::trim(t.substr(7));
      if (vcs_kit::looks_like_vcs_path(p)) {
        records.push_back(vcs_kit::ToolRecordData::of(vcs_kit::RecordKind::kRawLine, fmt::format("DIFF://{}", p)));
        continue;
      }
    }
    records.push_back(vcs_kit::diff_body_record(line, status_word_record));
  }
  return vcs_kit::to_doc_if_any(vcs_kit::VcsDocKind::kDiff, std::move(records));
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
