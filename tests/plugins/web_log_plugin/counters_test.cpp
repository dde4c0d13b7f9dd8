#include "plugins/web_log_plugin/counters.hpp"

#include "core/text/whitespace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevitron::web_log {
namespace {

Counter counter(std::initializer_list<std::pair<std::string_view, std::size_t>> entries) {
  Counter c;
  for (const auto& [key, n] : entries) {
    for (std::size_t i = 0; i < n; ++i) inc(c, key);
  }
  return c;
}

TEST(WebLogCountersTest, IncOwnedAndBorrowed) {
  Counter c;
  inc(c, std::string("k"));
  inc(c, std::string_view("k"));
  EXPECT_EQ(c.at("k"), 2u);
}

// Counting by hashing (with its shortcut for a key repeated from the count
// before) gives what counting into the ordered counter gives, top list and counts included.
TEST(WebLogCountersTest, TallyCountsAsTheCounterDoes) {
  const std::vector<std::vector<std::string>> sequences = {
      {},
      {""},
      {"", "", "a", ""},
      {"GET", "GET", "GET", "POST", "GET"},
      {"a", "b", "a", "b", "b", "b", "a"},
      {"ab", "a", "ab", "abc", "abc"},  // keys that are prefixes of each other
      [] {  // more keys than are kept in a flat list, counted again afterwards
        std::vector<std::string> keys;
        for (int round = 0; round < 3; ++round) {
          for (int i = 0; i < 40; i += round + 1) keys.push_back("key" + std::to_string(i));
        }
        return keys;
      }(),
      [] {  // enough keys for the index to grow several times, in a scattered order, with repeats
        std::vector<std::string> keys;
        for (int i = 0; i < 5000; ++i) keys.push_back("10.0." + std::to_string((i * 7919) % 1777) + ".1");
        return keys;
      }(),
  };
  // Each key in storage of its own, so that equal keys never share bytes.
  for (const auto& keys : sequences) {
    Tally tally;
    Counter want;
    for (const std::string& key : keys) {
      tally.inc(key);
      inc(want, key);
    }
    EXPECT_EQ(tally.counter(), want);
    EXPECT_EQ(tally.distinct(), want.size());
    // Its top list, ranked without the counter, is the counter's, and so is each count.
    for (std::size_t n : {0u, 1u, 2u, 5u, 100u}) {
      EXPECT_EQ(top_entries(tally, n), top_entries(want, n)) << n;
      std::string appended = "m=";
      append_top_entries(appended, tally, n);
      EXPECT_EQ(appended, "m=" + top_entries(want, n)) << n;
    }
    // Its head holds the counter's first entries in counter order, alone.
    for (std::size_t n : {0u, 1u, 3u, 100u}) {
      const Counter head = tally.head(n);
      EXPECT_EQ(head.size(), std::min(n, want.size())) << n;
      EXPECT_EQ(top_entries(head, n), top_entries(want, n)) << n;
    }
    for (const auto& [key, count] : want) EXPECT_EQ(tally.count(key), count) << key;
    EXPECT_EQ(tally.count("never counted"), 0u);
  }
}

// The top of a counter is its entries stably sorted by count, cut to n:
// checked against that sort on a counter with many ties.
TEST(WebLogCountersTest, TopEntriesAreTheHeadOfAStableSortByCount) {
  Counter c;
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j <= (i * 7) % 5; ++j) inc(c, "k" + std::to_string(i));
  }
  std::vector<std::pair<std::string, std::size_t>> all(c.begin(), c.end());
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t n : {0u, 1u, 3u, 10u, 59u, 60u, 80u}) {
    std::string want;
    for (std::size_t i = 0; i < n && i < all.size(); ++i) {
      if (i > 0) want += ',';
      want += all[i].first + ":" + std::to_string(all[i].second);
    }
    EXPECT_EQ(top_entries(c, n), want) << n;
  }
  const auto top = sorted_counts(c);
  ASSERT_EQ(top.size(), 10u);
  for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i], all[i]) << i;
}

