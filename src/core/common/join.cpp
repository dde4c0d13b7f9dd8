/*
 * Concatenates pieces by summing their sizes, reserving once and then copying. Results under 4 MiB
 * are copied in order on the calling thread; larger ones get a table of start offsets, so that
 * workers can copy pieces independently. The shorter overload only passes an empty string to the
 * other.
 */
#include "core/common/join.hpp"

#include "core/common/huge_pages.hpp"
#include "core/common/string_fill.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// From this size on the copy is shared among workers: below it, waking them
// costs more than the copy.
constexpr std::size_t kParallelCopyBytes = std::size_t{4} << 20;

}  // namespace

std::string join_views(std::span<const std::string_view> pieces, std::size_t spare) {
  return join_views(pieces, spare, std::string());
}

std::string join_views(std::span<const std::string_view> pieces, std::size_t spare, std::string room) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string out = std::move(room);
  out.clear();
  out.reserve(size + spare);
  if (size < kParallelCopyBytes) {
    overwrite_to_size(out, size, [&](char* data) {
      for (const std::string_view piece : pieces) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (piece.empty()) continue;
        std::memcpy(data, piece.data(), piece.size());
        data += piece.size();
      }
    });
    return out;
  }
  advise_huge_pages(out.data(), size + spare);
  // Each offset is the sum of the sizes before it: sizes 3, 0, 5 give 0, 3, 3, 8, so the workers'
  // target ranges never overlap.
  std::vector<std::size_t> offsets(pieces.size() + 1, 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) offsets[i + 1] = offsets[i] + pieces[i].size();
  overwrite_to_size(out, size, [&](char* data) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces.size()), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        if (!pieces[i].empty()) std::memcpy(data + offsets[i], pieces[i].data(), pieces[i].size());
      }
    });
  });
  return out;
}

}  // namespace brevitron
