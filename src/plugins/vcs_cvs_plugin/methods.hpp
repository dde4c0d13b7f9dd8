#pragma once
// CVS module: block tests of cvs output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string_view>

namespace brevitron::vcs_cvs {

// Whether the first non-blank line's command keyword is "cvs" and its subcommand one of `words`.
bool cvs_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, commit, history, tag, annotate.
bool is_cvs_log_block(std::string_view text);
// status, update, edit.
bool is_cvs_status_block(std::string_view text);

}  // namespace brevitron::vcs_cvs
