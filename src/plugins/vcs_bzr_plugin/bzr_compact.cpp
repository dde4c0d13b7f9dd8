#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_parser_kit/annotation_runs.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brevitron::vcs_bzr {

namespace {

using vcs_kit::append_line;
using vcs_kit::ToolLine;
using vcs_kit::tool_lines;

// Outputs this short are already as terse as any digest.
constexpr std::size_t kMinDispatchBytes = 30;

bool is_dash_line(std::string_view t) { return !t.empty() && t.find_first_not_of('-') == std::string_view::npos; }

// The frame of the per-command digests: `keep_echo` keeps an echoed command
// line (returning true), anything else goes through the noise test and `map`.
template <typename Echo, typename Map>
std::string digest_lines(std::string_view output, Echo keep_echo, Map map) {
  std::string out;
  for (const ToolLine& line : tool_lines(output)) {
    const std::string_view t = line.t;
    if (keep_echo(t)) {
      append_line(out, t);
      continue;
    }
    if (std::optional<std::string> rewritten = map(t)) {
      append_line(out, *rewritten);
      continue;
    }
    if (is_bzr_noise(t)) continue;
    append_line(out, t);
  }
  return out;
}

std::optional<std::string> no_rewrite(std::string_view) { return std::nullopt; }

std::string every_echo_digest(std::string_view output, std::string_view echo) {
  return digest_lines(output, [&](std::string_view t) { return t.starts_with(echo); }, no_rewrite);
}

// A short status line ("+N  src/new.c", "?   notes.txt") as "ST:<code> <path>".
std::optional<std::string> map_bzr_short_status(std::string_view t) {
  if (t.size() < 3) return std::nullopt;
  char code = 0;
  switch (t[0]) {
    case '?':
    case 'D':
    case 'M':
    case 'R':
      code = t[0];
      break;
    case '+':
    case 'A':
      code = 'A';
      break;
    default:
      return std::nullopt;
  }
  const auto upper_or_space = [](char c) { return c == ' ' || text::is_ascii_upper(c); };
  if (!upper_or_space(t[1])) return std::nullopt;
  // The status takes at most three columns and a blank ends it: "README.txt"
  // under a "renamed:" heading is a name, not the status "R" of "EADME.txt".
  std::size_t letters = 1;
  while (letters < t.size() && text::is_ascii_upper(t[letters])) ++letters;
  if (letters > 3 || letters == t.size() || t[letters] != ' ') return std::nullopt;
  std::size_t i = 1;
  while (i < t.size() && upper_or_space(t[i])) ++i;
  const std::string_view path = text::trim(t.substr(i));
  if (path.empty()) return std::nullopt;
  return fmt::format("ST:{} {}", code, path);
}

// Status filter (`status_rules`) and generic filter of the dispatcher.
std::string filter_lines(std::string_view output, bool status_rules) {
  // A long status lists its paths under a heading ("modified:", then the
  // indented paths): each path takes the heading's code.
  std::string out;
  bool echo_kept = false;
  std::optional<std::string> heading;
  for (const ToolLine& line : tool_lines(output)) {
    const std::string_view t = line.t;
    if (t.starts_with("bzr ") && !echo_kept) {
      append_line(out, t);
      echo_kept = true;
      continue;
    }
    // The status rules drop later echoes; the generic rules read them like any line.
    if (t.starts_with("bzr ") && status_rules) continue;
    if (is_bzr_noise(t)) continue;
    if (std::optional<std::string> mapped = map_bzr_long_status(t)) {
      heading.reset();
      if (mapped->ends_with(' ')) {
        heading = std::move(*mapped);
      } else {
        append_line(out, *mapped);
      }
    } else if (std::optional<std::string> short_form = status_rules ? map_bzr_short_status(t) : std::nullopt) {
      heading.reset();
      append_line(out, *short_form);
    } else if (heading && !t.ends_with(':') && line.raw.starts_with(' ')) {
      append_line(out, *heading + std::string(t));
    } else if (std::optional<std::string> signal = status_rules ? std::nullopt : vcs_kit::signal_line(t)) {
      heading.reset();
      append_line(out, *signal);
    } else {
      heading.reset();
      append_line(out, t);
    }
  }
  return out;
}

// Keeps the command line on top of `candidate`, or marks a clean status.
std::string bzr_anchor_guard(std::string_view output, std::string candidate) {
  const std::string_view anchor = vcs::first_non_empty_line_trimmed(output);
  // A log read without its command line has no line to keep on top.
  if (is_dash_line(anchor) || anchor.starts_with("revno:")) return candidate;
  if (candidate.starts_with(anchor) && text::is_blank(std::string_view(candidate).substr(anchor.size())) &&
      should_append_bzr_clean_marker(output)) {
    return fmt::format("{}\nST:[CLEAN]", anchor);
  }
  return vcs_kit::anchor_guard(
      output, [&](std::string_view) { return std::move(candidate); }, vcs_kit::AnchorRule::kKeepUnchanged);
}

// One `bzr log` entry; the branch nickname and revision id are read past.
struct Commit {
  std::string revno;
  std::string message;
  std::optional<std::string> committer;
  // Who wrote the change when someone else committed it ("author:" or "authors:").
  std::optional<std::string> author;
  std::optional<std::string> timestamp;
  // A verbose log's files, each as "ST:<code> <path>" under its heading's code.
  std::vector<std::string> files;
};

void append_message(std::string& message, std::string_view piece) {
  if (!message.empty()) message += ' ';
  message += piece;
}

// Reads the long-form entries; empty when the output holds no "revno:" line.
std::vector<Commit> compact_bzr_log_structured(const std::vector<std::string_view>& lines) {
  std::vector<Commit> entries;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view t = text::trim(lines[i]);
    if (t.empty() || is_dash_line(t) || !t.starts_with("revno:")) {
      ++i;
      continue;
    }
    Commit entry{std::string(text::trim(t.substr(6))), {}, std::nullopt, std::nullopt, std::nullopt, {}};
    // The heading a verbose log's file list stands under ("ST:M " for "modified:"), once one opened.
    std::optional<std::string> heading;
    // Under "message:" the indented lines are the author's, blank ones included,
    // whatever they say ("timestamp: ...", "modified:"), up to a merged revision.
    bool in_message = false;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const std::string_view line = lines[j];
      const std::string_view u = text::trim(line);
      // A merged revision, indented under the message, opens with its rule.
      if (in_message && ((is_dash_line(u) && u.size() >= 3) || u.starts_with("revno:"))) in_message = false;
      if (in_message && (line.starts_with("  ") || line.starts_with('\t'))) {
        if (!u.empty()) append_message(entry.message, u);
        continue;
      }
      if (in_message && u.empty() && j + 1 < lines.size() &&
          (lines[j + 1].starts_with("  ") || lines[j + 1].starts_with('\t'))) {
        continue;
      }
      in_message = false;
      if (u.empty() || (is_dash_line(u) && u.size() >= 3)) {
        ++j;
        break;
      }
      if (u.starts_with("revno:")) break;
      if (vcs_kit::iequals(u, "message:")) {
        heading.reset();
        in_message = true;
        continue;
      }
      if (u.ends_with(':') && !line.starts_with("  ")) {
        if (std::optional<std::string> mapped = map_bzr_long_status(u); mapped && mapped->ends_with(' ')) {
          heading = std::move(*mapped);
          continue;
        }
      }
      if (heading && (line.starts_with("  ") || line.starts_with('\t'))) {
        entry.files.push_back(*heading + std::string(u));
        continue;
      }
      if (u.size() >= 10 && u.starts_with("committer:")) {
        entry.committer = std::string(text::trim(u.substr(10)));
      } else if (u.starts_with("author:") || u.starts_with("authors:")) {
        entry.author = std::string(text::trim(u.substr(u.find(':') + 1)));
      } else if (u.size() >= 10 && u.starts_with("timestamp:")) {
        entry.timestamp = std::string(text::trim(u.substr(10)));
      } else if (u.size() >= 12 && (u.starts_with("branch nick:") || u.starts_with("revision-id:"))) {
        continue;
      } else if (line.starts_with("  ") || line.starts_with('\t')) {
        append_message(entry.message, u);
      } else if (u.find(':') == std::string_view::npos && !entry.message.empty()) {
        append_message(entry.message, u);
      }
    }
    entries.push_back(std::move(entry));
    i = j;
  }
  return entries;
}

