/*
 * Tells whether a text block opens with a "gerrit " command line, within a logging span.
 */
#include "plugins/vcs_gerrit_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_gerrit {

bool is_gerrit_log_block(std::string_view text) {
  log::Span span("is_gerrit_log_block");
  return vcs::first_line_starts_with(text, "gerrit ");
}

}  // namespace brevitron::vcs_gerrit
