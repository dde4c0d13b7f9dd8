#include "plugins/syslog_plugin/syslog_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"
#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using namespace std::string_literals;

Slice slice_of(std::string text) {
  Slice s;
  s.content = std::move(text);
  return s;
}

using Compressed = testing_support::CompressedText;

Compressed run_compress(const SyslogPlugin& plugin, std::string text, bool use_manager = true) {
  return testing_support::compress_to_text(plugin, text, use_manager);
}

TEST(SyslogPluginTest, RegisteredWithFollower) {
  const SyslogPlugin plugin;
  EXPECT_EQ(plugin.name(), "syslog");
  EXPECT_EQ(plugin.priority(), 160);
  EXPECT_EQ(plugin.next_plugins(), std::vector<std::string_view>{"smart_path"});
  EXPECT_EQ(plugin.normalize("x"), "x");
  EXPECT_FALSE(plugin.unwrap("x"));
  const PluginList plugins = get_plugins();
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "syslog"; }));
}

TEST(SyslogPluginTest, LongHostBecomesMacroAndComesBack) {
  const SyslogPlugin plugin;
  const std::string line = "Mar  3 01:02:03 build-agent-07 sshd[412]: Accepted key for deploy\n";
  const Compressed c = run_compress(plugin, line);
  // The same text always gets the same token, so asking again names the one compress made.
  const std::string host = c.manager->get_or_add_macro("build-agent-07");
  ASSERT_TRUE(host.starts_with("$M"));
  EXPECT_EQ(c.text, "$SYS|Mar  3 01:02:03|" + host + "|sshd|412|Accepted key for deploy\n");
  EXPECT_EQ(plugin.decompress(c.text, c.manager->snapshot()), line);
}

