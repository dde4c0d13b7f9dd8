#include "plugins/vcs_git_plugin/digests.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace brevitron::vcs_git {
namespace {

// True when the trimmed line is the echoed command, in any ASCII case.
bool is_command_echo(std::string_view line, std::string_view command) {
  return line.size() == command.size() && text::to_ascii_lower(line) == command;
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

std::string_view without_trailing_line_feeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

bool is_graph_char(char c) { return c == '*' || c == '|' || c == '/' || c == '\\'; }

// A graph line without its drawing columns (graph characters, the "_", "-" and
// "." of octopus merges, and the blanks between them), and without trailing
// blanks. The content itself keeps every character: a subject may hold "/".
std::size_t graph_columns_end(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (is_graph_char(line[i]) || line[i] == ' ' || line[i] == '_' ||
                             (i > 0 && (line[i] == '-' || line[i] == '.') && is_graph_char(line[i - 1])))) {
    ++i;
  }
  return i;
}

std::string_view strip_graph_columns(std::string_view line) {
  return text::trim_end(line.substr(graph_columns_end(line)));
}


// "commit <hash>" as git log prints it, the hash at least seven hex digits.
bool is_commit_line(std::string_view content) {
  if (!content.starts_with("commit ")) return false;
  const std::vector<std::string_view> words = text::split_whitespace(content);
  if (words.size() < 2 || words[1].size() < 7) return false;
  return std::all_of(words[1].begin(), words[1].end(), [](char c) {
    return text::is_ascii_hex(c);
  });
}

// Whether a one-line graph draws more than one lane: a rail beside a commit's
// "*" or a line of rails alone. Only then do the columns say which commit is a
// merge, which side each parent is on and where a branch forks or joins.
bool draws_lanes(const std::vector<std::string_view>& lines, std::size_t first) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view columns = text::trim_end(lines[i].substr(0, graph_columns_end(lines[i])));
    if (columns.find_first_of("|/\\_") != std::string_view::npos) return true;
  }
  return false;
}

bool has_commit_line(const std::vector<std::string_view>& lines, std::size_t first) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (is_commit_line(strip_graph_columns(lines[i]))) return true;
  }
  return false;
}

// A one-line graph of several lanes with its drawing kept: each commit row
// keeps its columns, and each line of rails that forks or joins ("|\", "|/",
// "|_") stays; only trailing blanks, blanks before a row's id and lines of
// straight rails, which say nothing a neighbour does not, go.
std::string graph_with_lanes(const std::vector<std::string_view>& lines, std::size_t first) {
  std::string out;
  if (first == 1) out.append(lines.front()).push_back('\n');
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t end = graph_columns_end(line);
    const std::string_view columns = text::trim_end(line.substr(0, end));
    const std::string_view content = text::trim_end(line.substr(end));
    if (content.empty()) {
      if (columns.find_first_of("/\\_") != std::string_view::npos) out.append(columns).push_back('\n');
      continue;
    }
    if (!columns.empty()) out.append(columns).push_back(' ');
    out.append(content);
    out.push_back('\n');
  }
  return trimmed(out);
}

// The count of a "# Rebase a..b onto c (N commands)" comment: the first word
// after the first "(", read as an unsigned number with an optional "+". A word
// that is no such number (or overflows) gives 0; no "(" or no word gives nullopt.
std::optional<std::uint64_t> rebase_command_count(std::string_view line) {
  const std::size_t open = line.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view inside = line.substr(open + 1);
  inside = inside.substr(0, inside.find('('));
  const std::vector<std::string_view> words = text::split_whitespace(inside);
  if (words.empty()) return std::nullopt;
  std::string_view word = words.front();
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), count);
  if (word.empty() || error != std::errc{} || end != word.data() + word.size()) return 0;
  return count;
}

// Longest byte prefix shared by every path, cut back so it never ends inside a
// multi-byte character.
std::string_view shared_root(const std::vector<std::string_view>& paths) {
  std::string_view root = paths.front();
  for (std::string_view path : paths) {
    std::size_t same = 0;
    while (same < root.size() && same < path.size() && root[same] == path[same]) ++same;
    root = root.substr(0, same);
  }
  while (!root.empty() && root.size() < paths.front().size() &&
         (static_cast<unsigned char>(paths.front()[root.size()]) & 0xC0) == 0x80) {
    root.remove_suffix(1);
  }
  return root;
}

