/*
 * Tells whether a text block opens with a "gh " command line, within a logging span.
 */
#include "plugins/vcs_gh_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_gh {

bool is_gh_log_block(std::string_view text) {
  log::Span span("is_gh_log_block");
  return vcs::first_line_starts_with(text, "gh ");
}

}  // namespace brevitron::vcs_gh
