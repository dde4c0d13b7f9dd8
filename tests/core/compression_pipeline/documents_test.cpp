// Whole documents through the whole pipeline with the built-in plugins: each
// reaches the plugin that knows it, in one slice when it fits one, and a long
// access log is read with its header in every slice and every chunk.
#include "core/compression_pipeline/pipeline.hpp"

#include "core/metrics/metrics_collector.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"
#include "support/metrics_probe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// The slices of the last compression, by the plugin that produced them.
std::map<std::string, std::uint64_t> winners(const CompressionPipeline& pipeline) {
  std::vector<std::string> names{std::string(kDispatcherPassthroughKey)};
  for (const auto& plugin : get_plugins()) names.emplace_back(plugin->name());
  std::map<std::string, std::uint64_t> out;
  for (const std::string& name : names) {
    const PluginStats* stats = MetricsProbe::plugin_stats(MetricsProbe::of(pipeline), name);
    if (stats != nullptr && stats->compress_calls > 0) out[name] = stats->compress_calls;
  }
  return out;
}

std::string text_of(const CompressionOutput& out) {
  std::string text;
  for (const Token& t : out.tokens) {
    if (t.is_text()) text += t.text;
  }
  return text;
}

// No line of these documents repeats another: a repeated line is folded on
// its own, which is not what is looked at here. Each is larger than a small
// input, which is one slice whatever it holds.
std::string pretty_json() {
  std::string out = "{\n  \"service\": \"orders\",\n  \"replicas\": [\n";
  out += "    {\"name\": \"orders-0\", \"zone\": \"eu-west-1a\"},\n\n";
  out += "    {\"name\": \"orders-1\", \"zone\": \"eu-west-1b\"}\n  ],\n\n";
  for (int i = 0; i < 60; ++i) out += fmt::format("  \"extra_{}\": {{\"enabled\": true, \"weight\": {}}},\n\n", i, i);
  out += "  \"limits\": {\"cpu\": \"500m\", \"memory\": \"256Mi\"}\n}\n";
  return out;
}

std::string yaml_mapping() {
  std::string out = "apiVersion: v1\nkind: List\n";
  for (int i = 0; i < 30; ++i) {
    out += fmt::format("\nservice_{0:02}:\n  image: shop-service-{0:02}:1.{0}.0\n  port: {1}\n  owner: team-{0:02}\n", i,
                       8000 + i);
  }
  return out;
}

std::string toml_tables() {
  std::string out =
      "[package]\nname = \"orders\"\nversion = \"0.4.1\"\n\n[dependencies]\nserde = { version = \"1\" }\n";
  for (int i = 0; i < 40; ++i) {
    out += fmt::format("\n[target.t{0}]\nrustflags = [\"-C\", \"opt-level={0}\"]\nrunner = \"run-{0}\"\n", i);
  }
  return out;
}

TEST(WholeDocumentTest, EachReachesItsPluginInOneSlice) {
  struct Case {
    const char* name;
    std::string text;
    std::string plugin;
  };
  const Case cases[] = {
      {"GitDiff", testing::read_test_data("git_diff", "blank_context.diff"), "git_diff"},
      {"PrettyJson", pretty_json(), "json"},
      {"YamlMapping", yaml_mapping(), "yaml"},
      {"TomlTables", toml_tables(), "toml_ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.text.size(), 2048u);
    const std::vector<std::string_view> lines = text::lines(c.text, text::LineBreaks::kLf);
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), text::is_blank));
    CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
    ASSERT_TRUE(pipeline.compress_str(c.text));
    EXPECT_EQ(winners(pipeline), (std::map<std::string, std::uint64_t>{{c.plugin, 1}}));
  }
}

