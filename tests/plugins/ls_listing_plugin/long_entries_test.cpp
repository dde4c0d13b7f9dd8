/*
 * Checks that long listings can be written as rows under a header and read back byte for byte. The
 * fixtures supply padded entries, which write_long_entries or write_recursive_listing turns into a
 * shorter text, or into no value when the form is not used. listing_read_back then undoes the
 * headers and literal marks, and the result is compared with the input. The remaining tests pin
 * the exact written form, how long a key holds, and the inputs that must be left as they are.
 */
#include "plugins/ls_listing_plugin/long_entries.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "plugins/ls_listing_plugin/listing_read_back.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::listing_read_back;

// Entries of several modes, owners and groups, as "ls -la" pads them.
constexpr std::string_view kEtc =
    "total 780\n"
    "drwxr-xr-x 82 root     root      4096 Dec 17 05:39 .\n"
    "drwxr-xr-x 21 root     root      4096 Dec 17 05:29 ..\n"
    "-rw-------  1 root     root         0 May 20  2025 .pwd.lock\n"
    "-rw-r--r--  1 root     root      3040 May 25  2023 adduser.conf\n"
    "drwxr-xr-x  2 root     root     20480 Dec 17 05:39 alternatives\n"
    "lrwxrwxrwx  1 root     root        21 Jun 24  2025 localtime -> /usr/share/zoneinfo/UTC\n"
    "-rw-r-----  1 root     shadow     501 Jun 24  2025 gshadow\n"
    "drwxr-xr-x  3 postgres postgres  4096 Dec 16 22:40 postgresql\n"
    "-rwxr-xr-x  1 root     root      1748 Dec 16 22:41 rc.local\n"
    "-rw-r--r--  1 root     root        12 Jun 24  2025 My Notes.txt\n";

// The one mode with an ACL mark widens its column to eleven characters, so every other mode is
// followed by an extra blank. Links go up to 12, so that column is two wide. Reading back has to
// restore both paddings.
constexpr std::string_view kIso =
    "total 24\n"
    "drwxr-xr-x+  2 root   root  4096 2025-06-24 10:12 acl\n"
    "-rw-r--r--   1 root   root   312 2025-06-24 10:12 a.h\n"
    "-rwxr-xr-x   1 root   staff  120 2025-06-24 10:12 b.sh\n"
    "lrwxrwxrwx   1 root   root     3 2025-06-24 10:12 c.h -> a.h\n"
    "-rw-------  12 daemon root    11 2025-06-24 10:12 d.db\n"
    "-rw-r-----   1 root   adm   1200 2025-06-24 10:12 e.log\n";

// An ISO-dated listing, each mode over several entries.
std::string iso_listing() {
  std::string out;
  for (int k = 0; k < 3; ++k) {
    // Starts past the "total" line, so the three rounds give 18 entries and no total.
    for (std::string_view rest = kIso.substr(kIso.find('\n') + 1); !rest.empty();) {
      // Each line of kIso has to end in a line feed: without one, lf + 1 would wrap to 0, nothing
      // would be removed and the loop would not end.
      const std::size_t lf = rest.find('\n');
      // The round number lands at the line's end and keeps names apart: "acl" becomes acl0, acl1
      // and acl2. For the link it extends the target, as in "c.h -> a.h0".
      out += fmt::format("{}{}\n", rest.substr(0, lf), k);
      rest.remove_prefix(lf + 1);
    }
  }
  return out;
}

// A recursive long listing: a key given over one directory stands for the next.
std::string recursive_listing() {
  constexpr const char* kModes[][3] = {
      {"-rw-r--r--", "root", "root"}, {"-rw-------", "www", "www"}, {"drwxr-x---", "www", "adm"}};
  std::string out;
  for (const char* dir : {"/srv/app", "/srv/app/cache", "/srv/app/logs", "/srv/app/logs/old"}) {
    if (!out.empty()) out += "\n";
    out += fmt::format("{}:\ntotal 32\n", dir);
    for (int k = 0; k < 8; ++k) {
      const auto& m = kModes[k % 3];
      // The widths match the widest value in each directory: "root" fills four places and the last
      // size, 707, fills three, while 7 gets two blanks. Entries 0, 3 and 6 share the first mode
      // and owners.
      out += fmt::format("{} 1 {:<4} {:<4} {:>3} Mar  1 10:0{} f{}.txt\n", m[0], m[1], m[2], 100 * k + 7, k, k);
    }
  }
  return out;
}

