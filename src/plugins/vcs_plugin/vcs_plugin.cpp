#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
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

// The tool tests of classification, in order: the first that holds names the tool.
struct BlockTest {
  bool (*holds)(std::string_view);
  VcsTool tool;
};

bool has_git_diff_header(std::string_view text) {
  return text::to_ascii_lower(text).find("diff --git ") != std::string::npos;
}

constexpr std::array<BlockTest, 40> kBlockTests = {{
    {is_git_show_block, VcsTool::kGit},
    {is_git_log_block, VcsTool::kGit},
    {has_git_diff_header, VcsTool::kGit},
    {vcs_gh::is_gh_log_block, VcsTool::kGit},
    {vcs_glab::is_glab_log_block, VcsTool::kGit},
    {vcs_az::is_az_log_block, VcsTool::kGit},
    {vcs_bitbucket::is_bitbucket_log_block, VcsTool::kGit},
    {vcs_repo::is_repo_log_block, VcsTool::kGit},
    {vcs_gerrit::is_gerrit_log_block, VcsTool::kGit},
    {is_svn_log_block, VcsTool::kSvn},
    {is_svn_diff_block, VcsTool::kSvn},
    {is_hg_log_block, VcsTool::kHg},
    {is_hg_diff_block, VcsTool::kHg},
    {is_p4_changes_block, VcsTool::kP4},
    {is_p4_describe_block, VcsTool::kP4},
    {is_p4_labels_block, VcsTool::kP4},
    {is_cvs_log_block, VcsTool::kCvs},
    {is_cvs_diff_block, VcsTool::kCvs},
    {is_bzr_log_block, VcsTool::kBzr},
    {is_bzr_diff_block, VcsTool::kBzr},
    {is_fossil_log_block, VcsTool::kFossil},
    {is_fossil_diff_block, VcsTool::kFossil},
    {is_darcs_log_block, VcsTool::kDarcs},
    {is_darcs_diff_block, VcsTool::kDarcs},
    {is_git_status_fragment, VcsTool::kGit},
    {is_p4_fstat_block, VcsTool::kP4},
    {is_p4_where_block, VcsTool::kP4},
    {is_p4_info_block, VcsTool::kP4},
    {is_p4_dirs_block, VcsTool::kP4},
    {is_svn_blame_block, VcsTool::kSvn},
    {is_svn_list_block, VcsTool::kSvn},
    {is_svn_prop_block, VcsTool::kSvn},
    {is_svn_info_block, VcsTool::kSvn},
    {is_svn_status_block, VcsTool::kSvn},
    {is_hg_status_block, VcsTool::kHg},
    {is_p4_opened_block, VcsTool::kP4},
    {is_cvs_status_block, VcsTool::kCvs},
    {is_bzr_status_block, VcsTool::kBzr},
    {is_fossil_status_block, VcsTool::kFossil},
    {is_darcs_status_block, VcsTool::kDarcs},
}};

