#pragma once
// Errors as values: fallible core functions return Result<T>; only the plugin
// boundary, the library-facing readers and the Python binding catch exceptions.

#include <expected>
#include <string>
#include <utility>

namespace brevitron {

enum class ErrorCode { kBadInput, kIo };

// `message` is the display text (the fixed upper-case code and its detail); branch on `code`.
struct Error {
  ErrorCode code;
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(ErrorCode code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

}  // namespace brevitron
