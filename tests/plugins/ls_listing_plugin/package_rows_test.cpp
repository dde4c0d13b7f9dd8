#include "plugins/ls_listing_plugin/package_rows.hpp"

#include "core/content_analyzer/listing_shapes.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/ls_listing_plugin/listing_read_back.hpp"
#include "plugins/ls_listing_plugin/ls_listing_plugin.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::listing_read_back;

// `input` written as package rows that hold `want`, cost fewer tokens and
// read back to it, alone and through the plugin as decompress reads it.
void expect_rows_read_back(const std::string& input, std::string_view want) {
  const std::optional<std::string> written = write_package_rows(input);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->contains(want)) << *written;
  EXPECT_LT(estimated_model_tokens(*written), estimated_model_tokens(input)) << *written;
  EXPECT_EQ(listing_read_back(*written), input) << *written;
  const LsListingPlugin plugin;
  EXPECT_TRUE(plugin.detect(testing_support::make_slice(input)).matched);
  const std::string compact = testing_support::joined(testing_support::compress_once(plugin, input));
  EXPECT_EQ(testing_support::rehydrated_with(plugin, compact, Dictionary{}), input) << compact;
}

constexpr std::string_view kHead =
    "Desired=Unknown/Install/Remove/Purge/Hold\n"
    "| Status=Not/Inst/Conf-files/Unpacked/halF-conf/Half-inst/trig-aWait/Trig-pend\n"
    "|/ Err?=(none)/Reinst-required (Status,Err: uppercase=bad)\n"
    "||/ Name              Version      Architecture Description\n"
    "+++-=================-============-============-=================================\n";

// `count` rows of one status and architecture, padded to kHead's ruler.
std::string rows(int count, std::string_view status, std::string_view arch, std::string_view stem) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += fmt::format("{:<3} {:<17} {:<12} {:<12} {} library {} (runtime)\n", status, fmt::format("{}{}", stem, i),
                       fmt::format("1.{}-2", i), arch, stem, i);
  }
  return out;
}