// The tool whose log the text begins as when no command line heads it (a
// slice cut from the middle of a long log): each module knows its own log's
// opening lines, strictly enough that other tools' text does not match.
std::optional<VcsTool> log_tool_by_shape(std::string_view text) {
  if (vcs_svn::begins_as_svn_log(text)) return VcsTool::kSvn;
  if (vcs_p4::begins_as_p4_changes(text)) return VcsTool::kP4;
  if (vcs_cvs::begins_as_cvs_log(text)) return VcsTool::kCvs;
  if (vcs_darcs::begins_as_darcs_log(text)) return VcsTool::kDarcs;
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

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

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

// Which detectors answer the kind questions. Without the switch the plugin's
// own block detectors decide between the lossless and line-compacted forms;
// with it the routing asks the tool modules' detectors, which know their
// tool's subcommands, so that each subcommand reaches its own parser.
enum class Detectors { kPlugin, kToolModules };

// With the switch on, a subcommand that has a compactor or parser of its own
// picks the route that holds it, whatever the block's lines look like: the
// command line says what the output is better than any content test.
bool ai_command_in(const CommandWords& w, std::string_view tool, std::initializer_list<std::string_view> subs) {
  return w.tool == tool && is_one_of(w.sub, subs);
}

bool status_test(VcsTool tool, std::string_view raw, const CommandWords& w, Detectors d) {
  const bool modules = d == Detectors::kToolModules;
  switch (tool) {
    case VcsTool::kGit:
      if (w.is("git", "rebase") || w.is("git", "bisect")) return false;
      if (modules && (ai_command_in(w, "git", {"checkout", "restore", "switch"}) || w.is("repo", "status"))) {
        return true;
      }
      return w.is("git", "clean") || is_git_status_block(raw) || is_git_status_fragment(raw);
    case VcsTool::kSvn: return modules ? vcs_svn::is_svn_status_block(raw) : is_svn_status_block(raw);
    case VcsTool::kHg: return modules ? vcs_hg::is_hg_status_block(raw) : is_hg_status_block(raw);
    case VcsTool::kP4:
      if (w.is("p4", "sync")) return true;
      if (w.tool == "p4" && is_one_of(w.sub, {"describe", "diff", "diff2"})) return false;
      if (!modules) return is_p4_opened_block(raw);
      return ai_command_in(w, "p4", {"opened", "move", "copy", "integrate", "edit", "add", "delete"}) ||
             vcs_p4::is_p4_opened_block(raw);
    case VcsTool::kCvs: return modules ? vcs_cvs::is_cvs_status_block(raw) : is_cvs_status_block(raw);
    case VcsTool::kBzr: return modules ? vcs_bzr::is_bzr_status_block(raw) : is_bzr_status_block(raw);
    case VcsTool::kFossil: return modules ? vcs_fossil::is_fossil_status_block(raw) : is_fossil_status_block(raw);
    case VcsTool::kDarcs: return modules ? vcs_darcs::is_darcs_status_block(raw) : is_darcs_status_block(raw);
  }
  return false;
}

bool diff_test(VcsTool tool, std::string_view raw) {
  switch (tool) {
    case VcsTool::kGit: return is_git_diff_block(raw);
    case VcsTool::kSvn: return is_svn_diff_block(raw);
    case VcsTool::kHg: return is_hg_diff_block(raw);
    case VcsTool::kP4: return is_p4_describe_block(raw);
    case VcsTool::kCvs: return is_cvs_diff_block(raw);
    case VcsTool::kBzr: return is_bzr_diff_block(raw);
    case VcsTool::kFossil: return is_fossil_diff_block(raw);
    case VcsTool::kDarcs: return is_darcs_diff_block(raw);
  }
  return false;
}

bool log_test(VcsTool tool, std::string_view raw, const CommandWords& w, Detectors d) {
  const bool modules = d == Detectors::kToolModules;
  switch (tool) {
    case VcsTool::kGit:
      return (w.tool == "git" && is_one_of(w.sub, {"push", "fetch", "submodule", "bisect", "tag", "cherry-pick",
                                                   "revert", "reset", "merge", "stash", "log", "rebase", "pull"})) ||
             is_git_log_block(raw);
    case VcsTool::kSvn: return modules ? vcs_svn::is_svn_log_block(raw) : is_svn_log_block(raw);
    case VcsTool::kHg:
      if (modules && ai_command_in(w, "hg", {"merge", "rollback", "backout", "shelve", "graft", "histedit", "phase",
                                             "bookmarks", "tag", "incoming", "outgoing", "heads", "parents"})) {
        return true;
      }
      return (w.tool == "hg" && is_one_of(w.sub, {"pull", "push", "commit", "branches", "clone"})) ||
             vcs_hg::is_hg_log_block(raw) || vcs_hg::is_hg_heads_block(raw) || vcs_hg::is_hg_outgoing_block(raw) ||
             vcs_hg::is_hg_incoming_block(raw) || vcs_hg::is_hg_parents_block(raw);
    case VcsTool::kP4:
      if (modules) {
        return ai_command_in(w, "p4", {"shelve", "unshelve", "filelog", "submit"}) ||
               vcs_p4::is_p4_changes_block(raw) || vcs_p4::is_p4_labels_block(raw);
      }
      return is_p4_changes_block(raw) || is_p4_labels_block(raw);
    case VcsTool::kCvs:
      return modules ? vcs_cvs::is_cvs_log_block(raw) || vcs_cvs::begins_as_cvs_log(raw) : is_cvs_log_block(raw);
    case VcsTool::kBzr: return modules ? vcs_bzr::is_bzr_log_block(raw) : is_bzr_log_block(raw);
    case VcsTool::kFossil: return modules ? vcs_fossil::is_fossil_log_block(raw) : is_fossil_log_block(raw);
    case VcsTool::kDarcs:
      return modules ? vcs_darcs::is_darcs_log_block(raw) || vcs_darcs::begins_as_darcs_log(raw)
                     : is_darcs_log_block(raw);
  }
  return false;
}

bool other_test(VcsTool tool, std::string_view raw, const CommandWords& w, Detectors d) {
  const bool modules = d == Detectors::kToolModules;
  switch (tool) {
    case VcsTool::kGit:
      if (modules && ai_command_in(w, "git", {"rm", "branch", "remote"})) return true;
      // The code-hosting tools ride on git; each route has a row for them, and
      // "other" comes last, so a profile still picks the route it names.
      if (modules && is_one_of(w.tool, {"gh", "glab", "az", "bitbucket", "gerrit", "repo"})) return true;
      return w.tool == "git" && is_one_of(w.sub, {"worktree", "grep", "blame"});
    case VcsTool::kHg:
      return modules && ai_command_in(w, "hg", {"copy", "move", "purge", "paths", "verify", "config", "archive",
                                                "identify", "transplant"});
    case VcsTool::kSvn:
      if (modules) {
        return vcs_svn::is_svn_blame_block(raw) || vcs_svn::is_svn_list_block(raw) ||
               vcs_svn::is_svn_prop_block(raw) || vcs_svn::is_svn_info_block(raw);
      }
      return is_svn_blame_block(raw) || is_svn_list_block(raw) || is_svn_prop_block(raw) || is_svn_info_block(raw);
    case VcsTool::kP4:
      if (modules) {
        return ai_command_in(w, "p4", {"users", "workspaces", "depot", "files", "resolve", "revert", "branch",
                                       "label", "tag"}) ||
               vcs_p4::is_p4_fstat_block(raw) || vcs_p4::p4_subcommand_is(raw, "where") ||
               vcs_p4::is_p4_info_block(raw) || vcs_p4::p4_subcommand_is(raw, "dirs");
      }
      return is_p4_fstat_block(raw) || vcs_p4::p4_subcommand_is(raw, "where") || is_p4_info_block(raw) ||
             vcs_p4::p4_subcommand_is(raw, "dirs");
    default: return false;
  }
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
  const std::uint8_t p = ai_profile();
  const std::optional<VcsOutputKind> intent = intent_of(raw);
  const bool known = tool.has_value();
  const Detectors detectors = ai_compact_mode() ? Detectors::kToolModules : Detectors::kPlugin;
  if (tool == VcsTool::kCvs && words.is("cvs", "history")) return VcsOutputKind::kCvsHistory;

  const bool git_name_only_under_diff_profile =
      tool == VcsTool::kGit && p == kDiffProfile && is_git_name_only_or_status_block(raw);
  if (!git_name_only_under_diff_profile) {
    if (intent == VcsOutputKind::kStatus) return VcsOutputKind::kStatus;
    if (!intent && ((known && p == kStatusProfile) || (known && status_test(*tool, raw, words, detectors)))) {
      return VcsOutputKind::kStatus;
    }
  }
  const bool show = tool == VcsTool::kGit && is_git_show_block(raw);
  if (intent == VcsOutputKind::kDiff) return VcsOutputKind::kDiff;
  if (!intent && !show && known && (p == kDiffProfile || diff_test(*tool, raw))) return VcsOutputKind::kDiff;
  if (show && (!intent || intent == VcsOutputKind::kLog)) return VcsOutputKind::kShow;
  if (intent == VcsOutputKind::kLog) return VcsOutputKind::kLog;
  if (!intent && known && (p == kLogProfile || log_test(*tool, raw, words, detectors))) return VcsOutputKind::kLog;
  if (intent == VcsOutputKind::kOther) return VcsOutputKind::kOther;
  if (!intent && known && (p == kOtherProfile || other_test(*tool, raw, words, detectors))) return VcsOutputKind::kOther;
  return VcsOutputKind::kNone;
}

}  // namespace vcs

