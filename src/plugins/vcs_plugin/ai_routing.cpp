#include "plugins/vcs_plugin/ai_routing.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>

#include "core/content_analyzer/run_ends.hpp"
#include "core/path_compressor/path_compressor.hpp"
#include "plugins/vcs_az_plugin/az_compact.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_base/lines.hpp"
#include "plugins/vcs_bitbucket_plugin/bitbucket_compact.hpp"
#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"
#include "plugins/vcs_bzr_plugin/parser.hpp"
#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"
#include "plugins/vcs_cvs_plugin/parser.hpp"
#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"
#include "plugins/vcs_darcs_plugin/parser.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_fossil_plugin/parser.hpp"
#include "plugins/vcs_gerrit_plugin/gerrit_compact.hpp"
#include "plugins/vcs_gh_plugin/gh_compact.hpp"
#include "plugins/vcs_git_plugin/git_compact.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_glab_plugin/glab_compact.hpp"
#include "plugins/vcs_hg_plugin/hg_compact.hpp"
#include "plugins/vcs_p4_plugin/p4_compact.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"
#include "plugins/vcs_parser_kit/message_lines.hpp"
#include "plugins/vcs_plugin/ai_compact/ai_paths.hpp"
#include "plugins/vcs_plugin/ai_compact/revision_context.hpp"
#include "plugins/vcs_plugin/ai_compact/text_compact.hpp"
#include "plugins/vcs_repo_plugin/repo_compact.hpp"
#include "plugins/vcs_svn_plugin/svn_compact.hpp"

namespace brevitron::vcs {
namespace {

using Compactor = std::string (*)(std::string_view);

enum class Route { kStatus, kDiff, kLog, kShow, kOther, kCvsHistory, kShowFallback, kGeneric };

std::string_view mode_of(Route route) {
  switch (route) {
    case Route::kStatus:
      return "ai-compact";
    case Route::kDiff:
      return "ai-compact-diff";
    case Route::kLog:
      return "ai-compact-log";
    case Route::kShow:
      return "ai-compact-show";
    case Route::kOther:
      return "ai-compact-other";
    case Route::kCvsHistory:
      return "ai-compact-log-cvs-history";
    case Route::kShowFallback:
      return "ai-compact-show-fallback";
    case Route::kGeneric:
      return "ai-compact-generic";
  }
  return "ai-compact-generic";
}

// A subcommand row of a route: the compactor for one subcommand word.
struct SubRow {
  std::string_view sub;
  Compactor compact;
};

// The block's command line as read through the "vcs" route, read once per call.
class Command {
 public:
  explicit Command(std::string_view raw) : parsed_(parse_command_from_raw(raw)) {}

  bool parsed() const { return parsed_.has_value(); }
  bool tool_is(std::string_view tool) const { return parsed_ && parsed_->tool == tool; }
  bool is(std::string_view tool, std::string_view sub) const { return tool_is(tool) && parsed_->subcommand == sub; }
  // Whether the output is a file's content as stored ("git show REV:path",
  // "git cat-file -p", "hg cat", "svn cat", "p4 print", ...): code to give
  // back as written.
  bool prints_file_content() const {
    if (!parsed_) return false;
    const std::string_view sub = parsed_->subcommand;
    if (tool_is("git")) {
      if (sub == "cat-file") return true;
      if (sub != "show") return false;
      return std::any_of(parsed_->args.begin(), parsed_->args.end(), [](const std::string& arg) {
        return !arg.starts_with('-') && arg.find(':') != std::string::npos;
      });
    }
    if (tool_is("p4")) return sub == "print";
    if (tool_is("darcs")) return sub == "show";
    return (tool_is("hg") || tool_is("svn") || tool_is("bzr") || tool_is("fossil")) && sub == "cat";
  }
  // Whether each line ends in a column of a file's text: blame, annotate and
  // grep output of any tool.
  bool prints_code_column() const {
    if (!parsed_) return false;
    static constexpr std::string_view kSubs[] = {"blame", "annotate", "ann", "praise", "grep"};
    return std::find(std::begin(kSubs), std::end(kSubs), parsed_->subcommand) != std::end(kSubs);
  }
  bool first_arg_is(std::string_view sub, std::string_view arg) const {
    return is("git", sub) && !parsed_->args.empty() && parsed_->args.front() == arg;
  }
  // The compactor of the first row naming this command's subcommand of `tool`, or nullptr.
  Compactor pick(std::string_view tool, std::span<const SubRow> rows) const {
    if (!tool_is(tool)) return nullptr;
    for (const SubRow& row : rows) {
      if (row.sub == parsed_->subcommand) return row.compact;
    }
    return nullptr;
  }

