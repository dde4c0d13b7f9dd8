// The YAML files the machine's packages ship still parse once redacted, and
// after a round trip through compress and decompress where redaction changed
// them: a label never turns a string into a list, and no rule takes the next
// line's first word.

#include "api/api.hpp"
#include "plugins/privacy_plugin/privacy_plugin.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;

// Packaged files are small; a few large generated ones would only slow the test.
constexpr std::uintmax_t kLargestFile = 256 * 1024;

std::vector<fs::path> packaged_yaml_files() {
  std::vector<fs::path> out;
  for (const char* root : {"/usr/share", "/usr/lib/python3/dist-packages"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string ext = path.extension().string();
      if ((ext != ".yaml" && ext != ".yml") || !it->is_regular_file(ec) || it->file_size(ec) > kLargestFile) continue;
      out.push_back(path);
    }
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool parses(const std::string& text) {
  try {
    YAML::LoadAll(text);
    return true;
  } catch (const YAML::Exception&) {
    return false;
  }
}

TEST(PrivacyYamlFilesTest, PackagedFilesStillParse) {
  const std::vector<fs::path> files = packaged_yaml_files();
  if (files.empty()) GTEST_SKIP() << "no packaged YAML files on this machine";
  std::size_t changed = 0;
  for (const fs::path& path : files) {
    const std::string text = read_file(path);
    if (!parses(text)) continue;
    const std::optional<std::string> redacted = builtin_redactor().redact_if_changed(text);
    if (!redacted) continue;
    ++changed;
    EXPECT_TRUE(parses(*redacted)) << path << "\n" << *redacted;
    const ApiResult out = compress(text);
    ASSERT_TRUE(out.has_value()) << path;
    ApiResult back = decompress(*out);
    ASSERT_TRUE(back.has_value()) << path;
    // The legend line that follows a text with several labels is a note on the document, not part of it.
    if (const std::size_t legend = back->rfind("\n[legend] "); legend != std::string::npos) back->resize(legend + 1);
    EXPECT_TRUE(parses(*back)) << path << "\n" << *back;
  }
  RecordProperty("redacted_files", static_cast<int>(changed));
}

}  // namespace
}  // namespace brevitron