bool continues_after_root(std::string_view path, std::string_view root) {
  if (path.size() == root.size()) return true;
  const char next = path[root.size()];
  return next == '-' || next == '/' || next == '\\' || next == '_';
}

}  // namespace

bool opens_as_log_graph(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  if (!line.starts_with("* ")) return false;
  const std::vector<std::string_view> words = text::split_whitespace(strip_graph_columns(line));
  if (words.empty()) return false;
  const std::string_view id = words.front() == "commit" && words.size() > 1 ? words[1] : words.front();
  return id.size() >= 7 && std::all_of(id.begin(), id.end(), [](char c) { return text::is_ascii_hex(c); });
}

std::string compress_log_graph(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  // A graph given without its command line has its first commit on the first line.
  const std::size_t first = opens_as_log_graph(text) ? 0 : 1;
  // Without --oneline a commit spans several lines (commit, Merge, Author,
  // Date, message); it is counted by its "commit" line and keeps all of them.
  const bool full = has_commit_line(lines, first);
  if (!full && draws_lanes(lines, first)) return graph_with_lanes(lines, first);
  std::vector<std::string> commits;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view content = strip_graph_columns(lines[i]);
    if (full) {
      if (is_commit_line(content)) {
        commits.emplace_back(content);
      } else if (!commits.empty() && !content.empty()) {
        commits.back().append("\n").append(content);
      }
      continue;
    }
    // One-line form: a commit is a row whose graph columns hold its "*".
    const std::string_view columns = lines[i].substr(0, lines[i].size() - text::trim_start(content).size());
    if (columns.find('*') == std::string_view::npos) continue;
    if (text::split_whitespace(content).size() >= 2) commits.emplace_back(content);
  }
  if (commits.empty()) return std::string(text);
  // Every commit stays: its id and subject are what a reader of the graph looks for.
  std::string out;
  if (first == 1) out.append(lines.front()).push_back('\n');
  for (const std::string& commit : commits) out.append(commit).push_back('\n');
  return trimmed(out);
}

bool keeps_graph_lanes(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  const std::size_t first = opens_as_log_graph(text) ? 0 : 1;
  return !has_commit_line(lines, first) && draws_lanes(lines, first);
}

std::string compress_rebase_interactive(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  const std::string_view header = lines.empty() ? std::string_view{} : lines.front();
  std::string kept;
  bool summary_seen = false;
  std::uint64_t count = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = text::trim(lines[i]);
    if (line.empty()) continue;
    if (line.starts_with("# Rebase ") && line.find(" commands)") != std::string_view::npos) {
      summary_seen = true;
      if (const std::optional<std::uint64_t> read = rebase_command_count(line)) count = *read;
      continue;
    }
    if (line.starts_with('#')) continue;
    kept.append(lines[i]).push_back('\n');
  }
  std::string out;
  out.append(header).push_back('\n');
  if (summary_seen && count != 0) {
    fmt::format_to(std::back_inserter(out), "[REBASE] {} commits (interactive mode, help suppressed)\n", count);
  }
  out.append(kept);
  return trimmed(out);
}

std::string compact_git_worktree_for_ai(std::string_view text) {
  struct Row {
    std::string_view path;
    std::string details;
  };
  std::vector<Row> rows;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || is_command_echo(line, "git worktree list")) continue;
    const std::vector<std::string_view> words = text::split_whitespace(line);
    Row row{words.front(), {}};
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (i > 1) row.details.push_back(' ');
      row.details.append(words[i]);
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return trimmed(text);

  std::vector<std::string_view> paths;
  paths.reserve(rows.size());
  for (const Row& row : rows) paths.push_back(row.path);
  std::string_view root = shared_root(paths);
  bool use_root = root.size() >= kMinWorktreeRootBytes;
  for (std::size_t i = 0; use_root && i < paths.size(); ++i) use_root = continues_after_root(paths[i], root);

  std::string out = "git worktree list\n";
  if (use_root) fmt::format_to(std::back_inserter(out), "[paths] $P0={}\n", root);
  for (const Row& row : rows) {
    if (use_root) {
      out.append("$P0").append(row.path.substr(root.size()));
    } else {
      out.append(row.path);
    }
    if (!row.details.empty()) out.append(" ").append(row.details);
    out.push_back('\n');
  }
  out.resize(without_trailing_line_feeds(out).size());
  return prefer_non_expanding(text, std::move(out));
}