 private:
  std::optional<ParsedCommand> parsed_;
};

// A tool module's parser run through that module's driver (found with the parser's namespace).
template <typename Parser>
std::string parse_with(std::string_view text) {
  return process_parser(Parser{}, text);
}

// The code-hosting and review tools ride on git output; their tool word tells them apart.
struct HostRow {
  std::string_view tool;
  Compactor compact;
};

Compactor pick_host(const Command& command, std::initializer_list<HostRow> rows) {
  for (const HostRow& row : rows) {
    if (command.tool_is(row.tool)) return row.compact;
  }
  return nullptr;
}

std::string as_written(std::string_view text) { return std::string(text); }

// Git subcommands whose output has a reader of its own. They are looked up
// before a route's default compactor in every route: the kind decided from
// the block's lines picks the finishing chain, while the command line says
// which reader understands the output (a reset lists changed files like a
// status, a cherry-pick conflict prints status hints, "git rm" lists paths).
constexpr SubRow kGitOwnRows[] = {
    {"checkout", vcs_git::compact_git_checkout_for_ai},
    {"restore", parse_with<vcs_git::GitRestoreParser>},
    {"switch", parse_with<vcs_git::GitSwitchParser>},
    {"clean", parse_with<vcs_git::GitCleanParser>},
    {"revert", parse_with<vcs_git::GitRevertParser>},
    {"reset", parse_with<vcs_git::GitResetParser>},
    {"bisect", parse_with<vcs_git::GitBisectParser>},
    {"merge", parse_with<vcs_git::GitMergeParser>},
    {"pull", parse_with<vcs_git::GitPullParser>},
    {"push", parse_with<vcs_git::GitPushParser>},
    {"submodule", parse_with<vcs_git::GitSubmoduleParser>},
    {"cherry-pick", parse_with<vcs_git::GitCherryPickParser>},
    {"rebase", parse_with<vcs_git::GitRebaseParser>},
    {"fetch", parse_with<vcs_git::GitFetchParser>},
    {"tag", parse_with<vcs_git::GitTagParser>},
    {"rm", parse_with<vcs_git::GitRmParser>},
    {"branch", parse_with<vcs_git::GitBranchParser>},
    {"remote", parse_with<vcs_git::GitRemoteParser>},
    {"blame", vcs_git::compact_git_blame_for_ai},
    // Annotate's columns differ from blame's; its lines stay as written.
    {"annotate", as_written},
    {"grep", vcs_git::compact_git_grep_for_ai},
    {"worktree", vcs_git::compact_git_other_for_ai},
};

// The git row a command line picks in any route, or nullptr.
Compactor git_own_row(const Command& command) {
  // Only the first argument marks an interactive rebase; only "stash list" has a parser.
  if (command.first_arg_is("rebase", "-i") || command.first_arg_is("rebase", "--interactive")) {
    return vcs_git::compact_git_rebase_enhanced;
  }
  if (command.first_arg_is("stash", "list")) return parse_with<vcs_git::GitStashParser>;
  return command.pick("git", kGitOwnRows);
}

std::string git_rows(Route route, std::string_view raw, const Command& command) {
  Compactor chosen = nullptr;
  switch (route) {
    case Route::kStatus:
      chosen = pick_host(command, {{"gerrit", vcs_gerrit::compact_gerrit_log_for_ai},
                                   {"repo", vcs_repo::compact_repo_status_for_ai},
                                   {"gh", vcs_gh::compact_gh_log_for_ai},
                                   {"glab", vcs_glab::compact_glab_log_for_ai},
                                   {"az", vcs_az::compact_az_log_for_ai},
                                   {"bitbucket", vcs_bitbucket::compact_bitbucket_log_for_ai}});
      if (!chosen) chosen = git_own_row(command);
      if (!chosen) chosen = vcs_git::compact_git_status_for_ai;
      break;
    case Route::kDiff:
      if (command.tool_is("repo")) {
        chosen = vcs_repo::compact_repo_other_for_ai;
        break;
      }
      chosen = git_own_row(command);
      if (!chosen) chosen = vcs_git::compact_git_diff_for_ai;
      break;
    case Route::kShow:
      chosen = vcs_git::compact_git_show_for_ai;
      break;
    case Route::kLog:
      chosen = pick_host(command, {{"gh", vcs_gh::compact_gh_log_for_ai},
                                   {"glab", vcs_glab::compact_glab_log_for_ai},
                                   {"az", vcs_az::compact_az_log_for_ai},
                                   {"bitbucket", vcs_bitbucket::compact_bitbucket_log_for_ai},
                                   {"repo", vcs_repo::compact_repo_other_for_ai},
                                   {"gerrit", vcs_gerrit::compact_gerrit_log_for_ai}});
      if (!chosen) chosen = git_own_row(command);
      if (!chosen) chosen = vcs_git::compact_git_log_enhanced;
      break;
    case Route::kOther:
      chosen = pick_host(command, {{"gh", vcs_gh::compact_gh_other_for_ai},
                                   {"glab", vcs_glab::compact_glab_other_for_ai},
                                   {"az", vcs_az::compact_az_other_for_ai},
                                   {"bitbucket", vcs_bitbucket::compact_bitbucket_other_for_ai},
                                   {"repo", vcs_repo::compact_repo_other_for_ai},
                                   {"gerrit", vcs_gerrit::compact_gerrit_other_for_ai}});
      if (!chosen) chosen = git_own_row(command);
      if (!chosen) chosen = vcs_git::compact_git_other_for_ai;
      break;
    default:
      return std::string(raw);
  }
  return chosen(raw);
}

constexpr SubRow kCvsStatusRows[] = {{"update", parse_with<vcs_cvs::CvsUpdateParser>},
                                     {"edit", parse_with<vcs_cvs::CvsEditParser>}};
constexpr SubRow kCvsLogRows[] = {{"commit", parse_with<vcs_cvs::CvsCommitParser>},
                                  {"tag", parse_with<vcs_cvs::CvsTagParser>}};
constexpr SubRow kBzrStatusRows[] = {{"resolve", parse_with<vcs_bzr::BzrResolveParser>}};
constexpr SubRow kBzrLogRows[] = {{"pull", parse_with<vcs_bzr::BzrPullParser>},
                                  {"push", parse_with<vcs_bzr::BzrPushParser>},
                                  {"merge", parse_with<vcs_bzr::BzrMergeParser>},
                                  {"branch", parse_with<vcs_bzr::BzrBranchParser>}};
constexpr SubRow kFossilStatusRows[] = {{"changes", parse_with<vcs_fossil::FossilChangesParser>}};
constexpr SubRow kFossilLogRows[] = {{"timeline", parse_with<vcs_fossil::FossilTimelineParser>},
                                     {"undo", parse_with<vcs_fossil::FossilUndoParser>},
                                     {"stash", parse_with<vcs_fossil::FossilStashParser>},
                                     {"merge", parse_with<vcs_fossil::FossilMergeParser>},
                                     {"sync", parse_with<vcs_fossil::FossilSyncParser>}};
constexpr SubRow kDarcsStatusRows[] = {{"whatsnew", parse_with<vcs_darcs::DarcsWhatsnewParser>}};
constexpr SubRow kDarcsLogRows[] = {{"record", parse_with<vcs_darcs::DarcsRecordParser>},
                                    {"amend", parse_with<vcs_darcs::DarcsAmendParser>},
                                    {"obliterate", parse_with<vcs_darcs::DarcsObliterateParser>},
                                    {"whatsnew", parse_with<vcs_darcs::DarcsWhatsnewParser>}};

// One tool's rows for the four kinds: subcommand rows first, then the route's default.
struct ToolRoutes {
  std::string_view word;
  std::span<const SubRow> status_rows;
  Compactor status;
  Compactor diff;
  std::span<const SubRow> log_rows;
  Compactor log;
  std::span<const SubRow> other_rows;
  Compactor other;
};

const ToolRoutes& routes_of(VcsTool tool) {
  // Indexed by the tool; git has rows of its own (git_rows), which also serve the hosting tools.
  static constexpr ToolRoutes kRoutes[] = {
      {"git", {}, nullptr, nullptr, {}, nullptr, {}, nullptr},
      // Mercurial and Subversion read their own subcommand rows.
      {"svn", {}, vcs_svn::compact_svn_status_route, vcs_svn::compact_svn_diff_for_ai, {},
       vcs_svn::compact_svn_log_route, {}, vcs_svn::compact_svn_other_route},
      {"hg", {}, vcs_hg::route_hg_status_for_ai, vcs_hg::route_hg_diff_for_ai, {}, vcs_hg::route_hg_log_for_ai, {},
       vcs_hg::route_hg_other_for_ai},
      {"p4",
       {},
       vcs_p4::compact_p4_status_for_ai,
       vcs_p4::compact_p4_describe_for_ai,
       {},
       vcs_p4::compact_p4_log_family_for_ai,
       {},
       vcs_p4::compact_p4_other_for_ai},
      {"cvs",
       kCvsStatusRows,
       vcs_cvs::compact_cvs_status_for_ai,
       vcs_cvs::compact_cvs_diff_for_ai,
       kCvsLogRows,
       vcs_cvs::compact_cvs_log_family_for_ai,
       {},
       vcs_cvs::compact_cvs_other_for_ai},
      {"bzr",
       kBzrStatusRows,
       vcs_bzr::compact_bzr_status_for_ai,
       vcs_bzr::compact_bzr_diff_for_ai,
       kBzrLogRows,
       vcs_bzr::compact_bzr_log_family_for_ai,
       {},
       vcs_bzr::compact_bzr_other_for_ai},
      {"fossil",
       kFossilStatusRows,
       vcs_fossil::compact_fossil_status_for_ai,
       vcs_fossil::compact_fossil_diff_for_ai,
       kFossilLogRows,
       vcs_fossil::compact_fossil_log_family_for_ai,
       {},
       vcs_fossil::compact_fossil_other_for_ai},
      {"darcs",
       kDarcsStatusRows,
       vcs_darcs::compact_darcs_status_for_ai,
       vcs_darcs::compact_darcs_diff_for_ai,
       kDarcsLogRows,
       vcs_darcs::compact_darcs_log_family_for_ai,
       {},
       vcs_darcs::compact_darcs_other_for_ai},
  };
  return kRoutes[static_cast<std::size_t>(tool)];
}

// Each line that starts with `from` then a space, alone or after the shell's
// "$ " prompt, starts with `to` there instead.
std::string with_line_word(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end == text.size() ? end - start : end + 1 - start);
    if (line.starts_with("$ ")) {
      out += "$ ";
      line.remove_prefix(2);
    }
    if (line.starts_with(from) && line.substr(from.size()).starts_with(' ')) {
      out += to;
      line.remove_prefix(from.size());
    }
    out += line;
    start = end == text.size() ? end : end + 1;
  }
  return out;
}

