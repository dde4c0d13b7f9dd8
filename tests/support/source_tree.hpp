#pragma once

#include <filesystem>

namespace brevitron::test_support {

// The checkout this test program was built from.
std::filesystem::path source_tree();

// The samples under tests/data, or under $BREVITRON_TEST_DATA when it is set
// (a copy of the samples elsewhere, as the packaged tests use).
std::filesystem::path test_data_dir();

}  // namespace brevitron::test_support
