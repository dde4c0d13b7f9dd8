/*
 * Recognises a block of "bitbucket" output by its first line alone, inside a log span.
 */
#include "plugins/vcs_bitbucket_plugin/methods.hpp"

#include "core/common/log.hpp"
#include "plugins/vcs_plugin/command.hpp"

namespace brevitron::vcs_bitbucket {

bool is_bitbucket_log_block(std::string_view text) {
  log::Span span("is_bitbucket_log_block");
  return vcs::first_line_starts_with(text, "bitbucket ");
}

}  // namespace brevitron::vcs_bitbucket