TEST(LongEntriesTest, EveryEntryComesBackAsItStood) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"ModesOwnersLinksAndBlanksInNames", std::string(kEtc)},
      {"IsoDatesAndAclMark", iso_listing()},
      {"CommandLineAtTheHead", "$ ls -la /etc\n" + std::string(kEtc)},
      {"NoFinalLineFeed", std::string(kEtc.substr(0, kEtc.size() - 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> written = write_long_entries(c.input);
    ASSERT_TRUE(written.has_value());
    EXPECT_LT(written->size(), c.input.size());
    EXPECT_TRUE(written->contains("[LS] ")) << *written;
    EXPECT_EQ(listing_read_back(*written), c.input) << *written;
  }
}

TEST(LongEntriesTest, KeysStandOnceAndEachEntryKeepsItsOwnValuesInOrder) {
  const std::optional<std::string> written = write_long_entries(kEtc);
  ASSERT_TRUE(written.has_value());
  // Letters follow the first appearance of each mode, owner and group, so "alternatives" reuses a
  // and the last row reuses c. Padding shrinks to one blank, as in "May 20 2025", and the name
  // comes last so that its own blanks survive.
  EXPECT_EQ(*written,
            "total 780\n"
            "[LS] 10 entries (key links size month day time name): a=drwxr-xr-x root root, "
            "b=-rw------- root root, c=-rw-r--r-- root root, d=lrwxrwxrwx root root, e=-rw-r----- root shadow, "
            "f=drwxr-xr-x postgres postgres, g=-rwxr-xr-x root root\n"
            "a 82 4096 Dec 17 05:39 .\n"
            "a 21 4096 Dec 17 05:29 ..\n"
            "b 1 0 May 20 2025 .pwd.lock\n"
            "c 1 3040 May 25 2023 adduser.conf\n"
            "a 2 20480 Dec 17 05:39 alternatives\n"
            "d 1 21 Jun 24 2025 localtime -> /usr/share/zoneinfo/UTC\n"
            "e 1 501 Jun 24 2025 gshadow\n"
            "f 3 4096 Dec 16 22:40 postgresql\n"
            "g 1 1748 Dec 16 22:41 rc.local\n"
            "c 1 12 Jun 24 2025 My Notes.txt\n");
}

TEST(LongEntriesTest, ARecursiveListingGivesEachKeyOnce) {
  const std::string input = recursive_listing();
  const std::optional<std::string> written = write_recursive_listing(input);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(listing_read_back(*written), input) << *written;
  // The later directories' runs name no key and no column again.
  EXPECT_EQ(written->find("a=-rw-r--r--"), written->rfind("a=-rw-r--r--")) << *written;
  // The count is per directory, eight here, while the columns and keys carry over from the earlier
  // header.
  EXPECT_TRUE(written->contains("[LS] 8 entries (as above)\n")) << *written;
}

TEST(LongEntriesTest, ListingsWrittenApartReadBackWithTheirOwnKeys) {
  // Two parts of a text written apart each name their keys from "a" on.
  const std::string first(kEtc);
  const std::string second = iso_listing();
  const std::optional<std::string> a = write_long_entries(first);
  const std::optional<std::string> b = write_long_entries(second);
  ASSERT_TRUE(a && b);
  // The first entries differ, drwxr-xr-x against drwxr-xr-x+, so the same letter can stand for
  // different values and a later legend must replace the earlier one. The first text ends in a
  // line feed, which puts the second header on its own line.
  EXPECT_EQ(listing_read_back(*a + *b), first + second);
}

TEST(LongEntriesTest, EntriesTheColumnsDoNotGiveBackAreLeft) {
  // Cut from a longer listing, its owner column is wider than its owners:
  // padded back to its widest value it would not be what it was.
  const std::string cut =
      "drwxr-xr-x 82 root     root      4096 Dec 17 05:39 .\n"
      "-rw-------  1 root     root         0 May 20  2025 .pwd.lock\n"
      "-rw-r--r--  1 root     root      3040 May 25  2023 adduser.conf\n"
      "lrwxrwxrwx  1 root     root        21 Jun 24  2025 localtime -> /usr/share/zoneinfo/UTC\n"
      "-rw-r-----  1 root     shadow     501 Jun 24  2025 gshadow\n";
  const std::optional<std::string> written = write_long_entries(cut);
  // No value and another written form are both accepted, but not the keyed one. The message is
  // evaluated only on failure, when written holds a value.
  EXPECT_FALSE(written && written->contains(" entries (key")) << *written;
  if (written) {
    EXPECT_EQ(listing_read_back(*written), cut);
  }
  // A line that already looks like a header, or one with the byte 0x10, makes the writer decline
  // the whole text, although kEtc alone is written. The literal is split because "b" would
  // otherwise be read as part of the hex escape.
  for (const std::string_view input : {std::string_view("[LS] 3 entries (key links size month day time name)\n"),
                                       std::string_view("a\x10" "b\n")}) {
    EXPECT_FALSE(write_long_entries(std::string(input) + std::string(kEtc)).has_value());
  }
}

TEST(LongEntriesTest, HeadersThatDoNotHoldWhatTheySayAreLeft) {
  const std::string cases[] = {
      // A key no legend gave.
      "[LS] 2 entries (key links size month day time name): a=drwxr-xr-x root root\na 2 4096 Dec 1 10:00 x\n"
      "z 2 4096 Dec 1 10:00 y\n",
      // Fewer rows than counted.
      "[LS] 3 entries (key links size month day time name): a=drwxr-xr-x root root\na 2 4096 Dec 1 10:00 x\n",
      // Columns as above with none before.
      "[LS] 1 entries (as above)\na 2 4096 Dec 1 10:00 x\n",
      // A row without its name.
      "[LS] 1 entries (key links size month day time name): a=drwxr-xr-x root root\na 2 4096 Dec 1 10:00\n",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    // When restoring yields no value, listing_read_back falls back to the text it was given, so a
    // refused header must come out unchanged, rows included.
    EXPECT_EQ(listing_read_back(input), input);
  }
}

}  // namespace
}  // namespace brevitron
