#pragma once
// Helm release output (install, upgrade, status, test): one line of release
// facts and errors, one line of the Kubernetes resources named, and
// one-liners for rollbacks, repository updates, dependency downloads,
// uninstalls and version output. One-way: only dictionary references come
// back on decompress.

#include "core/compression/plugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class HelmPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "helm"; }
  std::uint8_t priority() const override { return 94; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace helm {

// The anchor, the release facts joined with " | ", "RES: kind/name,..."; or
// the anchor and one one-liner; or the text unchanged.
std::string compact_helm(std::string_view text);
// Whether the text at `at` opens its line: nothing before it but blanks, or a
// shell's prompt ("$ ", "user@host:~$ ", "+ ").
bool opens_line(std::string_view text, std::size_t at);

}  // namespace helm
}  // namespace brevitron
