#pragma once
// Loops over indices on the worker pool. A loop of one index (every loop of a
// small call) runs on the caller's thread: even a one-item parallel loop sets
// up the pool's scheduler, which a process that compresses one small output,
// as a hook does once per command, pays for in full.

#include <tbb/parallel_for.h>

#include <cstddef>

namespace brevitron {

// Calls f(i) for every i in [0, count), on the pool when there are several.
template <typename F>
void for_each_index(std::size_t count, const F& f) {
  if (count <= 1) {
    if (count == 1) f(std::size_t{0});
    return;
  }
  tbb::parallel_for(std::size_t{0}, count, f);
}

}  // namespace brevitron
