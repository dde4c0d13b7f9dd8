// git status (long and short form), git diff (patch, stat, name-only and
// name-status forms), git show and git blame.

#include "core/utils/mod.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace brevitron::vcs_git {
namespace {

using detail::contains;
using detail::starts_with_any_case;

// Lines kept per file of a diff, its "---" and "+++" lines included; the rest is cut.
constexpr int kDiffLinesPerFile = 100;

enum class StatusSection { kNone, kChanges, kUntracked, kUnmerged, kIgnored };

std::optional<VcsRecord> short_branch_header(std::string_view rest) {
  auto counter = [&](std::string_view prefix, std::string_view label) -> std::optional<VcsRecord> {
    const auto n =
        detail::parse_unsigned(text::trim(rest.substr(prefix.size())), std::numeric_limits<std::uint32_t>::max());
    if (!n) return std::nullopt;
    return VcsRecord::line(std::string(label) + std::to_string(*n));
  };
  if (rest.starts_with("ahead ")) return counter("ahead ", "AHEAD:");
  if (rest.starts_with("behind ")) return counter("behind ", "BEHIND:");
  const std::size_t dots = rest.find("...");
  if (dots == std::string_view::npos) return std::nullopt;
  return VcsRecord::branch(std::string(rest.substr(0, dots)));
}

std::optional<VcsRecord> long_form_entry(std::string_view line) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLabels{
      {{"modified:", "M"}, {"new file:", "A"}, {"deleted:", "D"}, {"renamed:", "R"}, {"copied:", "C"}}};
  for (const auto& [label, code] : kLabels) {
    if (line.starts_with(label))
      return VcsRecord::status(std::string(code), std::string(text::trim(line.substr(label.size()))));
  }
  return std::nullopt;
}

std::optional<VcsRecord> unmerged_entry(std::string_view line) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLabels{{{"both modified:", "UU"},
                                                                                         {"added by us:", "AU"},
                                                                                         {"added by them:", "UA"},
                                                                                         {"deleted by us:", "DU"},
                                                                                         {"deleted by them:", "UD"}}};
  for (const auto& [label, code] : kLabels) {
    if (line.starts_with(label))
      return VcsRecord::status(std::string(code), std::string(text::trim(line.substr(label.size()))));
  }
  return std::nullopt;
}

std::optional<StatusSection> section_header(std::string_view line) {
  if (line == "Ignored files:") return StatusSection::kIgnored;
  if (line == "Untracked files:") return StatusSection::kUntracked;
  if (line == "Unmerged paths:") return StatusSection::kUnmerged;
  if (line == "Changes to be committed:" || line == "Changes not staged for commit:") return StatusSection::kChanges;
  return std::nullopt;
}

std::optional<VcsRecord> diff_file_header(std::string_view line) {
  const std::size_t at = line.find(" b/");
  if (at == std::string_view::npos) return std::nullopt;
  return VcsRecord::line("DIFF://" + std::string(text::trim(line.substr(at + 3))));
}

// The list forms of git diff: "--name-only" paths and "--name-status" entries.
std::optional<VcsRecord> diff_list_entry(std::string_view line, bool name_only) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.size() == 3 && words[0].starts_with('R')) {
    return VcsRecord::status("R", std::string(words[1]) + " -> " + std::string(words[2]));
  }
  if (words.size() == 2 && words[0].size() == 1 && words[0][0] >= 'A' && words[0][0] <= 'Z') {
    return VcsRecord::status(std::string(words[0]), std::string(words[1]));
  }
  if (words.size() == 1 && name_only) return VcsRecord::status(std::nullopt, std::string(line));
  return std::nullopt;
}

// Says how much of a file's diff was cut, so the reader knows code is missing.
std::string truncation_marker(std::size_t dropped) {
  return "<TRUNCATED> " + std::to_string(dropped) + (dropped == 1 ? " more line" : " more lines");
}

