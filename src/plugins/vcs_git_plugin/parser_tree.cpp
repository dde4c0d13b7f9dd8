// git status (long and short form), git diff (patch, stat, name-only and
// name-status forms), git show and git blame.

#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace brevitron::vcs_git {
namespace {

enum class StatusSection { kNone, kStaged, kUnstaged, kUntracked, kUnmerged, kIgnored };

// The two status columns of git's short format, staged then unstaged, with "."
// for a side without change (as git's own porcelain v2 writes them).
std::string status_columns(char staged, char unstaged) {
  std::string code;
  code += staged == ' ' ? '.' : staged;
  code += unstaged == ' ' ? '.' : unstaged;
  return code;
}

std::optional<std::uint64_t> count_word(std::string_view word) {
  return vcs_kit::parse_unsigned(word, std::numeric_limits<std::uint32_t>::max());
}

// "## main...origin/main": the branch with its upstream. "## ahead 2" and
// "## behind 2" (no branch) give the count alone.
std::vector<VcsRecord> short_branch_header(std::string_view rest) {
  std::vector<VcsRecord> out;
  auto counter = [&](std::string_view prefix, std::string_view label) {
    if (const auto n = count_word(text::trim(rest.substr(prefix.size())))) {
      out.push_back(VcsRecord::line(std::string(label) + std::to_string(*n)));
    }
  };
  if (rest.starts_with("ahead ")) {
    counter("ahead ", "AHEAD:");
    return out;
  }
  if (rest.starts_with("behind ")) {
    counter("behind ", "BEHIND:");
    return out;
  }
  const std::string_view header = text::trim(rest);
  if (header.empty() || header.starts_with('[')) return out;
  // With its upstream's counts, git's own line is as short as a model reads
  // it: "## main...origin/main [behind 1]" costs fewer tokens than a branch
  // record and a count line.
  if (header.contains(" [")) {
    out.push_back(VcsRecord::line("## " + std::string(header)));
  } else {
    out.push_back(VcsRecord::branch(std::string(header)));
  }
  return out;
}

// The text between the first pair of single quotes, or nothing.
std::optional<std::string_view> quoted(std::string_view line) {
  const std::size_t open = line.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

// The first number of the line after `marker`, or nothing.
std::optional<std::uint64_t> number_after(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> words = text::split_whitespace(line.substr(at + marker.size()));
  if (words.empty()) return std::nullopt;
  return count_word(words.front());
}

// The long form's tracking lines ("Your branch is ahead of 'origin/main' by 1
// commit."): the upstream joins the branch record, the counts follow it.
bool read_tracking_line(std::string_view line, std::string_view next, std::vector<VcsRecord>& records) {
  if (!line.starts_with("Your branch ")) return false;
  const std::optional<std::string_view> upstream = quoted(line);
  if (upstream && !records.empty() && records.back().kind() == GitRecordKind::kBranch &&
      records.back().text().find("...") == std::string::npos) {
    records.back() = VcsRecord::branch(records.back().text() + "..." + std::string(*upstream));
  } else if (upstream) {
    records.push_back(VcsRecord::line("UPSTREAM:" + std::string(*upstream)));
  }
  if (line.contains(" is ahead of ")) {
    if (const auto n = number_after(line, "' by ")) records.push_back(VcsRecord::line("AHEAD:" + std::to_string(*n)));
  } else if (line.contains(" is behind ")) {
    if (const auto n = number_after(line, "' by ")) records.push_back(VcsRecord::line("BEHIND:" + std::to_string(*n)));
  } else if (line.contains(" have diverged")) {
    // "and have 1 and 2 different commits each, respectively."
    const std::vector<std::string_view> words = text::split_whitespace(next);
    if (words.size() >= 5 && words[0] == "and" && words[1] == "have" && words[3] == "and") {
      const auto ahead = count_word(words[2]);
      const auto behind = count_word(words[4]);
      if (ahead) records.push_back(VcsRecord::line("AHEAD:" + std::to_string(*ahead)));
      if (behind) records.push_back(VcsRecord::line("BEHIND:" + std::to_string(*behind)));
    }
  } else if (line.contains("upstream is gone")) {
    records.push_back(VcsRecord::line("UPSTREAM:gone"));
  }
  return true;
}

std::optional<std::string_view> long_form_code(std::string_view& line) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels{{{"modified:", "M"},
                                                                                         {"new file:", "A"},
                                                                                         {"deleted:", "D"},
                                                                                         {"renamed:", "R"},
                                                                                         {"copied:", "C"},
                                                                                         {"typechange:", "T"}}};
  for (const auto& [label, code] : kLabels) {
    if (line.starts_with(label)) {
      line = text::trim(line.substr(label.size()));
      return code;
    }
  }
  return std::nullopt;
}

std::optional<VcsRecord> unmerged_entry(std::string_view line) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLabels{{{"both modified:", "UU"},
                                                                                         {"both added:", "AA"},
                                                                                         {"both deleted:", "DD"},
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
  if (line == "Changes to be committed:") return StatusSection::kStaged;
  if (line == "Changes not staged for commit:") return StatusSection::kUnstaged;
  return std::nullopt;
}

// "XY path" of the short format, read from the untrimmed line: the leading
// space of an unstaged change is its staged column.
std::optional<VcsRecord> short_form_entry(std::string_view raw) {
  constexpr std::string_view kCodes = " MADRCUT?!";
  if (raw.size() < 4 || raw[2] != ' ') return std::nullopt;
  if (kCodes.find(raw[0]) == std::string_view::npos || kCodes.find(raw[1]) == std::string_view::npos) return std::nullopt;
  if (raw[0] == ' ' && raw[1] == ' ') return std::nullopt;
  const std::string_view path = text::trim(raw.substr(3));
  if (path.empty() || text::is_blank(path)) return std::nullopt;
  if (raw[0] == '?' && raw[1] == '?') return VcsRecord::status("?", std::string(path));
  if (raw[0] == '!' && raw[1] == '!') return VcsRecord::status("I", std::string(path));
  return VcsRecord::status(status_columns(raw[0], raw[1]), std::string(path));
}

// State lines that say what the repository is in the middle of.
bool is_state_line(std::string_view line) {
  return line.starts_with("HEAD detached ") || line.starts_with("Not currently on any branch") ||
         line.starts_with("You are currently ") || line.starts_with("You have unmerged paths") ||
         line.starts_with("All conflicts fixed") || line.starts_with("interactive rebase in progress") ||
         line.starts_with("rebase in progress") || line.starts_with("No commits yet");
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
  if (words.size() == 2 && words[0].size() == 1 && text::is_ascii_upper(words[0][0])) {
    return VcsRecord::status(std::string(words[0]), std::string(words[1]));
  }
  if (words.size() == 1 && name_only) return VcsRecord::status(std::nullopt, std::string(line));
  return std::nullopt;
}

bool is_blame_zone(std::string_view word) {
  return word.size() == 5 && (word[0] == '+' || word[0] == '-') &&
         word.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

namespace {

// The "--porcelain=v2" forms: "# branch.<key> <value>" headers and the
// entries "1 XY ...", "2 XY ... <path>\t<orig>", "u XY ...", "? path" and
// "! path", whose path follows a fixed number of fields. True when `line` was one.
bool read_porcelain_v2_line(std::string_view line, std::vector<VcsRecord>& records) {
  if (line.starts_with("# branch.")) {
    const std::string_view rest = line.substr(9);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view key = rest.substr(0, blank);
    const std::string_view value = text::trim(rest.substr(blank + 1));
    if (key == "head") {
      records.push_back(VcsRecord::branch(std::string(value)));
    } else if (key == "upstream") {
      records.push_back(VcsRecord::line("UPSTREAM:" + std::string(value)));
    } else if (key == "oid") {
      records.push_back(VcsRecord::line("HEAD:" + std::string(value)));
    } else if (key == "ab") {
      for (std::string_view word : text::split_whitespace(value)) {
        const auto n = count_word(word.substr(1));
        if (!n) continue;
        if (word.starts_with('+')) records.push_back(VcsRecord::line("AHEAD:" + std::to_string(*n)));
        if (word.starts_with('-')) records.push_back(VcsRecord::line("BEHIND:" + std::to_string(*n)));
      }
    } else {
      records.push_back(VcsRecord::note(std::string(line)));
    }
    return true;
  }
  if ((line.starts_with("? ") || line.starts_with("! ")) && line.size() > 2) {
    records.push_back(VcsRecord::status(std::string(1, line.front()), std::string(line.substr(2))));
    return true;
  }
  std::size_t fields = 0;
  if (line.starts_with("1 ")) fields = 8;
  if (line.starts_with("2 ")) fields = 9;
  if (line.starts_with("u ")) fields = 10;
  if (fields == 0 || line.size() < 5 || line[4] != ' ') return false;
  const std::string_view xy = line.substr(2, 2);
  if (std::any_of(xy.begin(), xy.end(), [](char c) { return std::string_view(".MTADRCU").find(c) == std::string_view::npos; })) {
    return false;
  }
  std::size_t at = 0;
  for (std::size_t k = 0; k < fields; ++k) {
    at = line.find(' ', at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  const std::string_view paths = line.substr(at);
  const std::size_t tab = paths.find('\t');
  if (paths.empty()) return false;
  // A rename or copy names the new path, then the one it came from.
  const std::string shown = tab == std::string_view::npos
                                ? std::string(paths)
                                : std::string(paths.substr(tab + 1)) + " -> " + std::string(paths.substr(0, tab));
  records.push_back(VcsRecord::status(std::string(xy), shown));
  return true;
}

}  // namespace

namespace {

// The lines around a status's entries: the branch and its upstream, the
// repository's state, section headers (kept in `section`) and git's hints.
// True when the line was taken.
bool read_status_frame_line(std::string_view line, std::string_view next, StatusSection& section,
                            std::vector<VcsRecord>& records) {
  if (read_porcelain_v2_line(line, records)) return true;
  if (line.starts_with("On branch ")) {
    records.push_back(VcsRecord::branch(std::string(text::trim(line.substr(10)))));
    return true;
  }
  if (line.starts_with("## ")) {
    for (VcsRecord& record : short_branch_header(line.substr(3))) records.push_back(std::move(record));
    return true;
  }
  if (read_tracking_line(line, next, records)) return true;
  if (is_state_line(line)) {
    records.push_back(VcsRecord::note(std::string(line)));
    return true;
  }
  if (auto found = section_header(line)) {
    section = *found;
    return true;
  }
  return line.starts_with("(use \"") || line.starts_with("no changes added to commit") || line.starts_with("nothing ") ||
         line.starts_with("and have ");
}

// One entry line, read by the section it stands in; `raw` keeps the short form's leading column.
void read_status_entry(std::string_view raw, std::string_view line, StatusSection section,
                       std::vector<VcsRecord>& records) {
  if (const auto code = long_form_code(line)) {
    // Staged and unstaged changes of the same kind stay apart.
    const char c = code->front();
    const std::string columns = section == StatusSection::kStaged     ? status_columns(c, ' ')
                                : section == StatusSection::kUnstaged ? status_columns(' ', c)
                                                                      : std::string(*code);
    records.push_back(VcsRecord::status(columns, std::string(line)));
    return;
  }
  if (line.starts_with("Dropped ") && line.contains("refs/stash@{")) {
    records.push_back(VcsRecord::note(std::string(line)));
    return;
  }
  switch (section) {
    case StatusSection::kIgnored: records.push_back(VcsRecord::status("I", std::string(line))); return;
    case StatusSection::kUntracked: records.push_back(VcsRecord::status("?", std::string(line))); return;
    case StatusSection::kUnmerged:
      if (auto record = unmerged_entry(line)) records.push_back(std::move(*record));
      return;
    case StatusSection::kStaged:
    case StatusSection::kUnstaged:
      if (auto record = unmerged_entry(line)) {
        records.push_back(std::move(*record));
        return;
      }
      break;
    case StatusSection::kNone: break;
  }
  if (auto entry = short_form_entry(raw)) {
    records.push_back(std::move(*entry));
  } else if (auto simple = parse_simple_status_path(line)) {
    records.push_back(VcsRecord::status(std::move(simple->first), std::move(simple->second)));
  }
}

}  // namespace

std::optional<VcsDocument> GitStatusParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  StatusSection section = StatusSection::kNone;
  const std::vector<std::string_view> all = text::lines(text, text::LineBreaks::kLf);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string_view raw = vcs_kit::without_trailing_crs(all[i]);
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    const std::string_view next = i + 1 < all.size() ? text::trim(all[i + 1]) : std::string_view{};
    if (read_status_frame_line(line, next, section, records)) continue;
    read_status_entry(raw, line, section, records);
  }
  return vcs_kit::doc_if_any(VcsDocKind::kStatus, std::move(records));
}

namespace {

// Reads git diff output line by line. Every hunk is kept whole, as printed: a
// changed line is what a reader of a diff came for, whatever the file's size.
class GitDiffReader {
 public:
  // `options` is the command line, lower-cased: it tells the name-only and name-status forms.
  explicit GitDiffReader(std::string_view options)
      : name_only_(options.contains("--name-only")), list_mode_(name_only_ || options.contains("--name-status")) {}

  void read(std::string_view raw) {
    // A hunk's header and code lines are kept exactly as printed.
    if (hunks_.next(raw) != vcs_kit::HunkTracker::Line::kOther) {
      records_.push_back(VcsRecord::line(std::string(raw)));
      return;
    }
    read_outside_hunk(text::trim(raw));
  }

  std::vector<VcsRecord> finish() { return std::move(records_); }

 private:
  void read_outside_hunk(std::string_view line) {
    if (line.empty() || text::starts_with_lower_ascii(line, "git diff")) return;
    if (line.starts_with("diff --git ")) {
      if (auto header = diff_file_header(line)) records_.push_back(std::move(*header));
      return;
    }
    if (line.starts_with("index ")) return;
    if (list_mode_) {
      if (auto entry = diff_list_entry(line, name_only_)) {
        records_.push_back(std::move(*entry));
        return;
      }
    }
    if (detail::is_summary_line(line)) {
      records_.push_back(VcsRecord::line(compact_git_summary_line(line)));
    } else if (line.starts_with("--- ") || line.starts_with("+++ ")) {
      // The file names stand in the "DIFF://" line.
    } else {
      records_.push_back(VcsRecord::line(std::string(line)));
    }
  }

  const bool name_only_;
  const bool list_mode_;
  std::vector<VcsRecord> records_;
  vcs_kit::HunkTracker hunks_;
};

}  // namespace

std::optional<VcsDocument> GitDiffParser::parse(std::string_view text) const {
  const std::vector<std::string_view> all = text::lines(text, text::LineBreaks::kLf);
  GitDiffReader reader(all.empty() ? std::string() : text::to_ascii_lower(text::trim(all.front())));
  for (std::string_view raw : all) reader.read(raw);
  return vcs_kit::doc_if_any(VcsDocKind::kDiff, reader.finish());
}

std::optional<VcsDocument> GitShowParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::string hash;
  std::string author;
  std::string date;
  std::vector<std::string> message;
  vcs_kit::HunkTracker hunks;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    // A hunk's header and code lines are kept exactly as printed.
    if (hunks.protects(raw)) {
      flush_git_show_commit(records, hash, author, date, message);
      records.push_back(VcsRecord::line(std::string(raw)));
      continue;
    }
    const std::string_view line = text::trim(raw);
    if (line.empty() || text::starts_with_lower_ascii(line, "git show")) continue;
    if (line.starts_with("commit ")) {
      flush_git_show_commit(records, hash, author, date, message);
      const std::string_view rest = line.substr(7);
      hash = std::string(rest.substr(0, rest.find(' ')));
    } else if (line.starts_with("Author:")) {
      author = author_name(line);
    } else if (line.starts_with("Date:")) {
      date = normalize_git_datetime(line);
    } else if (line.starts_with("diff --git ")) {
      flush_git_show_commit(records, hash, author, date, message);
      if (auto header = diff_file_header(line)) records.push_back(std::move(*header));
    } else if (line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("index ")) {
      // File names already stand in the "DIFF://" line.
    } else if (detail::is_stat_line(line) || detail::is_summary_line(line)) {
      // The commit's files follow its row, as in a log: none joins its message.
      flush_git_show_commit(records, hash, author, date, message);
      records.push_back(VcsRecord::line(detail::is_stat_line(line) ? compact_diff_stat_line(line)
                                                                   : compact_git_summary_line(line)));
    } else if (hash.empty() || line.starts_with("@@ ")) {
      records.push_back(VcsRecord::line(std::string(line)));
    } else {
      message.emplace_back(line);
    }
  }
  flush_git_show_commit(records, hash, author, date, message);
  return vcs_kit::doc_if_any(VcsDocKind::kInfo, std::move(records));
}

std::optional<VcsDocument> GitBlameParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::string last_hash;
  std::string last_login;
  std::string last_file;
  bool have_last = false;
  // The driver leads with the block's first line unless it is a blame row
  // already; written again as a note, a "$ git blame" line would come twice.
  const std::string_view led = opens_as_git_blame(text) ? std::string_view() : vcs_kit::header_line(text);
  const auto note = [&](std::string_view written) {
    if (led.empty() || written.data() != led.data()) records.push_back(VcsRecord::note(std::string(written)));
  };
  // A line that is no blame row stays as written: a porcelain blame gives each
  // file line after a tab, indentation, trailing blanks and blank lines included.
  for (std::string_view written : text::lines(text, text::LineBreaks::kLf)) {
    if (written.ends_with('\r')) written.remove_suffix(1);
    const std::string_view line = text::trim(written);
    if (written.empty() || text::starts_with_lower_ascii(line, "git blame")) continue;
    const std::size_t blank = line.find(' ');
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : text::trim(line.substr(blank + 1));
    // A blame that follows lines across files ("-C", renames) names the file
    // before the parenthesis; the name stays on the row.
    std::string_view file;
    if (!rest.starts_with('(')) {
      if (const std::size_t open = rest.find(" ("); open != std::string_view::npos) {
        file = rest.substr(0, open);
        rest = text::trim_start(rest.substr(open + 1));
      }
    }
    const std::size_t close = rest.find(')');
    if (blank == std::string_view::npos || !rest.starts_with('(') || close == std::string_view::npos) {
      note(written);
      continue;
    }
    // The code column is the file's line as written, indentation included:
    // git puts one space between the closing parenthesis and it.
    std::string_view code = rest.substr(close + 1);
    if (code.starts_with(' ')) code.remove_prefix(1);
    std::vector<std::string_view> words = text::split_whitespace(rest.substr(1, close - 1));
    if (words.size() < 4) {
      note(written);
      continue;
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
    if (have_last && hash == last_hash && login == last_login && file == last_file) {
      out = "^ " + std::string(line_number) + ' ' + std::string(shown_code);
    } else {
      out = std::string(hash);
      if (!file.empty()) out += ' ' + std::string(file);
      out += " @" + login + ' ' + std::string(day) + ' ' + std::string(time) + ' ' + std::string(line_number) + ' ' +
             std::string(shown_code);
      last_hash = std::string(hash);
      last_login = login;
      last_file = std::string(file);
      have_last = true;
    }
    records.push_back(VcsRecord::line(std::move(out)));
  }
  return vcs_kit::doc_if_any(VcsDocKind::kInfo, std::move(records));
}

}  // namespace brevitron::vcs_git
