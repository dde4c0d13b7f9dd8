// Real version-control output through the AI-compact routing keeps what a
// reader needs. Every sample of tests/data/vcs_facts and tests/data/vcs_large (made by their
// make_fixtures.sh with git, hg, svn, cvs, brz, darcs and fossil, or written
// from the documented output of gh, glab, az, gerrit, repo and p4) has the
// facts that must survive listed beside it in <sample>.ai_facts (a fact may be
// met by one of several forms, "a || b"); the test
// compresses each sample as the dispatcher would, with the switch on, and
// looks for every fact in the text a reader gets (path tokens expanded). The
// code of every diff hunk must come back byte for byte.

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "support/plugin_harness.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;

// The samples of each size, and the large ones of a long real history.
std::vector<fs::path> sample_dirs() {
  const fs::path root = brevitron::test_support::test_data_dir();
  return {root / "vcs_facts", root / "vcs_large"};
}

std::vector<fs::path> sample_paths() {
  std::vector<fs::path> paths;
  for (const fs::path& dir : sample_dirs()) {
    for (const auto& entry : fs::directory_iterator(dir)) paths.push_back(entry.path());
  }
  return paths;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A sample as stored: the large ones are gzipped and read through gzip.
std::string read_sample(const fs::path& path) {
  if (path.extension() != ".gz") return read_file(path);
  const std::string command = "gzip -dc '" + path.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  if (!pipe) return text;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  return text;
}

bool is_sample(const fs::path& path) {
  return path.extension() == ".txt" || (path.extension() == ".gz" && path.stem().extension() == ".txt");
}

// The facts of "x.txt" are in "x.ai_facts", those of "x.txt.gz" in "x.txt.ai_facts".
fs::path facts_of(const fs::path& sample) { return fs::path(sample).replace_extension(".ai_facts"); }

struct Facts {
  // Each fact is met by any one of its forms (written "a || b" on its line).
  std::vector<std::vector<std::string>> present;
  std::vector<std::string> absent;  // lines written "not: <text>"
};

std::vector<std::string> forms_of(const std::string& line) {
  std::vector<std::string> forms;
  std::size_t start = 0;
  for (std::size_t bar = line.find(" || "); bar != std::string::npos; bar = line.find(" || ", start)) {
    forms.push_back(line.substr(start, bar - start));
    start = bar + 4;
  }
  forms.push_back(line.substr(start));
  return forms;
}

// One fact per line; "#" starts a comment line.
Facts read_facts(const fs::path& path) {
  Facts facts;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with("not: ")) {
      facts.absent.push_back(line.substr(5));
    } else {
      facts.present.push_back(forms_of(line));
    }
  }
  return facts;
}

struct Hunk {
  std::string ranges;  // "@@ -a,b +c,d @@" of a unified hunk; empty for darcs
  std::string body;
};

// Every hunk of the sample as printed: its header's ranges and the lines
// after an "@@ -" or darcs "hunk ./" header that begin with a space, "+",
// "-" or "\".
std::vector<Hunk> hunks_of(const std::string& text) {
  std::vector<Hunk> hunks;
  std::istringstream in(text);
  bool in_hunk = false;
  std::string ranges;
  std::string body;
  const auto close = [&] {
    if (!body.empty()) hunks.push_back(Hunk{ranges, body});
    body.clear();
    in_hunk = false;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@@ -") || line.starts_with("hunk ./")) {
      close();
      const std::size_t end = line.starts_with("@@ -") ? line.find(" @@", 3) : std::string::npos;
      ranges = end == std::string::npos ? std::string() : line.substr(0, end + 3);
      in_hunk = true;
      continue;
    }
    if (in_hunk && !line.empty() && std::string_view(" +-\\").find(line.front()) != std::string_view::npos) {
      body += line;
      body += '\n';
    } else {
      close();
    }
  }
  close();
  return hunks;
}

// Whether a cut diff names the hunk with these ranges among those it left out.
bool named_as_cut(const std::string& compact, const std::string& ranges) {
  if (ranges.empty()) return false;
  std::istringstream in(compact);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("cut: ") && line.find(ranges) != std::string::npos) return true;
  }
  return false;
}

// A "vcs" route as a deployment that switches the mode on would install: the
// tools' words, and the code-hosting tools riding on git.
RunRouteCapability deployment_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"git", "svn", "hg", "p4", "cvs", "bzr", "fossil", "darcs",
                                  "gh",  "glab", "az", "bitbucket", "gerrit", "repo"};
  for (const char* word : {"gh", "glab", "az", "bitbucket", "gerrit", "repo"}) {
    route.run_tool_aliases.insert_or_assign(word, "git");
  }
  return route;
}

struct Setting {
  const char* name;
  bool route;
  std::uint8_t profile;
};

class VcsFactsTest : public ::testing::TestWithParam<Setting> {};

TEST_P(VcsFactsTest, EverySampleKeepsItsFactsAndItsCode) {
  const Setting& setting = GetParam();
  std::optional<ScopedRouteCapabilities> scope;
  if (setting.route) {
    scope.emplace(std::vector<RunRouteCapability>{deployment_route()});
  } else {
    scope.emplace(builtin_run_route_capabilities());
  }
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  std::size_t samples = 0;
  std::size_t hunks = 0;
  for (const fs::path& path : sample_paths()) {
    if (!is_sample(path)) continue;
    const fs::path facts_path = facts_of(path);
    SCOPED_TRACE(path.filename().string());
    ASSERT_TRUE(fs::exists(facts_path)) << "a sample without its facts";
    ++samples;
    const std::string raw = read_sample(path);
    ASSERT_FALSE(raw.empty());
    const Facts facts = read_facts(facts_path);
    const vcs::ScopedAiCompact on(true, setting.profile);
    auto manager = std::make_shared<DictionaryManager>();
    const CompressResult result = testing_support::compress_once(plugin, raw, manager);
    ASSERT_EQ(result.tokens.size(), 1u);
    const std::string& compact = result.tokens.front().text;
    const std::string read = Dictionary{testing_support::dictionary_of(*manager)}.resolve_or_self(compact);
    for (const std::vector<std::string>& fact : facts.present) {
      const bool kept = std::any_of(fact.begin(), fact.end(), [&](const std::string& form) {
        return read.find(form) != std::string::npos;
      });
      EXPECT_TRUE(kept) << "lost: " << fact.front() << "\n" << read;
    }
    for (const std::string& fact : facts.absent) {
      EXPECT_EQ(read.find(fact), std::string::npos) << "should not say: " << fact << "\n" << read;
    }
    // Each hunk comes back byte for byte, or is named in the list of hunks cut.
    for (const Hunk& hunk : hunks_of(raw)) {
      ++hunks;
      if (named_as_cut(compact, hunk.ranges)) continue;
      EXPECT_NE(compact.find(hunk.body), std::string::npos) << "code changed:\n" << hunk.body << "\nin:\n" << compact;
    }
    EXPECT_LE(compact.size(), raw.size() + 1);
  }
  EXPECT_GT(samples, 0u);
  EXPECT_GT(hunks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, VcsFactsTest,
                         ::testing::Values(Setting{"RouteProfile0", true, 0}, Setting{"RouteProfile2", true, 2},
                                           Setting{"InstalledProfile0", false, 0},
                                           Setting{"InstalledProfile2", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevitron
