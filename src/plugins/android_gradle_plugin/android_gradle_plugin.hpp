#pragma once
// Gradle console output, Android builds in particular: long runs of resource
// removal warnings for one package fold into one line, the task stream (of
// either console form: "> Task :app:test" or Gradle 4's ":test") becomes one
// "[GRADLE]" summary plus the lines that carry signal (failures, compiler
// diagnostics with their detail, test totals, CI runner context) and a count
// of the lines left out, and long environment dumps fold into one line.
// One-way.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace brevitron {

class AndroidGradlePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "android_gradle"; }
  // Its output's tail (failure lists, summaries, panics) holds none of the
  // head's marks: as the sticky plugin it keeps what no specific plugin claims.
  std::uint8_t priority() const override { return 80; }
  // The confidence is 0.8 whether or not the slice matched, but for a whole
  // Gradle run (five or more task lines and Gradle's verdict), which no other
  // reader knows better: 0.95.
  Detection detect(const Slice& slice) const override;
  // A Gradle run from its first lines (a task within the first few) to its
  // verdict or its count of actionable tasks.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

}  // namespace brevitron
