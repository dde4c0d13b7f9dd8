// Shell transcripts through the whole pipeline with the built-in plugins, on
// every road: each command line comes back as typed, each command's output is
// read by its own tool's plugin or comes back as it stands, and no tool's
// summary stands under another tool's command.
#include "core/compression_pipeline/pipeline.hpp"

#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "core/text/lines.hpp"
#include "plugins/plugin_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

std::string expand(const CompressionOutput& out) {
  RehydrationPipeline rehydration(out.dictionary, get_plugins(), true);
  return *rehydration.rehydrate(out);
}

std::string compress_and_expand(const std::string& text) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  auto out = pipeline.compress_str(text);
  EXPECT_TRUE(out.has_value());
  return out ? expand(*out) : std::string();
}

struct Command {
  std::string_view typed;
  std::string_view output;
};

const std::vector<Command>& python_session() {
  static const std::vector<Command> commands = {
      {"pytest -q test_pricing.py",
       ".F..                                                                     [100%]\n"
       "=================================== FAILURES ===================================\n"
       "_____________________________ test_quote_discount ______________________________\n"
       "\n"
       "    def test_quote_discount():\n"
       ">       assert quote([(\"a\", 10, 1)], discount=Decimal(\"0.1\")) == Decimal(\"9.90\")\n"
       "E       AssertionError: assert Decimal('9.00') == Decimal('9.90')\n"
       "\n"
       "test_pricing.py:8: AssertionError\n"
       "=========================== short test summary info ============================\n"
       "FAILED test_pricing.py::test_quote_discount - AssertionError: assert Decimal('9.00') == Decimal('9.90')\n"
       "1 failed, 3 passed in 0.05s\n"},
      {"git log --oneline -3",
       "419c572 Test quotes and tax\nfebdadd Add price quotes\n089769a Start the shop package\n"},
      {"grep -n 'def quote' -A 9 shop/pricing.py",
       "5:def quote(items, discount=0):\n6-    total = Decimal(0)\n7-    for name, price, qty in items:\n"
       "8-        total += Decimal(str(price)) * qty\n9-    if discount:\n"
       "10-        total = total - total * discount\n11-    return total.quantize(Decimal(\"0.01\"))\n12-\n13-\n"
       "14-def tax(amount, rate=Decimal(\"0.2\")):\n"},
  };
  return commands;
}

const std::vector<Command>& rust_session() {
  static const std::vector<Command> commands = {
      {"cargo build",
       "   Compiling rs v0.1.0 (/tmp/proj/rs)\n"
       "warning: unused variable: `unused`\n"
       "  --> src/main.rs:21:9\n"
       "   |\n"
       "21 |     let unused = 5;\n"
       "   |         ^^^^^^ help: if this is intentional, prefix it with an underscore: `_unused`\n"
       "   |\n"
       "   = note: `#[warn(unused_variables)]` on by default\n"
       "\n"
       "warning: `rs` (bin \"rs\") generated 1 warning\n"
       "    Finished `dev` profile [unoptimized + debuginfo] target(s) in 0.61s\n"},
      {"sed -n '3,8p' src/main.rs",
       "fn parse_line(line: &str) -> Option<(String, u32)> {\n    let mut parts = line.split('=');\n"
       "    let key = parts.next()?.trim().to_string();\n    let value = parts.next()?.trim().parse().ok()?;\n"
       "    Some((key, value))\n}\n"},
      {"cargo test",
       "   Compiling rs v0.1.0 (/tmp/proj/rs)\n"
       "    Finished `test` profile [unoptimized + debuginfo] target(s) in 0.40s\n"
       "     Running unittests src/main.rs (target/debug/deps/rs-3c1f)\n"
       "\n"
       "running 3 tests\n"
       "test tests::sums ... ok\n"
       "test tests::bad_value ... FAILED\n"
       "test tests::spaces ... ok\n"
       "\n"
       "failures:\n"
       "\n"
       "---- tests::bad_value stdout ----\n"
       "thread 'tests::bad_value' panicked at src/main.rs:32:24:\n"
       "assertion `left == right` failed\n"
       "  left: None\n"
       " right: Some((\"a\", 0))\n"
       "\n"
       "failures:\n"
       "    tests::bad_value\n"
       "\n"
       "test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n"},
  };
  return commands;
}

