/*
 * Checks the order in which the plugin configuration directory is looked for: under the working
 * directory, beside the executable, beside its parent, then two levels up. The fixture builds a
 * temporary tree for both starting points, and each test changes into it before asking, since the
 * relative candidates depend on the working directory. Most cases pass the executable path in; the
 * last test uses the real one and also checks the parent directory that is derived from the
 * answer.
 */
#include "core/plugin_config_loader/plugin_config_loader.hpp"

#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

// A working directory two levels down, so "../../config/plugins" stays inside
// the temporary tree, and a fake executable in a tree of its own.
class ConfigDirTest : public ::testing::Test {
 protected:
  ConfigDirTest() {
    fs::create_directories(work_);
    fs::create_directories(exe_dir_);
  }

  void make_dir(const fs::path& path) { fs::create_directories(path); }

  // Members are initialised in declaration order and each path is built from an earlier one, so
  // root_ must stay first and exe_ after exe_dir_.
  TempDir root_;
  fs::path work_ = root_.path() / "a" / "b";
  fs::path exe_dir_ = root_.path() / "opt" / "tool" / "bin";
  fs::path exe_ = exe_dir_ / "python3";
};

TEST_F(ConfigDirTest, CandidatesAreTriedInOrder) {
  ScopedCwd cwd(work_);
  struct Case {
    const char* name;
    std::vector<fs::path> present;
    fs::path want;
  };
  // Paths compare by their elements, not by the directory they lead to, so the relative answers
  // must be spelled with their leading dots. Rows with two entries present show that the earlier
  // candidate wins.
  const Case cases[] = {
      {"NoneExists", {}, "./config/plugins"},
      {"WorkingDirectoryFirst", {work_ / "config/plugins", exe_dir_ / "config/plugins"}, "./config/plugins"},
      {"BesideTheExecutable", {exe_dir_ / "config/plugins", exe_dir_.parent_path() / "config/plugins"},
       exe_dir_ / "config/plugins"},
      {"ExecutableParent", {exe_dir_.parent_path() / "config/plugins", root_.path() / "config/plugins"},
       exe_dir_.parent_path() / "config/plugins"},
      {"TwoUp", {root_.path() / "config/plugins"}, "../../config/plugins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& dir : c.present) make_dir(dir);
    EXPECT_EQ(PluginConfigLoader::find_config_dir_for(exe_), c.want);
    // Removes the whole "config" directory, not just "plugins", so that no candidate is left over
    // to win in the next row.
    for (const fs::path& dir : c.present) fs::remove_all(dir.parent_path());
  }
}

TEST_F(ConfigDirTest, WithoutTheExecutableOnlyTheRelativeCandidatesCount) {
  ScopedCwd cwd(work_);
  make_dir(exe_dir_ / "config/plugins");
  // With no candidate present the answer is still "./config/plugins", so this result alone does
  // not mean that the directory exists.
  EXPECT_EQ(PluginConfigLoader::find_config_dir_for(std::nullopt), "./config/plugins");
  make_dir(root_.path() / "config/plugins");
  EXPECT_EQ(PluginConfigLoader::find_config_dir_for(std::nullopt), "../../config/plugins");
  // An executable at the file-system root has no parent directory to offer.
  EXPECT_EQ(PluginConfigLoader::find_config_dir_for(fs::path("/")), "../../config/plugins");
}

TEST_F(ConfigDirTest, AnyKindOfEntryCounts) {
  ScopedCwd cwd(work_);
  make_dir(work_ / "config");
  std::ofstream(work_ / "config" / "plugins") << "not a directory";
  EXPECT_EQ(PluginConfigLoader::find_config_dir_for(exe_), "./config/plugins");
  // A dangling symbolic link does not.
  fs::remove(work_ / "config" / "plugins");
  fs::create_symlink(work_ / "nowhere", work_ / "config" / "plugins");
  EXPECT_EQ(PluginConfigLoader::find_config_dir_for(exe_), "./config/plugins");
  // The previous answer is also the default, so it cannot show that the link was passed over. A
  // real entry two levels up can: it would lose to the link if the link counted.
  make_dir(root_.path() / "config/plugins");
  EXPECT_EQ(PluginConfigLoader::find_config_dir_for(exe_), "../../config/plugins");
}

// The running test binary's own candidates must be absent for these.
bool executable_candidates_absent() {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  return !fs::exists(exe.parent_path() / "config/plugins") &&
         !fs::exists(exe.parent_path().parent_path() / "config/plugins");
}

TEST_F(ConfigDirTest, RootIsTheParentAndNothingIsCached) {
  if (!executable_candidates_absent()) GTEST_SKIP() << "the test binary sits beside a config/plugins directory";
  ScopedCwd cwd(work_);
  EXPECT_EQ(PluginConfigLoader::find_config_dir(), "./config/plugins");
  EXPECT_EQ(PluginConfigLoader::resolve_config_dir(), "./config");
  // Directories are added between calls in one process, so an answer kept from the first call
  // would fail here.
  make_dir(root_.path() / "config/plugins");
  EXPECT_EQ(PluginConfigLoader::find_config_dir(), "../../config/plugins");
  EXPECT_EQ(PluginConfigLoader::resolve_config_dir(), "../../config");
  make_dir(work_ / "config/plugins");
  EXPECT_EQ(PluginConfigLoader::resolve_config_dir(), "./config");
}

}  // namespace
}  // namespace brevitron
