#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/vcs_az_plugin/az_compact.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_base/lines.hpp"
#include "plugins/vcs_bitbucket_plugin/bitbucket_compact.hpp"
#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"
#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"
#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_gerrit_plugin/gerrit_compact.hpp"
#include "plugins/vcs_gh_plugin/gh_compact.hpp"
#include "plugins/vcs_glab_plugin/glab_compact.hpp"
#include "plugins/vcs_hg_plugin/hg_compact.hpp"
#include "plugins/vcs_p4_plugin/p4_compact.hpp"
#include "plugins/vcs_plugin/ai_routing.hpp"
#include "plugins/vcs_repo_plugin/repo_compact.hpp"
#include "plugins/vcs_svn_plugin/svn_compact.hpp"

#include <algorithm>
#include <array>

namespace brevitron {
namespace vcs {
namespace {

// Profiles 1 to 4 force a kind; anything from 5 on reads as none.
constexpr std::uint8_t kProfileCount = 5;
constexpr std::uint8_t kStatusProfile = 1;
constexpr std::uint8_t kLogProfile = 2;
constexpr std::uint8_t kDiffProfile = 3;
constexpr std::uint8_t kOtherProfile = 4;

// A profile that forces a kind: every block is version-control output of it.
bool forces_kind(std::uint8_t profile) { return profile >= kStatusProfile && profile <= kOtherProfile; }

// The tool tests of classification, in order: the first that holds names the tool.
struct BlockTest {
  bool (*holds)(std::string_view);
  VcsTool tool;
};

bool has_git_diff_header(std::string_view text) {
  return text::to_ascii_lower(text).find("diff --git ") != std::string::npos;
}

constexpr std::array<BlockTest, 40> kBlockTests = {{
    {looks_like_git_show, VcsTool::kGit},
    {looks_like_git_log, VcsTool::kGit},
    {has_git_diff_header, VcsTool::kGit},
    {vcs_gh::is_gh_log_block, VcsTool::kGit},
    {vcs_glab::is_glab_log_block, VcsTool::kGit},
    {vcs_az::is_az_log_block, VcsTool::kGit},
    {vcs_bitbucket::is_bitbucket_log_block, VcsTool::kGit},
    {vcs_repo::is_repo_log_block, VcsTool::kGit},
    {vcs_gerrit::is_gerrit_log_block, VcsTool::kGit},
    {looks_like_svn_log, VcsTool::kSvn},
    {looks_like_svn_diff, VcsTool::kSvn},
    {looks_like_hg_log, VcsTool::kHg},
    {looks_like_hg_diff, VcsTool::kHg},
    {looks_like_p4_changes, VcsTool::kP4},
    {looks_like_p4_describe, VcsTool::kP4},
    {looks_like_p4_labels, VcsTool::kP4},
    {looks_like_cvs_log, VcsTool::kCvs},
    {looks_like_cvs_diff, VcsTool::kCvs},
    {looks_like_bzr_log, VcsTool::kBzr},
    {looks_like_bzr_diff, VcsTool::kBzr},
    {looks_like_fossil_log, VcsTool::kFossil},
    {looks_like_fossil_diff, VcsTool::kFossil},
    {looks_like_darcs_log, VcsTool::kDarcs},
    {looks_like_darcs_diff, VcsTool::kDarcs},
    {looks_like_git_status_fragment, VcsTool::kGit},
    {looks_like_p4_fstat, VcsTool::kP4},
    {looks_like_p4_where, VcsTool::kP4},
    {looks_like_p4_info, VcsTool::kP4},
    {looks_like_p4_dirs, VcsTool::kP4},
    {looks_like_svn_blame, VcsTool::kSvn},
    {looks_like_svn_list, VcsTool::kSvn},
    {looks_like_svn_prop, VcsTool::kSvn},
    {looks_like_svn_info, VcsTool::kSvn},
    {looks_like_svn_status, VcsTool::kSvn},
    {looks_like_hg_status, VcsTool::kHg},
    {looks_like_p4_opened, VcsTool::kP4},
    {looks_like_cvs_status, VcsTool::kCvs},
    {looks_like_bzr_status, VcsTool::kBzr},
    {looks_like_fossil_status, VcsTool::kFossil},
    {looks_like_darcs_status, VcsTool::kDarcs},
}};

// The tool whose log the text begins as when no command line heads it (a
// slice cut from the middle of a long log): each module knows its own log's
// opening lines, strictly enough that other tools' text does not match.
std::optional<VcsTool> log_tool_by_shape(std::string_view text) {
  if (reads_as_git_history(text)) return VcsTool::kGit;
  if (vcs_svn::begins_as_svn_log(text)) return VcsTool::kSvn;
  if (vcs_hg::begins_as_hg_log(text)) return VcsTool::kHg;
  if (vcs_bzr::begins_as_bzr_log(text)) return VcsTool::kBzr;
  if (vcs_p4::begins_as_p4_changes(text)) return VcsTool::kP4;
  if (vcs_cvs::begins_as_cvs_log(text)) return VcsTool::kCvs;
  if (vcs_darcs::begins_as_darcs_log(text)) return VcsTool::kDarcs;
  if (vcs_fossil::begins_as_fossil_timeline(text)) return VcsTool::kFossil;
  return std::nullopt;
}

// With the switch on, the tool whose record output (an svn info, an hg summary) opens the
// text without its command line. With the switch off such a text stays with
// the plugins that read it as fields.
std::optional<VcsTool> record_tool_by_shape(std::string_view text) {
  if (!ai_compact_mode()) return std::nullopt;
  if (vcs_svn::begins_as_svn_info(text)) return VcsTool::kSvn;
  if (vcs_hg::begins_as_hg_summary(text)) return VcsTool::kHg;
  return std::nullopt;
}

// Detection confidences.
constexpr float kForcedConfidence = 1.0F;
constexpr float kStatusOrInfoConfidence = 0.99F;
constexpr float kLogConfidence = 0.95F;
constexpr float kStatusWordBase = 0.65F;
constexpr float kPlainBase = 0.45F;
constexpr float kRevisionBonus = 0.10F;
constexpr float kPerCommandHit = 0.04F;
constexpr float kMaxCommandBonus = 0.20F;
// A git-style diff belongs to the diff plugin first; vcs stays below its sticky threshold.
constexpr float kGitDiffCap = 0.55F;
constexpr float kMaxScored = 0.95F;

std::optional<VcsOutputKind> intent_of(std::string_view raw) {
  const RunRouteCapability* capability = vcs_route_capability();
  if (capability == nullptr) return std::nullopt;
  const auto parsed = parse_command_from_raw(raw);
  if (!parsed) return std::nullopt;
  const OrderedMap<std::string>* table = capability->run_intents.find(parsed->tool);
  if (table == nullptr) return std::nullopt;
  const std::string* word = table->find(parsed->subcommand);
  if (word == nullptr) return VcsOutputKind::kOther;
  const std::string lower = text::to_ascii_lower(*word);
  if (lower == "status") return VcsOutputKind::kStatus;
  if (lower == "diff") return VcsOutputKind::kDiff;
  if (lower == "log") return VcsOutputKind::kLog;
  return VcsOutputKind::kOther;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The parsed command's tool and subcommand, both empty without one.
struct CommandWords {
  std::string tool;
  std::string sub;
  bool is(std::string_view t, std::string_view s) const { return tool == t && sub == s; }
};

// With the AI-compact switch on, a subcommand that has a compactor or parser of
// its own picks the route that holds it, whatever the block's lines look like:
// the command line says what the output is better than any content test.
bool ai_command_in(const CommandWords& w, std::string_view tool, std::initializer_list<std::string_view> subs) {
  return w.tool == tool && is_one_of(w.sub, subs);
}

// The kind questions asked of a block whose tool is known, one set per road.
struct KindTests {
  bool (*status)(VcsTool, std::string_view, const CommandWords&);
  bool (*log)(VcsTool, std::string_view, const CommandWords&);
  bool (*other)(VcsTool, std::string_view, const CommandWords&);
};

// --- Rules both roads share.

// A rebase or bisect prints status lines, but its output is a log.
bool is_git_rebase_or_bisect(const CommandWords& w) { return w.is("git", "rebase") || w.is("git", "bisect"); }

bool git_status_by_shape(std::string_view raw, const CommandWords& w) {
  return w.is("git", "clean") || looks_like_git_status(raw) || looks_like_git_status_fragment(raw);
}

// The p4 subcommands that settle the status question; nullopt for the rest.
std::optional<bool> p4_status_by_subcommand(const CommandWords& w) {
  if (w.is("p4", "sync")) return true;
  if (w.tool == "p4" && is_one_of(w.sub, {"describe", "diff", "diff2"})) return false;
  return std::nullopt;
}

bool git_log_rule(std::string_view raw, const CommandWords& w) {
  return (w.tool == "git" && is_one_of(w.sub, {"push", "fetch", "submodule", "bisect", "tag", "cherry-pick", "revert",
                                               "reset", "merge", "stash", "log", "rebase", "pull", "reflog",
                                               "shortlog", "whatchanged"})) ||
         looks_like_git_log(raw) || (w.tool.empty() && opens_as_git_log(raw));
}

// hg asks its module on both roads: the changeset listings share one shape.
bool hg_log_rule(std::string_view raw, const CommandWords& w) {
  return (w.tool == "hg" && is_one_of(w.sub, {"pull", "push", "commit", "branches", "clone"})) ||
         vcs_hg::is_hg_log_block(raw) || vcs_hg::is_hg_heads_block(raw) || vcs_hg::is_hg_outgoing_block(raw) ||
         vcs_hg::is_hg_incoming_block(raw) || vcs_hg::is_hg_parents_block(raw);
}

// A blame is known by its rows when no command line heads it.
bool git_other_rule(std::string_view raw, const CommandWords& w) {
  return (w.tool == "git" && is_one_of(w.sub, {"worktree", "grep", "blame"})) ||
         (w.tool.empty() && opens_as_git_blame(raw));
}

// --- The lossless road: what the block looks like (vcs_base's detectors).

bool status_by_shape(VcsTool tool, std::string_view raw, const CommandWords& w) {
  switch (tool) {
    case VcsTool::kGit: return !is_git_rebase_or_bisect(w) && git_status_by_shape(raw, w);
    case VcsTool::kSvn: return looks_like_svn_status(raw);
    case VcsTool::kHg: return looks_like_hg_status(raw);
    case VcsTool::kP4:
      if (const std::optional<bool> settled = p4_status_by_subcommand(w)) return *settled;
      return looks_like_p4_opened(raw);
    case VcsTool::kCvs: return looks_like_cvs_status(raw);
    case VcsTool::kBzr: return looks_like_bzr_status(raw);
    case VcsTool::kFossil: return looks_like_fossil_status(raw);
    case VcsTool::kDarcs: return looks_like_darcs_status(raw);
  }
  return false;
}

bool log_by_shape(VcsTool tool, std::string_view raw, const CommandWords& w) {
  switch (tool) {
    case VcsTool::kGit: return git_log_rule(raw, w);
    case VcsTool::kSvn: return looks_like_svn_log(raw);
    case VcsTool::kHg: return hg_log_rule(raw, w);
    case VcsTool::kP4: return looks_like_p4_changes(raw) || looks_like_p4_labels(raw);
    case VcsTool::kCvs: return looks_like_cvs_log(raw);
    case VcsTool::kBzr: return looks_like_bzr_log(raw);
    case VcsTool::kFossil: return looks_like_fossil_log(raw);
    case VcsTool::kDarcs: return looks_like_darcs_log(raw);
  }
  return false;
}

bool other_by_shape(VcsTool tool, std::string_view raw, const CommandWords& w) {
  switch (tool) {
    case VcsTool::kGit: return git_other_rule(raw, w);
    case VcsTool::kSvn:
      return looks_like_svn_blame(raw) || looks_like_svn_list(raw) || looks_like_svn_prop(raw) ||
             looks_like_svn_info(raw);
    case VcsTool::kP4:
      return looks_like_p4_fstat(raw) || vcs_p4::p4_subcommand_is(raw, "where") || looks_like_p4_info(raw) ||
             vcs_p4::p4_subcommand_is(raw, "dirs");
    default: return false;
  }
}

constexpr KindTests kByShape{status_by_shape, log_by_shape, other_by_shape};

// --- The AI-compact road: which subcommand the block is the output of (the
// tool modules' tests), so that each subcommand reaches its own parser.

bool status_by_command(VcsTool tool, std::string_view raw, const CommandWords& w) {
  switch (tool) {
    case VcsTool::kGit:
      if (is_git_rebase_or_bisect(w)) return false;
      if (ai_command_in(w, "git", {"checkout", "restore", "switch"}) || w.is("repo", "status")) return true;
      return git_status_by_shape(raw, w);
    case VcsTool::kSvn: return vcs_svn::is_svn_status_block(raw);
    case VcsTool::kHg: return vcs_hg::is_hg_status_block(raw);
    case VcsTool::kP4:
      if (const std::optional<bool> settled = p4_status_by_subcommand(w)) return *settled;
      return ai_command_in(w, "p4", {"opened", "move", "copy", "integrate", "edit", "add", "delete"}) ||
             vcs_p4::is_p4_opened_block(raw);
    case VcsTool::kCvs: return vcs_cvs::is_cvs_status_block(raw);
    case VcsTool::kBzr: return vcs_bzr::is_bzr_status_block(raw);
    case VcsTool::kFossil: return vcs_fossil::is_fossil_status_block(raw);
    case VcsTool::kDarcs: return vcs_darcs::is_darcs_status_block(raw);
  }
  return false;
}

bool log_by_command(VcsTool tool, std::string_view raw, const CommandWords& w) {
  switch (tool) {
    case VcsTool::kGit: return git_log_rule(raw, w);
    case VcsTool::kSvn: return vcs_svn::is_svn_log_block(raw);
    case VcsTool::kHg:
      return ai_command_in(w, "hg", {"merge", "rollback", "backout", "shelve", "graft", "histedit", "phase",
                                     "bookmarks", "tag", "incoming", "outgoing", "heads", "parents"}) ||
             hg_log_rule(raw, w);
    case VcsTool::kP4:
      return ai_command_in(w, "p4", {"shelve", "unshelve", "filelog", "submit"}) ||
             vcs_p4::is_p4_changes_block(raw) || vcs_p4::is_p4_labels_block(raw);
    case VcsTool::kCvs: return vcs_cvs::is_cvs_log_block(raw) || vcs_cvs::begins_as_cvs_log(raw);
    case VcsTool::kBzr: return vcs_bzr::is_bzr_log_block(raw);
    case VcsTool::kFossil: return vcs_fossil::is_fossil_log_block(raw);
    case VcsTool::kDarcs: return vcs_darcs::is_darcs_log_block(raw) || vcs_darcs::begins_as_darcs_log(raw);
  }
  return false;
}

bool other_by_command(VcsTool tool, std::string_view raw, const CommandWords& w) {
  switch (tool) {
    case VcsTool::kGit:
      // The code-hosting tools ride on git; each route has a row for them, and
      // "other" comes last, so a profile still picks the route it names.
      return ai_command_in(w, "git", {"rm", "branch", "remote"}) ||
             is_one_of(w.tool, {"gh", "glab", "az", "bitbucket", "gerrit", "repo"}) || git_other_rule(raw, w);
    case VcsTool::kHg:
      return ai_command_in(w, "hg", {"copy", "move", "purge", "paths", "verify", "config", "archive", "identify",
                                     "transplant"});
    case VcsTool::kSvn:
      return vcs_svn::is_svn_blame_block(raw) || vcs_svn::is_svn_list_block(raw) || vcs_svn::is_svn_prop_block(raw) ||
             vcs_svn::is_svn_info_block(raw);
    case VcsTool::kP4:
      return ai_command_in(w, "p4", {"users", "workspaces", "depot", "files", "resolve", "revert", "branch", "label",
                                     "tag"}) ||
             vcs_p4::is_p4_fstat_block(raw) || vcs_p4::p4_subcommand_is(raw, "where") || vcs_p4::is_p4_info_block(raw) ||
             vcs_p4::p4_subcommand_is(raw, "dirs");
    default: return false;
  }
}

constexpr KindTests kByCommand{status_by_command, log_by_command, other_by_command};

// Both roads tell a diff by its shape.
bool diff_by_shape(VcsTool tool, std::string_view raw) {
  switch (tool) {
    case VcsTool::kGit: return looks_like_git_diff(raw);
    case VcsTool::kSvn: return looks_like_svn_diff(raw);
    case VcsTool::kHg: return looks_like_hg_diff(raw);
    case VcsTool::kP4: return looks_like_p4_describe(raw);
    case VcsTool::kCvs: return looks_like_cvs_diff(raw);
    case VcsTool::kBzr: return looks_like_bzr_diff(raw);
    case VcsTool::kFossil: return looks_like_fossil_diff(raw);
    case VcsTool::kDarcs: return looks_like_darcs_diff(raw);
  }
  return false;
}

// What decide_output_kind knows of a block before it asks the kind questions.
struct KindFacts {
  // Git name-only output under the diff profile is not taken for status.
  bool name_list_under_diff = false;
  bool show = false;  // a git show: one commit with its changes
};

// A log of several commits with their stats or names, but no patch: the log
// reader keeps each commit's files on lines of their own, where the show
// reader would join them to the last commit's message.
bool is_log_without_patches(std::string_view raw, const CommandWords& w) {
  if (has_git_diff_header(raw)) return false;
  if (w.is("git", "log") || w.is("git", "whatchanged")) return true;
  std::size_t commits = 0;
  for (std::string_view line : text::lines(raw, text::LineBreaks::kLf)) {
    if (line.starts_with("commit ") && ++commits > 1) return true;
  }
  return false;
}

// The kind when the installed route names the subcommand's kind.
VcsOutputKind kind_by_intent(VcsOutputKind intent, const KindFacts& facts) {
  switch (intent) {
    case VcsOutputKind::kStatus: return facts.name_list_under_diff ? VcsOutputKind::kNone : VcsOutputKind::kStatus;
    case VcsOutputKind::kLog: return facts.show ? VcsOutputKind::kShow : VcsOutputKind::kLog;
    default: return intent;
  }
}

// The kind by the profile, which forces one, else by the road's tests, asked in order.
VcsOutputKind kind_by_tests(VcsTool tool, std::string_view raw, const CommandWords& words, std::uint8_t profile,
                            const KindFacts& facts, const KindTests& tests) {
  // A git log's messages may quote status lines ("Untracked files:"); it is no status.
  const bool git_log =
      tool == VcsTool::kGit && (words.is("git", "log") || (!opens_as_git_blame(raw) && reads_as_git_history(raw)));
  if (!facts.name_list_under_diff &&
      (profile == kStatusProfile || (!git_log && tests.status(tool, raw, words)))) {
    return VcsOutputKind::kStatus;
  }
  if (facts.show) return VcsOutputKind::kShow;
  if (profile == kDiffProfile || diff_by_shape(tool, raw)) return VcsOutputKind::kDiff;
  if (profile == kLogProfile || tests.log(tool, raw, words)) return VcsOutputKind::kLog;
  if (profile == kOtherProfile || tests.other(tool, raw, words)) return VcsOutputKind::kOther;
  return VcsOutputKind::kNone;
}

}  // namespace

bool ai_compact_mode() { return current_thread_switches().ai_compact_mode; }

std::uint8_t ai_profile() {
  const std::uint8_t profile = current_thread_switches().ai_profile;
  return profile < kProfileCount ? profile : 0;
}

VcsOutputKind decide_output_kind(std::string_view raw, std::optional<VcsTool> tool) {
  CommandWords words;
  if (const auto parsed = parse_command_from_raw(raw)) {
    words.tool = parsed->tool;
    words.sub = parsed->subcommand;
  }
  if (tool == VcsTool::kCvs && words.is("cvs", "history")) return VcsOutputKind::kCvsHistory;
  const std::uint8_t profile = ai_profile();
  const KindFacts facts{
      .name_list_under_diff =
          tool == VcsTool::kGit && profile == kDiffProfile && looks_like_git_name_only_or_status(raw),
      .show = tool == VcsTool::kGit && looks_like_git_show(raw) && !is_log_without_patches(raw, words),
  };
  if (const std::optional<VcsOutputKind> intent = intent_of(raw)) return kind_by_intent(*intent, facts);
  if (!tool) return VcsOutputKind::kNone;
  return kind_by_tests(*tool, raw, words, profile, facts, ai_compact_mode() ? kByCommand : kByShape);
}

}  // namespace vcs

namespace vcs {
namespace {

// The keyword of the command word the first line opens with, once cleaned of
// its prompt; none when the line holds no command word.
std::optional<std::string> first_line_keyword(std::string_view cleaned) {
  if (cleaned.empty()) return std::nullopt;
  std::string storage;
  const std::optional<std::string_view> word = first_command_word_view(cleaned, storage);
  if (!word) return std::nullopt;
  return normalize_command_keyword(*word);
}

// With the switch on, a block is rewritten only when it is known for a
// version-control tool's output: its command line or the caller's profile
// names it, or it is shaped as a log, blame, status, show or diff. A text that
// the looser tests only guess at (a configuration file whose lines look like
// `svn list` entries) keeps the lossless road: a guess must not cost its lines.
bool known_for_ai_compact(std::string_view raw) {
  const std::uint8_t profile = ai_profile();
  if (forces_kind(profile)) return true;
  // An indented command is a document's example (a README's code block), not
  // the line a tool's output is headed by: it names no output.
  const std::string_view written = first_non_blank_line(raw);
  const bool indented = written.starts_with(' ') || written.starts_with('\t');
  const std::string_view first = first_non_empty_line(raw);
  // Nor does a capitalised tool name: "Git - fast, scalable ..." over a rule
  // of "=" is a document's heading; a command is typed in small letters.
  std::string storage;
  const std::optional<std::string_view> first_word = first_command_word_view(first, storage);
  const bool capitalised = first_word && !first_word->empty() && first_word->front() >= 'A' && first_word->front() <= 'Z';
  const bool may_be_command = !indented && !capitalised;
  if (may_be_command && infer_tool_from_explicit_command(raw)) return true;
  if (const auto keyword = first_line_keyword(cleaned_command_line(first));
      may_be_command && keyword && vcs_tool_from_keyword(*keyword)) {
    return true;
  }
  return log_tool_by_shape(raw) || looks_like_git_status(raw) ||
         looks_like_git_show(raw) || looks_like_git_log(raw) || has_git_diff_header(raw) ||
         looks_like_hg_log(raw) || looks_like_hg_diff(raw) || looks_like_svn_diff(raw) || annotation_tool(raw) ||
         record_tool_by_shape(raw);
}

}  // namespace
}  // namespace vcs

std::optional<vcs::VcsTool> VcsPlugin::classify_tool(std::string_view text) const {
  // The first line is read once when its two cleanings agree, which is almost always.
  const std::string_view line = vcs::first_non_empty_line(text);
  const std::string_view cleaned = vcs::cleaned_command_line(line);
  // The cleaned word's keyword is looked up once: when the line needed no
  // cleaning, the test below reads the same word and this same answer.
  const std::optional<std::string> cleaned_keyword = vcs::first_line_keyword(cleaned);
  if (cleaned_keyword) {
    if (const auto tool = vcs::vcs_tool_from_keyword(*cleaned_keyword)) return tool;
  }
  // A code-hosting tool's output rides on git's; its own module reads it.
  if (cleaned_keyword && vcs::is_hosting_command_line(cleaned)) return vcs::VcsTool::kGit;
  if (const auto tool = vcs::log_tool_by_shape(text)) return tool;
  if (const auto tool = vcs::annotation_tool(text)) return tool;
  if (const auto tool = vcs::record_tool_by_shape(text)) return tool;
  if (vcs::opens_as_git_status(text)) return vcs::VcsTool::kGit;
  // A readable first word that names no tool ends classification: other tool
  // output without its command line is left to the other plugins.
  if (!line.empty()) {
    if (line == cleaned) {
      if (cleaned_keyword && !cleaned_keyword->empty()) return std::nullopt;
    } else {
      std::string storage;
      if (const std::optional<std::string_view> word = vcs::first_command_word_view(line, storage)) {
        const std::string keyword = vcs::normalize_command_keyword(*word);
        if (!keyword.empty() && !vcs::vcs_tool_from_keyword(keyword)) return std::nullopt;
      }
    }
  }
  for (const vcs::BlockTest& test : vcs::kBlockTests) {
    if (test.holds(text)) return test.tool;
  }
  const std::string lower = text::to_ascii_lower(text);
  std::optional<vcs::VcsTool> best;
  std::size_t best_score = 0;
  for (vcs::VcsTool tool : vcs::kAllTools) {
    const std::vector<std::string>* phrases = signatures_for(tool);
    if (phrases == nullptr) continue;
    // A phrase longer than the text cannot be in it: no lower-cased copy for it.
    const auto n = static_cast<std::size_t>(std::count_if(phrases->begin(), phrases->end(), [&](const std::string& p) {
      return p.size() <= lower.size() && lower.contains(text::to_ascii_lower(p));
    }));
    if (n == 0) continue;
    std::size_t score = 2 * n;
    if (const auto* words = commands_for(tool); words != nullptr && vcs::command_hits(lower, *words) > 0) ++score;
    if (!best || score > best_score) {
      best = tool;
      best_score = score;
    }
  }
  return best;
}

RestoreShapes VcsPlugin::restore_shapes() const {
  static constexpr RestoreTrigger kPipelineRecords[] = {kInlinePathsTrigger};
  return {{}, kPipelineRecords, false};
}

namespace vcs {
namespace {

// A line-by-line annotation (blame, annotate): each row ends in a line of the
// file, which may read as another tool's text (a compiler message in a test's
// source, a stack frame): the rows decide, not that column.
bool is_annotation_output(std::string_view text) {
  if (annotation_tool(text)) return true;
  const auto parsed = parse_command_from_raw(text);
  return parsed && vcs_tool_from_keyword(parsed->tool) &&
         is_one_of(parsed->subcommand, {"blame", "annotate", "ann", "praise"});
}

// The last line of a tail that holds more than blanks, its leading blanks
// kept (a bzr row of a repeated revision opens with blank columns); cvs's
// banner, which standard error may put after the rows, is passed over.
std::string_view last_row(std::string_view tail) {
  std::string_view row;
  for (std::string_view line : text::lines(tail, text::LineBreaks::kLf)) {
    if (text::trim(line).empty() || line.starts_with("Annotations for ") || line.starts_with("***************")) continue;
    row = line;
  }
  return row;
}

// The last filled line of a tail is a shell prompt: the input goes on past the tool's output.
bool ends_at_prompt(std::string_view tail) {
  const std::string_view last = last_filled_line(tail);
  return last.starts_with("$ ") || last == "$";
}

}  // namespace
}  // namespace vcs

bool VcsPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  if (vcs::ends_at_prompt(tail)) return false;
  // Git's diffs, shows and logs with patches are the diff reader's, which keeps
  // the commits' lines and trims the hunks' context.
  if (vcs::has_git_diff_header(head)) return false;
  // So are the hunks of any tool's log with patches (svn log --diff, hg log -p):
  // read apart, the diff reader trims their context.
  if (head.find("\n@@ -") != std::string_view::npos) return false;
  if (const auto tool = vcs::annotation_tool(head)) return vcs::is_annotation_row(*tool, vcs::last_row(tail));
  if (vcs::infer_tool_from_explicit_command(head)) {
    // A diff under its command line is the diff reader's too.
    const std::size_t lf = head.find('\n');
    return lf == std::string_view::npos || !is_whole_diff(head.substr(lf + 1), tail);
  }
  const auto tool = vcs::log_tool_by_shape(head);
  // A bare git log is cut into slices that each read as git's history anyway.
  return tool && *tool != vcs::VcsTool::kGit;
}

Detection VcsPlugin::detect(const Slice& slice) const {
  const std::uint8_t profile = vcs::ai_profile();
  if (vcs::ai_compact_mode() && vcs::forces_kind(profile)) return Detection{true, vcs::kForcedConfidence};
  const std::string_view text = slice.content;
  const auto tool = classify_tool(text);
  if (!tool) return Detection{};
  const std::string lower = text::to_ascii_lower(text);
  if (vcs::log_tool_by_shape(text) == tool) {
    // With the switch on a log is the log compactor's, which keeps each
    // commit's id, author and subject on one line. A log with its patches is
    // left to the diff plugin, as it is when a command line heads it: that one
    // keeps the commits' lines as written and trims the hunks' context.
    if (vcs::ai_compact_mode() && ((opens_as_git_log(text) && !vcs::has_git_diff_header(text)) || opens_as_git_blame(text))) {
      return Detection{true, vcs::kForcedConfidence};
    }
    return Detection{true, vcs::kLogConfidence};
  }
  // A blame's code column may hold anything (a "file:line: error:" string of
  // a compiler's test, say); under its command line it is the blame
  // compactor's, as it is without one.
  if (vcs::ai_compact_mode() && *tool == vcs::VcsTool::kGit) {
    if (const auto parsed = vcs::parse_command_from_raw(text); parsed && parsed->tool == "git" &&
                                                                 parsed->subcommand == "blame") {
      return Detection{true, vcs::kForcedConfidence};
    }
  }
  if (vcs::is_annotation_output(text)) return Detection{true, vcs::kLogConfidence};
  if (vcs::record_tool_by_shape(text) == tool) return Detection{true, vcs::kForcedConfidence};
  if (*tool == vcs::VcsTool::kSvn && vcs::looks_like_svn_info(text)) {
    return Detection{true, vcs::kStatusOrInfoConfidence};
  }
  if (*tool == vcs::VcsTool::kGit) {
    if (vcs::looks_like_git_status(text) || vcs::looks_like_git_status_fragment(text)) {
      return Detection{true, vcs::kStatusOrInfoConfidence};
    }
    if (vcs::looks_like_git_log(text) || vcs_gh::is_gh_log_block(text) || vcs_glab::is_glab_log_block(text) ||
        vcs_az::is_az_log_block(text) || vcs_bitbucket::is_bitbucket_log_block(text) ||
        vcs_repo::is_repo_log_block(text) || vcs_gerrit::is_gerrit_log_block(text)) {
      return Detection{true, vcs::kLogConfidence};
    }
  }
  float c = lower.contains("status") || lower.contains("changes not staged") ? vcs::kStatusWordBase
                                                                                         : vcs::kPlainBase;
  if (lower.contains("revision") || lower.contains("changeset")) c += vcs::kRevisionBonus;
  if (const auto* words = commands_for(*tool)) {
    const auto hits = static_cast<float>(vcs::command_hits(lower, *words));
    c += std::min(vcs::kPerCommandHit * hits, vcs::kMaxCommandBonus);
  }
  if (lower.contains("diff --git")) c = std::min(c, vcs::kGitDiffCap);
  return Detection{true, std::min(c, vcs::kMaxScored)};
}

bool VcsPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const std::uint8_t forced = vcs::ai_profile();
  if (vcs::ai_compact_mode() && vcs::forces_kind(forced)) return true;
  // Classification gives up at once when the first line's first word is
  // readable, leaves a keyword and names no tool. Without aliases only a tool
  // key or a code-hosting word in some ASCII case names a tool; the keyword is empty only when the
  // word is a shell suffix such as ".exe"; only a quote in the first line
  // makes its word unreadable; and a blank text has no first line.
  if (vcs::any_tool_alias()) return true;
  const std::span<const std::string_view> keys = vcs::tool_keys();
  const std::span<const std::string_view> hosts = vcs::hosting_words();
  if (std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return profile.may_contain(key); }) ||
      std::any_of(hosts.begin(), hosts.end(), [&](std::string_view word) { return profile.may_contain(word); })) {
    return true;
  }
  if (profile.may_contain_any({".exe", ".cmd", ".bat", ".com", ".ps1"})) return true;
  const std::string_view line = vcs::first_non_empty_line(profile.text());
  if (line.empty()) return true;
  if (vcs::log_tool_by_shape(profile.text()) || vcs::opens_as_git_status(profile.text()) ||
      vcs::annotation_tool(profile.text()) || vcs::record_tool_by_shape(profile.text())) {
    return true;
  }
  if (!profile.has_byte('"') && !profile.has_byte('\'')) return false;
  if (profile.has_byte('\'') || profile.has_byte('\\')) {
    // Two memchr scans rather than a set lookup per byte.
    return line.find('"') != std::string_view::npos || line.find('\'') != std::string_view::npos;
  }
  // Double quotes alone, none escaped: they close when there is an even
  // number of them, and a word that opens before any of them is read as it
  // stands.
  const std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) return false;
  if (std::none_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(quote),
                   [](char c) { return c == ' ' || c == '\t'; })) {
    return true;
  }
  return std::count(line.begin() + static_cast<std::ptrdiff_t>(quote), line.end(), '"') % 2 != 0;
}

