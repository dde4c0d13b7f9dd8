/*
 * Sorts cvs blocks into two families by passing fixed lists of subcommand words to the command
 * test in vcs, so both block tests recognise a command line by the same rule.
 */
#include "plugins/vcs_cvs_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_cvs {

bool cvs_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words) {
  return vcs::subcommand_in(text, "cvs", words);
}

bool is_cvs_log_block(std::string_view text) {
  log::Span span("is_cvs_log_block");
  return cvs_subcommand_is(text, {"log", "commit", "history", "tag", "annotate"});
}

bool is_cvs_status_block(std::string_view text) {
  log::Span span("is_cvs_status_block");
  return cvs_subcommand_is(text, {"status", "update", "edit"});
}

}  // namespace brevitron::vcs_cvs
