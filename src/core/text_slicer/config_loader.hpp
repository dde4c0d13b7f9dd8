#pragma once
// Framework and language detection rules: optional JSON files that teach the
// slicer's automatic mode new single-line slice kinds. Read once per process,
// on first use; missing or invalid files are logged and leave fewer rules.

#include "core/common/result.hpp"
#include "core/text_slicer/slice.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevitron {

// The enumeration values are the order of the names in rule files.
enum class FeaturePatternType : std::uint8_t {
  kContains = 0,
  kStartsWith = 1,
  kEndsWith = 2,
  kRegex = 3,
  kPrefixChar = 4,
  kPairedDelimiters = 5,
};

struct FeaturePattern {
  FeaturePatternType pattern_type = FeaturePatternType::kContains;
  std::string pattern;
  std::optional<std::string> end_delimiter;  // "paired_delimiters" only
  friend bool operator==(const FeaturePattern&, const FeaturePattern&) = default;
};

struct DetectionRule {
  // At least one pattern matches (an empty list never holds).
  struct Any {
    std::vector<FeaturePattern> patterns;
    friend bool operator==(const Any&, const Any&) = default;
  };
  // Every pattern matches (an empty list always holds).
  struct All {
    std::vector<FeaturePattern> patterns;
    friend bool operator==(const All&, const All&) = default;
  };
  // Every required pattern matches and, when there are optional ones, one of them.
  struct Combo {
    std::vector<FeaturePattern> required;
    std::vector<FeaturePattern> optional;
    friend bool operator==(const Combo&, const Combo&) = default;
  };
  std::variant<Any, All, Combo> shape;
  friend bool operator==(const DetectionRule&, const DetectionRule&) = default;
};

// One rule file as written.
struct FrameworkConfigFile {
  std::string name;
  SliceType slice_type = SliceType::kUnknown;
  std::uint8_t priority = 0;
  std::optional<std::string> description;
  std::vector<DetectionRule> rules;
};

// One rule file as the tag rules use it.
struct FrameworkDetectionConfig {
  std::vector<DetectionRule> rules;
  std::string name;
  SliceType slice_type = SliceType::kUnknown;
  std::uint8_t priority = 0;  // higher is tested first

  // Takes over rules, name, type and priority; the description is dropped.
  static FrameworkDetectionConfig from_file(FrameworkConfigFile file);
};

// Reads one rule file's text. The error is the reader's own message.
[[nodiscard]] Result<FrameworkConfigFile> parse_framework_config_file(std::string_view json);

class ConfigLoader {
 public:
  // Chooses the configuration directory: "./config" when it exists, else the
  // "config" entry beside the running executable when it exists, else that
  // directory joined with "../../config". Never fails.
  ConfigLoader();

  // Every valid rule file of the "frameworks" and "languages" sub-directories,
  // highest priority first (loading order among equals). Fails only when a
  // directory that exists cannot be listed.
  [[nodiscard]] Result<std::vector<FrameworkDetectionConfig>> load_all_configs() const;
  // The valid rule files ("*.json") of one directory, in listing order;
  // unreadable and invalid files are logged and skipped.
  [[nodiscard]] static Result<std::vector<FrameworkDetectionConfig>> load_configs_from_dir(
      const std::filesystem::path& dir);

 private:
  std::filesystem::path config_dir_;
};

// The process-wide rule list, loaded on the first call and never again; an
// unusable configuration leaves it empty. Shared read-only by all threads.
const std::vector<FrameworkDetectionConfig>& get_framework_configs();

// Whether the trimmed line `text` satisfies every rule of `config` (a
// configuration without rules never matches).
bool detect_framework_syntax(std::string_view text, const FrameworkDetectionConfig& config);
bool match_pattern(std::string_view text, const FeaturePattern& pattern);

}  // namespace brevitron
