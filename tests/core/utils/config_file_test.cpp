/*
 * Exercises bounded file reading on real files in a temporary directory and under /proc.
 * Successful reads are compared byte for byte, and refusals by error kind, mostly with the exact
 * message as well. The UTF-8 reader is set against the raw reader on the same bytes.
 */
#include "core/utils/config_file.hpp"

#include "support/hostile_files.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace brevitron {
namespace {

namespace fs = std::filesystem;
using config_file::ReadError;
using testing::TempDir;

// The refusal text "larger than 64 bytes" below repeats this number, so both must change together.
constexpr std::size_t kLimit = 64;

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// test reads them.
void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ConfigFileReadTest, RegularFilesUpToTheLimit) {
  const TempDir dir;
  const std::string at_limit(kLimit, 'x');
  write(dir.path() / "at_limit", at_limit);
  write(dir.path() / "empty", "");
  // The limit is inclusive: 64 bytes pass here, while a file one byte over is refused in the next
  // test.
  EXPECT_EQ(config_file::read_bytes(dir.path() / "at_limit", kLimit).value(), at_limit);
  EXPECT_EQ(config_file::read_bytes(dir.path() / "empty", kLimit).value(), "");
  // Files of /proc report a size of 0 and still have content.
  const auto status = config_file::read_bytes("/proc/self/status", 1 << 16);
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
}

TEST(ConfigFileReadTest, EverythingElseIsRefusedWithoutBlocking) {
  const TempDir dir;
  write(dir.path() / "plain", "x");
  struct Case {
    const char* name;
    fs::path path;
    ReadError::Kind want;
    std::string_view message;
  };
  std::vector<Case> cases = {
      {"Missing", dir.path() / "absent", ReadError::Kind::kAbsent, "No such file or directory"},
      {"UnderAFile", dir.path() / "plain" / "x", ReadError::Kind::kAbsent, "Not a directory"},
  };
  // Paired with kHostileCases by index, so a case added or moved there needs the same change here.
  const std::pair<ReadError::Kind, std::string_view> by_kind[] = {
      {ReadError::Kind::kNotRegular, "not a regular file"},     // FIFO
      {ReadError::Kind::kNotRegular, "not a regular file"},     // /dev/zero
      {ReadError::Kind::kNotRegular, "Is a directory"},         // directory
      {ReadError::Kind::kUnreadable, "Input/output error"},     // /proc/self/mem
      {ReadError::Kind::kTooLarge, "larger than 64 bytes"},     // one byte over
  };
  for (std::size_t i = 0; i < std::size(testing::kHostileCases); ++i) {
    const testing::HostileCase& hostile = testing::kHostileCases[i];
    const fs::path path = dir.path() / hostile.name;
    testing::make_hostile(path, hostile.kind, kLimit);
    cases.push_back({hostile.name, path, by_kind[i].first, by_kind[i].second});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = config_file::read_bytes(c.path, kLimit);
    // Stops the test before error() is called on a result that holds a value.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.want);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(ConfigFileReadTest, FileWithoutReadPermission) {
  // Root bypasses the permission bits, so mode 0 would not make the read fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permission bits say";
  const TempDir dir;
  const fs::path path = dir.path() / "secret";
  write(path, "x");
  ::chmod(path.c_str(), 0);
  const auto read = config_file::read_bytes(path, kLimit);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, ReadError::Kind::kUnreadable);
}

TEST(ConfigFileReadTest, Utf8IsCheckedOnlyWhereAsked) {
  const TempDir dir;
  // The byte E9 opens a three-byte UTF-8 sequence, but the file ends there, so the text is invalid
  // as UTF-8 yet fine as raw bytes.
  write(dir.path() / "latin1", "caf\xE9");
  EXPECT_EQ(config_file::read_bytes(dir.path() / "latin1", kLimit).value(), "caf\xE9");
  const auto text = config_file::read_utf8(dir.path() / "latin1", kLimit);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind, ReadError::Kind::kNotUtf8);
  EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace brevitron
