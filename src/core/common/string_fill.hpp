#pragma once
// Writing a string's bytes in place, without zeroing them first.

#include <cstddef>
#include <string>

namespace brevitron {

// Resizes `out` to `size` bytes and calls write(data) to fill the bytes from
// the old size on (those before it stay as they were); `data` is out.data().
//
// g++ 12's resize_and_overwrite hands its callback the string's new capacity
// where the size asked for belongs, so a callback that returns what it was
// handed leaves bytes nobody wrote at the end. The size is never taken from
// there.
template <typename Write>
void overwrite_to_size(std::string& out, std::size_t size, Write write) {
  out.resize_and_overwrite(size, [&](char* data, std::size_t) {
    write(data);
    return size;
  });
}

}  // namespace brevitron
