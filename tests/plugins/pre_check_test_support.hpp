#pragma once
// Table checks of a plugin's detection pre-check against its detector.

#include "core/compression/plugin.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace brevitron::testing_support {

struct PreCheckCase {
  std::string_view text;
  bool ranked;  // detection matches above the dispatcher's floor
};

// Detection ranks each text as the case says, and the pre-check lets exactly
// the ranked ones through: the rows are edges where it must let a text
// through (a word's letter case, a Unicode blank) or can rule one out.
inline void expect_pre_check_agrees(const Plugin& plugin, std::initializer_list<PreCheckCase> cases) {
  for (const PreCheckCase& c : cases) {
    Slice slice;
    slice.content = std::string(c.text);
    const Detection d = plugin.detect(slice);
    EXPECT_EQ(d.matched && d.confidence > 0.1F, c.ranked) << c.text;
    EXPECT_EQ(plugin.may_detect(slice, SliceProfile(slice.content)), c.ranked) << c.text;
  }
}

}  // namespace brevitron::testing_support
