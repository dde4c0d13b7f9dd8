#pragma once
// Bazaar module: block tests of bzr output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string>
#include <string_view>

namespace brevitron::vcs_bzr {

// Whether the first non-blank line's command keyword is "bzr" and its subcommand one of `words`.
bool bzr_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, pull, push, merge, branch, commit.
bool is_bzr_log_block(std::string_view text);
// status, st, resolve.
bool is_bzr_status_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
struct BzrResolveParser final {};
struct BzrPullParser final {};
struct BzrPushParser final {};
struct BzrMergeParser final {};
struct BzrBranchParser final {};
std::string process_parser(const BzrResolveParser& parser, std::string_view text);
std::string process_parser(const BzrPullParser& parser, std::string_view text);
std::string process_parser(const BzrPushParser& parser, std::string_view text);
std::string process_parser(const BzrMergeParser& parser, std::string_view text);
std::string process_parser(const BzrBranchParser& parser, std::string_view text);
std::string compact_bzr_status_for_ai(std::string_view text);
std::string compact_bzr_diff_for_ai(std::string_view text);
std::string compact_bzr_log_family_for_ai(std::string_view text);
std::string compact_bzr_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_bzr
