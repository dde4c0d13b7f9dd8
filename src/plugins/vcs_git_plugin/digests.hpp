#pragma once
// Git digests: text passes that recognise one shape of git output (a graph
// log, an interactive rebase todo list, worktree and stash lists, help pages)
// and shorten it, plus two cleaning passes over log output. None parses records; none keeps
// state, so every pass may run on any thread. Lines end at LF (a CR before it
// is dropped). Not reversible: what a digest omits is gone.

#include <cstddef>
#include <string>
#include <string_view>

namespace brevitron::vcs_git {

// A shorter shared worktree root saves too little to be worth an alias.
inline constexpr std::size_t kMinWorktreeRootBytes = 8;

// True when the text's first line is a graph row of a commit ("* " and then an
// abbreviated id, or "commit" and an id): a graph log without its command line.
[[nodiscard]] bool opens_as_log_graph(std::string_view text);

// First line kept as the header, unless it is already a graph row; every
// commit line of the graph with every graph character removed. A one-line
// graph of several lanes keeps its drawing instead (see `keeps_graph_lanes`).
// A text without a commit line comes back unchanged.
[[nodiscard]] std::string compress_log_graph(std::string_view text);

// Whether `compress_log_graph` keeps the drawing of `text`: a one-line graph
// whose columns hold rails beside the commits. Its rows are then final: a
// reader of rows would strip the columns that tell the lanes apart.
[[nodiscard]] bool keeps_graph_lanes(std::string_view text);

// An interactive rebase todo list without its comments and blank lines; when
// its "# Rebase ... (N commands)" comment gives a count, a "[REBASE]" line
// carries it after the header.
[[nodiscard]] std::string compress_rebase_interactive(std::string_view text);

// "git worktree list" rows, with a shared root of 8 or more bytes written once
// as "[paths] $P0=<root>" and the rows as "$P0<rest>". Never longer than the
// input (the input is returned instead); a text with no row comes back trimmed.
[[nodiscard]] std::string compact_git_worktree_for_ai(std::string_view text);

// "git stash list" followed by each stash's description without its
// "stash@{N}:" label; other lines trimmed.
[[nodiscard]] std::string compact_git_stash_list_for_ai(std::string_view text);

// A help page with runs of blank lines made one, the usage synopsis joined
// into one line and space-indented lines reduced to single blanks.
[[nodiscard]] std::string compact_git_help_for_ai(std::string_view text);

// Every line except comment lines ("#" after leading white space); blank lines
// stay. The text unchanged when no line is left.
[[nodiscard]] std::string compact_git_rebase_todo_for_ai(std::string_view text);

// Every line except echoed bare "git tag" commands (any case). The text
// unchanged when no line is left.
[[nodiscard]] std::string compact_redundant_git_tag_commands_for_ai(std::string_view text);

// A run of three or more reflog rows "<id> <ref>@{<n>}: <entry>" whose
// selectors count up by one under the same ref, with the selectors written
// once before the run as "[REFLOG] <ref>@{<first>..<last>}, one per row" and
// each row as "<id> <entry>": row k of the run is <ref>@{first + k}. Other
// lines, and runs that do not count, stay as they are.
[[nodiscard]] std::string number_reflog_selectors_once(std::string_view text);

}  // namespace brevitron::vcs_git
