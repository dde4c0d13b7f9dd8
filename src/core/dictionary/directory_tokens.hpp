#pragma once
// Directory tokens ("$D1") for the directories under which many of a
// dictionary's paths lie, numbered in the order the caller writes them.

#include "core/dictionary/dictionary_engine.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace brevitron {

// The order in which directory tokens are numbered: that of a walk over the
// directory tree (every directory found is written), or that of first use in
// the path values and then in the directory values those lead to (a
// directory that no value uses is not written).
enum class DirectoryOrder : std::uint8_t { kWalk, kFirstUse };

// Gives the directories under which many of `dictionary.paths` lie a "$D"
// token each, numbered once in `order` passing over names for which `taken`
// holds, and rewrites the path values over the longest such directory.
void add_directory_tokens(Dictionary& dictionary, const std::function<bool(std::string_view)>& taken,
                          DirectoryOrder order);

}  // namespace brevitron