// An operations session opened by a program no list names: the log it
// printed and the test run after it are each read apart.
const std::vector<Command>& ops_session() {
  static const std::vector<Command> commands = {
      {"hostname", "web1\n"},
      {"cat /var/log/billing/app.log",
       R"({"name":"billing","level":30,"invoice":1,"msg":"invoice sent","time":"2026-12-17T16:46:42.351Z"})" "\n"
       R"({"name":"billing","level":50,"err":{"message":"card declined"},"msg":"payment failed","time":"2026-12-17T16:46:42.352Z"})" "\n"
       R"({"name":"billing","level":30,"invoice":2,"msg":"invoice sent","time":"2026-12-17T16:46:42.353Z"})" "\n"},
      python_session()[0],
  };
  return commands;
}

// The transcript of `commands` under `prompt`, with a blank line between
// commands or not, the commands repeated until the text is `size` bytes or more.
std::string transcript(const std::vector<Command>& commands, std::string_view prompt, bool blank, std::size_t size) {
  std::string out;
  for (int round = 0; out.empty() || out.size() < size; ++round) {
    for (const Command& c : commands) {
      if (blank && !out.empty()) out += "\n";
      out += fmt::format("{}{}\n", prompt, c.typed);
      // Repeated rounds differ in a word, so that no line folds away as a repeat.
      std::string output(c.output);
      if (round > 0) output += fmt::format("(round {})\n", round);
      out += output;
    }
  }
  return out;
}

TEST(TranscriptTest, EveryCommandLineAndOutputLineComesBackOnEveryRoad) {
  struct Road {
    const char* name;
    std::size_t size;
  };
  // One slice, the sequential road and the parallel road.
  const Road roads[] = {{"small", 0}, {"sequential", 200 * 1024}, {"parallel", 1100 * 1024}};
  const std::string_view prompts[] = {"$ ", "# ", "dev@box:~/proj$ "};
  for (const auto* commands : {&python_session(), &rust_session(), &ops_session()}) {
    for (const Road& road : roads) {
      for (std::string_view prompt : prompts) {
        for (bool blank : {false, true}) {
          const std::string text = transcript(*commands, prompt, blank, road.size);
          SCOPED_TRACE(fmt::format("{} prompt '{}' blank {}", road.name, prompt, blank));
          const std::string back = compress_and_expand(text);
          for (const Command& c : *commands) {
            EXPECT_NE(back.find(fmt::format("{}{}\n", prompt, c.typed)), std::string::npos) << c.typed;
          }
          // Output no plugin knows (commits, grepped and printed code) comes back whole.
          for (std::string_view line : {std::string_view("febdadd Add price quotes"),
                                        std::string_view("10-        total = total - total * discount"),
                                        std::string_view("    let value = parts.next()?.trim().parse().ok()?;"),
                                        std::string_view(R"("err":{"message":"card declined"},"msg":"payment failed")")}) {
            if (text.find(line) != std::string::npos) {
              EXPECT_NE(back.find(line), std::string::npos) << line;
            }
          }
          // A tool's own plugin keeps what a reader needs of its output.
          for (std::string_view fact : {std::string_view("test_quote_discount"), std::string_view("tests::bad_value")}) {
            if (text.find(fact) != std::string::npos) {
              EXPECT_NE(back.find(fact), std::string::npos) << fact;
            }
          }
          if (road.size == 0) {
            // Only a plugin of the command's tool folds lines: none after the
            // second command, whose output no plugin knows.
            const std::size_t second = back.find((*commands)[1].typed);
            ASSERT_NE(second, std::string::npos);
            EXPECT_EQ(back.find("omitted", second), std::string::npos) << back;
          }
        }
      }
    }
  }
}

