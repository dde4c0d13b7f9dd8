// Every plugin that writes dictionary references gives back, through the
// references and the finishing step, exactly the names it was given: real
// listings of /usr, web addresses, MIME types and standard-library sources,
// small and large. A token glued to the letters after it, or one that cuts a
// name, reads back as another name or not at all.

#include "core/compression_pipeline/finishing.hpp"
#include "core/dictionary/token_registry.hpp"
#include "plugins/kubernetes_docker_plugin/kubernetes_docker_plugin.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/source_tree.hpp"
#include "plugins/smart_code_plugin/smart_code_plugin.hpp"
#include "plugins/smart_path_plugin/smart_path_plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

std::filesystem::path data_dir() {
  return brevitron::test_support::test_data_dir();
}

// A sample; a ".gz" one is read through gzip, which every Debian machine has.
std::string read_sample(std::string_view name) {
  const std::filesystem::path path = data_dir() / name;
  if (!path.string().ends_with(".gz")) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  std::string out;
  FILE* pipe = popen(("gzip -dc '" + path.string() + "'").c_str(), "r");
  EXPECT_NE(pipe, nullptr) << path;
  if (pipe == nullptr) return out;
  std::array<char, 65536> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  EXPECT_EQ(pclose(pipe), 0) << path;
  return out;
}

// The text back from the plugin's tokens and the finishing step's dictionary.
// The source plugin's own markers are undone line by line, as its restore does.
std::string read_back(const TokenList& tokens, const Dictionary& dictionary, bool source_markers) {
  std::string text;
  for (const Token& t : tokens) text += dictionary.resolve_or_self(t.text);
  if (!source_markers) return text;
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    out += restore_line(std::string_view(text).substr(at, lf - at), dictionary);
    if (lf < text.size()) out += '\n';
    at = lf + 1;
  }
  return out;
}

TEST(ReferenceNamesTest, EveryPluginGivesBackTheNamesItWasGiven) {
  const KubernetesDockerPlugin kubernetes;
  const SmartPathPlugin paths;
  const SmartCodePlugin code;
  const std::pair<const char*, const Plugin*> plugins[] = {
      {"kubernetes_docker", &kubernetes}, {"smart_path", &paths}, {"smart_code", &code}};
  const char* samples[] = {
      "smart_path/find_icons_small.txt", "smart_path/find_icons.txt.gz",  "smart_path/ls_recursive_doc.txt.gz",
      "smart_path/tree_usr_lib.txt.gz",  "smart_path/doc_urls.txt.gz",    "smart_path/mime_types.txt.gz",
      "smart_path/mime_types_small.txt", "smart_code/textwrap_head.py",   "smart_code/stdlib.h",
      "smart_code/stdlib_200k.py.gz",    "smart_code/stdlib_1m.py.gz",
  };
  for (const char* sample : samples) {
    const std::string text = read_sample(sample);
    ASSERT_FALSE(text.empty()) << sample;
    for (const auto& [name, plugin] : plugins) {
      SCOPED_TRACE(std::string(sample) + " through " + name);
      auto manager = std::make_shared<DictionaryManager>();
      manager->reserve_literal_tokens(text);
      TokenList tokens = testing_support::compress_once(*plugin, text, manager).tokens;
      const Dictionary dictionary = fold_and_number(tokens, nullptr, *manager);
      const bool source = plugin == &code;
      std::string restored = read_back(tokens, dictionary, source);
      // The source plugin ends every line with an LF.
      if (source && !text.ends_with('\n') && restored.ends_with('\n')) restored.pop_back();
      if (restored != text) {
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(restored.begin(), restored.end(), text.begin(), text.end()).first - restored.begin());
        const std::size_t from = at < 80 ? 0 : at - 80;
        ADD_FAILURE() << "first difference at byte " << at << "\nwant: " << text.substr(from, 160)
                      << "\ngot:  " << restored.substr(from, 160);
      }
      if (source) continue;  // its dollar escapes may cost a byte each
      std::size_t written = 0;
      for (const Token& t : tokens) written += t.text.size();
      for (const StringMap* map : {&dictionary.paths, &dictionary.packages, &dictionary.macros, &dictionary.directories}) {
        for (const auto& [key, value] : *map) written += key.size() + value.size() + 2;
      }
      EXPECT_LE(written, text.size());
    }
  }
}

}  // namespace
}  // namespace brevitron