TEST(WholeDocumentTest, EveryLineOfADiffHunkComesBackAsItWas) {
  // The diff plugin keeps its changed lines and the context lines it keeps
  // (a lone space among them) byte for byte.
  const std::string diff = testing::read_test_data("git_diff", "blank_context.diff");
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  const auto out = pipeline.compress_str(diff);
  ASSERT_TRUE(out);
  const std::string text = text_of(*out);
  std::size_t from = 0;
  for (std::string_view line : text::lines(diff, text::LineBreaks::kLf)) {
    if (line.empty() || (line.front() != '+' && line.front() != '-')) continue;
    const std::size_t at = text.find(std::string(line) + "\n", from);
    ASSERT_NE(at, std::string::npos) << line;
    from = at + line.size();
  }
  EXPECT_NE(text.find("\n     \n"), std::string::npos);  // the context line of four spaces, kept as written
}

// An access log of `size` bytes or a little more: `head`, then rows from
// `row`, each of its own; returns the text and its number of rows.
std::pair<std::string, std::size_t> access_log(std::string_view head, std::string_view row, std::size_t size) {
  static constexpr std::string_view kPaths[] = {"/", "/api/orders", "/api/products", "/static/site.css", "/health"};
  static constexpr std::string_view kStatuses[] = {"200", "200", "200", "200", "404", "304", "500", "200"};
  std::string text(head);
  std::size_t rows = 0;
  std::uint64_t seed = 12345;
  while (text.size() < size) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t r = seed >> 33;
    fmt::format_to(std::back_inserter(text), fmt::runtime(row), rows / 3600 % 24, rows / 60 % 60, rows % 60,
                   r % 256, (r >> 8) % 254 + 1, kPaths[(r >> 16) % 5], kStatuses[(r >> 20) % 8], r % 900 + 2);
    ++rows;
  }
  return {text, rows};
}

std::size_t summarised_records(std::string_view text) {
  static constexpr std::string_view kSummary = "$W|SUMMARY|records=";
  std::size_t total = 0;
  for (std::size_t at = text.find(kSummary); at != std::string_view::npos; at = text.find(kSummary, at + 1)) {
    total += std::stoul(std::string(text.substr(at + kSummary.size(), 12)));
  }
  return total;
}

TEST(WholeDocumentTest, ALongAccessLogIsSummarisedInEverySliceAndChunk) {
  const std::string w3c_head =
      "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
      "#Fields: date time s-sitename cs-method cs-uri-stem cs-uri-query c-ip sc-status time-taken\n";
  const std::string w3c_row = "2024-03-11 {0:02}:{1:02}:{2:02} W3SVC1 GET {5} - 10.0.{3}.{4} {6} {7}\n";
  const std::string csv_head = "timestamp,client_ip,method,path,status,request_time\n";
  const std::string csv_row = "2024-03-11T{0:02}:{1:02}:{2:02}Z,10.0.{3}.{4},GET,\"{5}\",{6},0.{7:03}\n";
  struct Case {
    const char* name;
    std::string head;
    std::string row;
    std::size_t size;
    std::size_t workers;  // 0: the sequential road
  };
  const Case cases[] = {
      {"W3CCutBySize", w3c_head, w3c_row, 600 * 1024, 0},
      {"W3CInChunks", w3c_head, w3c_row, 1536 * 1024, 4},
      {"CsvCutBySize", csv_head, csv_row, 600 * 1024, 0},
      {"CsvInChunks", csv_head, csv_row, 1536 * 1024, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [log, rows] = access_log(c.head, c.row, c.size);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_workers = c.workers;
    CompressionPipeline pipeline(std::move(config), get_plugins());
    const auto out = pipeline.compress_str(log);
    ASSERT_TRUE(out);
    const std::map<std::string, std::uint64_t> won = winners(pipeline);
    ASSERT_EQ(won.size(), 1u);
    EXPECT_EQ(won.begin()->first, "web_log");
    EXPECT_GT(won.begin()->second, 2u);
    const std::string text = text_of(*out);
    EXPECT_EQ(summarised_records(text), rows);
    EXPECT_EQ(text.find(text::trim(c.head.substr(c.head.rfind('\n', c.head.size() - 2) + 1))), std::string::npos);
  }
}

}  // namespace
}  // namespace brevitron
