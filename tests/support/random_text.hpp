#pragma once
// Random texts over a small alphabet, for tests that hold a hand-written
// search to the pattern it stands for.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace brevitron::testing_support {

// A text of 0 to `max_length` bytes, each drawn from `alphabet`.
inline std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), '\0');
  for (char& c : text) c = alphabet[pick(rng)];
  return text;
}

}  // namespace brevitron::testing_support
