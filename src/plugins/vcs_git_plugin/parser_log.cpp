// git log (full, one-line, graph, patch, stat), git reflog and git shortlog:
// one line per commit, reflog entry or author.

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/lines.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"

#include <algorithm>
#include <array>

namespace brevitron::vcs_git {
namespace {


// The six texts of the commit being read; a commit with an empty hash is not written.
struct PendingCommit {
  std::string hash;
  std::string author;
  std::string date;
  std::string message;
  std::string merge;
  std::string decoration;
  // The "Commit:" and "CommitDate:" fields of the fuller formats.
  std::string committer;
  std::string commit_date;
};

// "committed by <name> <date>" with what the committer fields add to the
// author's: nothing when the author committed at the time they wrote.
std::string committed_part(const PendingCommit& commit, std::string_view author, std::string_view date) {
  std::string part;
  const std::string name = commit.committer.empty() ? std::string() : author_name(commit.committer);
  if (!name.empty() && name != author) part += " " + name;
  if (!commit.commit_date.empty()) {
    if (const std::string when = normalize_git_datetime(commit.commit_date); when != date) part += " " + when;
  }
  return part.empty() ? part : "committed by" + part;
}

// A commit row in its two halves, around the author's name: the name is
// written into the row, or once above a run of rows, when the log is finished.
struct AuthoredRow {
  std::size_t record = 0;
  std::string head;
  std::string name;
  std::string tail;
};

// "<hash> <decoration> <date> <author>: <merge> <subject and body>": the hash
// as printed, since a reader pastes it back into git.
void flush_commit(std::vector<VcsRecord>& records, std::vector<AuthoredRow>& rows, PendingCommit& commit) {
  if (commit.hash.empty()) return;
  AuthoredRow row{records.size(), commit.hash, author_name(commit.author), {}};
  auto add = [](std::string& to, std::string_view part) {
    if (part.empty()) return;
    if (!to.empty()) to += ' ';
    to += part;
  };
  add(row.head, commit.decoration);
  const std::string date = commit.date.empty() ? std::string() : normalize_git_datetime(commit.date);
  add(row.head, date);
  if (!commit.merge.empty()) add(row.tail, "merge=" + commit.merge);
  add(row.tail, committed_part(commit, row.name, date));
  add(row.tail, commit.message);
  records.push_back(VcsRecord::line({}));
  rows.push_back(std::move(row));
  commit = PendingCommit{};
}

// The author line above a run of commit rows, in the form the other logs of
// the mode use; it holds for every row below it up to the next one.
std::string author_line(std::string_view name) { return "OW:@" + std::string(name); }

std::string joined_row(const AuthoredRow& row, bool with_name) {
  std::string line = row.head;
  if (with_name && !row.name.empty()) line += " " + row.name + ":";
  if (!row.tail.empty()) line += " " + row.tail;
  return line;
}

// Fills in the commit rows. When rows in a row share an author, the name is
// cheaper written once above them than on each (a day's work by one person is
// the common case); a row without an author, or a log where the lines above
// would cost more than the names they replace, keeps the name on each row.
void finish_rows(std::vector<VcsRecord>& records, const std::vector<AuthoredRow>& rows) {
  std::uint64_t inline_cost = 0;
  std::uint64_t above_cost = 0;
  bool every_row_named = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    every_row_named = every_row_named && !rows[i].name.empty();
    inline_cost += estimated_model_tokens(rows[i].name + ": ");
    if (i == 0 || rows[i].name != rows[i - 1].name) above_cost += estimated_model_tokens(author_line(rows[i].name) + "\n");
  }
  const bool above = every_row_named && above_cost < inline_cost;
  if (!above) {
    for (const AuthoredRow& row : rows) records[row.record] = VcsRecord::line(joined_row(row, true));
    return;
  }
  std::vector<VcsRecord> out;
  out.reserve(records.size() + rows.size());
  std::size_t next = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (next < rows.size() && rows[next].record == r) {
      if (next == 0 || rows[next].name != rows[next - 1].name) out.push_back(VcsRecord::line(author_line(rows[next].name)));
      out.push_back(VcsRecord::line(joined_row(rows[next], false)));
      ++next;
    } else {
      out.push_back(std::move(records[r]));
    }
  }
  records = std::move(out);
}

// "Name (3):" -> "Name(3):"; nothing when the line is not an author header.
std::optional<std::string> shortlog_header(std::string_view line) {
  if (!line.ends_with("):")) return std::nullopt;
  const std::size_t open = line.rfind('(');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  const std::string_view name = text::trim(line.substr(0, open));
  if (name.empty()) return std::nullopt;
  const std::string_view digits = line.substr(open + 1, line.size() - 2 - open - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return text::is_ascii_digit(c); })) return std::nullopt;
  std::string header(name);
  header += '(';
  header += digits;
  header += "):";
  return header;
}

// "[GRAPH] 18 commits ...", "[REFLOG] 24 entries ...", "... (8 more commits omitted)".
bool is_digest_line(std::string_view line) {
  if (line.starts_with("... (") && line.ends_with(" omitted)")) return true;
  if (!line.starts_with('[')) return false;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos || close < 2) return false;
  const std::string_view tag = line.substr(1, close - 1);
  return std::all_of(tag.begin(), tag.end(), [](char c) { return text::is_ascii_upper(c); });
}

