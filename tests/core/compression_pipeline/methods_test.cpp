/*
 * Checks the compression pipeline end to end by giving it plugins whose output is known in
 * advance. Most inputs go through compress_str with a plugin that returns slices unchanged, so a
 * difference after expand rehydrates the result comes from the pipeline's own slicing, folding or
 * joining. Other tests look at what a run leaves beside its tokens: metadata, metrics, the audit
 * file and the caller's thread switches. The last test calls the token merging functions directly.
 * No pipeline is shared between tests or cases, so counts start fresh.
 */
#include "core/compression_pipeline/types.hpp"

#include "core/common/thread_switches.hpp"
#include "core/rehydration_pipeline/types.hpp"
#include "core/text_slicer/slice.hpp"
#include "support/scoped_environment.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

// Claims every slice and hands its text back unchanged, so the pipeline's own
// joining, folding and ordering can be checked against the input.
class IdentityPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "identity"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    // The text is copied into a string of its own, so the result does not lean on the slice's
    // storage.
    return CompressResult::single_text(std::string(slice.text()), name());
  }
};

// Builds a new list on each call: the plugins are held by unique_ptr, so a list can be moved into
// a pipeline but not copied for the next one.
PluginList identity_plugins() {
  PluginList list;
  list.push_back(std::make_unique<IdentityPlugin>());
  return list;
}

// Reads an output back through its own dictionary, so a macro that was folded away must be defined
// there for the text to match the input.
std::string expand(const CompressionOutput& out) {
  RehydrationPipeline rehydration(out.dictionary, identity_plugins(), true);
  return *rehydration.rehydrate(out);
}

std::string numbered_lines(std::size_t count, std::size_t repeat_every) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // Zero means no repeats and is tested first, which keeps the modulo from dividing by zero.
    // With 7, the lines at i = 6, 13, 20 and so on repeat, which makes 57 of 400.
    if (repeat_every != 0 && i % repeat_every == repeat_every - 1) {
      text += "a line that repeats many times in the log\n";
    } else {
      // The zero-padded index makes each of these lines distinct, so a lost, doubled or moved line
      // shows up when the texts are compared.
      text += fmt::format("line {:06} of the input with some words\n", i);
    }
  }
  return text;
}

TEST(CompressionPipelineTest, EmptyInput) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins());
  auto out = pipeline.compress_str("");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->tokens.empty());
  EXPECT_EQ(out->metadata.slice_count, 0u);
  EXPECT_EQ(out->metadata.compressed_size, 0u);
  // There is no input size to divide by here; both ratios are expected to be 1, not zero or NaN.
  EXPECT_EQ(out->metadata.compression_ratio, 1.0F);
  EXPECT_EQ(out->metadata.token_ratio, 1.0F);
}

TEST(CompressionPipelineTest, RoadsBySizeAndSliceCount) {
  struct Case {
    const char* name;
    std::string input;
    std::uint64_t slice_count;
  };
  // One byte short of the 2048 at which lines start to be counted. Below it the whole input is one
  // slice, even when it holds three lines.
  std::string just_small(2047, 'x');
  std::string first_sequential;
  while (first_sequential.size() < 2048) first_sequential += "0123456789abcdef\n";
  // Cuts to exactly 2048 bytes: 120 full lines of 17 bytes make 2040, and the 8 bytes left are an
  // open line, hence the expected 121.
  first_sequential.resize(2048);
  const Case cases[] = {
      {"SmallRoad", just_small, 1},
      {"SmallRoadManyLines", "a\nb\nc\n", 1},
      {"SequentialCountsLines", first_sequential, 121},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins());
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->metadata.slice_count, c.slice_count);
    EXPECT_EQ(out->metadata.original_size, c.input.size());
  }
}

TEST(CompressionPipelineTest, RepeatedLinesFoldAndKeepTheirPlace) {
  const std::string input = numbered_lines(400, 7);
  CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins());
  auto out = pipeline.compress_str(input);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->dictionary.macros.size(), 1u);
  EXPECT_EQ(out->dictionary.macros.begin()->second, "a line that repeats many times in the log\n");
  // Every line comes back in input order; only the final line feed is the plugins' to write.
  std::string restored = expand(*out);
  if (!restored.ends_with('\n')) restored.push_back('\n');
  EXPECT_EQ(restored, input);
}

TEST(CompressionPipelineTest, ConsecutiveSliceResultsKeepALineBreak) {
  std::string input;
  for (int p = 0; p < 60; ++p) input += fmt::format("paragraph {} first line\nparagraph {} second line\n\n", p, p);
  CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins());
  auto out = pipeline.compress_str(input);
  ASSERT_TRUE(out);
  const std::string restored = expand(*out);
  // The input has a blank line between these two paragraphs, but only one line feed is required
  // here: the slices must not run together on one line.
  EXPECT_NE(restored.find("paragraph 0 second line\nparagraph 1 first line"), std::string::npos);
}

TEST(CompressionPipelineTest, ParallelRoadKeepsEveryLineOnceInOrder) {
  const std::string input = numbered_lines(60000, 13);  // about 2.6 MB
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_workers = workers;
    CompressionPipeline pipeline(config, identity_plugins());
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    // The parallel road reports no slice count, so zero also shows that the input took that road.
    EXPECT_EQ(out->metadata.slice_count, 0u);
    std::string restored = expand(*out);
    if (!restored.ends_with('\n')) restored.push_back('\n');
    EXPECT_EQ(restored, input);
  }
}

