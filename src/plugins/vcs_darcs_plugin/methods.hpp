#pragma once
// Darcs module: block tests of darcs output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string>
#include <string_view>

namespace brevitron::vcs_darcs {

// Whether the first non-blank line's command keyword is "darcs" and its subcommand one of `words`.
bool darcs_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, record, amend, obliterate, changes.
bool is_darcs_log_block(std::string_view text);
// status, whatsnew.
bool is_darcs_status_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
struct DarcsWhatsnewParser final {};
struct DarcsRecordParser final {};
struct DarcsAmendParser final {};
struct DarcsObliterateParser final {};
std::string process_parser(const DarcsWhatsnewParser& parser, std::string_view text);
std::string process_parser(const DarcsRecordParser& parser, std::string_view text);
std::string process_parser(const DarcsAmendParser& parser, std::string_view text);
std::string process_parser(const DarcsObliterateParser& parser, std::string_view text);
std::string compact_darcs_status_for_ai(std::string_view text);
std::string compact_darcs_diff_for_ai(std::string_view text);
std::string compact_darcs_log_family_for_ai(std::string_view text);
std::string compact_darcs_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_darcs
