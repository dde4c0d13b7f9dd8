#pragma once
// Naming the tool of version-control output from the command line at its
// head, and reading that command line through the command-route capabilities.
// Without a "vcs" route capability (the usual case) the tool comes from the
// program word alone and no parsed command is read.

#include "plugins/vcs_base/tool.hpp"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

struct RunRouteCapability;

namespace vcs {

// The command line at the head of a text as read through a "vcs" route.
struct ParsedCommand {
  std::string tool;        // normalised command keyword
  std::string subcommand;  // ASCII-lower-cased
  std::vector<std::string> args;
};

// The first line that is not blank (lines end at LF, a CR before it dropped),
// untrimmed; empty when there is none. A view into `text`.
std::string_view first_non_blank_line(std::string_view text);
// The same without its leading white space.
std::string_view first_non_empty_line(std::string_view text);
// The same line trimmed at both ends; empty when there is none.
std::string_view first_non_empty_line_trimmed(std::string_view text);

std::string normalize_command_keyword(std::string_view word);
// Through the route's tool aliases first, then from_key.
std::optional<VcsTool> vcs_tool_from_keyword(std::string_view keyword);
// The first non-blank line, cleaned of byte-order marks in front, carriage
// returns behind and white space at both ends. A view into `raw`.
std::string_view cleaned_first_line(std::string_view raw);
// The same cleaning of a line `first_non_empty_line` returned.
std::string_view cleaned_command_line(std::string_view line);
// The first of the words `text::split_command_words(line)` reads; nullopt
// when it reads none or the line's quotes do not close.
std::optional<std::string> first_command_word(std::string_view line);
// The same word without a copy: a view into `line`, or into `storage` when
// the word had to be unquoted.
std::optional<std::string_view> first_command_word_view(std::string_view line, std::string& storage);
// The tool named by a command line's first word, or nullopt.
std::optional<VcsTool> tool_of_first_word(const std::optional<std::string>& word);
// The tool named by the program word of the first non-blank line, or nullopt.
std::optional<VcsTool> infer_tool_from_explicit_command(std::string_view raw);
std::optional<ParsedCommand> parse_command_from_raw(std::string_view raw);
bool command_is(std::string_view raw, std::string_view tool, std::string_view subcommand);
// How many of `words` stand in `text` (expected ASCII-lower-cased) as " w ", " w\n" or "\nw ".
std::size_t command_hits(std::string_view text, std::span<const std::string> words);

// The code-hosting tools whose output rides on git's ("gh", "glab", "az",
// "bitbucket", "gerrit", "repo"), as command keywords.
std::span<const std::string_view> hosting_words();
// Whether a command line is one of a code-hosting tool: its program word is a
// hosting word followed by a subcommand of that tool ("az" only with its
// DevOps groups, since the same program drives every cloud resource).
bool is_hosting_command_line(std::string_view line);

// Whether a route capability gives any tool aliases, through which a command
// word other than a tool key can name a tool.
bool any_tool_alias();

// The version-control route capability (the first named "vcs" or in route
// group "vcs"), or nullptr. Built once per process; a test scope of
// ScopedRouteCapabilities on this thread is consulted first.
const RunRouteCapability* vcs_route_capability();

// The first command word of the text's first non-blank line when its command
// keyword is `keyword` exactly; what the tool modules' subcommand tests read.
std::optional<std::string> subcommand_for_tool(std::string_view text, std::string_view keyword);
bool subcommand_in(std::string_view text, std::string_view keyword, std::initializer_list<std::string_view> words);
// Whether the first non-blank line, without its leading white space, starts with `prefix`.
bool first_line_starts_with(std::string_view text, std::string_view prefix);
// False when `text` cannot open with `word` after a pattern's leading "\s*+":
// what follows its ASCII white space starts with an ASCII byte and not with
// `word`. A byte beyond ASCII may be wider white space: the answer is then true.
// A cheap test that spares an anchored pattern's search of a whole text.
bool may_open_with(std::string_view text, std::string_view word);

}  // namespace vcs
}  // namespace brevitron