// The compactor's text for a block of a known tool other than git.
std::string tool_rows(VcsTool tool, Route route, std::string_view raw, const Command& command) {
  // Breezy as Debian installs it echoes "brz ..." where the Bazaar readers
  // look for "bzr ...": they read the one word, and the user's comes back.
  if (tool == VcsTool::kBzr && cleaned_first_line(raw).starts_with("brz ")) {
    return with_line_word(tool_rows(tool, route, with_line_word(raw, "brz", "bzr"), command), "bzr", "brz");
  }
  const ToolRoutes& routes = routes_of(tool);
  Compactor chosen = nullptr;
  switch (route) {
    case Route::kStatus:
      chosen = command.pick(routes.word, routes.status_rows);
      if (!chosen) chosen = routes.status;
      break;
    case Route::kDiff:
      chosen = routes.diff;
      break;
    case Route::kLog:
      chosen = command.pick(routes.word, routes.log_rows);
      if (!chosen) chosen = routes.log;
      break;
    case Route::kOther:
      chosen = command.pick(routes.word, routes.other_rows);
      if (!chosen) chosen = routes.other;
      break;
    case Route::kCvsHistory:
      chosen = vcs_cvs::compact_cvs_history_lines;
      break;
    default:
      break;
  }
  if (!chosen) return std::string(raw);
  return chosen(raw);
}

