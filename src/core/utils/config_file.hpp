#pragma once
// Helpers shared by the readers of optional configuration files: reading a
// whole file as UTF-8, the quoted form of a path in messages, and the JSON
// record checks (repeated keys, value descriptions) that typed readers need.
// The JSON helpers are templates over the reader's value type, so this header
// names no third-party type; only the readers' .cpp files include the reader.

#include "core/common/result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brevitron::config_file {

// The whole file as text. Fails with ErrorCode::kIo and the operating system's
// description, or "stream did not contain valid UTF-8" for bytes that are not UTF-8.
[[nodiscard]] Result<std::string> read_utf8(const std::filesystem::path& path);

// A path as a quoted string: double quotes, backslashes and control bytes escaped.
std::string quoted(const std::filesystem::path& path);

// The JSON reader keeps only the last of repeated keys; the parse callback
// records which keys repeated under this member, which no parsed key can
// equal (the reader accepts only valid UTF-8, and 0xFF never is).
inline constexpr const char* kRepeatedKeys = "\xff" "repeated";

// Parse callback that marks every object whose keys repeat (see kRepeatedKeys).
template <typename Json>
class RepeatedKeyTracker {
 public:
  bool operator()(int /*depth*/, typename Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen_.emplace_back();
        repeated_.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!seen_.empty() && parsed.is_string() && !seen_.back().insert(parsed.template get<std::string>()).second) {
          repeated_.back().push_back(parsed.template get<std::string>());
        }
        break;
      case Json::parse_event_t::object_end:
        if (!repeated_.empty()) {
          if (!repeated_.back().empty()) parsed[kRepeatedKeys] = std::move(repeated_.back());
          seen_.pop_back();
          repeated_.pop_back();
        }
        break;
      default:
        break;
    }
    return true;
  }

 private:
  std::vector<std::unordered_set<std::string>> seen_;
  std::vector<std::vector<std::string>> repeated_;
};

// The first key of `known` that repeated in `object` (marked by the tracker).
template <typename Json>
std::optional<std::string> repeated_known_key(const Json& object, std::initializer_list<std::string_view> known) {
  const auto marker = object.find(kRepeatedKeys);
  if (marker == object.end()) return std::nullopt;
  for (const Json& key : *marker) {
    const std::string& name = key.template get_ref<const std::string&>();
    if (std::find(known.begin(), known.end(), name) != known.end()) return name;
  }
  return std::nullopt;
}

// How a value that has the wrong shape is named in messages.
template <typename Json>
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.template get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.template get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.template get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.template get<double>());
    case Json::value_t::string: return fmt::format("string {:?}", value.template get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace brevitron::config_file