// A table's rows come back byte for byte, each under a header that gives
// the status and architecture it shares with the rows around it; rows the
// ruler's widths would not give back (a name wider than its column, a
// description after a tab) keep their own line where they stand.
TEST(PackageRowsTest, RowsShareTheirStatusAndArchitectureAndComeBackWhole) {
  const std::string lib = rows(8, "ii", "amd64", "libfoo");
  const struct {
    const char* name;
    std::string input;
    std::string_view want;  // a line the written text holds
  } cases[] = {
      {"OneArchitecture", std::string(kHead) + lib, "[LS] 8 packages ii amd64 (name version description)\n"},
      {"ArchitecturesInRuns",
       std::string(kHead) + lib + rows(7, "ii", "all", "fonts-x") + rows(2, "un", "<none>", "gone"),
       "[LS] 7 packages ii all (name version description)\nfonts-x0 1.0-2 fonts-x library 0 (runtime)\n"},
      {"CommandLineAndShellAround",
       "$ dpkg -l 'lib*'\n" + std::string(kHead) + lib + "$ echo done\ndone\n",
       "\nlibfoo7 1.7-2 libfoo library 7 (runtime)\n$ echo done\n"},
      {"RowsTheRulerCannotPad",
       std::string(kHead) + lib + "ii  a-name-wider-than-its-column 1.0 amd64 x\nii  tabbed 1.0 amd64 a\tb\n" + lib,
       "\nii  a-name-wider-than-its-column 1.0 amd64 x\n"},
      {"TwoTablesTwoRulers",
       std::string(kHead) + lib + "\n||/ Name Version Architecture Description\n+++-====-=======-============-====\n" +
           "ii  a    1       amd64        x\nii  b    2       amd64        y\nii  c    3       amd64        z\n" +
           "ii  d    4       amd64        w\nii  e    5       amd64        v\nii  f    6       amd64        u\n",
       "[LS] 6 packages ii amd64 (name version description)\na 1 x\n"},
      {"AptListing",
       "$ apt list --installed\nListing...\n"
       "adduser/oldstable,now 3.134 all [installed,automatic]\n"
       "apt/oldstable,now 2.6.1 amd64 [installed,upgradable to: 2.6.2]\n"
       "bash/now 5.2.15-2+b8 amd64 [installed]\n"
       "bc/oldstable,now 1.07.1-3+b1 amd64 [installed]\n"
       "bear/oldstable,now 3.1.1-1 amd64 [installed]\n"
       "binutils/oldstable,now 2.40-2 amd64 [installed,automatic]\n"
       "blt/oldstable,now 2.5.3+dfsg-4.1 amd64 [installed,automatic]\n"
       "bzip2/oldstable,now 1.0.8-5+b1 amd64 [installed,automatic]\n"
       "ca-certificates/oldstable,now 20230311+deb12u1 all [installed,automatic]\n"
       "cpp-12/oldstable,now 12.2.0-14+deb12u1 amd64 [installed,automatic]\n"
       "cpp/oldstable,now 4:12.2.0-3 amd64 [installed,automatic]\n"
       "curl/oldstable,now 7.88.1-10+deb12u14 amd64 [installed]\n",
       "\napt/oldstable,now 2.6.1 amd64 [installed,upgradable to: 2.6.2]\n"},
      {"FixtureOfARealTable", testing::read_test_data("ls_listing", "dpkg_l.txt"),
       "[LS] 11 packages un <none> (name version description)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(is_package_table(c.input, 1));
    expect_rows_read_back(c.input, c.want);
  }
}

// The policy of a package whose installed version is its candidate, from
// one archive besides dpkg's status.
std::string policy(std::string_view name, std::string_view version, std::string_view archive) {
  return fmt::format(
      "{0}:\n  Installed: {1}\n  Candidate: {1}\n  Version table:\n *** {1} 500\n        500 {2} amd64 Packages\n"
      "        100 /var/lib/dpkg/status\n",
      name, version, archive);
}

// An install's steps and apt's policies come back byte for byte, each
// package's under a header over its run; every name and version stays on
// its row, and lines of another shape (an upgrade, an error, a policy with
// more versions) keep their place as written.
TEST(PackageRowsTest, InstallStepsAndPoliciesComeBackWholeWithEveryNameAndVersion) {
  const std::string unpack =
      "Selecting previously unselected package libfoo1:amd64.\n"
      "Preparing to unpack .../0-libfoo1_1%3a2.0-1_amd64.deb ...\n"
      "Unpacking libfoo1:amd64 (1:2.0-1) ...\n"
      "Selecting previously unselected package foo-data.\n"
      "Preparing to unpack .../1-foo-data_2.0-1_all.deb ...\n"
      "Unpacking foo-data (2.0-1) ...\n"
      "Selecting previously unselected package foo.\n"
      "Preparing to unpack .../2-foo_2.0-1_amd64.deb ...\n"
      "Unpacking foo (2.0-1) ...\n";
  const std::string set_up =
      "Setting up foo-data (2.0-1) ...\nSetting up libfoo1:amd64 (1:2.0-1) ...\nSetting up foo (2.0-1) ...\n";
  std::string progress;
  for (int percent = 0; percent <= 100; percent += 5) progress += fmt::format("(Reading database ... {}%\n", percent);
  std::string fetched;
  for (int i = 1; i <= 6; ++i) {
    fetched += fmt::format("Get:{} http://deb.debian.org/debian bookworm/main amd64 foo{} all 2.0-1 [{} kB]\n", i, i, i * 7);
  }
  const std::string failed =
      "dpkg: error processing package foo (--configure):\n installed foo package post-installation script subprocess "
      "returned error exit status 1\n";
  constexpr std::string_view kMain = "http://deb.debian.org/debian bookworm/main";
  constexpr std::string_view kSecurity = "http://deb.debian.org/debian-security bookworm-security/main";
  const std::string policies = policy("adduser", "3.134", kMain) + policy("libc6:amd64", "2.36-9+deb12u1", kSecurity) +
                               policy("ant", "1.10.13-1", kMain) + policy("bash", "5.2.15-2+b8", kMain) +
                               policy("coreutils", "9.1-1", kMain);
  const std::string upgradable =
      "bash:\n  Installed: 5.2.15-2+b8\n  Candidate: 5.2.15-2+b13\n  Version table:\n     5.2.15-2+b13 500\n"
      "        500 http://deb.debian.org/debian bookworm/main amd64 Packages\n *** 5.2.15-2+b8 100\n"
      "        100 /var/lib/dpkg/status\n";
  const std::string more_versions =
      policy("apache2", "2.4.72-1", kSecurity) + "     2.4.68-1 500\n        500 " + std::string(kMain) + " amd64 Packages\n";
  const struct {
    const char* name;
    std::string input;
    std::string_view want;  // a line the written text holds
  } cases[] = {
      {"Policies", "$ apt-cache policy adduser libc6 ant bash coreutils\n" + policies,
       "[LS] 5 installed = candidate 500 amd64 (name version archive suite)\n"
       "adduser 3.134 http://deb.debian.org/debian bookworm/main\n"},
      {"PoliciesOfOtherShapesBetween", policies + upgradable + more_versions + policies,
       "\n     2.4.68-1 500\n        500 http://deb.debian.org/debian bookworm/main amd64 Packages\n"},
      // dpkg's progress reaches the reader a line a step, as many as the steps.
      {"UnderFetchesAndProgress", fetched + progress + unpack + set_up,
       "[LS] 6 fetched http://deb.debian.org/debian bookworm/main amd64 all kB (index name version size)\n"
       "1 foo1 2.0-1 7\n"},
      {"UnpackedAndSetUp", "$ apt-get install -y foo\n" + unpack + set_up,
       "[LS] 3 set up (name version)\nfoo-data 2.0-1\nlibfoo1:amd64 1:2.0-1\nfoo 2.0-1\n"},
      {"UpgradeAndErrorBetweenRuns",
       unpack + "Preparing to unpack .../3-bar_1.1_all.deb ...\nUnpacking bar (1.1) over (1.0) ...\n" + unpack + failed +
           set_up + "Processing triggers for man-db (2.11.2-2) ...\nProcessing triggers for libc-bin (2.36-9) ...\n",
       "\nUnpacking bar (1.1) over (1.0) ...\n"},
      {"FixtureOfARealInstall", testing::read_test_data("ls_listing", "apt_install_steps.txt"),
       "\n11 libruby:amd64 1:3.1 amd64\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(holds_package_steps(c.input, 3));
    expect_rows_read_back(c.input, c.want);
  }
}

// Steps quoted among a log's own lines, or too few to pay for a header, are
// no install; a step whose archive does not match its package stays as it is.
TEST(PackageRowsTest, StepsOfNoInstallAreLeftAlone) {
  std::string log;
  for (int i = 0; i < 12; ++i) log += fmt::format("INFO worker {} finished job {}\n", i, i * 7);
  const std::string two = "Setting up a (1.0) ...\nSetting up b (2.0) ...\n";
  EXPECT_FALSE(holds_package_steps(two, 3));
  EXPECT_FALSE(holds_package_steps(log + two + "Setting up c (3.0) ...\n" + log, 3));
  const std::string mismatched =
      "Selecting previously unselected package foo.\n"
      "Preparing to unpack .../0-bar_1.0_all.deb ...\n"
      "Unpacking foo (1.0) ...\n";
  EXPECT_FALSE(holds_package_steps(mismatched + mismatched + mismatched, 3));
}

// Only a table's head and ruler make a package table: a log that quotes a
// row, a head without its ruler, or rows with no head are other text.
TEST(PackageRowsTest, DetectsTablesByTheirHeadAndRuler) {
  const std::string lib = rows(3, "ii", "amd64", "libfoo");
  const struct {
    const char* name;
    std::string input;
    bool table;
  } cases[] = {
      {"Bare", std::string(kHead) + lib, true},
      {"UnderCommand", "$ dpkg -l\n" + std::string(kHead) + lib, true},
      {"InTranscript", "$ ls\na\nb\n$ dpkg -l 'lib*'\n" + std::string(kHead) + lib + "$ pwd\n/\n", true},
      {"HeadWithoutRuler", "||/ Name Version\n" + lib, false},
      {"RowsAlone", lib, false},
      {"RulerWithoutRows", std::string(kHead), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_package_table(c.input, 1), c.table);
    EXPECT_EQ(LsListingPlugin().detect(testing_support::make_slice(c.input)).matched, c.table);
  }
}

// Text whose rows share nothing worth a header, or that the restore would
// misread, is left to the plugin's other forms.
TEST(PackageRowsTest, WritesNothingThatDoesNotPayOrWouldBeMisread) {
  const std::string lib = rows(8, "ii", "amd64", "libfoo");
  const std::string cases[] = {
      std::string(kHead),
      std::string(kHead) + lib + "[LS] 3 packages ii amd64 (name version description)\n",
      std::string(kHead) + lib + std::string(1, kLiteralMark) + "x\n",
      std::string(kHead) + "ii  libfoo0           1.0-2        amd64        x\r\n",
  };
  for (const std::string& input : cases) EXPECT_FALSE(write_package_rows(input).has_value()) << input;
}

// A header that does not match the rows under it is read as the line it is.
TEST(PackageRowsTest, MalformedHeadersStayAsTheyStand) {
  const std::string_view cases[] = {
      "[LS] 3 packages ii amd64 (name version description)\na 1 x\n",         // no ruler above
      "+++-=-=-=-=\n[LS] 2 packages ii amd64 (name version description)\na 1 x\n",  // fewer rows
      "+++-=-=-=-=\n[LS] 1 packages ii amd64 (version name description)\na 1 x\n",  // columns out of order
      "+++-=-=-=-=\n[LS] 1 packages ii (name version description)\na 1 x\n",        // a value short
      "+++-=-=-=-=\n[LS] 1 packages ii amd64 (name version description)\na\n",       // a row short
      "[LS] 1 set up (name version)\na\n",                                            // a step short
      "[LS] 1 set up (name version)\na (1\n",                                         // a value the step cannot hold
      "[LS] 1 unpacked all (index name)\n0 a\n",                                      // a column missing
  };
  for (const std::string_view text : cases) {
    std::string out;
    std::vector<std::string_view> split;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t lf = text.find('\n', at);
      split.push_back(text.substr(at, lf - at));
      at = lf + 1;
    }
    const std::size_t header = split[0].starts_with("+++") ? 1 : 0;
    EXPECT_FALSE(read_package_run(split, header, Dictionary{}, out).has_value()) << text;
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace brevitron