TEST(TranscriptTest, NoSummaryStandsUnderAnotherToolsCommand) {
  const std::string text = transcript(python_session(), "$ ", true, 0);
  const std::string back = compress_and_expand(text);
  const std::size_t log = back.find("$ git log --oneline -3\n");
  const std::size_t grep = back.find("$ grep -n");
  ASSERT_NE(log, std::string::npos) << back;
  ASSERT_NE(grep, std::string::npos) << back;
  EXPECT_EQ(back.substr(log, grep - log),
            "$ git log --oneline -3\n419c572 Test quotes and tax\nfebdadd Add price quotes\n"
            "089769a Start the shop package\n\n");
}

TEST(TranscriptTest, LinesPrintedFromALogComeBackAsWritten) {
  // A reader who asks for the last lines of a log wants those lines, not a
  // summary of them; a document printed is still read by its kind.
  const std::string access =
      "10.1.0.12 - - [13/Dec/2024:09:14:10 +0000] \"GET /static/site.css HTTP/1.1\" 200 3000 \"-\" \"Firefox/124.0\"\n"
      "10.1.0.12 - - [13/Dec/2024:09:14:10 +0000] \"GET /missing.png HTTP/1.1\" 404 153 \"-\" \"Firefox/124.0\"\n"
      "10.1.0.12 - - [13/Dec/2024:09:14:11 +0000] \"GET /api/items HTTP/1.1\" 200 2 \"-\" \"Firefox/124.0\"\n"
      "10.1.7.20 - - [13/Dec/2024:09:14:12 +0000] \"POST /api/pay HTTP/1.1\" 502 157 \"-\" \"shop-client/2.3\"\n";
  const std::string syslog =
      "Dec 13 09:14:01 web1 sshd[812]: Failed password for invalid user admin from 203.0.113.9 port 52144 ssh2\n"
      "Dec 13 09:14:03 web1 sshd[812]: Failed password for invalid user admin from 203.0.113.9 port 52144 ssh2\n"
      "Dec 13 09:14:09 web1 sshd[815]: Accepted publickey for deploy from 10.1.0.5 port 40022 ssh2\n"
      "Dec 13 09:15:00 web1 CRON[901]: (root) CMD (run-parts /etc/cron.hourly)\n";
  for (const auto& [command, lines] : {std::pair{"tail -n 4 /var/log/nginx/access.log", access},
                                       std::pair{"head -4 /var/log/auth.log", syslog},
                                       std::pair{"cat /var/log/nginx/access.log.1", access}}) {
    SCOPED_TRACE(command);
    const std::string text = fmt::format("$ uname -sr\nLinux 6.1.0\n$ {}\n{}$ wc -l /var/log/nginx/access.log\n"
                                         "34021 /var/log/nginx/access.log\n", command, lines);
    CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
    auto out = pipeline.compress_str(text);
    ASSERT_TRUE(out.has_value());
    std::string compact;
    for (const Token& t : out->tokens) {
      if (t.is_text()) compact += t.text;
    }
    EXPECT_NE(compact.find(lines), std::string::npos) << compact;
    EXPECT_EQ(expand(*out), text);
  }
}

TEST(TranscriptTest, TextThatIsNoTranscriptTakesTheUsualRoad) {
  // One command at the head of its output, a comment line, a log with a
  // command line inside: none is a transcript of two commands or more.
  const std::string_view texts[] = {
      "$ git log --oneline -2\n419c572 Test quotes and tax\nfebdadd Add price quotes\n",
      "# These warnings can be silenced\n;action_warnings=True\n$ make\n$ make install\n",
      "Running with gitlab-runner 16.0\n$ npm ci\nadded 3 packages\n$ npm test\nok\n",
  };
  CompressionPipeline probe(PipelineConfig::built_in(), get_plugins());
  for (std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(probe.dispatcher().transcript_steps(text).has_value());
  }
}

}  // namespace
}  // namespace brevitron