bool is_graph_only(std::string_view line) { return line.find_first_not_of(" */\\|") == std::string_view::npos; }

bool is_patch_line(std::string_view line) {
  static constexpr std::array<std::string_view, 14> kPrefixes{
      "diff --git ",      "--- ",        "+++ ",      "@@ ",       "index ",  "new file mode", "deleted file mode",
      "similarity index", "rename from", "rename to", "copy from", "copy to", "old mode",      "new mode"};
  if (line.starts_with('+') || line.starts_with('-')) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return line.starts_with(p); });
}

// Removes one two-byte graph prefix ("| ", "* ", "/ ", "\ ").
std::string_view strip_graph_prefix(std::string_view line) {
  if (line.size() > 1 && line[1] == ' ' && (line[0] == '|' || line[0] == '*' || line[0] == '/' || line[0] == '\\')) {
    return text::trim(line.substr(2));
  }
  return line;
}

// "<ref>@{<n or date>}: <action>: <message>": a reflog entry's selector and what it records.
bool is_reflog_selector_entry(std::string_view text) {
  const std::size_t at = text.find("@{");
  if (at == std::string_view::npos || at == 0) return false;
  const std::size_t close = text.find("}: ", at);
  return close != std::string_view::npos && text.substr(0, at).find(' ') == std::string_view::npos;
}

// A reflog is known by its command line in any form ("git reflog", "git
// reflog show --date=iso", "git log -g", "git log --walk-reflogs") or, without
// one, by its first entry: "<hash> <ref>@{<n>}: <action>: ...".
bool reads_as_reflog(std::string_view text, std::string_view mode_line) {
  if (mode_line.starts_with("git reflog")) return true;
  if (mode_line.starts_with("git log")) {
    for (std::string_view word : text::split_whitespace(mode_line)) {
      if (word == "-g" || word == "--walk-reflogs") return true;
    }
  }
  const std::string_view first = text::trim(vcs_kit::header_line(text));
  const std::size_t blank = first.find(' ');
  return blank != std::string_view::npos && vcs::is_hex_word(first.substr(0, blank), 7) &&
         is_reflog_selector_entry(first.substr(blank + 1));
}

// Reads a log, reflog or shortlog a trimmed line at a time into records:
// commits gather their header and message until the next one starts.
class LogReader {
 public:
  LogReader(std::string_view text, std::string_view mode_line)
      : shortlog_(mode_line.starts_with("git shortlog")),
        reflog_(reads_as_reflog(text, mode_line)),
        oneline_(text::to_ascii_lower(text).contains("--oneline")) {}

  // One line as printed. Inside a commit, before its patch, a line indented
  // by four blanks is the author's message whatever it says: "Author: x",
  // "- fixed y" or "* z" there are words of the message, not a header field,
  // a removed line or a graph mark.
  void read_printed(std::string_view printed) {
    while (printed.ends_with('\r')) printed.remove_suffix(1);
    const std::string_view line = text::trim(printed);
    if (line.empty()) return;
    if (line.starts_with("diff --git ")) in_patch_ = true;
    if (in_commit_ && !in_patch_ && printed.starts_with("    ")) {
      take_message(line);
      return;
    }
    read(line);
  }

  void read(std::string_view raw) {
    if (text::starts_with_lower_ascii(raw, "git log") || text::starts_with_lower_ascii(raw, "git reflog") ||
        text::starts_with_lower_ascii(raw, "git shortlog")) {
      return;
    }
    const std::string_view line = strip_graph_prefix(raw);
    if (line.empty()) return;
    if (take_digest(line) || (shortlog_ && take_shortlog(line)) || take_commit_header(line) ||
        take_oneline(line) || take_reflog(line) || !in_commit_) {
      return;
    }
    take_commit_body(line);
  }

  std::vector<VcsRecord> finish() && {
    flush_commit(records_, rows_, commit_);
    finish_rows(records_, rows_);
    flush_git_shortlog_bucket(records_, bucket_header_, bucket_entries_);
    return std::move(records_);
  }

 private:
  std::string reflog_text(std::string_view s) const { return reflog_ ? compact_git_reflog_line(s) : std::string(s); }

  // A digest's count and omission lines say what was cut; they stand on their own.
  bool take_digest(std::string_view line) {
    if (!is_digest_line(line)) return false;
    flush_commit(records_, rows_, commit_);
    in_commit_ = false;
    records_.push_back(VcsRecord::line(std::string(line)));
    return true;
  }

  // Every line of a shortlog: a header opens an author's bucket, the rest fill it.
  bool take_shortlog(std::string_view line) {
    if (auto header = shortlog_header(line)) {
      flush_git_shortlog_bucket(records_, bucket_header_, bucket_entries_);
      bucket_header_ = std::move(*header);
    } else if (!bucket_header_.empty()) {
      bucket_entries_.emplace_back(line);
    } else {
      // A summary's "   41\tDev One" reads as well with one blank between count and name.
      records_.push_back(VcsRecord::line(text::collapse_whitespace(line)));
    }
    return true;
  }

