#pragma once
// The classifier's feature library: an optional JSON file with which a user
// adds weighted feature texts to the built-in word tables, read once per
// process when the classifier is built. A missing file adds nothing.

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace brevitron {

class NaiveBayesClassifier;

// Category key -> (feature text -> weight); keys in byte order, every weight
// positive and finite.
using FeatureLibrary = std::map<std::string, std::map<std::string, double>>;

struct FeatureError {
  enum class Kind { kIo, kJson };
  Kind kind = Kind::kIo;
  std::string detail;  // the operating system's or the JSON reader's own text

  // "特征库 IO 错误: {}" or "特征库 JSON 解析失败: {}".
  std::string display() const;
};

namespace feature_reader {

// KQ_CC_FEATURE_LIB when it is set and not blank (taken unchanged, blanks and
// all), else "classifier_features.json" in the configuration root.
std::filesystem::path default_feature_lib_path();

// An empty library when nothing can be found at `path`. A file that cannot be
// read, is not UTF-8, is not a JSON object, or has a category whose value is
// not an object is an error, and nothing of it is used. Weights that are not
// positive finite numbers (or decimal strings of one) are skipped.
[[nodiscard]] std::expected<FeatureLibrary, FeatureError> load(const std::filesystem::path& path);

// Adds the library's entries to the model; keys that name no category are
// skipped. The caller rebuilds the likelihood table afterwards.
void merge_into_model(NaiveBayesClassifier& model, const FeatureLibrary& library);

}  // namespace feature_reader
}  // namespace brevitron
