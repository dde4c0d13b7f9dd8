// Parsers of the hg commands that report on or change the working copy and the
// local history: status, commit, merge, update, shelve, backout, rollback,
// copy, move and purge.

#include "plugins/vcs_hg_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_hg_plugin/parser_lines.hpp"

#include <fmt/format.h>

namespace brevitron::vcs_hg {

using detail::iequals;
using detail::kMaxBarePathBytes;
using detail::path_or_line;
using detail::rest_after;
using detail::rest_without_stops;
using detail::walk;

namespace {

// Tries the line as an update summary and tells the caller whether it used it up. On false nothing
// was pushed, so the caller has to go on to its next case.
bool push_update_summary(std::string_view line, std::vector<VcsRecord>& records) {
  std::optional<std::string> summary = compact_hg_update_summary_line(line);
  if (!summary) return false;
  records.push_back(VcsRecord::line(std::move(*summary)));
  return true;
}

// "<prefix>SOURCE to TARGET" as "<verb> SOURCE -> TARGET"; the first " to " splits.
std::optional<VcsDocument> parse_transfer(std::string_view text, std::string_view command, std::string_view prefix,
                                          std::string_view verb) {
  // For the prefix "copying " and verb "copy", the line "copying a.c to b.c" becomes "copy a.c ->
  // b.c". Returning from the callback without a push drops the line, as with the echoed command.
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, command)) return;
    if (line.starts_with(prefix)) {
      const std::string_view after = line.substr(prefix.size());
      // The first " to " is the border, so a source name that itself holds " to " is cut inside
      // the name: "a to b to c" gives "a -> b to c".
      const std::size_t to = after.find(" to ");
      if (to != std::string_view::npos) {
        records.push_back(VcsRecord::line(fmt::format("{} {} -> {}", verb, text::trim(after.substr(0, to)),
                                                      text::trim(after.substr(to + 4)))));
        return;
      }
    }
    // Also reached by a line that has the prefix but no " to ", so nothing of it is lost.
    records.push_back(VcsRecord::line(std::string(line)));
  });
}

}  // namespace

std::optional<VcsDocument> HgStatusParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    // The form "hg st " carries its space so that longer words beginning with "st" are not taken
    // for the echoed command; the bare "hg st" then needs its own comparison.
    if (text::starts_with_lower_ascii(line, "hg status") || text::starts_with_lower_ascii(line, "hg st ") || iequals(line, "hg st")) {
      return;
    }
    // Status rows are tried before the loose path test, as path_or_line would store the row
    // without its separate status field.
    if (auto entry = parse_simple_status_path(line)) {
      records.push_back(VcsRecord::status(std::move(entry->first), std::move(entry->second)));
      return;
    }
    records.push_back(path_or_line(line));
  });
}

std::optional<VcsDocument> HgCommitParser::parse(std::string_view text) const {
  // Lives outside the callback, which captures it by reference, so that a heading seen on one line
  // still governs the lines after it.
  bool in_file_list = false;
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "committing files:")) {
      in_file_list = true;
      return;
    }
    if (iequals(line, "hg commit")) return;
    // Ends the file list and is tested before the list branch below; the other way round, the
    // changeset line would be stored as one more file.
    if (auto node = rest_after(line, "committed changeset ")) {
      in_file_list = false;
      records.push_back(VcsRecord::changeset(std::string(*node)));
      return;
    }
    // Inside the list each line goes to path_or_line. Outside it, just short lines without a colon
    // do, which keeps "label: value" messages as plain text.
    if (in_file_list || (line.size() <= kMaxBarePathBytes && !line.contains(":"))) {
      records.push_back(path_or_line(line));
      return;
    }
    records.push_back(VcsRecord::line(std::string(line)));
  });
}

// Narration about the merge is shortened, the closing "merge completed" is dropped, and what no
// case takes goes to path_or_line, so bare file names can still be recognised.
std::optional<VcsDocument> HgMergeParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg merge")) return;
    if (auto with = rest_without_stops(line, "merging with ")) {
      records.push_back(VcsRecord::line(fmt::format("merge {}", *with)));
      return;
    }
    if (auto file = rest_after(line, "Auto-merging ")) {
      records.push_back(VcsRecord::line(fmt::format("Auto-merging {}", *file)));
      return;
    }
    if (iequals(line, "merge completed")) return;
    if (push_update_summary(line, records)) return;
    records.push_back(path_or_line(line));
  });
}

