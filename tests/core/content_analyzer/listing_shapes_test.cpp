#include "core/content_analyzer/listing_shapes.hpp"

#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::read_test_data;

TEST(ListingShapesTest, ReadsAsListing) {
  const struct {
    const char* name;
    std::string text;
    bool listing;
  } cases[] = {
      // Real outputs that build and test readers claimed for the words their names hold.
      {"DuSummaries", read_test_data("ls_listing", "du_sh_star.txt"), true},
      {"RecursiveListingOfOneDirectory", read_test_data("ls_listing", "ls_R_one_directory.txt"), true},
      {"BareNames", read_test_data("ls_listing", "ls_1_usr_bin.txt"), true},
      {"FindLs", read_test_data("ls_listing", "find_ls.txt"), true},
      {"Paths", "$ find src -type f\nsrc/a.c\nsrc/b.c\nsrc/lib/c.c\nsrc/lib/d.c\nsrc/e.h\n", true},
      {"LongListing",
       "total 8\n-rw-r--r-- 1 root root 3 Dec 13 03:44 a\n-rw-r--r-- 1 root root 3 Dec 13 03:44 b\n"
       "-rw-r--r-- 1 root root 3 Dec 13 03:44 c\n-rw-r--r-- 1 root root 3 Dec 13 03:44 d\n"
       "-rw-r--r-- 1 root root 3 Dec 13 03:44 e\n",
       true},
      // Search results and diagnostics have readers of their own.
      {"LinkerErrors",
       "a.c:12: undefined reference to `f'\na.c:13: undefined reference to `g'\nb.c:2: undefined reference to `h'\n"
       "b.c:3: undefined reference to `i'\nb.c:4: undefined reference to `j'\n",
       false},
      {"PytestRun",
       "============ test session starts ============\ncollected 5 items\n\ntests/test_a.py ..F..\n\n"
       "FAILED tests/test_a.py::test_c - assert 1 == 2\n=== 1 failed, 4 passed in 0.1s ===\n",
       false},
      {"MakeLog", "make[1]: Entering directory '/src'\ncc -c a.c\ncc -c b.c\ncc -o app a.o b.o\nmake[1]: Leaving\n", false},
      {"FewNames", "alpha\nbeta\ngamma\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reads_as_listing(c.text, 5), c.listing);
  }
}

}  // namespace
}  // namespace brevitron
