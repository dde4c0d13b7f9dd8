#pragma once
// Apache Maven console output: runs of dependency downloads, javac warnings
// and errors, the surefire test section and long javadoc runs become short
// records, dependency-tree lines lose their packaging field, separators go,
// and a "[MAVEN] BUILD ..." summary closes the text. One-way; decompress
// leaves the text alone.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class MavenPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "maven"; }
  std::uint8_t priority() const override { return 210; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

 private:
  // One part of a build's output, compacted, with the build's summary at its end.
  std::string compact_build(std::string_view input, const DictionaryEngine& dict) const;

  bool fold_javadoc_ = true;
  bool fold_downloads_ = true;
};

namespace maven {

// "[MAVEN] BUILD SUCCESS: 12 classes compiled, ... (4.2 s)" plus LF, read from
// every line of the text; nullopt when the text reports no build result.
std::optional<std::string> extract_build_summary(std::string_view text);

}  // namespace maven
}  // namespace brevitron
