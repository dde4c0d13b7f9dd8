#pragma once
// Darcs module: block tests of darcs output, and the AI-compact entry points
// that shorten it (one line per patch in change listings, status letters,
// prompts and progress notes dropped).

#include "plugins/vcs_darcs_plugin/parser.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_darcs {

// The `is_darcs_*_block` tests say which darcs subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_darcs_* (plugins/vcs_base/detectors.hpp).

// log, record, amend, obliterate, changes.
bool is_darcs_log_block(std::string_view text);
// darcs log read without its command line: "patch HASH" and its author.
bool begins_as_darcs_log(std::string_view text);
// status, whatsnew.
bool is_darcs_status_block(std::string_view text);

// Entry points of the AI-compact routing. Pure; any thread.
std::string compact_darcs_status_for_ai(std::string_view text);
std::string compact_darcs_diff_for_ai(std::string_view text);
std::string compact_darcs_log_for_ai(std::string_view text);
std::string compact_darcs_log_family_for_ai(std::string_view text);
std::string compact_darcs_other_for_ai(std::string_view text);

// Renders `parser`'s records; the input itself when it recognises nothing or they render to nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);

// Keeps a rewritten change listing only when it is strictly shorter than the input.
using vcs_kit::cost_gate;

std::string compact_darcs_dispatch(std::string_view text);
bool is_darcs_noise(std::string_view line);
std::string compact_darcs_amend_cmd(std::string_view text);
std::string compact_darcs_rebase_cmd(std::string_view text);
std::string compact_darcs_record_cmd(std::string_view text);
std::string compact_darcs_status_cmd(std::string_view text);
std::string compact_darcs_obliterate_cmd(std::string_view text);
// The change listing as header + one summary line per patch and its file lines; nothing without a patch.
std::optional<std::string> compact_darcs_log_structured(std::string_view text);

}  // namespace brevitron::vcs_darcs