std::string compact_git_stash_list_for_ai(std::string_view text) {
  std::string out = "git stash list\n";
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || is_command_echo(line, "git stash list")) continue;
    const std::size_t close = line.starts_with("stash@{") ? line.find('}', 7) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.append(line).push_back('\n');
      continue;
    }
    std::string_view description = line.substr(close + 1);
    while (description.starts_with(':')) description.remove_prefix(1);
    description = text::trim_start(description);
    if (!description.empty()) out.append(description).push_back('\n');
  }
  out.resize(without_trailing_line_feeds(out).size());
  return out;
}

std::string compact_git_help_for_ai(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  bool previous_blank = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = text::trim_end(lines[i]);
    if (line.empty()) {
      if (!previous_blank) out.push_back('\n');
      previous_blank = true;
      continue;
    }
    previous_blank = false;
    if (text::trim_start(line).starts_with("usage:")) {
      // The synopsis wraps onto lines of "[option]" and "<arg>" groups.
      out.append(text::trim(line));
      while (i + 1 < lines.size()) {
        const std::string_view next = text::trim(lines[i + 1]);
        if (next.empty() || (!next.starts_with('[') && !next.starts_with('<'))) break;
        out.append(" ").append(next);
        ++i;
      }
      out.push_back('\n');
    } else if (line.starts_with(' ')) {
      out.append(text::collapse_whitespace(line)).push_back('\n');
    } else {
      out.append(line).push_back('\n');
    }
  }
  out.resize(without_trailing_line_feeds(out).size());
  return out;
}

namespace {

// Every line that `drop` does not reject, each followed by LF; the text
// unchanged when nothing is left.
template <typename Drop>
std::string keep_lines_except(std::string_view text, Drop drop) {
  std::string out;
  bool wrote = false;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (drop(text::trim(line))) continue;
    out.append(line).push_back('\n');
    wrote = true;
  }
  return wrote ? out : std::string(text);
}

// "<id> <ref>@{<n>}: <entry>" split into its parts; nullopt for any other line.
struct ReflogRow {
  std::string_view id;
  std::string_view ref;
  std::uint64_t n = 0;
  std::string_view entry;
};

std::optional<ReflogRow> read_reflog_row(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank < 7) return std::nullopt;
  ReflogRow row;
  row.id = line.substr(0, blank);
  if (!std::all_of(row.id.begin(), row.id.end(), [](char c) { return text::is_ascii_hex(c); })) return std::nullopt;
  const std::string_view rest = line.substr(blank + 1);
  const std::size_t at = rest.find("@{");
  const std::size_t close = rest.find("}: ");
  if (at == std::string_view::npos || at == 0 || close == std::string_view::npos || close < at) return std::nullopt;
  row.ref = rest.substr(0, at);
  if (row.ref.find(' ') != std::string_view::npos) return std::nullopt;
  const std::string_view digits = rest.substr(at + 2, close - at - 2);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row.n);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  row.entry = rest.substr(close + 3);
  return row;
}

// Fewer rows save less than the line that names their selectors costs.
constexpr std::size_t kMinCountedReflogRows = 3;

}  // namespace

std::string number_reflog_selectors_once(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < lines.size();) {
    const std::optional<ReflogRow> first = read_reflog_row(lines[i]);
    std::size_t end = i + 1;
    if (first) {
      for (std::optional<ReflogRow> row; end < lines.size(); ++end) {
        row = read_reflog_row(lines[end]);
        if (!row || row->ref != first->ref || row->n != first->n + (end - i)) break;
      }
    }
    if (!first || end - i < kMinCountedReflogRows) {
      for (; i < end; ++i) out.append(lines[i]).push_back('\n');
      continue;
    }
    fmt::format_to(std::back_inserter(out), "[REFLOG] {}@{{{}..{}}}, one per row\n", first->ref, first->n,
                   first->n + (end - i) - 1);
    for (; i < end; ++i) {
      const ReflogRow row = *read_reflog_row(lines[i]);
      out.append(row.id).append(" ").append(row.entry).push_back('\n');
    }
    changed = true;
  }
  if (!changed) return std::string(text);
  if (!text.ends_with('\n')) out.pop_back();
  return out;
}

std::string compact_git_rebase_todo_for_ai(std::string_view text) {
  return keep_lines_except(text, [](std::string_view line) { return line.starts_with('#'); });
}

std::string compact_redundant_git_tag_commands_for_ai(std::string_view text) {
  return keep_lines_except(text, [](std::string_view line) { return is_command_echo(line, "git tag"); });
}

}  // namespace brevitron::vcs_git
