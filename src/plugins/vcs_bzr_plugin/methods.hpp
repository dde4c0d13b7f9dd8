#pragma once
// Bazaar module: block tests of bzr output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string_view>

namespace brevitron::vcs_bzr {

// Whether the first non-blank line's command keyword is "bzr" and its subcommand one of `words`.
bool bzr_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, pull, push, merge, branch, commit.
bool is_bzr_log_block(std::string_view text);
// status, st, resolve.
bool is_bzr_status_block(std::string_view text);

}  // namespace brevitron::vcs_bzr
