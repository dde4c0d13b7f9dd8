#pragma once
// A generated mixed developer log of a given size, built from realistic line
// shapes (compiler diagnostics, test runner lines, access-log lines, stack
// traces, version-control output), deterministic for a given size.

#include <cstddef>
#include <string>

namespace brevitron::bench {

std::string synthetic_log(std::size_t bytes);

}  // namespace brevitron::bench
