/*
 * Tells by its first line whether a text block is glab output, within a log span.
 */
#include "plugins/vcs_glab_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_glab {

bool is_glab_log_block(std::string_view text) {
  log::Span span("is_glab_log_block");
  return vcs::first_line_starts_with(text, "glab ");
}

}  // namespace brevitron::vcs_glab
