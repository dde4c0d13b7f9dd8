#pragma once
// The version-control tools this family of modules knows, with their short
// names and the keys that name them in configuration and on command lines.
// The base the `vcs` plugin and every tool module share; it depends on no
// plugin.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brevitron::vcs {

// The order matters: classification visits the tools in it, earlier tools win ties.
enum class VcsTool : std::uint8_t { kGit, kSvn, kHg, kP4, kCvs, kBzr, kFossil, kDarcs };

inline constexpr std::array<VcsTool, 8> kAllTools = {VcsTool::kGit, VcsTool::kSvn,    VcsTool::kHg,
                                                     VcsTool::kP4,  VcsTool::kCvs,    VcsTool::kBzr,
                                                     VcsTool::kFossil, VcsTool::kDarcs};

std::string_view as_str(VcsTool tool);
// "git", "svn"/"subversion", "hg"/"mercurial", "p4"/"perforce", "cvs",
// "bzr"/"bazaar", "fossil", "darcs"; trimmed and ASCII case ignored.
std::optional<VcsTool> from_key(std::string_view key);

// Every key `from_key` accepts, in lower case.
std::span<const std::string_view> tool_keys();

}  // namespace brevitron::vcs