  // "commit <hash> (<decoration>)" opens a commit.
  bool take_commit_header(std::string_view line) {
    if (!line.starts_with("commit ")) return false;
    flush_commit(records_, rows_, commit_);
    const std::string_view rest = line.substr(7);
    const std::size_t blank = rest.find(' ');
    commit_.hash = std::string(rest.substr(0, blank));
    commit_.decoration.clear();
    if (blank != std::string_view::npos) {
      const std::string_view after = text::trim(rest.substr(blank));
      const std::size_t open = after.find('(');
      const std::size_t close = after.rfind(')');
      if (open != std::string_view::npos && close != std::string_view::npos && close >= open) {
        commit_.decoration = compact_decoration(after.substr(open, close - open + 1));
      }
    }
    in_commit_ = true;
    in_patch_ = false;
    return true;
  }

  // "<hash> <subject>" of a one-line log, outside a commit.
  bool take_oneline(std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (in_commit_ || line.size() < 9 || blank == std::string_view::npos || blank < 6) return false;
    const std::string_view word = line.substr(0, blank);
    if (!oneline_ && !vcs::is_hex_word(word)) return false;
    flush_commit(records_, rows_, commit_);
    std::string out(word);
    out += ' ';
    const std::string_view rest = text::trim(line.substr(blank + 1));
    out += reflog_ && is_reflog_selector_entry(rest) ? compact_git_reflog_line(rest) : std::string(rest);
    records_.push_back(VcsRecord::line(std::move(out)));
    in_commit_ = false;
    return true;
  }

  // "<hash> HEAD@{N}: ..." and "HEAD@{N}: ..." reflog entries.
  bool take_reflog(std::string_view line) {
    if (const std::size_t blank = line.find(' '); blank != std::string_view::npos) {
      const std::string_view after = line.substr(blank + 1);
      if (after.size() >= 6 && after.starts_with("HEAD@{")) {
        std::string out(line.substr(0, blank));
        out += ' ';
        out += reflog_text(after);
        records_.push_back(VcsRecord::line(std::move(out)));
        return true;
      }
    }
    if (!line.starts_with("HEAD@{")) return false;
    records_.push_back(VcsRecord::line(reflog_text(line)));
    return true;
  }

  // A line inside a commit: a header field, a stat or summary line, or message text.
  void take_commit_body(std::string_view line) {
    if (line.starts_with("Merge: ")) {
      commit_.merge = std::string(text::trim(line.substr(7)));
      std::replace(commit_.merge.begin(), commit_.merge.end(), ' ', '+');
    } else if (line.starts_with("Author:")) {
      commit_.author = std::string(line);
    } else if (line.starts_with("Date:")) {
      commit_.date = std::string(line);
    } else if (line.starts_with("AuthorDate:")) {
      commit_.date = std::string(text::trim(line.substr(11)));
    } else if (line.starts_with("Commit:")) {
      commit_.committer = std::string(text::trim(line.substr(7)));
    } else if (line.starts_with("CommitDate:")) {
      commit_.commit_date = std::string(text::trim(line.substr(11)));
    } else if (is_graph_only(line)) {
      // Graph drawing carries no content.
    } else if (detail::is_stat_line(line)) {
      // A commit's files follow its row, as they follow its message in the log.
      flush_commit(records_, rows_, commit_);
      records_.push_back(VcsRecord::line(compact_diff_stat_line(line)));
    } else if (detail::is_summary_line(line)) {
      flush_commit(records_, rows_, commit_);
      records_.push_back(VcsRecord::line(compact_git_summary_line(line)));
    } else if (line.starts_with("Reflog:")) {
      records_.push_back(VcsRecord::line(reflog_text(line)));
    } else if (is_patch_line(line)) {
      // Patch text is left to the diff compactors.
    } else {
      take_message(line);
    }
  }

  void take_message(std::string_view line) {
    if (!commit_.message.empty()) commit_.message += ' ';
    commit_.message += line;
  }

  const bool shortlog_;
  const bool reflog_;
  const bool oneline_;
  std::vector<VcsRecord> records_;
  std::vector<AuthoredRow> rows_;
  PendingCommit commit_;
  bool in_commit_ = false;
  bool in_patch_ = false;  // past the commit's "diff --git" line
  std::string bucket_header_;
  std::vector<std::string> bucket_entries_;
};

}  // namespace

std::optional<VcsDocument> GitLogParser::parse(std::string_view text) const {
  // The command line as typed, without a shell prompt in front.
  const std::string mode_line =
      text::to_ascii_lower(text::trim(vcs::cleaned_command_line(text::trim(vcs_kit::header_line(text)))));
  LogReader reader(text, mode_line);
  for (std::string_view printed : text::lines(text, text::LineBreaks::kLf)) reader.read_printed(printed);
  return vcs_kit::doc_if_any(VcsDocKind::kLog, std::move(reader).finish());
}

}  // namespace brevitron::vcs_git