std::optional<vcs::VcsTool> VcsPlugin::classify_tool(std::string_view text) const {
  // The first line is read once when its two cleanings agree, which is almost always.
  const std::string_view line = vcs::first_non_empty_line(text);
  const std::string_view cleaned = vcs::cleaned_command_line(line);
  std::string cleaned_storage;
  std::optional<std::string_view> cleaned_word;
  if (!cleaned.empty()) cleaned_word = vcs::first_command_word_view(cleaned, cleaned_storage);
  // The cleaned word's keyword is looked up once: when the line needed no
  // cleaning, the test below reads the same word and this same answer.
  std::optional<std::string> cleaned_keyword;
  if (cleaned_word) {
    cleaned_keyword = vcs::normalize_command_keyword(*cleaned_word);
    if (const auto tool = vcs::vcs_tool_from_keyword(*cleaned_keyword)) return tool;
  }
  // A code-hosting tool's output rides on git's; its own module reads it.
  if (cleaned_keyword && vcs::is_hosting_command_line(cleaned)) return vcs::VcsTool::kGit;
  if (const auto tool = vcs::log_tool_by_shape(text)) return tool;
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
      return p.size() <= lower.size() && vcs::contains(lower, text::to_ascii_lower(p));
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

Detection VcsPlugin::detect(const Slice& slice) const {
  const std::uint8_t profile = vcs::ai_profile();
  if (vcs::ai_compact_mode() && profile >= 1 && profile <= 4) return Detection{true, vcs::kForcedConfidence};
  const std::string_view text = slice.content;
  const auto tool = classify_tool(text);
  if (!tool) return Detection{};
  const std::string lower = text::to_ascii_lower(text);
  if (vcs::log_tool_by_shape(text) == tool) return Detection{true, vcs::kLogConfidence};
  if (*tool == vcs::VcsTool::kSvn && vcs::is_svn_info_block(text)) {
    return Detection{true, vcs::kStatusOrInfoConfidence};
  }
  if (*tool == vcs::VcsTool::kGit) {
    if (vcs::is_git_status_block(text) || vcs::is_git_status_fragment(text)) {
      return Detection{true, vcs::kStatusOrInfoConfidence};
    }
    if (vcs::is_git_log_block(text) || vcs_gh::is_gh_log_block(text) || vcs_glab::is_glab_log_block(text) ||
        vcs_az::is_az_log_block(text) || vcs_bitbucket::is_bitbucket_log_block(text) ||
        vcs_repo::is_repo_log_block(text) || vcs_gerrit::is_gerrit_log_block(text)) {
      return Detection{true, vcs::kLogConfidence};
    }
  }
  float c = vcs::contains(lower, "status") || vcs::contains(lower, "changes not staged") ? vcs::kStatusWordBase
                                                                                         : vcs::kPlainBase;
  if (vcs::contains(lower, "revision") || vcs::contains(lower, "changeset")) c += vcs::kRevisionBonus;
  if (const auto* words = commands_for(*tool)) {
    const auto hits = static_cast<float>(vcs::command_hits(lower, *words));
    c += std::min(vcs::kPerCommandHit * hits, vcs::kMaxCommandBonus);
  }
  if (vcs::contains(lower, "diff --git")) c = std::min(c, vcs::kGitDiffCap);
  return Detection{true, std::min(c, vcs::kMaxScored)};
}

bool VcsPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const std::uint8_t forced = vcs::ai_profile();
  if (vcs::ai_compact_mode() && forced >= 1 && forced <= 4) return true;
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
  if (vcs::log_tool_by_shape(profile.text())) return true;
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
  if (vcs::ai_compact_mode()) {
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
