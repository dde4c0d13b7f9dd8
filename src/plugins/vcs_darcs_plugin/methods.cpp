/*
 * Sorts a block by the subcommand on its darcs command line. Both tests go through
 * darcs_subcommand_is, which fixes the tool word in one place, and their word lists have no entry
 * in common.
 */
#include "plugins/vcs_darcs_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_darcs {

bool darcs_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words) {
  return vcs::subcommand_in(text, "darcs", words);
}

bool is_darcs_log_block(std::string_view text) {
  log::Span span("is_darcs_log_block");
  return darcs_subcommand_is(text, {"log", "record", "amend", "obliterate", "changes"});
}

bool is_darcs_status_block(std::string_view text) {
  log::Span span("is_darcs_status_block");
  return darcs_subcommand_is(text, {"status", "whatsnew"});
}

}  // namespace brevitron::vcs_darcs
