#pragma once
// Fossil module: block tests of fossil output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string_view>

namespace brevitron::vcs_fossil {

// Whether the first non-blank line's command keyword is "fossil" and its subcommand one of `words`.
bool fossil_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, timeline, undo, stash, merge, sync.
bool is_fossil_log_block(std::string_view text);
// status, changes.
bool is_fossil_status_block(std::string_view text);

}  // namespace brevitron::vcs_fossil