// Writes the per-thread switches it sees in place of each slice.
class SwitchProbePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    // Read inside compress, on whichever thread runs it, so the output text records what that
    // worker saw.
    const ThreadSwitches seen = current_thread_switches();
    return CompressResult::single_text(fmt::format("[{} {}]\n", seen.ai_compact_mode, seen.ai_profile), name());
  }
};

TEST(CompressionPipelineTest, WorkersSeeTheCallersThreadSwitches) {
  const std::string input = numbered_lines(40000, 0);  // about 1.7 MB: the parallel road
  for (const ThreadSwitches switches : {ThreadSwitches{true, 2}, ThreadSwitches{false, 0}}) {
    PluginList plugins;
    plugins.push_back(std::make_unique<SwitchProbePlugin>());
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_workers = 4;
    CompressionPipeline pipeline(config, std::move(plugins));
    // Set only after the pipeline is built, so the workers must get the values in force when
    // compress_str is called.
    const ScopedThreadSwitches scope(switches);
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    const std::string want = fmt::format("[{} {}]", switches.ai_compact_mode, switches.ai_profile);
    // The opposite pair, as the other round would write it: for {true, 2} this is "[false 0]".
    // Finding it would mean a worker ran with switches that are not the caller's.
    const std::string other = fmt::format("[{} {}]", !switches.ai_compact_mode, switches.ai_profile == 0 ? 2 : 0);
    std::size_t seen = 0;
    for (const Token& token : out->tokens) {
      // Searches within the token because one token may hold the output of several slices.
      if (token.text.find(want) != std::string::npos) ++seen;
      EXPECT_EQ(token.text.find(other), std::string::npos);
    }
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(current_thread_switches(), switches);
  }
}

TEST(CompressionPipelineTest, MetricsSeeEveryRoad) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins());
  const std::string input = numbered_lines(300, 0);
  ASSERT_TRUE(pipeline.compress_str(input));
  EXPECT_EQ(pipeline.metrics().input_bytes(), input.size());
  // One per input line: at about 12 kB the input is past the small road, which would count it as a
  // single slice.
  EXPECT_EQ(pipeline.metrics().processed_count(), 300u);
  const PluginStats* stats = pipeline.metrics().plugin_stats("identity");
  ASSERT_NE(stats, nullptr);
  EXPECT_GT(stats->compress_calls, 0u);
}

TEST(CompressionPipelineTest, AuditRecordWhenAPathIsSet) {
  testing::TempDir dir;
  PipelineConfig config = PipelineConfig::built_in();
  // Nothing here creates "nested", so the pipeline has to make the directory before it can write.
  config.audit_path = dir.path() / "nested" / "audit.jsonl";
  config.audit_redactor = [] {
    return Redactor([](std::string_view text) {
      std::string out(text);
      // Searching from the start again still ends, because the replacement does not contain the
      // word it replaces.
      for (std::size_t at = out.find("hunter2"); at != std::string::npos; at = out.find("hunter2")) {
        out.replace(at, 7, "[REDACTED]");
      }
      return out;
    });
  };
  CompressionPipeline pipeline(config, identity_plugins());
  ASSERT_TRUE(pipeline.compress_str("login with password hunter2 ok\n"));
  std::ifstream in(*config.audit_path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // Checked on the raw line before parsing, so the word is caught in whichever field it might
  // stand.
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
  const auto record = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(record.size(), 15u);
  // Needs ordered_json, which keeps keys in the order written; the default json type sorts them,
  // and the last key would mean nothing.
  EXPECT_EQ(std::prev(record.end()).key(), "cov");
}

TEST(CompressionPipelineTest, AuditFailureFailsTheCall) {
  testing::TempDir dir;
  const auto blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  PipelineConfig config = PipelineConfig::built_in();
  config.audit_path = blocker / "audit.jsonl";  // a file stands where a directory must be
  // Returns the text unchanged, so the path is left as the only cause of the failure.
  config.audit_redactor = [] { return Redactor([](std::string_view t) { return std::string(t); }); };
  CompressionPipeline pipeline(config, identity_plugins());
  auto out = pipeline.compress_str("some text\n");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().display().starts_with("E_PIPELINE_IO:"));
}

TEST(TokenMergeTest, AdjacentTextsJoin) {
  TokenList tokens = {Token::make_text("a"), Token::make_text("b"), Token::make_ref("$P1"), Token::make_text(""),
                      Token::make_text("c")};
  // "a" and "b" join, the reference keeps its place and stops the joining, and the empty text
  // vanishes into "c": five tokens become three.
  const TokenList merged = merge_adjacent_tokens_static(tokens);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].text, "ab");
  EXPECT_EQ(merged[2].text, "c");
  // Empty texts on both sides of a reference must leave no tokens of their own.
  const TokenList fused = fuse_tokens_local({Token::make_text(""), Token::make_ref("$M1"), Token::make_text("")});
  ASSERT_EQ(fused.size(), 1u);
}

}  // namespace
}  // namespace brevitron
