/*
 * Turns the output of one bzr subcommand into a list of compact records. Diff goes to a shared
 * parser with a hook for bzr's file headers. The other parsers walk the lines once, try the
 * phrases they know in order, and keep an unknown line as a record with its whitespace collapsed,
 * so unfamiliar output is not lost. Pull, push and branch also gather counts or a target on the
 * way and put one summary record in front at the end. No state outlives a call.
 */
#include "plugins/vcs_bzr_plugin/parser.hpp"

#include "core/text/whitespace.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace brevitron::vcs_bzr {

namespace {

using vcs_kit::iequals;
using vcs_kit::RecordKind;
using vcs_kit::ToolLine;
using vcs_kit::tool_lines;

VcsRecord raw(std::string text) { return vcs_kit::ToolRecordData::of(RecordKind::kRawLine, std::move(text)); }
VcsRecord collapsed(std::string_view t) { return raw(text::collapse_whitespace(t)); }

// "=== modified file 'path'" names the file of the hunks that follow, when it reads as a path.
std::optional<vcs_kit::ToolRecordData> modified_file_header(std::string_view t) {
  static constexpr std::string_view kModified = "=== modified file '";
  if (t.size() < 20 || !t.starts_with(kModified) || !t.ends_with('\'')) return std::nullopt;
  const std::string_view p = t.substr(kModified.size(), t.size() - kModified.size() - 1);
  if (!vcs_kit::looks_like_vcs_path(p)) return std::nullopt;
  return vcs_kit::ToolRecordData::of(RecordKind::kRawLine, fmt::format("DIFF://{}", p));
}

VcsRecord path(std::string_view t) { return vcs_kit::ToolRecordData::path_entry(std::nullopt, std::string(t)); }

std::optional<VcsDocument> finish(vcs_kit::VcsDocKind kind, std::vector<VcsRecord> records,
                                  std::optional<std::string> summary) {
  // Inserted before the conversion, so the summary leads the records and is there even when no
  // line was kept.
  if (summary) records.insert(records.begin(), raw(std::move(*summary)));
  return vcs_kit::to_doc_if_any(kind, std::move(records));
}

}  // namespace

std::optional<std::uint64_t> parse_bzr_revision_count_line(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  // Only the first word after the prefix is read; the rest of the line is not checked.
  const std::vector<std::string_view> words = text::split_whitespace(line.substr(prefix.size()));
  if (words.empty()) return std::nullopt;
  std::string_view word = words.front();
  // One leading plus is dropped, so "+3" gives 3. A lone "+" leaves an empty word and "++3" a
  // non-digit, and both are refused below.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // A run of digits too large for 64 bits ends here as nothing, so the pull and branch parsers
  // keep that line as text instead of reporting a wrong count.
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_bzr_total_revisions_line(std::string_view line) {
  return parse_bzr_revision_count_line(line, "Total ");
}

std::optional<VcsDocument> BzrDiffParser::parse(std::string_view text) const {
  return vcs_kit::parse_generic_diff_for_tool<vcs_kit::RecordFlavour::kCompact>(text, {"bzr diff"},
                                                                                modified_file_header);
}

std::optional<VcsDocument> BzrPullParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::uint64_t> pulled;
  std::optional<std::uint64_t> total;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (iequals(t, "bzr pull")) continue;
    if (auto n = parse_bzr_revision_count_line(t, "Pulled ")) {
      // Counts are held back until the loop ends, because the summary combines them; if a count
      // line repeats, the last one wins.
      pulled = n;
    } else if (auto m = parse_bzr_total_revisions_line(t)) {
      total = m;
    } else {
      records.push_back(collapsed(t));
    }
  }
  std::optional<std::string> summary;
  // With 2 pulled and a total of 10 the summary is "pull 2/10 revs"; either count alone has its
  // own wording, and with neither there is no summary.
  if (pulled && total) {
    summary = fmt::format("pull {}/{} revs", *pulled, *total);
  } else if (pulled) {
    summary = fmt::format("pull {} revs", *pulled);
  } else if (total) {
    summary = fmt::format("total {} revs", *total);
  }
  return finish(vcs_kit::VcsDocKind::kLog, std::move(records), std::move(summary));
}

