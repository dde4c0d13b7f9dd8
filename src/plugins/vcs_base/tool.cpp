/*
 * Turns names into VcsTool values and back. kToolKeys is the one source of the accepted keys:
 * from_key searches it, and the key list and the length limit are computed from it at compile
 * time, so they follow any change. as_str reads a separate table by enumerator value.
 */
#include "plugins/vcs_base/tool.hpp"

#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"

#include <algorithm>
#include <string>

namespace brevitron::vcs {
namespace {

struct ToolKey {
  std::string_view key;
  VcsTool tool;
};

// Debian installs Breezy, the Bazaar client, as "brz" ("bzr" is a link to it).
constexpr std::array<ToolKey, 13> kToolKeys = {{
    {"git", VcsTool::kGit},      {"svn", VcsTool::kSvn},       {"subversion", VcsTool::kSvn},
    {"hg", VcsTool::kHg},        {"mercurial", VcsTool::kHg},  {"p4", VcsTool::kP4},
    {"perforce", VcsTool::kP4},  {"cvs", VcsTool::kCvs},       {"bzr", VcsTool::kBzr},
    {"bazaar", VcsTool::kBzr},   {"fossil", VcsTool::kFossil}, {"darcs", VcsTool::kDarcs},
    {"brz", VcsTool::kBzr},
}};
constexpr std::array<std::string_view, kToolKeys.size()> kKeys = [] {
  std::array<std::string_view, kToolKeys.size()> keys{};
  for (std::size_t i = 0; i < kToolKeys.size(); ++i) keys[i] = kToolKeys[i].key;
  return keys;
}();
// "subversion" is the longest key, so the limit is 10.
constexpr std::size_t kLongestToolKey =
    std::max_element(kToolKeys.begin(), kToolKeys.end(), [](const ToolKey& a, const ToolKey& b) {
      return a.key.size() < b.key.size();
    })->key.size();

// Indexed by the enumerator's value, so the order must match VcsTool: kFossil is 6 and yields
// "fossil".
constexpr std::array<std::string_view, kAllTools.size()> kShortNames = {"git", "svn",    "hg",   "p4",
                                                                        "cvs", "bzr", "fossil", "darcs"};

}  // namespace

std::string_view as_str(VcsTool tool) { return kShortNames[static_cast<std::size_t>(tool)]; }

std::optional<VcsTool> from_key(std::string_view key) {
  // Lower-casing keeps the length, so a key longer than every tool key names none.
  const std::string_view trimmed = text::trim(key);
  // The length test comes before the lower-case copy, so long words are turned away without one.
  if (trimmed.empty() || trimmed.size() > kLongestToolKey) return std::nullopt;
  const std::string lower = text::to_ascii_lower(trimmed);
  for (const ToolKey& entry : kToolKeys) {
    if (entry.key == lower) return entry.tool;
  }
  return std::nullopt;
}

// The span views static storage and stays valid.
std::span<const std::string_view> tool_keys() { return kKeys; }

}  // namespace brevitron::vcs
