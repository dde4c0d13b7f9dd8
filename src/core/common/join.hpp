#pragma once
// One string made of many pieces, each byte copied once. Building a large
// text by appending grows it by reallocation, copying what is there again and
// faulting in fresh pages each time; here the size is known before the one
// allocation.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brevitron {

// The pieces one after another, in a string with room for `spare` bytes more
// (a final LF, say) before it reallocates. A result of several megabytes gets
// huge-page advice and is copied on the worker pool. The pieces may point
// anywhere but into the result.
[[nodiscard]] std::string join_views(std::span<const std::string_view> pieces, std::size_t spare = 0);
// The same, written in `room`'s memory (its contents are dropped): a caller
// that joins one large text after another hands in the last one's string,
// whose pages are mapped already, and spares a page fault for every page.
[[nodiscard]] std::string join_views(std::span<const std::string_view> pieces, std::size_t spare, std::string room);

}  // namespace brevitron
