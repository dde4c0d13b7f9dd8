#pragma once
// Random texts over a small alphabet, for tests that hold a hand-written
// search to the pattern it stands for.

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::testing_support {

// A seeded sequence of numbers (the high bits of a linear congruential
// generator): the same numbers with every compiler and standard library,
// which the distributions of <random> do not promise.
class SeededSequence {
 public:
  explicit SeededSequence(std::uint32_t seed) : state_(seed) {}
  std::uint32_t operator()() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

 private:
  std::uint32_t state_;
};

// A text of 0 to `max_length` bytes, each drawn from `alphabet`.
inline std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), '\0');
  for (char& c : text) c = alphabet[pick(rng)];
  return text;
}

// Calls visit(line, at, byte) for each line that is `base` with its byte at
// `at` replaced by `byte`, for every place and every byte value.
template <typename Visit>
void for_each_byte_in_each_place(std::string_view base, Visit visit) {
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string line(base);
      line[at] = static_cast<char>(byte);
      visit(std::string_view(line), at, byte);
    }
  }
}

// Calls visit(line) for `count` lines made of one choice from each entry of
// `pieces` in turn, mostly its first (the well-formed one, so that many lines
// read as a whole): the same lines on every run, by a fixed linear
// congruential walk.
template <typename Visit>
void for_each_assembled_line(std::span<const std::vector<std::string_view>> pieces, int count, Visit visit) {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  const auto next = [&](std::size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  for (int round = 0; round < count; ++round) {
    std::string line;
    for (const auto& choices : pieces) line += choices[next(4) == 0 ? next(choices.size()) : 0];
    visit(std::string_view(line));
  }
}

}  // namespace brevitron::testing_support