// ASCII record lines are read without the pattern; a line with a byte
// beyond ASCII goes through it. Each line must read the same both ways: with
// an "\u00e9" at its end it goes through the pattern and must come out as
// without, the letter at the end of its message.
TEST(SyslogPluginTest, PlainLinesReadAsThePatternReadsThem) {
  struct Case {
    std::string_view line;
    bool record;
  };
  const Case cases[] = {
      {"Mar  3 01:02:03 host sshd[412]: Accepted", true},
      {"Mar 3 01:02:03 host sshd: x", true},
      {"Mar\t3\t01:02:03\thost\tsshd:\tx", true},
      {"Mar  3 01:02:03  host  sshd:  two  blanks", true},
      {"Mar  3 01:02:03 host_1.a-b proc.d-e_f[7]: x", true},
      {"Mar  3 01:02:03 host sshd: ", true},
      {"Mar  3 01:02:034 host sshd: x", false},
      {"mar  3 01:02:03 host sshd: x", false},
      {"Mar  3 1:02:03 host sshd: x", false},
      {"Mar3 01:02:03 host sshd: x", false},
      {"2024-05-01T10:00:01Z host cron: x", true},
      {"2024-05-01T10:00:01.123456789+00:00 host cron: x", true},
      {"2024-05-01T10:00:01.1234567890+00:00 host cron: x", false},
      {"2024-05-01T10:00:01.+00:00 host cron: x", false},
      {"2024-05-01T10:00:01-05:30 host cron: x", true},
      // journalctl -o short-iso and -o short-precise.
      {"2024-05-01T10:00:01+0530 host cron: x", true},
      {"2024-05-01T10:00:01.000001+0000 host cron: x", true},
      {"2024-05-01T10:00:01+053 host cron: x", false},
      {"2024-05-01T10:00:01+05:3 host cron: x", false},
      {"Mar  3 01:02:03.123456 host sshd[412]: Accepted", true},
      {"Mar  3 01:02:03. host sshd: x", false},
      {"Mar  3 01:02:03.1234567890 host sshd: x", false},
      {"2024-05-01T10:00:01 host cron: x", false},
      {"20245-05-01T10:00:01Z host cron: x", false},
      {"Mar  3 01:02:03 host sshd[]: x", false},
      {"Mar  3 01:02:03 host sshd[12a]: x", false},
      {"Mar  3 01:02:03 host sshd[12] x", false},
      {"Mar  3 01:02:03 host sshd:x", false},
      {"Mar  3 01:02:03 host pro@c: x", false},
      {"Mar  3 01:02:03 host: x", false},
      {"", false},
  };
  const SyslogPlugin plugin;
  // Peeling writes every record line into the envelope, whatever its length.
  const auto peel = [&](const std::string& line) { return plugin.peel_document("head\n" + line + "\nbody"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto plain = peel(std::string(c.line));
    const auto wide = peel(std::string(c.line) + "\u00e9");
    ASSERT_TRUE(plain && wide);
    EXPECT_EQ(plain->first != "head\n", c.record);
    if (c.record) {
      EXPECT_EQ(wide->first, plain->first.substr(0, plain->first.size() - 1) + "\u00e9\n");
      EXPECT_EQ(wide->second, "body");
    } else {
      EXPECT_EQ(wide->first, "head\n");
      EXPECT_EQ(wide->second, std::string(c.line) + "\u00e9\nbody");
    }
    // A line that opens with its time but is no record still reads as a timed log, below a record's confidence.
    EXPECT_EQ(plugin.detect(slice_of(std::string(c.line))).confidence >= 0.5F, c.record);
  }
}

// Every byte value (but the line feed) in every place of a record line,
// which decides whether the line is read by hand or by the pattern: both
// readings must agree, as in the test above.
TEST(SyslogPluginTest, EveryByteInEveryPlaceReadsAsThePatternReadsIt) {
  const SyslogPlugin plugin;
  const std::string base = "Mar  3 01:02:03 host sshd[412]: Accepted key for x";
  const auto peel = [&](const std::string& line) { return plugin.peel_document("head\n" + line + "\nbody"); };
  testing_support::for_each_byte_in_each_place(base, [&](std::string_view view, std::size_t at, int b) {
    // A carriage return at the end belongs to the line break when the lines are cut.
    if (b == '\n' || (b == '\r' && at + 1 == base.size())) return;
    const std::string line(view);
    SCOPED_TRACE(::testing::Message() << "byte " << b << " at " << at);
    const auto plain = peel(line);
    const auto wide = peel(line + "\u00e9");
    ASSERT_TRUE(plain && wide);
    if (plain->first != "head\n") {
      EXPECT_EQ(wide->first, plain->first.substr(0, plain->first.size() - 1) + "\u00e9\n");
      EXPECT_EQ(wide->second, "body");
    } else {
      EXPECT_EQ(wide->first, "head\n");
      EXPECT_EQ(wide->second, line + "\u00e9\nbody");
    }
  });
}

// Replaces every "{H}" of a template with the token of the long host name.
std::string with_host(std::string text, std::string_view host) {
  for (std::size_t at = text.find("{H}"); at != std::string::npos; at = text.find("{H}", at)) {
    text.replace(at, 3, host);
  }
  return text;
}

TEST(SyslogPluginTest, RecordTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;  // "{H}" stands for the macro of the host "build-agent-07"
  };
  const Case cases[] = {
      {"NoPid", "Jan 12 10:00:01 build-agent-07 cron: job done\n", "$SYS|Jan 12 10:00:01|{H}|cron||job done\n"},
      {"PipeInMessage", "Jan 12 10:00:01 build-agent-07 app[7]: a | b|c\n",
       "$SYS|Jan 12 10:00:01|{H}|app|7|a | b|c\n"},
      {"EmptyMessage", "Jan 12 10:00:01 build-agent-07 app[7]: \n", "$SYS|Jan 12 10:00:01|{H}|app|7|\n"},
      {"OtherLinesKept", "Jan 12 10:00:01 build-agent-07 app[7]: up\n  detail line\n",
       "$SYS|Jan 12 10:00:01|{H}|app|7|up\n  detail line\n"},
      {"LongProcessToo", "Jan 12 10:00:01 build-agent-07 systemd-logind[611]: New session\n",
       "$SYS|Jan 12 10:00:01|{H}|{P}|611|New session\n"},
      {"CrLfAndMissingFinalBreak",
       "Jan 12 10:00:01 build-agent-07 app[7]: up\r\nJan 12 10:00:02 build-agent-07 app[7]: down",
       "$SYS|Jan 12 10:00:01|{H}|app|7|up\n$SYS|Jan 12 10:00:02|{H}|app|7|down\n"},
      // No syslog line: the joined text would gain a line break, so the slice comes back as it was.
      {"NothingToDoIsUnchanged", "plain text", "plain text"},
      {"LowerCaseMonthIsNoSyslog", "jan 12 10:00:01 build-agent-07 app: x\n",
       "jan 12 10:00:01 build-agent-07 app: x\n"},
      {"OneDigitHourIsNoSyslog", "Jan 12 1:00:01 build-agent-07 app: x\n", "Jan 12 1:00:01 build-agent-07 app: x\n"},
      // RFC 3339 times, as Debian's rsyslog writes them by default.
      {"Rfc3339WithZone", "2024-05-01T10:00:01.001117+00:00 build-agent-07 app[7]: up\n",
       "$SYS|2024-05-01T10:00:01.001117+00:00|{H}|app|7|up\n"},
      {"Rfc3339Utc", "2024-05-01T10:00:01Z build-agent-07 cron: job done\n",
       "$SYS|2024-05-01T10:00:01Z|{H}|cron||job done\n"},
      {"Rfc3339WithoutZoneIsNoSyslog", "2024-05-01T10:00:01 build-agent-07 app: x\n",
       "2024-05-01T10:00:01 build-agent-07 app: x\n"},
      // journalctl's short forms: the time is kept as written.
      {"JournalShortIso", "2026-12-11T14:53:52+0000 build-agent-07 sshd[29757]: Accepted publickey\n",
       "$SYS|2026-12-11T14:53:52+0000|{H}|sshd|29757|Accepted publickey\n"},
      {"JournalShortPrecise", "Dec 11 14:53:52.022915 build-agent-07 kernel: Out of memory\n",
       "$SYS|Dec 11 14:53:52.022915|{H}|kernel||Out of memory\n"},
  };
  const SyslogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed out = run_compress(plugin, c.input);
    std::string want = with_host(c.want, out.manager->get_or_add_macro("build-agent-07"));
    if (const std::size_t at = want.find("{P}"); at != std::string::npos) {
      want.replace(at, 3, out.manager->get_or_add_macro("systemd-logind"));
    }
    EXPECT_EQ(out.text, want);
  }
}