std::string render_log_entry(const Commit& entry) {
  std::string line = "r" + entry.revno;
  if (entry.timestamp) {
    line += ' ';
    line += *entry.timestamp;
  }
  // The revision is credited to its author; the committer only when nobody else wrote it.
  if (const std::optional<std::string>& owner = entry.author ? entry.author : entry.committer) {
    const std::string_view name = *owner;
    fmt::format_to(std::back_inserter(line), " OW:@{}", text::trim(name.substr(0, name.find('<'))));
  }
  if (!entry.message.empty()) fmt::format_to(std::back_inserter(line), " CM:{}", entry.message);
  return std::string(text::trim(line));
}

}  // namespace

bool is_bzr_log_block(std::string_view text) {
  log::Span span("is_bzr_log_block");
  return vcs::subcommand_in(text, "bzr", {"log", "pull", "push", "merge", "branch", "commit"}) || begins_as_bzr_log(text);
}

bool begins_as_bzr_log(std::string_view text) {
  // The command line at the head names the output already; its log opens below it.
  if (vcs::subcommand_in(text, "bzr", {"log"})) text = vcs_kit::below_first_line(text);
  if (!vcs::may_open_with(text, "-") && !vcs::may_open_with(text, "revno:")) return begins_as_bzr_short_log(text);
  static const Regex head(
      R"(\A\s*+(?:-{10,}\r?\n)?revno: [0-9][0-9.]*+[^\r\n]*+\r?\n(?:committer|author|authors|tags|parent|branch nick|timestamp):)");
  return head.is_match(text);
}

