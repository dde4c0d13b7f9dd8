/*
 * Tells whether a block is the output of certain fossil subcommands. Both tests pass their word
 * list to one helper, which leaves reading the command line to the vcs module.
 */
#include "plugins/vcs_fossil_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_fossil {

bool fossil_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words) {
  return vcs::subcommand_in(text, "fossil", words);
}

bool is_fossil_log_block(std::string_view text) {
  log::Span span("is_fossil_log_block");
  return fossil_subcommand_is(text, {"log", "timeline", "undo", "stash", "merge", "sync"});
}

bool is_fossil_status_block(std::string_view text) {
  log::Span span("is_fossil_status_block");
  return fossil_subcommand_is(text, {"status", "changes"});
}

}  // namespace brevitron::vcs_fossil