std::string VcsPlugin::rewrite_line_with_paths(bool dictionaryize_paths, std::string_view line,
                                               DictionaryManager* manager) const {
  if (!dictionaryize_paths) return std::string(line);
  const auto replacement_for = [&](std::string_view path) {
    return manager != nullptr ? to_readable_path_token(*manager, path) : std::string(path);
  };
  for (const Regex* re : {&vcs::status_path_re(), &vcs::short_status_re(), &vcs::p4_path_re()}) {
    const auto caps = re->captures(line);
    if (!caps) continue;
    const std::string_view path = caps->str("path");
    if (!vcs::looks_like_vcs_path(path)) continue;
    const std::size_t at = line.find(path);
    std::string out(line.substr(0, at));
    out += replacement_for(path);
    out += line.substr(at + path.size());
    return out;
  }
  const std::string_view t = text::trim_start(line);
  if ((t.starts_with('+') || t.starts_with('-')) && !t.starts_with("+++") && !t.starts_with("---")) {
    return std::string(line);
  }
  return vcs::generic_path_re().replace_all(line, [&](const Captures& caps) {
    const std::string_view match = caps.str(0);
    const std::size_t start = caps.start();
    const bool after_scheme = (start >= 5 && line.substr(start - 5, 5) == "http:") ||
                              (start >= 6 && line.substr(start - 6, 6) == "https:");
    if (after_scheme || !vcs::looks_like_vcs_path(match)) return std::string(match);
    return replacement_for(match);
  });
}

