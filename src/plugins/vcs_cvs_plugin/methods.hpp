#pragma once
// CVS module: block tests of cvs output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string>
#include <string_view>

namespace brevitron::vcs_cvs {

// Whether the first non-blank line's command keyword is "cvs" and its subcommand one of `words`.
bool cvs_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, commit, history, tag, annotate.
bool is_cvs_log_block(std::string_view text);
// status, update, edit.
bool is_cvs_status_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
struct CvsUpdateParser final {};
struct CvsEditParser final {};
struct CvsCommitParser final {};
struct CvsTagParser final {};
std::string process_parser(const CvsUpdateParser& parser, std::string_view text);
std::string process_parser(const CvsEditParser& parser, std::string_view text);
std::string process_parser(const CvsCommitParser& parser, std::string_view text);
std::string process_parser(const CvsTagParser& parser, std::string_view text);
std::string compact_cvs_status_for_ai(std::string_view text);
std::string compact_cvs_diff_for_ai(std::string_view text);
std::string compact_cvs_log_family_for_ai(std::string_view text);
std::string compact_cvs_other_for_ai(std::string_view text);
std::string compact_cvs_history_lines(std::string_view text);

}  // namespace brevitron::vcs_cvs