bool is_blame_zone(std::string_view word) {
  return word.size() == 5 && (word[0] == '+' || word[0] == '-') &&
         word.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<VcsDocument> GitStatusParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  StatusSection section = StatusSection::kNone;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.starts_with("On branch ")) {
      records.push_back(VcsRecord::branch(std::string(text::trim(line.substr(10)))));
      return;
    }
    if (line.starts_with("## ")) {
      if (auto record = short_branch_header(line.substr(3))) records.push_back(std::move(*record));
      return;
    }
    if (auto next = section_header(line)) {
      section = *next;
      return;
    }
    if (line.starts_with("(use \"") || line.starts_with("no changes added to commit") || line.starts_with("nothing ")) {
      return;
    }
    if (auto record = long_form_entry(line)) {
      records.push_back(std::move(*record));
      return;
    }
    if (line.starts_with("Dropped ") && contains(line, "refs/stash@{")) {
      records.push_back(VcsRecord::note(std::string(line)));
      return;
    }
    switch (section) {
      case StatusSection::kIgnored:
        records.push_back(VcsRecord::status("I", std::string(line)));
        return;
      case StatusSection::kUntracked:
        records.push_back(VcsRecord::status("?", std::string(line)));
        return;
      case StatusSection::kUnmerged:
        if (auto record = unmerged_entry(line)) records.push_back(std::move(*record));
        return;
      case StatusSection::kChanges:
        if (line.size() > 13 && line.starts_with("both modified:")) {
          records.push_back(VcsRecord::status("M", std::string(text::trim(line.substr(14)))));
          return;
        }
        break;
      case StatusSection::kNone:
        break;
    }
    if (auto entry = parse_simple_status_path(line)) {
      records.push_back(VcsRecord::status(std::move(entry->first), std::move(entry->second)));
    }
  });
  return vcs_kit::doc_if_any(VcsDocKind::kStatus, std::move(records));
}

std::optional<VcsDocument> GitDiffParser::parse(std::string_view text) const {
  const std::vector<std::string_view> all = text::lines(text);
  const std::string options = all.empty() ? std::string() : text::to_ascii_lower(text::trim(all.front()));
  const bool name_only = contains(options, "--name-only");
  const bool list_mode = name_only || contains(options, "--name-status");

  std::vector<VcsRecord> records;
  int counted = 0;
  std::size_t dropped = 0;
  bool in_file = false;
  // Counts one line of the current file; false once the file is past its limit.
  auto keep_counted = [&] {
    if (++counted <= kDiffLinesPerFile) return true;
    ++dropped;
    return false;
  };
  auto report_cut = [&] {
    if (dropped > 0) records.push_back(VcsRecord::line(truncation_marker(dropped)));
    dropped = 0;
  };
  vcs_kit::HunkTracker hunks;
  for (std::string_view raw : all) {
    // A hunk's header and code lines are kept exactly as printed.
    if (hunks.protects(raw)) {
      if (keep_counted()) records.push_back(VcsRecord::line(std::string(raw)));
      continue;
    }
    const std::string_view line = text::trim(raw);
    if (line.empty() || starts_with_any_case(line, "git diff")) continue;
    if (line.starts_with("diff --git ")) {
      report_cut();
      if (auto header = diff_file_header(line)) records.push_back(std::move(*header));
      counted = 0;
      in_file = true;
      continue;
    }
    if (line.starts_with("index ")) continue;
    if (list_mode) {
      if (auto entry = diff_list_entry(line, name_only)) {
        records.push_back(std::move(*entry));
        continue;
      }
    }
    if (detail::is_summary_line(line)) {
      records.push_back(VcsRecord::line(compact_git_summary_line(line)));
    } else if (detail::is_stat_line(line) || line.starts_with("Binary files ")) {
      records.push_back(VcsRecord::line(std::string(line)));
    } else if (line.starts_with("--- ") || line.starts_with("+++ ")) {
      ++counted;  // file names stand in the "DIFF://" line
    } else if (line.starts_with("@@ ") || in_file) {
      if (keep_counted()) records.push_back(VcsRecord::line(std::string(line)));
    } else {
      records.push_back(VcsRecord::line(std::string(line)));
    }
  }
  report_cut();
  return vcs_kit::doc_if_any(VcsDocKind::kDiff, std::move(records));
}

