/*
 * Looks at the command line alone; the space in the prefix keeps words such as "repository" from
 * matching.
 */
#include "plugins/vcs_repo_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_repo {

bool is_repo_log_block(std::string_view text) {
  log::Span span("is_repo_log_block");
  return vcs::first_line_starts_with(text, "repo ");
}

}  // namespace brevitron::vcs_repo