Route route_of(VcsOutputKind kind, std::string_view raw) {
  switch (kind) {
    case VcsOutputKind::kCvsHistory:
      return Route::kCvsHistory;
    case VcsOutputKind::kStatus:
      return Route::kStatus;
    case VcsOutputKind::kDiff:
      return Route::kDiff;
    case VcsOutputKind::kShow:
      return Route::kShow;
    case VcsOutputKind::kLog:
      return Route::kLog;
    case VcsOutputKind::kOther:
      return Route::kOther;
    case VcsOutputKind::kNone:
      break;
  }
  return looks_like_git_show(raw) ? Route::kShowFallback : Route::kGeneric;
}

// The reader of a tool's annotation that keeps each line of the file as
// printed, or nullptr: blame and annotate rows only, never grep's.
Compactor annotation_compactor(VcsTool tool, const Command& command) {
  if (command.parsed() && command.prints_code_column() && command.is(routes_of(tool).word, "grep")) return nullptr;
  switch (tool) {
    case VcsTool::kSvn:
      return vcs_svn::compact_svn_blame_for_ai;
    case VcsTool::kHg:
      return vcs_hg::compact_hg_annotate_for_ai;
    case VcsTool::kCvs:
      return vcs_cvs::compact_cvs_annotate_for_ai;
    case VcsTool::kBzr:
      return vcs_bzr::compact_bzr_annotate_for_ai;
    case VcsTool::kFossil:
      return vcs_fossil::compact_fossil_blame_for_ai;
    default:
      return nullptr;
  }
}