bool begins_as_bzr_short_log(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] < '0' || text[first] > '9') return false;
  // "   12 Jane Doe\t2026-12-17 {tag} [merge]", then the message indented by six blanks.
  static const Regex head(
      R"(\A\s*+[0-9][0-9.]*+ [^\t\r\n]++\t[0-9]{4}-[0-9]{2}-[0-9]{2}(?: \{[^}\r\n]*+\})?(?: \[merge\])?\r?\n {6}\S)");
  return head.is_match(text);
}

bool is_bzr_status_block(std::string_view text) {
  log::Span span("is_bzr_status_block");
  return vcs::subcommand_in(text, "bzr", {"status", "st", "resolve"});
}

bool is_bzr_noise(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kContains{"committing to:", "all changes applied",
                                                             "revisions in branch", "resolved conflicts"};
  static constexpr std::array<std::string_view, 7> kPrefixes{
      "committed revision", "bzr push", "to push to a branch",     "pulled ",
      "branched ",          "these commits are missing", "you are missing"};
  const std::string lower = text::to_ascii_lower(line);
  return std::any_of(kContains.begin(), kContains.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; }) ||
         std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
}

std::optional<std::string> map_bzr_long_status(std::string_view line) {
  struct Prefix {
    std::string_view prefix;
    char code;
  };
  static constexpr std::array<Prefix, 13> kPrefixes{{
      {"modified:", 'M'},
      {"added:", 'A'},
      {"added ", 'A'},
      {"removed:", 'D'},
      {"deleted:", 'D'},
      {"unknown:", '?'},
      {"renamed:", 'R'},
      {"removed ", 'D'},
      {"deleted ", 'D'},
      {"renamed ", 'R'},
      {"reverted:", 'R'},
      {"reverted ", 'R'},
      {"modified ", 'M'},
  }};
  if (line.size() < 6) return std::nullopt;
  for (const Prefix& p : kPrefixes) {
    if (vcs_kit::istarts_with(line, p.prefix)) {
      return fmt::format("ST:{} {}", p.code, text::trim(line.substr(p.prefix.size())));
    }
  }
  return std::nullopt;
}

std::string compact_bzr_pull(std::string_view output) { return every_echo_digest(output, "bzr pull"); }

// Later echoes are noise ("bzr push" lines), so only the first one stays.
std::string compact_bzr_push(std::string_view output) {
  return vcs_kit::echo_filter(output, "bzr push", false, is_bzr_noise, no_rewrite);
}

std::string compact_bzr_merge(std::string_view output) { return every_echo_digest(output, "bzr merge"); }

