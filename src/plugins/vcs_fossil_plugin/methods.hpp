#pragma once
// Fossil module: block tests of fossil output. They read only the subcommand of
// the command line, through a "vcs" route; without one installed they are false.

#include <initializer_list>
#include <string>
#include <string_view>

namespace brevitron::vcs_fossil {

// Whether the first non-blank line's command keyword is "fossil" and its subcommand one of `words`.
bool fossil_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words);

// log, timeline, undo, stash, merge, sync.
bool is_fossil_log_block(std::string_view text);
// status, changes.
bool is_fossil_status_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
struct FossilChangesParser final {};
struct FossilTimelineParser final {};
struct FossilUndoParser final {};
struct FossilStashParser final {};
struct FossilMergeParser final {};
struct FossilSyncParser final {};
std::string process_parser(const FossilChangesParser& parser, std::string_view text);
std::string process_parser(const FossilTimelineParser& parser, std::string_view text);
std::string process_parser(const FossilUndoParser& parser, std::string_view text);
std::string process_parser(const FossilStashParser& parser, std::string_view text);
std::string process_parser(const FossilMergeParser& parser, std::string_view text);
std::string process_parser(const FossilSyncParser& parser, std::string_view text);
std::string compact_fossil_status_for_ai(std::string_view text);
std::string compact_fossil_diff_for_ai(std::string_view text);
std::string compact_fossil_log_family_for_ai(std::string_view text);
std::string compact_fossil_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_fossil
