#pragma once
// The fuzz target as a function, for the plain-loop driver and for regression tests.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevitron::fuzz {

// Runs `input` through compress, decompress (of the input and of its
// compressed output) and every plugin's detect, compress and decompress.
void run_one(std::string_view input);
// How many plugin calls threw so far in this process.
std::size_t plugin_throws();
// The part of the target running now ("compress", "decompress" or a plugin's name).
const char* current_stage();

}  // namespace brevitron::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
