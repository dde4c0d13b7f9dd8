#pragma once
// Git module parsers: each reads the output of one git subcommand into one-line
// records (commit lines, status entries, branch and transfer results), dropping
// the echoed command, hints and progress chatter. Run them through
// `process_parser`, which puts the block's command line on top.

#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron::vcs_git {

using vcs_kit::VcsDocKind;

enum class GitRecordKind { kBranch, kStatus, kMessage, kChangeset, kNote, kLine };

// One output line of a Git parser; every variant owns its texts.
class VcsRecord : public vcs_kit::KindedRecord<VcsRecord, GitRecordKind> {
 public:
  using Kind = GitRecordKind;

  static VcsRecord branch(std::string text) { return {Kind::kBranch, std::move(text)}; }
  static VcsRecord status(std::optional<std::string> status, std::string path) {
    return {Kind::kStatus, std::move(path), std::move(status)};
  }
  static VcsRecord message(std::string text) { return {Kind::kMessage, std::move(text)}; }
  static VcsRecord changeset(std::string text) { return {Kind::kChangeset, std::move(text)}; }
  static VcsRecord note(std::string text) { return {Kind::kNote, std::move(text)}; }
  static VcsRecord line(std::string text) { return {Kind::kLine, std::move(text)}; }

  void render_to(std::string& out) const;

  bool operator==(const VcsRecord&) const = default;

 private:
  using KindedRecord::KindedRecord;
};

using VcsDocument = vcs_kit::VcsDocument<VcsRecord>;
using VcsParser = vcs_kit::VcsParser<VcsRecord>;

// Renders the records of `parser` under the block's first non-blank line;
// returns `text` unchanged when the parser recognises nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);

#define BREVITRON_GIT_PARSER(Name)                                          \
  struct Name final : VcsParser {                                           \
    std::optional<VcsDocument> parse(std::string_view text) const override; \
  }
BREVITRON_GIT_PARSER(GitLogParser);
BREVITRON_GIT_PARSER(GitStatusParser);
BREVITRON_GIT_PARSER(GitDiffParser);
BREVITRON_GIT_PARSER(GitShowParser);
BREVITRON_GIT_PARSER(GitBlameParser);
BREVITRON_GIT_PARSER(GitRmParser);
BREVITRON_GIT_PARSER(GitTagParser);
BREVITRON_GIT_PARSER(GitRemoteParser);
BREVITRON_GIT_PARSER(GitMergeParser);
BREVITRON_GIT_PARSER(GitRebaseParser);
BREVITRON_GIT_PARSER(GitFetchParser);
BREVITRON_GIT_PARSER(GitPushParser);
BREVITRON_GIT_PARSER(GitPullParser);
BREVITRON_GIT_PARSER(GitResetParser);
BREVITRON_GIT_PARSER(GitRestoreParser);
BREVITRON_GIT_PARSER(GitSwitchParser);
BREVITRON_GIT_PARSER(GitBranchParser);
BREVITRON_GIT_PARSER(GitCheckoutParser);
BREVITRON_GIT_PARSER(GitBisectParser);
BREVITRON_GIT_PARSER(GitCleanParser);
BREVITRON_GIT_PARSER(GitSubmoduleParser);
BREVITRON_GIT_PARSER(GitCherryPickParser);
BREVITRON_GIT_PARSER(GitRevertParser);
BREVITRON_GIT_PARSER(GitStashParser);
#undef BREVITRON_GIT_PARSER

// Shared pieces of the parsers above. All take borrowed text and return owned text.
// The name of an "Author:" line as written ("Ada Lovelace"); its address when it has no name.
std::string author_name(std::string_view text);
std::string normalize_git_datetime(std::string_view text);
std::string compact_git_reflog_line(std::string_view line);
std::string compact_git_summary_line(std::string_view line);
std::string compact_diff_stat_line(std::string_view line);
std::string compact_decoration(std::string_view decoration);

void flush_git_shortlog_bucket(std::vector<VcsRecord>& records, std::string& header, std::vector<std::string>& entries);
void flush_git_show_commit(std::vector<VcsRecord>& records, std::string& hash, std::string& author, std::string& date,
                           std::vector<std::string>& message_lines);

bool is_git_hint_line(std::string_view line);
bool looks_like_vcs_path(std::string_view text);
bool is_git_transfer_noise(std::string_view line);
std::string normalize_error_line(std::string_view line);
std::string collapse_multi_spaces(std::string_view text);
// (one-character status, path), or nothing.
std::optional<std::pair<std::string, std::string>> parse_simple_status_path(std::string_view line);
std::vector<VcsRecord> parse_git_pull_records(std::string_view text);
std::vector<VcsRecord> parse_git_remote_transfer_records(std::string_view text, std::string_view header_prefix);

}  // namespace brevitron::vcs_git