std::optional<VcsDocument> BzrPushParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::string> target;
  bool no_remote = false;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    // Only the bare command is dropped here. One with an argument must reach the prefix test
    // below, which takes the target from it.
    if (iequals(t, "bzr push") || iequals(t, "To push to a branch, use:")) continue;
    if (iequals(t, "No remote branch to push to.")) {
      no_remote = true;
    } else if (t.starts_with("bzr push ")) {
      // The 9 is the length of "bzr push ". The target may come from the command itself or from a
      // suggested command in the output; a later one replaces an earlier one.
      const std::string_view rest = text::trim(t.substr(9));
      if (!rest.empty()) target = std::string(rest);
    } else {
      records.push_back(collapsed(t));
    }
  }
  std::optional<std::string> summary;
  if (no_remote) {
    summary = target ? fmt::format("push: no remote -> {}", *target) : std::string("push: no remote");
  } else if (target) {
    summary = fmt::format("push {}", *target);
  }
  return finish(vcs_kit::VcsDocKind::kLog, std::move(records), std::move(summary));
}

std::optional<VcsDocument> BzrMergeParser::parse(std::string_view text) const {
  static constexpr std::string_view kFrom = "Merging from: ";
  std::vector<VcsRecord> records;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (iequals(t, "bzr merge")) continue;
    if (t.starts_with(kFrom)) {
      const std::string_view rest = t.substr(kFrom.size());
      // A source that is blank produces no record at all, not an empty "merge".
      if (!text::is_blank(rest)) records.push_back(raw(fmt::format("merge {}", rest)));
    } else if (iequals(t, "All changes applied successfully.")) {
      records.push_back(raw("applied"));
    } else if (vcs_kit::looks_like_vcs_path(t)) {
      records.push_back(path(t));
    } else {
      records.push_back(collapsed(t));
    }
  }
  return vcs_kit::to_doc_if_any(vcs_kit::VcsDocKind::kLog, std::move(records));
}

std::optional<VcsDocument> BzrResolveParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  bool in_list = false;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (iequals(t, "Resolved conflicts in:")) {
      in_list = true;
    } else if (iequals(t, "bzr resolve")) {
      // Skipping the echoed command leaves in_list as it was, so it does not end a list.
      continue;
    } else if (in_list && vcs_kit::looks_like_vcs_path(t)) {
      records.push_back(vcs_kit::ToolRecordData::status_entry("resolved", std::string(t)));
    } else {
      records.push_back(collapsed(t));
      // The first line that is not a path closes the list, so later paths are not marked resolved
      // until another heading appears.
      in_list = false;
    }
  }
  return vcs_kit::to_doc_if_any(vcs_kit::VcsDocKind::kStatus, std::move(records));
}

std::optional<VcsDocument> BzrBranchParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::string> target;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (t.starts_with("bzr branch ")) {
      // The 11 is the length of "bzr branch ". Everything after it is kept, so a source and a
      // destination both appear in the summary.
      const std::string_view rest = text::trim(t.substr(11));
      if (!rest.empty()) target = std::string(rest);
    } else if (auto n = parse_bzr_revision_count_line(t, "Branched ")) {
      // Unlike pull, each count becomes its own record in line order: "Branched 5 revisions."
      // gives "5 revs", below the branch summary if there is one.
      records.push_back(raw(fmt::format("{} revs", *n)));
    } else {
      records.push_back(collapsed(t));
    }
  }
  std::optional<std::string> summary;
  if (target) summary = fmt::format("branch {}", *target);
  return finish(vcs_kit::VcsDocKind::kLog, std::move(records), std::move(summary));
}

}  // namespace brevitron::vcs_bzr