std::string compact_bzr_commit(std::string_view output) {
  std::string out;
  for (const ToolLine& line : tool_lines(output)) {
    const std::string_view t = line.t;
    if (t.starts_with("bzr commit")) {
      append_line(out, t);
    } else if (is_bzr_noise(t)) {
      continue;
    } else if (auto mapped = map_bzr_long_status(t)) {
      append_line(out, *mapped);
    } else {
      append_line(out, t);
    }
  }
  return out;
}

std::string compact_bzr_revert(std::string_view output) {
  return digest_lines(
      output, [](std::string_view t) { return t.starts_with("bzr revert"); },
      [](std::string_view t) -> std::optional<std::string> {
        if (!t.starts_with("reverted")) return std::nullopt;
        return fmt::format("ST:R {}", text::trim(t.substr(8)));
      });
}

std::string compact_bzr_log_cmd(std::string_view output) {
  const std::vector<std::string_view> lines = text::lines(output, text::LineBreaks::kLf);
  const std::vector<Commit> entries = compact_bzr_log_structured(lines);
  std::string out;
  if (!entries.empty()) {
    // The command line stays on top; a log read without one opens with its first entry.
    const std::string_view first = vcs::first_non_empty_line_trimmed(output);
    if (!is_dash_line(first) && !first.starts_with("revno:")) append_line(out, first);
    for (const Commit& entry : entries) {
      const std::string line = render_log_entry(entry);
      if (!line.empty()) append_line(out, line);
      for (const std::string& file : entry.files) append_line(out, file);
    }
    return out;
  }
  bool echo_kept = false;
  for (const ToolLine& line : tool_lines(output)) {
    const std::string_view t = line.t;
    if (!echo_kept && t.starts_with("bzr ")) {
      echo_kept = true;
      append_line(out, t);
    } else if ((is_dash_line(t) && t.size() > 2) || is_bzr_noise(t)) {
      continue;
    } else {
      append_line(out, t);
    }
  }
  return out;
}

std::string compact_bzr_dispatch(std::string_view output) {
  if (output.size() < kMinDispatchBytes) return std::string(output);
  const std::optional<std::string> sub = vcs::subcommand_for_tool(output, "bzr");
  if (sub) {
    if (*sub == "log") return compact_bzr_log_cmd(output);
    if (*sub == "push") return compact_bzr_push(output);
    if (*sub == "pull") return compact_bzr_pull(output);
    if (*sub == "merge") return compact_bzr_merge(output);
    if (*sub == "revert") return compact_bzr_revert(output);
    if (*sub == "commit") return compact_bzr_commit(output);
    if (*sub == "status" || *sub == "resolve") return filter_lines(output, true);
  } else if (begins_as_bzr_log(output)) {
    return compact_bzr_log_cmd(output);
  }
  return filter_lines(output, false);
}

bool should_append_bzr_clean_marker(std::string_view output) {
  return vcs::subcommand_in(output, "bzr", {"st", "status", "resolve"});
}

std::string process_parser(const VcsParser& parser, std::string_view text) {
  return vcs_kit::process_parser(parser, text, {vcs_kit::HeaderRule::kCleanMarker, true});
}

std::string compact_bzr_status_for_ai(std::string_view output) {
  const log::Span span("compact_bzr_status_for_ai");
  return prefer_non_expanding(output, bzr_anchor_guard(output, compact_bzr_dispatch(output)));
}