// Paths become tokens in the lines around a diff's hunks, never in its code.
std::string with_path_tokens(std::string text, DictionaryManager* manager) {
  return vcs_kit::outside_hunks(text, [manager](std::string_view prose) {
    MaybeOwnedText replaced = replace_paths_in_text_scoped(prose, manager, nullptr);
    if (!replaced.is_owned()) return std::string(prose);
    return std::move(replaced).into_string();
  });
}

// The block through its route's compactor.
std::string compacted_by_route(std::string_view raw, std::optional<VcsTool> tool, Route route, const Command& command) {
  if (route == Route::kShowFallback) return vcs_git::compact_git_show_for_ai(raw);
  if (route == Route::kGeneric || (!tool && route == Route::kLog)) return compact_size_mentions_for_text(raw);
  if (!tool) return std::string(raw);
  if (*tool == VcsTool::kGit) return git_rows(route, raw, command);
  std::string text = tool_rows(*tool, route, raw, command);
  // Mercurial's log route shortens sizes once more before the common chain.
  if (*tool == VcsTool::kHg && route == Route::kLog) text = compact_size_mentions_for_text(text);
  return text;
}

// What the passes after the compactor read besides its text.
struct ChainInput {
  const VcsPlugin& plugin;
  std::string_view raw;
  std::optional<VcsTool> tool;
  const Command& command;
  const vcs_kit::MessageLines& messages;
  DictionaryManager* manager;
  Arena& arena;
};

