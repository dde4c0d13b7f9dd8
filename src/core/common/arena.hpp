#pragma once
// Per-call (or per-chunk) scratch storage: texts placed here live until the
// arena is dropped at the end of the road or chunk. Not thread-safe: one arena per worker.

#include <memory_resource>
#include <string_view>

namespace brevitron {

class Arena {
 public:
  Arena() : resource_(kInitialBytes) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Copies `text` into the arena. The returned view lives as long as the arena.
  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    auto* bytes = static_cast<char*>(resource_.allocate(text.size(), 1));
    std::copy(text.begin(), text.end(), bytes);
    return {bytes, text.size()};
  }

  std::pmr::memory_resource* resource() { return &resource_; }

 private:
  static constexpr std::size_t kInitialBytes = 64 * 1024;
  std::pmr::monotonic_buffer_resource resource_;
};

}  // namespace brevitron