namespace {

// A row of log --line: "14: Jane Doe 2026-12-17 {tag} message". The date,
// the first one after the revision, ends the author's name.
struct LineRow {
  std::string_view revno;    // "14", with the blanks a merged revision is indented by
  std::string_view author;
  std::string_view date;
  std::string_view message;  // the rest after the date, tags included; may be empty
};

std::optional<LineRow> read_line_row(std::string_view line) {
  static const Regex& row = *new Regex(R"(^(\s*+[0-9][0-9.]*+): (\S.*?) ([0-9]{4}-[0-9]{2}-[0-9]{2})(?: (.*))?$)");
  const auto m = row.captures(line);
  if (!m) return std::nullopt;
  return LineRow{m->str(1), m->str(2), m->str(3), m->str(4)};
}

// The rows of log --line with what a run of them shares written once: the
// author on an "OW:@…" line and the day on a "[…]" line above the rows it
// holds for, each only where that saves lines. The revision and the message
// stay on each row as bzr wrote them. Nothing when the text holds other lines.
std::optional<std::string> group_line_rows(std::string_view output) {
  // Without its command line the form cannot be told from an annotation
  // with revision numbers ("160: <line>"), whose code must stay as printed.
  if (!vcs::subcommand_in(output, "bzr", {"log"})) return std::nullopt;
  const std::string_view head = text::trim_end(output.substr(0, output.find('\n')));
  const std::string_view body = vcs_kit::below_first_line(output);
  std::vector<LineRow> rows;
  for (std::string_view line : text::lines(body, text::LineBreaks::kLf)) {
    if (line.ends_with('\r')) return std::nullopt;
    if (text::trim(line).empty()) continue;
    const std::optional<LineRow> row = read_line_row(line);
    if (!row) return std::nullopt;
    rows.push_back(*row);
  }
  constexpr std::size_t kMinRows = 3;
  if (rows.size() < kMinRows) return std::nullopt;
  std::size_t author_runs = 0;
  std::size_t day_runs = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    author_runs += i == 0 || rows[i].author != rows[i - 1].author;
    day_runs += i == 0 || rows[i].date != rows[i - 1].date;
  }
  // A line above a run pays when the runs are at most half as many as the rows.
  const bool authors_above = 2 * author_runs <= rows.size();
  const bool days_above = 2 * day_runs <= rows.size();
  if (!authors_above && !days_above) return std::nullopt;
  std::string out;
  append_line(out, head);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LineRow& row = rows[i];
    if (authors_above && (i == 0 || row.author != rows[i - 1].author)) append_line(out, fmt::format("OW:@{}", row.author));
    if (days_above && (i == 0 || row.date != rows[i - 1].date)) append_line(out, fmt::format("[{}]", row.date));
    std::string line = fmt::format("{}:", row.revno);
    if (!authors_above) fmt::format_to(std::back_inserter(line), " {}", row.author);
    if (!days_above) fmt::format_to(std::back_inserter(line), " {}", row.date);
    if (!row.message.empty()) fmt::format_to(std::back_inserter(line), " {}", row.message);
    append_line(out, line);
  }
  return out;
}

}  // namespace

std::string compact_bzr_log_for_ai(std::string_view output) {
  const log::Span span("compact_bzr_log_for_ai");
  if (std::optional<std::string> grouped = group_line_rows(output)) return prefer_non_expanding(output, std::move(*grouped));
  return prefer_non_expanding(output, bzr_anchor_guard(output, compact_bzr_dispatch(output)));
}

std::string compact_bzr_log_family_for_ai(std::string_view output) {
  const log::Span span("compact_bzr_log_family_for_ai");
  return compact_bzr_log_for_ai(output);
}

std::string compact_bzr_diff_for_ai(std::string_view output) {
  const log::Span span("compact_bzr_diff_for_ai");
  return prefer_non_expanding(output, bzr_anchor_guard(output, process_parser(BzrDiffParser{}, output)));
}

std::string compact_bzr_other_for_ai(std::string_view output) {
  const log::Span span("compact_bzr_other_for_ai");
  return prefer_non_expanding(output, compact_bzr_dispatch(output));
}

namespace {

// One row of bzr annotate: "revno author | line", or "   | line" under a row of the same revision.
std::optional<vcs_kit::AnnotatedRow> read_bzr_annotation_row(std::string_view line) {
  if (!vcs::is_annotation_row(vcs::VcsTool::kBzr, line)) return std::nullopt;
  const std::size_t bar = line.find(" |");
  // The code is the rest of the line after the one blank bzr writes, the carriage return included.
  const std::string_view rest = line.substr(bar + 2);
  const std::string_view code = rest.starts_with(' ') ? rest.substr(1) : std::string_view();
  if (code.empty() && !text::trim(rest).empty()) return std::nullopt;
  return vcs_kit::AnnotatedRow{text::collapse_whitespace(line.substr(0, bar)), code};
}

}  // namespace

std::string compact_bzr_annotate_for_ai(std::string_view text) {
  return vcs_kit::write_annotation_runs(text, read_bzr_annotation_row, " |");
}

}  // namespace brevitron::vcs_bzr