// The passes a route's output takes after its compactor: the line pass, path
// tokens and the inline path dictionary, as far as the route allows them.
// `code_column` blocks take none.
std::string after_compactor(const ChainInput& in, Route route, bool code_column, std::string text) {
  const auto line_pass = [&](bool generic) {
    text = compact_vcs_text_with_paths(in.plugin, text, in.manager, in.arena, generic, &in.messages);
  };
  const auto paths = [&] { text = with_path_tokens(std::move(text), in.manager); };
  const auto inline_paths = [&] { text = append_inline_path_dictionary(std::move(text), in.manager); };
  switch (code_column ? Route::kGeneric : route) {
    case Route::kStatus:
      // A checkout names branches, not files: no tokens and no path line.
      if (in.tool == VcsTool::kGit && in.command.is("git", "checkout")) break;
      paths();
      inline_paths();
      break;
    case Route::kDiff:
      line_pass(false);
      text = add_diff_revision_context(in.raw, std::move(text));
      paths();
      inline_paths();
      break;
    case Route::kLog:
    case Route::kShow:
      text = compact_size_mentions_for_text(text);
      if (text.find_first_of("/\\") != std::string::npos) {
        line_pass(false);
        paths();
      }
      inline_paths();
      break;
    case Route::kOther:
      // Worktree rows are kept as the compactor wrote them.
      if (in.command.is("git", "worktree")) break;
      [[fallthrough]];
    case Route::kCvsHistory:
    case Route::kShowFallback:
      line_pass(false);
      paths();
      inline_paths();
      break;
    case Route::kGeneric:
      if (code_column) break;
      line_pass(true);
      paths();
      inline_paths();
      break;
  }
  return text;
}

}  // namespace

AiCompacted ai_compact_block(const VcsPlugin& plugin, std::string_view raw, std::optional<VcsTool> tool,
                             VcsOutputKind kind, DictionaryManager* manager, Arena& arena) {
  const Command command(raw);
  const Route route = route_of(kind, raw);
  if (command.prints_file_content()) return AiCompacted{std::string(raw), mode_of(route)};
  // The other tools' annotations, with their command line or known by their
  // rows, go to their tool's annotation reader, which keeps every line of the
  // file as printed; their grep rows stay as they came.
  const std::optional<VcsTool> annotated =
      command.parsed() ? (command.prints_code_column() && !command.tool_is("git") ? tool : std::nullopt)
                       : annotation_tool(raw);
  const Compactor annotate = annotated ? annotation_compactor(*annotated, command) : nullptr;
  if (!annotate && (annotated || (command.prints_code_column() && !command.tool_is("git")))) {
    return AiCompacted{std::string(raw), mode_of(route)};
  }

  // Match and blame lines end in a column of the file's text: no line pass
  // may touch them, whichever route the block took.
  // A blame without its command line is known by its rows.
  const bool bare_blame = !command.parsed() && opens_as_git_blame(raw);
  const bool code_column = annotate || bare_blame || command.is("git", "grep") || command.is("git", "blame") ||
                           command.is("git", "annotate");
  // The authors' messages: no pass after the compactor rewrites their words.
  const vcs_kit::MessageLines messages(raw);
  const ChainInput in{plugin, raw, tool, command, messages, manager, arena};
  std::string text = after_compactor(in, route, code_column,
                                     annotate     ? annotate(raw)
                                     : bare_blame ? vcs_git::compact_git_blame_for_ai(raw)
                                                  : compacted_by_route(raw, tool, route, command));
  text = prefer_non_expanding(raw, std::move(text));

  // The command line put back on top must not make the block longer than it was.
  text = prefer_non_expanding(raw, ensure_explicit_command_header(raw, std::move(text)));
  if (ai_compact_mode() && !code_column) normalize_compact_vcs_conventions(text, &messages);
  text = align_trailing_newline_with_raw(raw, std::move(text));
  return AiCompacted{std::move(text), mode_of(route)};
}

}  // namespace brevitron::vcs
