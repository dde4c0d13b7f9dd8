// git log (full, one-line, graph, patch, stat), git reflog and git shortlog:
// one line per commit, reflog entry or author.

#include "core/utils/text.hpp"
#include "core/text/ascii.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"

#include <algorithm>
#include <array>

namespace brevitron::vcs_git {
namespace {

using detail::contains;

// The six texts of the commit being read; a commit with an empty hash is not written.
struct PendingCommit {
  std::string hash;
  std::string author;
  std::string date;
  std::string message;
  std::string merge;
  std::string decoration;
};

void flush_commit(std::vector<VcsRecord>& records, PendingCommit& commit, const HashPrefixMap& map) {
  if (commit.hash.empty()) return;
  std::string line = shown_hash(map, commit.hash);
  auto add = [&](std::string_view part) {
    if (part.empty()) return;
    line += ' ';
    line += part;
  };
  const std::string login = extract_author_local(commit.author);
  if (!login.empty()) add("@" + login);
  if (!commit.date.empty()) add(normalize_git_datetime(commit.date));
  add(commit.decoration);
  if (!commit.merge.empty()) add("merge=" + commit.merge);
  add(commit.message);
  records.push_back(VcsRecord::line(std::move(line)));
  commit = PendingCommit{};
}

// "Name (3):" -> "Name(3):"; nothing when the line is not an author header.
std::optional<std::string> shortlog_header(std::string_view line) {
  if (!line.ends_with("):")) return std::nullopt;
  const std::size_t open = line.rfind('(');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  const std::string_view name = text::trim(line.substr(0, open));
  if (name.empty()) return std::nullopt;
  const std::string_view digits = line.substr(open + 1, line.size() - 2 - open - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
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
  return std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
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

}  // namespace

std::optional<VcsDocument> GitLogParser::parse(std::string_view text) const {
  const std::string mode_line = text::to_ascii_lower(text::trim(vcs_kit::header_line(text)));
  const bool shortlog = mode_line.starts_with("git shortlog");
  const bool reflog = mode_line.starts_with("git reflog");
  const bool oneline = contains(text::to_ascii_lower(text), "--oneline");
  const HashPrefixMap map = build_shortest_unique_prefix_map(collect_git_log_hash_candidates(text));

  std::vector<VcsRecord> records;
  PendingCommit commit;
  bool in_commit = false;
  std::string bucket_header;
  std::vector<std::string> bucket_entries;
  auto reflog_text = [&](std::string_view s) { return reflog ? compact_git_reflog_line(s) : std::string(s); };

  detail::for_each_trimmed_line(text, [&](std::string_view raw) {
    if (text::starts_with_lower_ascii(raw, "git log") || text::starts_with_lower_ascii(raw, "git reflog") ||
        text::starts_with_lower_ascii(raw, "git shortlog")) {
      return;
    }
    const std::string_view line = strip_graph_prefix(raw);
    if (line.empty()) return;
    // A digest's count and omission lines say what was cut; they stand on their own.
    if (is_digest_line(line)) {
      flush_commit(records, commit, map);
      in_commit = false;
      records.push_back(VcsRecord::line(std::string(line)));
      return;
    }

    if (shortlog) {
      if (auto header = shortlog_header(line)) {
        flush_git_shortlog_bucket(records, bucket_header, bucket_entries);
        bucket_header = std::move(*header);
      } else if (!bucket_header.empty()) {
        bucket_entries.emplace_back(line);
      } else {
        records.push_back(VcsRecord::line(std::string(line)));
      }
      return;
    }

    if (line.starts_with("commit ")) {
      flush_commit(records, commit, map);
      std::string_view rest = line.substr(7);
      const std::size_t blank = rest.find(' ');
      commit.hash = std::string(rest.substr(0, blank));
      commit.decoration.clear();
      if (blank != std::string_view::npos) {
        const std::string_view after = text::trim(rest.substr(blank));
        const std::size_t open = after.find('(');
        const std::size_t close = after.rfind(')');
        if (open != std::string_view::npos && close != std::string_view::npos && close >= open) {
          commit.decoration = compact_decoration(after.substr(open, close - open + 1));
        }
      }
      in_commit = true;
      return;
    }
    const std::size_t blank = line.find(' ');
    if (!in_commit && line.size() >= 9 && blank != std::string_view::npos && blank >= 6) {
      const std::string_view word = line.substr(0, blank);
      if (oneline || detail::is_hex_word(word)) {
        flush_commit(records, commit, map);
        const auto it = map.find(word);
        std::string out = it != map.end() ? it->second : std::string(word);
        out += ' ';
        out += text::trim(line.substr(blank + 1));
        records.push_back(VcsRecord::line(std::move(out)));
        in_commit = false;
        return;
      }
    }
    if (blank != std::string_view::npos) {
      const std::string_view after = line.substr(blank + 1);
      if (after.size() >= 6 && after.starts_with("HEAD@{")) {
        std::string out = shown_hash(map, line.substr(0, blank));
        out += ' ';
        out += reflog_text(after);
        records.push_back(VcsRecord::line(std::move(out)));
        return;
      }
    }
    if (line.starts_with("HEAD@{")) {
      records.push_back(VcsRecord::line(reflog_text(line)));
      return;
    }
    if (!in_commit) return;
    if (line.starts_with("Merge: ")) {
      commit.merge = std::string(text::trim(line.substr(7)));
      std::replace(commit.merge.begin(), commit.merge.end(), ' ', '+');
    } else if (line.starts_with("Author:")) {
      commit.author = std::string(line);
    } else if (line.starts_with("Date:")) {
      commit.date = std::string(line);
    } else if (is_graph_only(line)) {
      // Graph drawing carries no content.
    } else if (detail::is_stat_line(line)) {
      records.push_back(VcsRecord::line(compact_diff_stat_line(line)));
    } else if (detail::is_summary_line(line)) {
      records.push_back(VcsRecord::line(compact_git_summary_line(line)));
    } else if (line.starts_with("Reflog:")) {
      records.push_back(VcsRecord::line(reflog_text(line)));
    } else if (is_patch_line(line)) {
      // Patch text is left to the diff compactors.
    } else {
      if (!commit.message.empty()) commit.message += ' ';
      commit.message += line;
    }
  });
  flush_commit(records, commit, map);
  flush_git_shortlog_bucket(records, bucket_header, bucket_entries);
  return vcs_kit::doc_if_any(VcsDocKind::kLog, std::move(records));
}

}  // namespace brevitron::vcs_git
