/*
 * Loads extra word weights for the classifier from an optional JSON file and adds them to a model.
 * The path comes from an environment variable or the configuration directory; loading turns the
 * file into a map of category name to weighted words, and merging hands the usable entries to the
 * model one category at a time. An absent file gives an empty library, while an unreadable or
 * malformed one gives a typed error. Unknown category names survive loading and are dropped only
 * at the merge.
 */
#include "core/content_classifier/feature_reader.hpp"

#include "core/common/log.hpp"
#include "core/content_classifier/category.hpp"
#include "core/content_classifier/model.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/config_file.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

constexpr const char* kFeatureLibEnv = "KQ_CC_FEATURE_LIB";
constexpr const char* kFeatureLibFile = "classifier_features.json";

FeatureError io_error(std::string detail) { return FeatureError{FeatureError::Kind::kIo, std::move(detail)}; }
FeatureError json_error(std::string detail) { return FeatureError{FeatureError::Kind::kJson, std::move(detail)}; }

// Reading is capped by kFeatureLibraryMaxBytes. Encoding is checked here, ahead of the JSON
// parser, so bad UTF-8 is reported as an IO error and not as a JSON one.
std::expected<std::string, FeatureError> read_file(const std::filesystem::path& path) {
  auto content = config_file::read_bytes(path, config_file::kFeatureLibraryMaxBytes);
  if (!content) return std::unexpected(io_error(std::move(content.error().message)));
  if (!text::is_valid_utf8(*content)) return std::unexpected(io_error("内容不是有效的 UTF-8"));
  return std::move(*content);
}

// A decimal number written as text: an optional sign, digits with an optional
// fraction and exponent, or inf/nan words; the whole text must be the number.
std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars rejects a leading plus, so one is removed first: "+2.5" reads as 2.5, "++2.5"
  // still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "1.5x" parses without an error but stops at the x, while empty text and
  // "1e999" set an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A non-finite weight would make the model's totals infinite and every
// probability NaN, so it is skipped like any other unusable weight.
std::optional<double> weight_of(const nlohmann::json& value) {
  std::optional<double> weight;
  if (value.is_number()) {
    weight = value.get<double>();
  } else if (value.is_string()) {
    weight = parse_decimal(value.get_ref<const std::string&>());
  }
  // Written as !(w > 0.0) so that NaN, for which every comparison is false, is refused along with
  // zero and negatives.
  if (!weight || !(*weight > 0.0) || !std::isfinite(*weight)) return std::nullopt;
  return weight;
}

// The reader's message without its internal "[json.exception...] " tag.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view message = e.what();
  if (message.starts_with('[')) {
    // Skips the bracket and the space after it, two characters; a message without "] " is kept
    // whole.
    if (const std::size_t close = message.find("] "); close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  return std::string(message);
}

}  // namespace

std::string FeatureError::display() const {
  return kind == Kind::kIo ? fmt::format("特征库 IO 错误: {}", detail) : fmt::format("特征库 JSON 解析失败: {}", detail);
}

namespace feature_reader {

// An unset, blank or non-UTF-8 variable falls through to the configuration directory. Existence is
// not tested here, as load handles a missing file.
std::filesystem::path default_feature_lib_path() {
  if (const char* value = std::getenv(kFeatureLibEnv)) {
    const std::string_view path = value;
    if (text::is_valid_utf8(path) && !text::is_blank(path)) return std::filesystem::path(std::string(path));
  }
  return PluginConfigLoader::resolve_config_dir() / kFeatureLibFile;
}

std::expected<FeatureLibrary, FeatureError> load(const std::filesystem::path& path) {
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(path, status_error);
  // A failed status query counts as a missing file, so the caller gets an empty library and no
  // error.
  if (status_error || !std::filesystem::exists(status)) return FeatureLibrary{};

  auto content = read_file(path);
  if (!content) return std::unexpected(std::move(content.error()));

  nlohmann::json document;
  try {
    document = nlohmann::json::parse(*content);
  } catch (const nlohmann::json::exception& e) {
    // Catching the library's base exception also covers errors other than syntax, such as a number
    // too large for a double.
    return std::unexpected(json_error(reader_message(e)));
  }
  if (!document.is_object()) return std::unexpected(json_error("顶层不是 JSON 对象"));

  FeatureLibrary library;
  for (const auto& [category, features] : document.items()) {
    // A category of the wrong shape rejects the whole file, whereas a single unusable weight in
    // the loop below is merely skipped.
    if (!features.is_object()) return std::unexpected(json_error(fmt::format("类别 '{}' 的值不是对象", category)));
    // Creates the entry before any weight is read, so a category without usable weights stays in
    // the library as an empty map.
    auto& kept = library[category];
    for (const auto& [feature, value] : features.items()) {
      if (const std::optional<double> weight = weight_of(value)) kept.emplace(feature, *weight);
    }
  }
  return library;
}

void merge_into_model(NaiveBayesClassifier& model, const FeatureLibrary& library) {
  log::Span span("merge_into_model");
  for (const auto& [key, features] : library) {
    const Category category = category_from_name(key);
    // Tells a real match from the fallback: "foo" maps to kGenericText, whose name differs, and is
    // skipped, while "generic_text" itself passes.
    if (as_str(category) != key) continue;
    std::vector<std::pair<std::string, double>> pairs;
    pairs.reserve(features.size());
    for (const auto& [feature, weight] : features) {
      // Tested again because the library passed in need not come from load.
      if (weight > 0.0) pairs.emplace_back(feature, weight);
    }
    if (!pairs.empty()) model.append_features(category, std::move(pairs));
  }
}

}  // namespace feature_reader
}  // namespace brevitron