// Unlike the merge parser, leftovers here stay plain lines and are not tried as paths. The update
// summary goes through the helper shared with merge, so both print it alike.
std::optional<VcsDocument> HgUpdateParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg update")) return;
    if (auto target = rest_without_stops(line, "updating to changeset ")) {
      records.push_back(VcsRecord::line(fmt::format("update {}", *target)));
      return;
    }
    if (push_update_summary(line, records)) return;
    if (auto at = rest_without_stops(line, "working directory now at ")) {
      records.push_back(VcsRecord::line(fmt::format("wd {}", *at)));
      return;
    }
    records.push_back(VcsRecord::line(std::string(line)));
  });
}

std::optional<VcsDocument> HgShelveParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg shelve")) return;
    if (auto name = rest_after(line, "shelved as ")) {
      records.push_back(VcsRecord::line(fmt::format("shelved: {}", *name)));
      return;
    }
    records.push_back(path_or_line(line));
  });
}

std::optional<VcsDocument> HgBackoutParser::parse(std::string_view text) const {
  // True between a changeset heading and its summary. It lets a "summary: " line count as the
  // commit message just there; elsewhere such a line stays plain text.
  bool in_changeset = false;
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg backout")) return;
    // A heading with the value missing opens the block without a record of its own.
    if (iequals(line, "changeset:")) {
      in_changeset = true;
      return;
    }
    if (auto target = rest_after(line, "backing out changeset ")) {
      records.push_back(VcsRecord::line(fmt::format("backout target: {}", *target)));
      return;
    }
    if (line.starts_with("changeset: ")) {
      // Cuts after the colon, at 10 bytes, and leaves the space to the trim, so padding of any
      // width before the hash goes too.
      records.push_back(VcsRecord::changeset(std::string(text::trim(line.substr(10)))));
      in_changeset = true;
      return;
    }
    if (in_changeset && line.starts_with("summary: ")) {
      records.push_back(VcsRecord::message(std::string(text::trim(line.substr(8)))));
      in_changeset = false;
      return;
    }
    // Both wordings end in the same fixed record, and the hash in the first one is dropped.
    if (line.starts_with("backed out changeset ") || iequals(line, "changeset backed out")) {
      records.push_back(VcsRecord::line("backed out"));
      return;
    }
    records.push_back(VcsRecord::line(std::string(line)));
  });
}

std::optional<VcsDocument> HgRollbackParser::parse(std::string_view text) const {
  // Remembers that a "rollback ..." record was written, so the closing "rollback completed" adds a
  // bare "rollback" only when no target was named before it.
  bool reported = false;
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg rollback")) return;
    if (auto target = rest_without_stops(line, "rolling back to ")) {
      records.push_back(VcsRecord::line(fmt::format("rollback {}", *target)));
      reported = true;
      return;
    }
    if (iequals(line, "rollback completed")) {
      if (!reported) records.push_back(VcsRecord::line("rollback"));
      return;
    }
    records.push_back(VcsRecord::line(std::string(line)));
  });
}

// Copy and move differ just in the echoed command, the prefix and the verb; parse_transfer does
// the rest.
std::optional<VcsDocument> HgCopyParser::parse(std::string_view text) const {
  return parse_transfer(text, "hg copy", "copying ", "copy");
}

std::optional<VcsDocument> HgMoveParser::parse(std::string_view text) const {
  return parse_transfer(text, "hg move", "moving ", "move");
}

std::optional<VcsDocument> HgPurgeParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg purge")) return;
    // A removed file is stored with the status "D". The path must be non-empty and look like a
    // path, otherwise the line falls through and is kept whole.
    if (auto path = rest_after(line, "removed:"); path && !path->empty() && looks_like_vcs_path(*path)) {
      records.push_back(VcsRecord::status("D", std::string(*path)));
      return;
    }
    records.push_back(VcsRecord::line(std::string(line)));
  });
}

}  // namespace brevitron::vcs_hg