std::optional<VcsDocument> GitShowParser::parse(std::string_view text) const {
  const HashPrefixMap map = build_shortest_unique_prefix_map(collect_git_log_hash_candidates(text));
  std::vector<VcsRecord> records;
  std::string hash;
  std::string login;
  std::string date;
  std::vector<std::string> message;
  vcs_kit::HunkTracker hunks;
  for (std::string_view raw : text::lines(text)) {
    // A hunk's header and code lines are kept exactly as printed.
    if (hunks.protects(raw)) {
      flush_git_show_commit(records, hash, login, date, message, map);
      records.push_back(VcsRecord::line(std::string(raw)));
      continue;
    }
    const std::string_view line = text::trim(raw);
    if (line.empty() || starts_with_any_case(line, "git show")) continue;
    if (line.starts_with("commit ")) {
      flush_git_show_commit(records, hash, login, date, message, map);
      const std::string_view rest = line.substr(7);
      hash = std::string(rest.substr(0, rest.find(' ')));
    } else if (line.starts_with("Author:")) {
      login = extract_author_local(line);
    } else if (line.starts_with("Date:")) {
      date = normalize_git_datetime(line);
    } else if (line.starts_with("diff --git ")) {
      flush_git_show_commit(records, hash, login, date, message, map);
      if (auto header = diff_file_header(line)) records.push_back(std::move(*header));
    } else if (line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("index ")) {
      // File names already stand in the "DIFF://" line.
    } else if (hash.empty() || line.starts_with("@@ ")) {
      records.push_back(VcsRecord::line(std::string(line)));
    } else {
      message.emplace_back(line);
    }
  }
  flush_git_show_commit(records, hash, login, date, message, map);
  return vcs_kit::doc_if_any(VcsDocKind::kInfo, std::move(records));
}

std::optional<VcsDocument> GitBlameParser::parse(std::string_view text) const {
  // Blame hashes are at least this long; shorter first words are not hashes.
  constexpr std::size_t kMinBlameHashBytes = 7;
  std::vector<std::string> candidates;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (starts_with_any_case(line, "git blame")) return;
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos && blank >= kMinBlameHashBytes) candidates.emplace_back(line.substr(0, blank));
  });
  const HashPrefixMap map = build_shortest_unique_prefix_map(candidates);

  std::vector<VcsRecord> records;
  std::string last_hash;
  std::string last_login;
  bool have_last = false;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (starts_with_any_case(line, "git blame")) return;
    const std::size_t blank = line.find(' ');
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : text::trim(line.substr(blank + 1));
    const std::size_t close = rest.find(')');
    if (blank == std::string_view::npos || !rest.starts_with('(') || close == std::string_view::npos) {
      records.push_back(VcsRecord::note(std::string(line)));
      return;
    }
    const std::string_view code = text::trim(rest.substr(close + 1));
    std::vector<std::string_view> words = text::split_whitespace(rest.substr(1, close - 1));
    if (words.size() < 4) {
      records.push_back(VcsRecord::note(std::string(line)));
      return;
    }
    const std::string_view line_number = words.back();
    words.pop_back();
    if (is_blame_zone(words.back())) words.pop_back();
    const std::string_view time = words.back();
    words.pop_back();
    const std::string_view day = words.back();
    words.pop_back();
    std::string author;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) author += ' ';
      author += words[i];
    }
    const std::string login = author.substr(0, author.find('@'));
    const std::string_view hash = line.substr(0, blank);
    const std::string_view shown_code = code.empty() ? std::string_view("<BLANK>") : code;
    std::string out;
    if (have_last && hash == last_hash && login == last_login) {
      out = "^ " + std::string(line_number) + ' ' + std::string(shown_code);
    } else {
      out = shown_hash(map, hash) + " @" + login + ' ' + std::string(day) + ' ' + std::string(time) + ' ' +
            std::string(line_number) + ' ' + std::string(shown_code);
      last_hash = std::string(hash);
      last_login = login;
      have_last = true;
    }
    records.push_back(VcsRecord::line(std::move(out)));
  });
  return vcs_kit::doc_if_any(VcsDocKind::kInfo, std::move(records));
}

}  // namespace brevitron::vcs_git
