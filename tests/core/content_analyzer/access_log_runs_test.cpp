#include "core/content_analyzer/run_ends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

// `n` lines of an nginx access log in the combined format.
std::string access_lines(int n, int first = 0) {
  std::string out;
  for (int i = first; i < first + n; ++i) {
    out += "10.1.0." + std::to_string(i % 200) + " - - [13/Dec/2024:09:14:" + std::to_string(10 + i % 50) +
           " +0000] \"GET /api/items?page=" + std::to_string(i) + " HTTP/1.1\" " + (i % 7 == 0 ? "500" : "200") +
           " 2 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/124.0\"\n";
  }
  return out;
}

// An access log printed among other commands is one run, from its first
// line to its last, so that one reader counts all its records; a short one
// stays with the slice around it.
TEST(AccessLogRunsTest, LogAmongCommandsIsOneRun) {
  const std::string log = access_lines(300);
  const std::string text = "$ uname -sr\nLinux 6.1\n$ tail -n 300 /var/log/nginx/access.log\n" + log +
                           "$ wc -l /var/log/nginx/access.log\n300 /var/log/nginx/access.log\n";
  const std::vector<RunExtent> runs = runs_within(text);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(text.substr(runs[0].begin, runs[0].end - runs[0].begin), log);
  // Not a run of a tool that states its own result: a whole input holding it stays with its reader.
  EXPECT_TRUE(is_document_run(runs[0]));

  EXPECT_TRUE(runs_within("$ tail -n 5 access.log\n" + access_lines(5) + "$ ls\n").empty());
}

TEST(AccessLogRunsTest, LinesThatAreNoAccessLog) {
  // Lines that share some of the shape: a timestamped log line, a syslog line
  // with a bracketed pid, an Apache error line, a request line without status.
  const std::string lookalikes[] = {
      "2024-12-13 09:14:10 [INFO] GET /api/items \"ok\" 200 2\n",
      "Dec 13 09:14:10 web01 nginx[812]: \"GET / HTTP/1.1\" 200\n",
      "[Fri Dec 13 09:14:10.123 2024] [core:error] [pid 812] AH00124: \"GET /x\" 500 x\n",
      "10.1.0.1 - - [13/Dec/2024:09:14:10 +0000] \"GET / HTTP/1.1\" ok 2\n",
  };
  for (const std::string& line : lookalikes) {
    std::string text = "$ cat log\n";
    for (int i = 0; i < 100; ++i) text += line;
    EXPECT_TRUE(runs_within(text).empty()) << line;
  }
}

// A seam of the parallel road proposed inside an access log moves past its
// last line: each half read alone would be summarised as if it were the log.
TEST(AccessLogRunsTest, SeamsStayOffTheLog) {
  const std::string before = "$ tail -n 400 /var/log/nginx/access.log\n";
  const std::string log = access_lines(400);
  const std::string text = before + log + "$ df -h\n";
  const std::size_t inside = before.size() + access_lines(150).size();
  EXPECT_EQ(run_safe_seam(text, 0, inside), before.size() + log.size());
  // A seam at the log's first line, or after its last, stays.
  EXPECT_EQ(run_safe_seam(text, 0, before.size()), before.size());
  EXPECT_EQ(run_safe_seam(text, 0, before.size() + log.size()), before.size() + log.size());
}

}  // namespace
}  // namespace brevitron