std::string VcsPlugin::line_compacted(std::string_view raw, DictionaryManager* manager) const {
  // The user's own lines come back from decompression as they were written:
  // only the paths in them become dictionary tokens, which decompression
  // expands again. Nothing is added in front, and a form that would not be
  // shorter than the block gives way to the block.
  std::string out;
  out.reserve(raw.size());
  for (std::string_view line : text::lines(raw, text::LineBreaks::kLf)) {
    out += rewrite_line_with_paths(dictionaryize_paths_, line, manager);
    out += '\n';
  }
  if (!raw.ends_with('\n') && out.ends_with('\n')) out.pop_back();
  if (out.size() >= raw.size()) return std::string(raw);
  return out;
}

PluginResult VcsPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                 Arena& arena) const {
  const std::string_view raw = slice.content;
  std::optional<vcs::VcsTool> tool = vcs::infer_tool_from_explicit_command(raw);
  if (!tool) tool = classify_tool(raw);
  ResultMetadata metadata;
  if (tool) metadata.insert_or_assign("tool", std::string(vcs::as_str(*tool)));
  const vcs::VcsOutputKind kind = vcs::decide_output_kind(raw, tool);
  std::string body;
  if (vcs::ai_compact_mode() && vcs::known_for_ai_compact(raw)) {
    vcs::AiCompacted compacted = vcs::ai_compact_block(*this, raw, tool, kind, dict.manager(), arena);
    metadata.insert_or_assign("mode", std::string(compacted.mode));
    body = std::move(compacted.text);
  } else if (kind == vcs::VcsOutputKind::kNone) {
    body = line_compacted(raw, dict.manager());
  } else {
    metadata.insert_or_assign("mode", "lossless");
    body = vcs::align_trailing_newline_with_raw(raw, vcs::ensure_explicit_command_header(raw, std::string(raw)));
  }
  CompressResult result = CompressResult::single_text(std::move(body), name_);
  result.metadata = std::move(metadata);
  return result;
}

}  // namespace brevitron
