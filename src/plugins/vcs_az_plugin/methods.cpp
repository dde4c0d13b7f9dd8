/*
 * Recognises az output by a first non-blank line that opens with lower-case "az" and a space.
 */
#include "plugins/vcs_az_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_az {

bool is_az_log_block(std::string_view text) {
  log::Span span("is_az_log_block");
  return vcs::first_line_starts_with(text, "az ");
}

}  // namespace brevitron::vcs_az