// A real rsyslog file in Debian's default format: recognised, and every line
// comes back as it was.
TEST(SyslogPluginTest, Rfc3339FileRoundTrips) {
  const SyslogPlugin plugin;
  const std::string log = testing::read_test_data("syslog", "rfc3339_daemon.log");
  EXPECT_TRUE(plugin.detect(slice_of(log)).matched);
  const Compressed c = run_compress(plugin, log);
  EXPECT_TRUE(c.text.starts_with("$SYS|2024-05-01T10:00:01.001117+00:00|")) << c.text;
  const std::string back = plugin.decompress(c.text, c.manager->snapshot());
  EXPECT_EQ(back, log);
  testing::expect_facts_kept("syslog", "rfc3339_daemon.log", c.text, back);
}

TEST(SyslogPluginTest, RecordsLongerThanTheLinesAreNotUsed) {
  // Without a registry (or with short names) a record is longer than its line: the slice comes back.
  const SyslogPlugin plugin;
  const std::string line = "Jan 12 10:00:01 db01 cron: job done\n";
  EXPECT_EQ(run_compress(plugin, line, false).text, line);
  EXPECT_EQ(run_compress(plugin, line, true).text, line);
}

// A line spaced otherwise than the record writes it is kept as it is: every
// line comes back byte for byte, the others through their records.
TEST(SyslogPluginTest, RoundTripGivesEveryLineBack) {
  const std::string log =
      "Mar 11 09:14:02 web-prod-03 sshd[2211]: Accepted publickey for deploy from 10.0.4.17 port 51644 ssh2\n"
      "Mar 11 09:14:03 web-prod-03 systemd[1]: Started Session 412 of user deploy.\n"
      "Mar 11 09:15:07 web-prod-03   kernel:   [88213.551021] eth0: Link is Down | carrier lost\n"
      "Mar 11 09:14:05 web-prod-03 sudo[2250]:   deploy : TTY=pts/0 ; PWD=/home/deploy\n"
      "Mar 11 09:14:05 web-prod-03 sudo[2250]:\tdeploy\n"
      "    continuation that is no syslog line\n"
      "Mar  1 00:00:00 web-prod-03 systemd-journald[220]: Journal started\n"
      "Mar 11 09:16:40.123456 web-prod-03 nginx[812]: [error] connect() failed (111: Connection refused)\n"
      "2026-03-11T09:16:41+0000 web-prod-03 postgres[900]: ERROR:  duplicate key value\n";
  const SyslogPlugin plugin;
  const Compressed c = run_compress(plugin, log);
  EXPECT_LT(c.text.size(), log.size());
  EXPECT_NE(c.text.find("\nMar 11 09:15:07 web-prod-03   kernel:   [88213.551021]"), std::string::npos) << c.text;
  EXPECT_EQ(plugin.decompress(c.text, c.manager->snapshot()), log);
}

