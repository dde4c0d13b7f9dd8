/*
 * Checks the functions that sort the parts of a web request into classes: the status into a
 * bucket, the path into a route or a probe, the address and the user agent into a label. The
 * functions are tested one by one with tables of input and expected result, and the rows that
 * matter most sit on either side of a boundary.
 */
#include "plugins/web_log_plugin/classifiers.hpp"

#include <gtest/gtest.h>

namespace brevitron::web_log {
namespace {

TEST(WebLogClassifiersTest, StatusBucketTable) {
  // The leading digit is enough, so "2" counts as 2xx. Statuses from 100 up, missing ones and
  // digits outside ASCII fall to "other".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"200", "2xx"}, {"2", "2xx"}, {"304", "3xx"}, {"404", "4xx"},     {"503", "5xx"},
      {"", "other"},  {"-", "other"}, {"101", "other"}, {"\u0662\u0660\u0660", "other"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(status_bucket(in), want) << in;
}

TEST(WebLogClassifiersTest, NormalizeRouteTable) {
  // Segments of digits become :id from four digits on: 0000 and 2024 do, 123 and 05 do not. Hex
  // text is replaced at 16 characters but not at 8, and dashes are accepted in it, as in a UUID.
  // Host and query are dropped, a fragment stays, doubled slashes merge and a trailing slash is
  // kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/api/users/12345/orders?page=2", "/api/users/:id/orders"},
      {"https://example.com/api/users/12345/orders?page=2", "/api/users/:id/orders"},
      {"/api/items/123", "/api/items/123"},
      {"/order/123e4567-e89b-12d3-a456-426614174000", "/order/:id"},
      {"/blob/deadbeef", "/blob/deadbeef"},
      {"/blob/0123456789abcdef", "/blob/:id"},
      {"/blob/0123456789abcdeg", "/blob/0123456789abcdeg"},
      {"/x/----------------", "/x/:id"},
      {"/2024/05/report", "/:id/05/report"},
      {"/users/0000", "/users/:id"},
      {"/a//b/", "/a/b/"},
      {"/api/items/", "/api/items/"},
      {"/api/items", "/api/items"},
      {"/users/12345/", "/users/:id/"},
      {"//", "/"},
      {"/page#frag?x", "/page#frag"},
      {"", "/"},
      {"/?x=1", "/"},
      {"https://example.com", "/"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(normalize_route(in), want) << in;
    // Starts out longer than most results, so text left over from an earlier route would show up.
    std::string assigned = "/an/earlier/route/of/some/length";
    assign_route(assigned, in);
    EXPECT_EQ(assigned, want) << in;
  }
}

TEST(WebLogClassifiersTest, SensitiveProbes) {
  for (std::string_view probe : {"/Admin", "/wp-login.php", "/.git/HEAD", "/api/config", "/.env", "/etc/passwd"}) {
    EXPECT_TRUE(is_sensitive_probe(probe)) << probe;
  }
  // Case is ignored, as /Admin shows, but percent escapes are not decoded, so /ad%6Din is no
  // probe.
  for (std::string_view plain : {"/ad%6Din", "/api/users/:id", "/", "/health"}) {
    EXPECT_FALSE(is_sensitive_probe(plain)) << plain;
  }
}

TEST(WebLogClassifiersTest, IpClassTable) {
  // In 172.x the second part must be a number from 16 to 31; "016" and "+20" are read as numbers,
  // while "x" or nothing makes the address External. An IPv4 address behind ::ffff: is classed
  // like the plain one. The fd prefix is matched in lower case.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"-", "Unknown"},
      {"", "Unknown"},
      {"10.1.2.3", "Internal"},
      {"fd00::1", "Internal"},
      {"::1", "Internal"},
      {"127.0.0.1", "Internal"},
      {"127.0.0.2", "Internal"},
      {"127.255.3.9", "Internal"},
      {"::ffff:127.0.0.9", "Internal"},
      {"::ffff:10.1.2.3", "Internal"},
      {"::ffff:203.0.113.7", "Documentation/Scanner"},
      {"::ffff:8.8.8.8", "External"},
      {"::ffff:1", "External"},
      {"192.168.0.9", "Internal"},
      {"172.16.0.1", "Internal"},
      {"172.31.255.255", "Internal"},
      {"172.016.0.1", "Internal"},
      {"172.+20.0.1", "Internal"},
      {"172.15.0.1", "External"},
      {"172.32.0.1", "External"},
      {"172.x.0.1", "External"},
      {"172.", "External"},
      {"FD00::1", "External"},
      {"203.0.113.7", "Documentation/Scanner"},
      {"198.51.100.20", "Documentation/Edge"},
      {"192.0.2.1", "External"},
      {"8.8.8.8", "External"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ip_class(in), want) << in;
}

TEST(WebLogClassifiersTest, UaClassTable) {
  // The crawlers' agents also begin with Mozilla, so the bot names have to be tested before the
  // browser.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"-", "Unknown"},
      {"", "Unknown"},
      {"kube-probe/1.29", "Health/Kubernetes"},
      {"ELB-HealthChecker/2.0", "Health/ALB"},
      {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Bot/Google"},
      {"Mozilla/5.0 (compatible; bingbot/2.0)", "Bot/Bing"},
      {"Go-http-client/1.1", "Bot/Script"},
      {"python-requests/2.31.0", "Bot/Script"},
      {"Wget/1.21", "Bot/Script"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "Browser"},
      {"okhttp/4.9", "Other"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ua_class(in), want) << in;
}

}  // namespace
}  // namespace brevitron::web_log
