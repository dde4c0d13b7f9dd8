#pragma once
// Helpers shared by the readers of optional configuration files: the one way
// every file is read (regular files only, never blocking, with a size limit),
// the quoted form of a path in messages, and the JSON record checks (repeated
// keys, value descriptions) that typed readers need.
// The JSON helpers are templates over the reader's value type, so this header
// names no third-party type; only the readers' .cpp files include the reader.

#include "core/common/result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brevitron::config_file {

// Size limits, one per kind of file. Files are read whole and most of them on
// every call, so a limit far above any real file keeps a stray log or disk image
// at one of these paths from costing seconds and memory on each call.
// Route capabilities, framework and language rules, override layers: hand-written records.
inline constexpr std::size_t kRecordFileMaxBytes = std::size_t{1} << 20;
// Redaction rules and allow-lists: one line per rule or allowed string.
inline constexpr std::size_t kRuleListMaxBytes = std::size_t{1} << 20;
// The classifier's feature library may carry large word lists; it is read once per process.
inline constexpr std::size_t kFeatureLibraryMaxBytes = std::size_t{16} << 20;
// Small system files of key=value lines (locale settings, memory figures).
inline constexpr std::size_t kSystemFileMaxBytes = std::size_t{64} << 10;

// Why a file gave no text; `message` is for people and goes into the caller's diagnostics.
struct ReadError {
  enum class Kind {
    kAbsent,      // nothing at the path (or a path component is not a directory)
    kNotRegular,  // a directory, FIFO, device or socket
    kTooLarge,    // more bytes than the caller's limit
    kUnreadable,  // the system refused to open or read it
    kNotUtf8,     // read_utf8 only
  };
  Kind kind = Kind::kUnreadable;
  std::string message;
};

// The whole content of the regular file at `path`, at most `max_bytes` bytes.
// The file is opened without blocking and the opened descriptor is examined, so
// a FIFO, a device or a file swapped in after a check can neither hang the call
// nor be read without end. Never throws.
[[nodiscard]] std::expected<std::string, ReadError> read_bytes(const std::filesystem::path& path,
                                                               std::size_t max_bytes);

// read_bytes, and the bytes must be UTF-8 ("stream did not contain valid UTF-8").
[[nodiscard]] std::expected<std::string, ReadError> read_utf8(const std::filesystem::path& path,
                                                              std::size_t max_bytes);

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