// The quick collapse-and-cut gives what collapsing in full and cutting gives,
// returned or appended after text already written.
TEST(WebLogCountersTest, TrimCollapsedMatchesCollapseThenTrim) {
  const std::string texts[] = {
      "",
      "   ",
      "  a  b\t\tc \r\n",
      "\x0b\x0cword\x1c\x1dnext\x1f",  // \x1c..\x1f are no white space
      R"(10.0.0.1 - - [12/Dec/2026:10:04:59 +0000] "GET /login HTTP/1.1" 500 1275 "-" "Mozilla/5.0")",
      std::string(36, 'x'),
      std::string(37, 'x'),
      std::string(35, 'x') + "   y",
      std::string(36, 'x') + "   ",
      "   " + std::string(40, 'z'),
      "caf\u00e9 " + std::string(40, 'e'),  // not ASCII: the full collapse
      std::string(34, 'x') + "\u00e9\u00e9",
      "a\u00a0b\u2003c " + std::string(30, 'd'),
  };
  for (const std::string& text : texts) {
    for (std::size_t n : {0u, 1u, 5u, 35u, 36u, 37u}) {
      const std::string want = trim_to(text::collapse_whitespace(text), n);
      for (const std::string_view before : {"", "a b "}) {
        std::string appended(before);
        append_trim_collapsed(appended, text, n);
        EXPECT_EQ(appended, std::string(before) + want) << before << text << " " << n;
      }
    }
  }
}

TEST(WebLogCountersTest, SortedCountsKeepsTenByCountThenBytes) {
  EXPECT_TRUE(sorted_counts({}).empty());
  Counter c;
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j <= i % 3; ++j) inc(c, "k" + std::to_string(i));
  }
  inc(c, "b");
  inc(c, "B");
  const auto top = sorted_counts(c);
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top[0], (CounterEntry{"k11", 3}));  // k11 < k14 < k2 < k5 < k8 in byte order
  EXPECT_EQ(top[4], (CounterEntry{"k8", 3}));
  EXPECT_EQ(top[5], (CounterEntry{"k1", 2}));
  const Counter ties = counter({{"b", 1}, {"B", 1}});
  EXPECT_EQ(sorted_counts(ties)[0].first, "B");
}

TEST(WebLogCountersTest, TopEntries) {
  const Counter c = counter({{"GET", 3}, {"POST", 1}, {"PUT", 1}});
  EXPECT_EQ(top_entries(c, 2), "GET:3,POST:1");
  EXPECT_EQ(top_entries(c, 9), "GET:3,POST:1,PUT:1");
  EXPECT_EQ(top_entries(c, 0), "");
  EXPECT_EQ(top_entries(Counter{}, 3), "");
  const std::string long_key(100, 'x');
  EXPECT_EQ(top_entries(counter({{long_key, 2}}), 1), std::string(80, 'x') + "...:2");
  Counter many;
  for (int i = 0; i < 12; ++i) inc(many, "k" + std::to_string(i));
  const std::string twelve = top_entries(many, 12);
  EXPECT_EQ(std::count(twelve.begin(), twelve.end(), ','), 11);
  const TokenTable table = {{"GET", "$G"}};
  EXPECT_EQ(top_entries_tok(c, 2, table), "$G:3,POST:1");
}

TEST(WebLogCountersTest, TrimAndTokenRefs) {
  EXPECT_EQ(trim_to("abcdef", 3), "abc...");
  EXPECT_EQ(trim_to("abc", 3), "abc");
  EXPECT_EQ(trim_to("abc", 0), "...");
  EXPECT_EQ(trim_to("ab\u00e9", 3), "ab...");  // never half a character
  const TokenTable table = {{"10.0.0.1", "$IP1"}};
  EXPECT_EQ(token_ref("10.0.0.1", table), "$IP1");
  EXPECT_EQ(token_ref(std::string(30, '1'), table), std::string(28, '1') + "...");
  EXPECT_EQ(token_ref(std::string(28, '1'), table), std::string(28, '1'));
  // Ordered or not, a set reads the same.
  EXPECT_EQ(token_set_ref(TextSet{}, table), "-");
  EXPECT_EQ(token_set_ref(TextSet{"10.0.0.1"}, table), "$IP1");
  EXPECT_EQ(token_set_ref(TextSet{"10.0.0.1", "10.0.0.2"}, table), "Mixed(2)");
  EXPECT_EQ(token_set_ref(ViewSet{}, table), "-");
  EXPECT_EQ(token_set_ref(ViewSet{"10.0.0.1"}, table), "$IP1");
  EXPECT_EQ(token_set_ref(ViewSet{"10.0.0.9"}, table), "10.0.0.9");
  EXPECT_EQ(token_set_ref(ViewSet{"10.0.0.1", "10.0.0.2", "10.0.0.1"}, table), "Mixed(2)");
}

