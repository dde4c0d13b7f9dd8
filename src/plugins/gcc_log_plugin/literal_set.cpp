/*
 * Builds the matcher from owned copies of the literals, in order, since bit i means literal i.
 */
#include "plugins/gcc_log_plugin/literal_set.hpp"

#include <cassert>
#include <string>

namespace brevitron::gcc_log {

LiteralSet::LiteralSet(const std::vector<std::string_view>& literals)
    : matcher_(std::vector<std::string>(literals.begin(), literals.end())) {
  // Compiled out under NDEBUG, so callers must keep the limit themselves.
  assert(literals.size() <= kMaxLiterals);
}

}  // namespace brevitron::gcc_log