TEST(SyslogPluginTest, DetectionLooksAtFiveLines) {
  const std::string sys = "Jan 12 10:00:01 db01 cron[1]: x\n";
  const std::string other = "other\n";
  const std::string stamped = "2026-05-09 07:29:25 status installed libpfm4:amd64 4.13.0-1\n";
  const std::string later = "2026-05-09 07:29:26 status installed libpfm4:amd64 4.13.0-1\n";
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"FirstFourthFifth", sys + other + other + sys + sys, true, 0.6F},
      {"FirstAndFifth", sys + other + other + other + sys, false, 0.4F},
      {"SixthNotLookedAt", sys + other + other + other + sys + sys, false, 0.4F},
      {"OneOfTwo", sys + other, true, 0.5F},
      {"TwoOfThree", sys + other + sys, true, 2.0F / 3.0F},
      {"OneOfThree", sys + other + other, false, 1.0F / 3.0F},
      {"Empty", "", false, 0.0F},
      // A log of another tool whose lines open with their time: above the
      // fallback, below any reader of that tool.
      {"TimedLog", stamped + stamped + other + stamped + stamped, true, 0.3F},
      {"TimedLogUnderItsCommandLine", "$ tail /var/log/dpkg.log\n" + stamped + stamped + stamped, true, 0.3F},
      {"FewTimedLines", stamped + other + other + stamped + other, false, 0.0F},
      {"OneLineASecond", stamped + later + stamped + later + stamped, false, 0.0F},
      {"RecordsAmongTimedLines", sys + stamped + stamped + stamped + stamped, false, 0.2F},
  };
  const SyslogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

// dpkg's log, the alternatives system's and an application's write each line
// after its time: the lines logged in one second stand under it once, and
// every line comes back as it was.
TEST(SyslogPluginTest, TimedLogsStandUnderTheirSeconds) {
  const SyslogPlugin plugin;
  for (const char* file : {"dpkg.log", "alternatives.log", "app_millis.log"}) {
    SCOPED_TRACE(file);
    const std::string log = testing::read_test_data("syslog", file);
    EXPECT_TRUE(plugin.detect(slice_of(log)).matched);
    const Compressed c = run_compress(plugin, log);
    EXPECT_LT(c.text.size(), log.size());
    EXPECT_TRUE(c.text.contains("[LS] ")) << c.text;
    EXPECT_EQ(plugin.decompress(c.text, c.manager->snapshot()), log);
  }
  const std::string dpkg = testing::read_test_data("syslog", "dpkg.log");
  EXPECT_TRUE(run_compress(plugin, dpkg).text.starts_with(
      "[LS] 14 under 2026-12-16 22:40:27\n status half-installed python3-requests:all 2.28.1+dfsg-1\n"));
  EXPECT_TRUE(run_compress(plugin, dpkg).text.contains("\n[LS] 21 under 2026-12-16 22:40:28\n"));
}

TEST(SyslogPluginTest, DecompressTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"WithPid", "$SYS|Jan 12 10:00:01|db01|cron|9|job done", "Jan 12 10:00:01 db01 cron[9]: job done\n"},
      {"WithoutPid", "$SYS|Jan 12 10:00:01|db01|cron||job done\n", "Jan 12 10:00:01 db01 cron: job done\n"},
      {"MessageKeepsPipes", "$SYS|t|h|p||a|b|c\n", "t h p: a|b|c\n"},
      {"FewerThanSixFieldsKept", "$SYS|t|h|p|9\n", "$SYS|t|h|p|9\n"},
      {"EmptyMessage", "$SYS|t|h|p|9|\n", "t h p[9]: \n"},
      {"UnknownTokenStays", "$SYS|t|$M99|p||m\n", "t $M99 p: m\n"},
      {"OtherLinesKeepTheirBytes", "abc", "abc"},
      {"CrLfOfOtherLinesStays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"RecordShapeNotAtLineStartIsText", "x $SYS|t|h|p||m\n", "x $SYS|t|h|p||m\n"},
      {"BlankLineKept", "a\n\nb\n", "a\n\nb\n"},
      {"CrInsideALineStays", "a\rb\n", "a\rb\n"},
      {"Empty", "", ""},
  };
  const SyslogPlugin plugin;
  const Dictionary none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.decompress(c.input, none), c.want);
  }
}

