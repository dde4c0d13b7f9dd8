#pragma once
// Darcs module: block tests of darcs output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string_view>

namespace brevitron::vcs_darcs {

// Whether the first non-blank line's command keyword is "darcs" and its subcommand one of `words`.
bool darcs_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, record, amend, obliterate, changes.
bool is_darcs_log_block(std::string_view text);
// status, whatsnew.
bool is_darcs_status_block(std::string_view text);

}  // namespace brevitron::vcs_darcs
