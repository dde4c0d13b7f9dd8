#include "support/source_tree.hpp"
#include "support/source_tree.hpp"

// The only file compiled with the checkout's path: every other test file is
// the same in every checkout, so the compiler cache serves it from any of them.
#include "configured_source_dir.hpp"

#include <cstdlib>

namespace brevitron::test_support {

std::filesystem::path source_tree() { return std::filesystem::path(BREVITRON_SOURCE_DIR); }

std::filesystem::path test_data_dir() {
  const char* env = std::getenv("BREVITRON_TEST_DATA");
  return env != nullptr ? std::filesystem::path(env) : source_tree() / "tests" / "data";
}

}  // namespace brevitron::test_support
