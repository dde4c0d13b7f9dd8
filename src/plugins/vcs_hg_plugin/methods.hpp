/*
 * Declares the tests that name the hg subcommand behind a block of output, and the entry points
 * that turn such a block into shorter text. The parsers are empty types used as tags:
 * process_parser is overloaded on them, so the argument's type alone selects the function at
 * compile time. The compact functions take the block without a tag.
 */
#pragma once
// Mercurial module: block tests of hg output that ask the command line for the
// subcommand first (through a "vcs" route, when one is installed) and then
// look at the content.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_hg {

// The first line that is not blank, untrimmed; empty when there is none. A view into `text`.
std::string_view first_non_empty_line(std::string_view text);
// The result owns its string, so it may outlive `text`.
std::optional<std::string> hg_subcommand_from_raw(std::string_view text);

// These tests are not exclusive: one text can pass several, so a caller has to ask the narrower
// ones first.
bool is_hg_log_block(std::string_view text);
bool is_hg_diff_block(std::string_view text);
// Without a matching command, this and the parents test both look for a leading "changeset:", so a
// bare block passes both.
bool is_hg_heads_block(std::string_view text);
bool is_hg_parents_block(std::string_view text);
bool is_hg_incoming_block(std::string_view text);
bool is_hg_outgoing_block(std::string_view text);
// False for a block that passes is_hg_diff_block, even under a status command.
bool is_hg_status_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
struct HgCloneParser final {};
// These types have no members, so creating or copying one costs nothing. A new one needs its own
// process_parser overload below, since the types are unrelated and share no base to fall back on.
struct HgUpdateParser final {};
struct HgMergeParser final {};
struct HgRollbackParser final {};
struct HgBackoutParser final {};
struct HgShelveParser final {};
struct HgPhaseParser final {};
struct HgBookmarksParser final {};
struct HgTagParser final {};
struct HgPullParser final {};
struct HgPushParser final {};
struct HgCommitParser final {};
struct HgBranchesParser final {};
struct HgCopyParser final {};
struct HgMoveParser final {};
struct HgPurgeParser final {};
struct HgArchiveParser final {};
struct HgVerifyParser final {};
struct HgIdentifyParser final {};
struct HgPathsParser final {};
struct HgConfigParser final {};
struct HgSummarizeParser final {};
struct HgTransplantParser final {};
// The parser argument carries no data; it is there to pick the overload, so a temporary such as
// HgCloneParser{} will do.
std::string process_parser(const HgCloneParser& parser, std::string_view text);
std::string process_parser(const HgUpdateParser& parser, std::string_view text);
std::string process_parser(const HgMergeParser& parser, std::string_view text);
std::string process_parser(const HgRollbackParser& parser, std::string_view text);
std::string process_parser(const HgBackoutParser& parser, std::string_view text);
std::string process_parser(const HgShelveParser& parser, std::string_view text);
std::string process_parser(const HgPhaseParser& parser, std::string_view text);
std::string process_parser(const HgBookmarksParser& parser, std::string_view text);
std::string process_parser(const HgTagParser& parser, std::string_view text);
std::string process_parser(const HgPullParser& parser, std::string_view text);
std::string process_parser(const HgPushParser& parser, std::string_view text);
std::string process_parser(const HgCommitParser& parser, std::string_view text);
std::string process_parser(const HgBranchesParser& parser, std::string_view text);
std::string process_parser(const HgCopyParser& parser, std::string_view text);
std::string process_parser(const HgMoveParser& parser, std::string_view text);
std::string process_parser(const HgPurgeParser& parser, std::string_view text);
std::string process_parser(const HgArchiveParser& parser, std::string_view text);
std::string process_parser(const HgVerifyParser& parser, std::string_view text);
std::string process_parser(const HgIdentifyParser& parser, std::string_view text);
std::string process_parser(const HgPathsParser& parser, std::string_view text);
std::string process_parser(const HgConfigParser& parser, std::string_view text);
std::string process_parser(const HgSummarizeParser& parser, std::string_view text);
std::string process_parser(const HgTransplantParser& parser, std::string_view text);
// From here on the functions take the whole block and return a new string that the caller owns.
std::string compact_hg_status_for_ai(std::string_view text);
std::string compact_hg_diff_for_ai(std::string_view text);
std::string compact_hg_log_family_for_ai(std::string_view text);
std::string compact_hg_other_for_ai(std::string_view text);
std::string compact_hg_shelve_enhanced(std::string_view text);
std::string compact_hg_graft_enhanced(std::string_view text);
std::string compact_hg_histedit_enhanced(std::string_view text);

}  // namespace brevitron::vcs_hg
