/*
 * Tells which bzr subcommand a block belongs to by passing the text, the tool name and a word list
 * to vcs::subcommand_in. The two block tests differ only in their lists, which share no word.
 */
#include "plugins/vcs_bzr_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_bzr {

bool bzr_subcommand_is(std::string_view text, std::initializer_list<std::string_view> words) {
  return vcs::subcommand_in(text, "bzr", words);
}

bool is_bzr_log_block(std::string_view text) {
  log::Span span("is_bzr_log_block");
  return bzr_subcommand_is(text, {"log", "pull", "push", "merge", "branch", "commit"});
}

bool is_bzr_status_block(std::string_view text) {
  log::Span span("is_bzr_status_block");
  return bzr_subcommand_is(text, {"status", "st", "resolve"});
}

}  // namespace brevitron::vcs_bzr
