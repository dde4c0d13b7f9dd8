#pragma once
// .NET runtime and MSBuild output: stack-frame lines lose their argument lists
// and take one layout ("  at Method(...) in file:line N"), and C# compiler
// error lines take one canonical spacing. One-way; the result is used even
// when it comes out a byte longer (a line break added after the last frame).

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace brevitron {

class DotNetPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dotnet"; }
  // Its output's tail (failure lists, summaries, panics) holds none of the
  // head's marks: as the sticky plugin it keeps what no specific plugin claims.
  std::uint8_t priority() const override { return 120; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // The drive and user folder of Windows user paths become "C:\Users\[USER]\".
  std::string normalize(std::string_view text) const override;

 private:
  bool compact_frames_ = true;
  bool rewrite_msbuild_errors_ = true;
};

}  // namespace brevitron