TEST(WebLogCountersTest, IpTokens) {
  const Counter ips = counter({{"9.9.9.9", 5}, {"1.1.1.1", 1}, {"2.2.2.2", 2}});
  EXPECT_EQ(build_ip_tokens(ips, {"9.9.9.9", "1.1.1.1"}),
            (TokenTable{{"1.1.1.1", "$IP_ATK"}, {"9.9.9.9", "$IP1"}, {"2.2.2.2", "$IP2"}}));
  const Counter far = counter({{"9.9.9.9", 5}});
  EXPECT_EQ(build_ip_tokens(far, {"1.1.1.1"}), (TokenTable{{"1.1.1.1", "$IP_ATK"}, {"9.9.9.9", "$IP1"}}));
  Counter eleven;
  for (int i = 0; i < 11; ++i) inc(eleven, "10.0.0." + std::to_string(10 + i));
  const TokenTable plain = build_ip_tokens(eleven, {});
  EXPECT_EQ(plain.size(), 10u);
  EXPECT_EQ(plain.at("10.0.0.10"), "$IP1");
  EXPECT_EQ(plain.at("10.0.0.19"), "$IP10");
}

TEST(WebLogCountersTest, UaTokensNumberByPosition) {
  const Counter uas = counter({{"Mozilla/5.0 (X11)", 9},
                               {"curl/8.0", 8},
                               {"Mozilla/5.0 (Mac)", 7},
                               {"kube-probe/1.29", 6},
                               {"Mozilla/5.0 (Win)", 5},
                               {"-", 4},
                               {"Go-http-client/1.1", 3}});
  EXPECT_EQ(build_ua_tokens(uas), (TokenTable{{"Mozilla/5.0 (X11)", "$UA_BROWSER"},
                                               {"curl/8.0", "$UA_CLI"},
                                               {"Mozilla/5.0 (Mac)", "$UA_BROWSER3"},
                                               {"kube-probe/1.29", "$UA_KUBE"},
                                               {"Mozilla/5.0 (Win)", "$UA_BROWSER5"},
                                               {"-", "$UA"},
                                               {"Go-http-client/1.1", "$UA7"}}));
  EXPECT_EQ(ua_token_base("python-requests/2.31"), "$UA_REQ");
  EXPECT_EQ(ua_token_base("Wget/1.21"), "$UA_CLI");
  EXPECT_EQ(ua_token_base("ELB-HealthChecker/2.0"), "$UA_ELB");
  EXPECT_EQ(ua_token_base("Mozilla/5.0 (compatible; bingbot/2.0)"), "$UA_BOT_BING");
}

TEST(WebLogCountersTest, SortOrders) {
  WebAccessRecord a, none, b, c;
  a.duration_ms = 5;
  b.duration_ms = 12;
  c.duration_ms = 5;
  std::vector<const WebAccessRecord*> slow = {&a, &none, &b, &c};
  std::stable_sort(slow.begin(), slow.end(), slow_record_before);
  EXPECT_EQ(slow, (std::vector<const WebAccessRecord*>{&b, &a, &c, &none}));

  // Error groups: larger first, then key in byte order.
  const std::string keys[] = {"500 GET /b", "404 GET /a", "503 GET /c", "503 GET /c"};
  Tally groups;
  for (const std::string& key : keys) groups.inc(key);
  std::vector<std::pair<std::string_view, std::size_t>> order;
  for_each_top(groups, 2, [&](std::string_view key, std::size_t n) { order.emplace_back(key, n); });
  EXPECT_EQ(order, (std::vector<std::pair<std::string_view, std::size_t>>{{"503 GET /c", 2}, {"404 GET /a", 1}}));
}

}  // namespace
}  // namespace brevitron::web_log