TEST(SyslogPluginTest, PeelTable) {
  struct Case {
    const char* name;
    std::string input;
    bool peeled;
    std::string envelope;
    std::string body;
  };
  const std::string sys1 = "Mar 11 09:20:01 db-node-1 CRON[3301]: (root) CMD (backup)";
  const std::string sys2 = "Mar 11 09:20:05 db-node-1 kernel: eth0: Link is Down";
  const Case cases[] = {
      {"SyslogAroundBody", sys1 + "\nbody one\n" + sys2 + "\n\nbody two\n", true,
       sys1 + "\n$SYS|Mar 11 09:20:05|db-node-1|kernel||eth0: Link is Down\n", "body one\n\nbody two"},
      {"FirstLineAlwaysEnvelope", "header line\nbody\n" + sys1, true,
       "header line\n$SYS|Mar 11 09:20:01|db-node-1|CRON|3301|(root) CMD (backup)\n", "body"},
      // A syslog line that its record would respace stays whole in the envelope.
      {"OddlySpacedLineStaysWhole", "header line\nbody\nMar 11 09:20:06 db-node-1 sudo[9]:   ops : TTY=pts/0", true,
       "header line\nMar 11 09:20:06 db-node-1 sudo[9]:   ops : TTY=pts/0\n", "body"},
      {"OnlySyslog", sys1 + "\n" + sys2 + "\n", false, "", ""},
      {"SingleLine", "just one line\n", false, "", ""},
      {"Empty", "", false, "", ""},
  };
  const SyslogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto peeled = plugin.peel_document(c.input);
    ASSERT_EQ(peeled.has_value(), c.peeled);
    if (!peeled) continue;
    EXPECT_EQ(peeled->first, c.envelope);
    EXPECT_EQ(peeled->second, c.body);
  }
}

TEST(SyslogPluginTest, HostileInputReturns) {
  const SyslogPlugin plugin;
  const std::string huge_message = "Mar 11 09:20:01 h p[1]: " + std::string(4 << 20, 'x') + "\n";
  const std::string binary = "Mar 11 09:20:01 h p[1]: \x00\xff\xfe|\x01\n\xc3"s;
  for (const std::string& input : {huge_message, binary, std::string(200000, '|'), std::string("$SYS|")}) {
    const Compressed c = run_compress(plugin, input);
    EXPECT_LE(c.text.size(), input.size());
    (void)plugin.decompress(c.text, c.manager->snapshot());
    (void)plugin.detect(slice_of(input));
    (void)plugin.peel_document(input);
  }
  EXPECT_EQ(plugin.decompress(run_compress(plugin, huge_message).text, Dictionary{}), huge_message);
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
TEST(SyslogPluginTest, PreCheckAgreesWithDetection) {
  testing_support::expect_pre_check_agrees(SyslogPlugin(), {
      {"Mar  1 10:00:00 host app[12]:\tstarted", true},
      // "\s" after the colon takes a no-break space too.
      {"Mar  1 10:00:00 host app[12]:\xC2\xA0started", true},
      {"Mar  1 10:00:00 host app[12]:started", false},
      {"Exception: pool exhausted\n", false},  // one line that opens with no month
      {"2026-05-09 07:29:25 status installed a:amd64 1\n2026-05-09 07:29:25 status unpacked a:amd64 1\n", true},
      {"$ tail /var/log/dpkg.log\n2026-05-09 07:29:25 status installed a:amd64 1\n2026-05-09 07:29:25 status unpacked a:amd64 1\n",
       true},
  });
}

}  // namespace
}  // namespace brevitron
