#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/thread_switches.hpp"
#include "core/compression_pipeline/finishing.hpp"
#include "core/compression/json_io.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "core/text/lines.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"
#include "support/scoped_environment.hpp"
#include "support/slice_record_print.hpp"
#include "support/metrics_probe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brevitron {
namespace {

// A plugin's confidence that takes slices but is never sure enough to read a
// whole short input as one output.
constexpr float kSliceOnly = 0.5F;

// Claims every slice and hands its text back unchanged, so the pipeline's own
// joining, folding and ordering can be checked against the input.
class IdentityPlugin final : public Plugin {
 public:
  explicit IdentityPlugin(float confidence = 0.9F) : confidence_(confidence) {}
  std::string_view name() const override { return "identity"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, confidence_}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult::single_text(std::string(slice.text()), name());
  }

 private:
  float confidence_;
};

PluginList identity_plugins(float confidence = 0.9F) {
  PluginList list;
  list.push_back(std::make_unique<IdentityPlugin>(confidence));
  return list;
}

std::string expand(const CompressionOutput& out) {
  RehydrationPipeline rehydration(out.dictionary, identity_plugins(), true);
  return *rehydration.rehydrate(out);
}

std::string numbered_lines(std::size_t count, std::size_t repeat_every) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (repeat_every != 0 && i % repeat_every == repeat_every - 1) {
      text += "a line that repeats many times in the log\n";
    } else {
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
  EXPECT_EQ(out->metadata.compression_ratio, 1.0F);
  EXPECT_EQ(out->metadata.token_ratio, 1.0F);
}

TEST(CompressionPipelineTest, RoadsBySizeAndSliceCount) {
  struct Case {
    const char* name;
    std::string input;
    std::uint64_t slice_count;
  };
  std::string just_small(2047, 'x');
  std::string first_sequential;
  while (first_sequential.size() < 2048) first_sequential += "0123456789abcdef\n";
  first_sequential.resize(2048);
  const Case cases[] = {
      {"SmallRoad", just_small, 1},
      {"SmallRoadManyLines", "a\nb\nc\n", 1},
      {"SequentialCountsLines", first_sequential, 121},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins(kSliceOnly));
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
  // Each paragraph on lines of its own, and the blank line between them kept.
  EXPECT_EQ(expand(*out), input);
}

// Hands a slice back without its final line feeds, as many compacting plugins do.
class TrimmingPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "trimming"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    std::string_view text = slice.text();
    while (text.ends_with('\n')) text.remove_suffix(1);
    return CompressResult::single_text(std::string(text), name());
  }
};

std::vector<std::string> non_blank_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(CompressionPipelineTest, ParallelRoadKeepsEveryLineOnceInOrder) {
  // Blank lines make paragraphs; every thirteenth line repeats and folds into one macro.
  std::string input;
  for (std::size_t i = 0; i < 60000; ++i) {
    input += i % 13 == 12 ? std::string("a line that repeats many times in the log\n")
                          : fmt::format("line {:06} of the input with some words\n", i);
    if (i % 5 == 4) input += "\n";
  }
  const std::vector<std::string> want = non_blank_lines(input);
  struct Case {
    const char* name;
    bool trimming;
    std::size_t workers;
  };
  const Case cases[] = {{"IdentityOneWorker", false, 1},
                        {"IdentityFourWorkers", false, 4},
                        // Ten chunks of the minimum size, finishing in any order, joined in input order.
                        {"IdentitySixteenWorkers", false, 16},
                        {"TrimmingOneWorker", true, 1},
                        {"TrimmingFourWorkers", true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_workers = c.workers;
    PluginList plugins;
    if (c.trimming) {
      plugins.push_back(std::make_unique<TrimmingPlugin>());
    } else {
      plugins.push_back(std::make_unique<IdentityPlugin>());
    }
    CompressionPipeline pipeline(config, std::move(plugins));
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->metadata.slice_count, 0u);
    EXPECT_EQ(out->dictionary.macros.size(), 1u);
    const std::string restored = expand(*out);
    // Each input line exactly once, in input order, never joined to its
    // neighbour, and the blank lines between paragraphs kept.
    EXPECT_EQ(non_blank_lines(restored), want);
    EXPECT_TRUE(restored == input);
  }
}

// Writes the run's token for a path at the head of a line ("A" slices), or a
// text with an inline path dictionary of its own ("B" slices), which lists a
// name that the run's token may have too.
class PathTokenPlugin final : public Plugin {
 public:
  // Paths long enough that their tokens pay for the dictionary lines (the
  // output would otherwise cost more than the input, which then stands whole).
  static constexpr std::string_view kRunPath = "A /srv/app/src/services/billing/internal";
  static constexpr std::string_view kOwnLines =
      "B\n/opt/vendor/lib/thirdparty/compression/zstd/other.c:2: note\n"
      "/opt/vendor/lib/thirdparty/compression/zstd/other.c:3: note\n"
      "/opt/vendor/lib/thirdparty/compression/zstd/other.c:4: note\n"
      "/opt/vendor/lib/thirdparty/compression/zstd/other.c:5: note\n";
  static constexpr std::string_view kOwnPath = "/opt/vendor/lib/thirdparty/compression/zstd";

  std::string_view name() const override { return "path_tokens"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine&, Arena&) const override {
    const std::string_view text = slice.text();
    if (text.starts_with(kRunPath)) {
      const std::string token = dict.manager()->get_or_add_path(kRunPath.substr(2));
      return CompressResult::single_text(token + std::string(text.substr(kRunPath.size())), name());
    }
    if (text.starts_with("B\n")) {
      std::string out;
      for (std::string_view line : text::lines(text.substr(2), text::LineBreaks::kLf)) {
        out.append(line.starts_with(kOwnPath) ? "$P1" + std::string(line.substr(kOwnPath.size())) : line).push_back('\n');
      }
      return CompressResult::single_text(out + "paths: $P1=" + std::string(kOwnPath) + "\n", name());
    }
    return CompressResult::single_text(std::string(text), name());
  }
};

TEST(CompressionPipelineTest, InlineDictionariesGovernOnlyTheirOwnSlice) {
  // On the parallel road a chunk's slices are written into one text: a line
  // of an earlier slice that holds the run's token under a name the later
  // dictionary lists must still come back as the run's path.
  const std::string own = std::string(PathTokenPlugin::kOwnLines);
  std::string input;
  std::string want;
  for (std::size_t i = 0; input.size() < (std::size_t{3} << 19); ++i) {
    input += fmt::format("{}/main.c:1: error in line {}\n\n{}\n", PathTokenPlugin::kRunPath, i, own);
    want += fmt::format("/srv/app/src/services/billing/internal/main.c:1: error in line {}\n\n{}\n", i,
                        own.substr(2));
  }
  const struct {
    const char* name;
    std::uint64_t parallel_threshold;
  } cases[] = {{"Parallel", 0}, {"Sequential", std::uint64_t{1} << 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_workers = 4;
    if (c.parallel_threshold != 0) config.parallel_threshold_bytes = c.parallel_threshold;
    PluginList plugins;
    plugins.push_back(std::make_unique<PathTokenPlugin>());
    CompressionPipeline pipeline(config, std::move(plugins));
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    const std::string got = expand(*out);
    EXPECT_TRUE(got == want);
  }
}

TEST(CompressionPipelineTest, ChunksThatPlanAheadKeepEveryLineInOrder) {
  // The first chunks hold one repeated line and end early; the last ones then
  // read ahead and have their slices detected on the idle workers while they
  // compress them, with repeats and line breaks between them kept in order.
  const std::string repeated = "a line that repeats many times in the log\n";
  std::string tail;
  for (std::size_t i = 0; tail.size() < (std::size_t{3} << 20); ++i) {
    tail += i % 13 == 12 ? repeated : fmt::format("line {:07} of the input with some words\n", i);
    if (i % 5 == 4) tail += "\n";
  }
  std::string input;
  while (input.size() < tail.size() / 4) input += repeated;
  input += tail;
  PipelineConfig config = PipelineConfig::built_in();
  config.parallel_workers = 2;
  CompressionPipeline pipeline(config, identity_plugins());
  auto out = pipeline.compress_str(input);
  ASSERT_TRUE(out);
  EXPECT_TRUE(expand(*out) == input);
}

// Detects every slice with a fixed confidence and tags what it compresses with its name.
class TaggingPlugin final : public Plugin {
 public:
  TaggingPlugin(std::string name, float confidence) : name_(std::move(name)), confidence_(confidence) {}
  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, confidence_}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    // The tag and the slice's first line: shorter than the slice, so the
    // output is never carried whole in place of what the plugins wrote.
    const std::string_view text = slice.text();
    const std::string first_line(text.substr(0, text.find('\n')));
    return CompressResult::single_text("<" + name_ + ">" + first_line + "\n", name());
  }

 private:
  std::string name_;
  float confidence_;
};

// A short input that one plugin alone claims is one output of one tool: it
// is read as one slice, not cut at its blank lines into records that its
// reader would not know alone. Two claimants, an unsure one or a long input
// leave it to the slices.
TEST(CompressionPipelineTest, AShortOutputOnePluginClaimsIsReadWhole) {
  std::string short_listing;
  for (int i = 0; short_listing.size() < 4096; ++i) {
    short_listing += fmt::format("Change {} on 2024/03/01 by dev@host\n\n\tFix item {}.\n\n", 48000 + i, i);
  }
  std::string long_listing;
  while (long_listing.size() <= 16 * 1024) long_listing += short_listing;
  struct Case {
    const char* name;
    const std::string& input;
    std::vector<float> confidences;
    bool whole;
  };
  const Case cases[] = {
      {"OneSureClaimant", short_listing, {0.9F}, true},
      {"OneClaimantJustAboveTheBar", short_listing, {0.55F}, true},
      {"ClaimantAtTheBar", short_listing, {0.5F}, false},
      {"TwoSureClaimants", short_listing, {0.9F, 0.6F}, false},
      {"LongerThanAShortOutput", long_listing, {0.9F}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList plugins;
    for (std::size_t i = 0; i < c.confidences.size(); ++i) {
      plugins.push_back(std::make_unique<TaggingPlugin>(fmt::format("tool{}", i), c.confidences[i]));
    }
    CompressionPipeline pipeline(PipelineConfig::built_in(), std::move(plugins));
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    const auto& records = MetricsProbe::slice_records(MetricsProbe::of(pipeline));
    if (c.whole) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records.front().plugin, "tool0");
      EXPECT_EQ(records.front().start_line, 1u);
    } else {
      EXPECT_GT(records.size(), 1u);
    }
  }
}

TEST(CompressionPipelineTest, TheHeadsCategoryGivesTheFirstStickyPlugin) {
  // A compiler error among the first lines anchors the cargo category, whose
  // plugin is "rust_go". It is sure enough to stay sticky but less sure than its
  // rival, so it compresses the first paragraph (which names no category of its
  // own) only when the head of the input chose it.
  const auto log_with = [](std::string_view fourth_line) {
    std::string log = "Checking the workspace\nstarting now\n\n";
    log += fourth_line;
    for (int i = 0; log.size() < 4096; ++i) log += fmt::format("  --> src/main.rs:{}:5 note number {}\n", i, i);
    return log;
  };
  struct Case {
    const char* name;
    std::string input;
    std::string_view first_plugin;
  };
  const Case cases[] = {
      {"HeadNamesTheCategory", log_with("error[E0308]: mismatched types\n"), "<rust_go>"},
      {"HeadNamesNoCategory", log_with("mismatched types\n"), "<rival>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList plugins;
    plugins.push_back(std::make_unique<TaggingPlugin>("rival", 0.95F));
    plugins.push_back(std::make_unique<TaggingPlugin>("rust_go", 0.6F));
    CompressionPipeline pipeline(PipelineConfig::built_in(), std::move(plugins));
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    std::string joined;
    for (const Token& t : out->tokens) joined += t.text;
    const std::size_t rust_go = joined.find("<rust_go>");
    const std::size_t rival = joined.find("<rival>");
    EXPECT_EQ(std::min(rust_go, rival), joined.find(c.first_plugin));
    EXPECT_EQ(c.first_plugin == "<rust_go>", joined.starts_with("<rust_go>Checking the workspace"));
  }
}

// Rewrites each line through the road's timestamp converter, as log plugins do.
class TimestampPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "timestamps"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult::single_text(std::string(slice.text()), name());
  }
  PluginResult compress_with_context(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&,
                                     TimestampConverter& converter) const override {
    std::string out;
    std::istringstream in{std::string(slice.text())};
    for (std::string line; std::getline(in, line);) out += converter.convert_line(line) + "\n";
    return CompressResult::single_text(std::move(out), name());
  }
};

TEST(CompressionPipelineTest, BaseTimestampIsTheFirstChunksThatHasOne) {
  // The first half of the input has no timestamps, so the first chunks on the
  // parallel road establish no base; the run's base is still the earliest line's.
  std::string input;
  for (int i = 0; i < 30000; ++i) input += fmt::format("plain line {:06} without any time\n", i);
  for (int i = 0; i < 30000; ++i) {
    input += fmt::format("[2024-05-01T{:02}:{:02}:{:02}Z] step {:06}\n", 10 + i / 3600, i / 60 % 60, i % 60, i);
  }
  struct Case {
    const char* name;
    std::uint64_t parallel_threshold;
    std::size_t workers;
  };
  const Case cases[] = {{"Sequential", 1ULL << 40, 0}, {"ParallelOneWorker", 1, 1}, {"ParallelFourWorkers", 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_threshold_bytes = c.parallel_threshold;
    config.parallel_workers = c.workers;
    PluginList plugins;
    plugins.push_back(std::make_unique<TimestampPlugin>());
    CompressionPipeline pipeline(config, std::move(plugins));
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->metadata.base_timestamp, "2024-05-01T10:00:00+00:00");
  }
}

std::string repeated(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// Repeated lines holding words of a token's form, in `input` from `from` on.
std::string with_token_shaped_words(std::string input, std::size_t from) {
  for (int i = 0; input.size() < from || i < 300; ++i) {
    input += i % 3 == 0 ? "echo $M1 and $M2 then $P1 $C1 $D1 $PK1\n" : fmt::format("ordinary line {} of text\n", i);
  }
  return input + "mov $D2, $M3\nmov $D2, $M3\n";
}

TEST(CompressionPipelineTest, WordsShapedLikeTokensComeBackAsWritten) {
  // Shell and assembler text can hold words of a token's form; repeated lines
  // holding them fold into macros, whose own tokens must not be those words.
  // Large inputs are searched in blocks of about a megabyte (the parallel road
  // while it splits the input): the words of the large cases stand only after
  // the first megabyte, one across it.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string large = numbered_lines(kBlock / 50, 5);
  large += std::string(kBlock - 2 - large.size() - 4, 'x') + " ok $M101 and $M201\n";
  large = with_token_shaped_words(large, kBlock + kBlock / 2);
  const struct {
    const char* name;
    std::string input;
    std::uint64_t parallel_threshold;
  } cases[] = {
      // Lines holding such words are kept literally and not folded; the plain
      // repeats around them are.
      // (Five copies: a macro of a short line pays for its dictionary line from four references on.)
      {"Small", with_token_shaped_words(repeated("a plain line that repeats\n", 5), 0), 0},
      {"LargeParallel", large, 0},
      {"LargeSequential", large, std::uint64_t{1} << 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    if (c.parallel_threshold != 0) config.parallel_threshold_bytes = c.parallel_threshold;
    CompressionPipeline pipeline(config, identity_plugins());
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->dictionary.macros.empty());
    std::string restored = expand(*out);
    if (!restored.ends_with('\n')) restored.push_back('\n');
    EXPECT_EQ(restored, c.input);
  }
}

// Every line hashes alike, so the seen sets take each new line for a repeat.
std::uint64_t colliding_hash(std::string_view) { return 7; }

TEST(CompressionPipelineTest, HashCollisionsNeverReplaceALine) {
  const std::string input = numbered_lines(20000, 11);  // about 860 kB: three chunks for three workers
  struct Case {
    const char* name;
    std::uint64_t parallel_threshold;
    std::size_t workers;
  };
  const Case cases[] = {{"Sequential", 1024 * 1024, 0}, {"ParallelOneWorker", 1, 1}, {"ParallelThreeWorkers", 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.dedup.hash = colliding_hash;
    config.parallel_threshold_bytes = c.parallel_threshold;
    config.parallel_workers = c.workers;
    CompressionPipeline pipeline(config, identity_plugins());
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    // The line that repeats throughout still folds (lines that stand twice
    // are written out: their macro would cost more than it saves).
    EXPECT_FALSE(out->dictionary.macros.empty());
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
    const ScopedThreadSwitches scope(switches);
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    const std::string want = fmt::format("[{} {}]", switches.ai_compact_mode, switches.ai_profile);
    const std::string other = fmt::format("[{} {}]", !switches.ai_compact_mode, switches.ai_profile == 0 ? 2 : 0);
    std::size_t seen = 0;
    for (const Token& token : out->tokens) {
      if (token.text.find(want) != std::string::npos) ++seen;
      EXPECT_EQ(token.text.find(other), std::string::npos);
    }
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(current_thread_switches(), switches);
  }
}

TEST(CompressionPipelineTest, MetricsSeeEveryRoad) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), identity_plugins(kSliceOnly));
  const std::string input = numbered_lines(300, 0);
  ASSERT_TRUE(pipeline.compress_str(input));
  EXPECT_EQ(MetricsProbe::input_bytes(MetricsProbe::of(pipeline)), input.size());
  EXPECT_EQ(MetricsProbe::processed_count(MetricsProbe::of(pipeline)), 300u);
  const PluginStats* stats = MetricsProbe::plugin_stats(MetricsProbe::of(pipeline), "identity");
  ASSERT_NE(stats, nullptr);
  EXPECT_GT(stats->compress_calls, 0u);
}

TEST(CompressionPipelineTest, AuditRecordWhenAPathIsSet) {
  testing::TempDir dir;
  PipelineConfig config = PipelineConfig::built_in();
  config.audit_path = dir.path() / "nested" / "audit.jsonl";
  config.audit_redactor = [] {
    return Redactor([](std::string_view text) {
      std::string out(text);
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
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
  const auto record = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(record.size(), 15u);
  EXPECT_EQ(std::prev(record.end()).key(), "cov");
}

TEST(CompressionPipelineTest, AuditFailureFailsTheCall) {
  testing::TempDir dir;
  const auto blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  PipelineConfig config = PipelineConfig::built_in();
  config.audit_path = blocker / "audit.jsonl";  // a file stands where a directory must be
  config.audit_redactor = [] { return Redactor([](std::string_view t) { return std::string(t); }); };
  CompressionPipeline pipeline(config, identity_plugins());
  auto out = pipeline.compress_str("some text\n");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, ErrorCode::kIo);
  EXPECT_TRUE(out.error().message.starts_with("E_PIPELINE_IO:")) << out.error().message;
}

// The reported sizes are those of the merged list: model tokens are counted
// per token (bytes / 4, rounded down), so summing before the merge differs.
TEST(CompressionPipelineTest, MetadataSumsTheMergedTokens) {
  const struct {
    const char* name;
    SliceMode mode;
    std::string input;
  } cases[] = {
      // Every line is followed by its own line-feed token, which the merge joins in.
      {"LineModeSequential", SliceMode::kLine, numbered_lines(100, 0)},
      {"ParagraphParallel", SliceMode::kParagraph, numbered_lines(60000, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.slice_mode = c.mode;
    CompressionPipeline pipeline(config, identity_plugins());
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    std::uint64_t size = 0;
    std::uint64_t model = 0;
    for (std::size_t i = 0; i < out->tokens.size(); ++i) {
      const Token& t = out->tokens[i];
      EXPECT_FALSE(i > 0 && t.is_text() && out->tokens[i - 1].is_text()) << i;
      size += t.size_estimate();
      model += t.model_tokens();
    }
    EXPECT_EQ(out->metadata.compressed_size, size);
    EXPECT_EQ(out->metadata.compressed_tokens, model);
    EXPECT_EQ(out->metadata.token_savings, c.input.size() / 4 - model);
  }
}

// Claims, and hands back unchanged, the slices that hold the word "claim"; every
// other slice finds no candidate and passes through.
class ClaimingPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "claimer"; }
  std::uint8_t priority() const override { return 1; }
  // One paragraph that holds the word: a paragraph read after a claimed one
  // (its run's lines, then a blank line) is not claimed, so the word alone
  // decides a slice's producer.
  Detection detect(const Slice& slice) const override {
    const std::string_view text = slice.text();
    return {text.find("claim") != std::string_view::npos && text.find("\n\n") == std::string_view::npos, 0.9F};
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult::single_text(std::string(slice.text()), name());
  }
};

TEST(CompressionPipelineTest, SliceRecordsNameEachSlicesProducerInInputOrder) {
  // Paragraphs of three lines; every third holds the claimed word, and every
  // seventeenth line repeats.
  const auto paragraphs = [](std::size_t bytes) {
    std::string text;
    for (std::size_t p = 0, n = 0; text.size() < bytes; ++p) {
      for (int l = 0; l < 3; ++l, ++n) {
        if (n % 17 == 16) {
          text += "a line that repeats many times in the log\n";
        } else {
          text += fmt::format("paragraph {:06}: line {} {}\n", p, l, p % 3 == 0 && l == 1 ? "claim" : "plain");
        }
      }
      text += "\n";
    }
    return text;
  };
  std::string planning;  // a first chunk of repeats that ends early, so the next one plans ahead
  while (planning.size() < (std::size_t{3} << 20) / 4) planning += "a line that repeats many times in the log\n";
  planning += paragraphs(std::size_t{3} << 20);
  struct Case {
    const char* name;
    std::string input;
    std::uint64_t parallel_threshold;
    std::size_t workers;
  };
  const Case cases[] = {
      {"SequentialRoad", paragraphs(20000), 1ULL << 40, 0},
      {"ParallelOneWorker", paragraphs(std::size_t{3} << 20), 1, 1},
      {"ParallelFourWorkers", paragraphs(std::size_t{3} << 20), 1, 4},
      {"ParallelPlanningAhead", planning, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_threshold_bytes = c.parallel_threshold;
    config.parallel_workers = c.workers;
    PluginList plugins;
    plugins.push_back(std::make_unique<ClaimingPlugin>());
    CompressionPipeline pipeline(config, std::move(plugins));
    ASSERT_TRUE(pipeline.compress_str(c.input));

    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < c.input.size();) {
      const std::size_t lf = c.input.find('\n', pos);
      lines.push_back(std::string_view(c.input).substr(pos, lf - pos));
      pos = lf + 1;
    }
    std::vector<bool> covered(lines.size() + 1, false);
    std::uint64_t last_end = 0;
    std::size_t claimed = 0;
    for (const SliceRecord& r : MetricsProbe::slice_records(MetricsProbe::of(pipeline))) {
      ASSERT_GT(r.start_line, last_end) << "records overlap or run backwards";
      ASSERT_LE(r.start_line, r.end_line);
      ASSERT_LE(r.end_line, lines.size());
      last_end = r.end_line;
      // The record's offset and size are those of the slice's lines in the input.
      const std::string_view piece = std::string_view(c.input).substr(r.byte_offset, r.size);
      EXPECT_TRUE(piece.starts_with(lines[r.start_line - 1])) << r.start_line;
      EXPECT_TRUE(piece.ends_with(lines[r.end_line - 1])) << r.end_line;
      const bool has_claim = piece.find("claim") != std::string_view::npos;
      EXPECT_EQ(r.plugin, std::string_view(has_claim ? "claimer" : "dispatcher_passthrough")) << r.start_line;
      claimed += has_claim ? 1 : 0;
      for (std::uint64_t l = r.start_line; l <= r.end_line; ++l) covered[l] = true;
    }
    EXPECT_GT(claimed, 0u);
    // Every line is in a record but blank lines and folded repeats.
    for (std::size_t l = 1; l <= lines.size(); ++l) {
      if (lines[l - 1].empty() || lines[l - 1].starts_with("a line that repeats")) continue;
      ASSERT_TRUE(covered[l]) << "line " << l << " is in no record";
    }
  }
}

// The API's call runs with its collector off: nothing is gathered then, on
// any road, and the output is the one a pipeline that gathers writes.
TEST(CompressionPipelineTest, CollectorOffGathersNothingAndWritesTheSameOutput) {
  std::string log;
  for (int i = 0; log.size() < (std::size_t{3} << 20); ++i) {
    log += fmt::format("2024-05-01T10:{:02}:{:02}Z INFO worker-{} request /api/v1/items/{} took {} ms\n", i / 60 % 60,
                       i % 60, i % 7, i % 113, i % 97);
    if (i % 50 == 0) log += "ERROR: connection reset by peer\n\n";
  }
  struct Case {
    const char* name;
    std::string input;
    std::uint64_t parallel_threshold;
  };
  const Case cases[] = {
      {"Small", "one short line\nERROR: connection reset by peer\n", 1},
      {"SequentialRoad", log.substr(0, 200000), 1ULL << 40},
      {"ParallelRoad", log, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_threshold_bytes = c.parallel_threshold;
    CompressionPipeline gathering(config, get_plugins());
    MetricsConfig off;
    off.enabled = false;
    CompressionPipeline quiet(config, get_plugins(), MetricsCollector(off));
    const auto want = gathering.compress_str(c.input);
    const auto got = quiet.compress_str(c.input);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(write_tokens_json(got->tokens), write_tokens_json(want->tokens));
    EXPECT_EQ(got->dictionary, want->dictionary);
    EXPECT_FALSE(MetricsProbe::slice_records(MetricsProbe::of(gathering)).empty());
    EXPECT_TRUE(MetricsProbe::slice_records(MetricsProbe::of(quiet)).empty());
    EXPECT_EQ(MetricsProbe::plugin_stats(MetricsProbe::of(quiet), "dispatcher_passthrough"), nullptr);
  }
}

TEST(CompressionPipelineTest, SmallInputIsOneRecordedSlice) {
  const std::string input = "first line\nsecond line with the claim.\nthird\n";
  PluginList plugins;
  plugins.push_back(std::make_unique<ClaimingPlugin>());
  CompressionPipeline pipeline(PipelineConfig::built_in(), std::move(plugins));
  ASSERT_TRUE(pipeline.compress_str(input));
  const std::vector<SliceRecord> want = {{1, 1, 0, input.size(), "claimer"}};
  EXPECT_EQ(MetricsProbe::slice_records(MetricsProbe::of(pipeline)), want);
}

// Takes the place of the syslog plugin: peels the first line off as the
// envelope, and compresses a slice to one letter or makes it longer.
class PeelingPlugin final : public Plugin {
 public:
  explicit PeelingPlugin(bool shrink) : shrink_(shrink) {}
  std::string_view name() const override { return "syslog"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult::single_text(shrink_ ? std::string("x") : std::string(slice.text()) + " (seen)", name());
  }
  std::optional<std::pair<std::string, std::string>> peel_document(std::string_view text) const override {
    const std::size_t lf = text.find('\n');
    return std::pair{std::string(), std::string(text.substr(lf + 1))};
  }

 private:
  bool shrink_;
};

TEST(CompressionPipelineTest, SmallInputRecordsTheSlicesOfTheFormItKeeps) {
  std::string input;
  for (int i = 0; i < 8; ++i) {
    input += fmt::format("Jun  1 10:00:0{} host sshd[{}]: Accepted publickey for root from 10.0.0.{} port 22\n", i,
                         100 + i, i);
  }
  // Kept, the peeled form's record is its body: one paragraph of the seven
  // lines after the envelope, counted from the body's start. Not kept, only
  // the whole input as one slice is recorded.
  const std::string body = input.substr(input.find('\n') + 1);
  const std::vector<SliceRecord> peeled = {{1, 7, 0, body.size() - 1, "syslog"}};
  const std::vector<SliceRecord> whole = {{1, 1, 0, input.size(), "syslog"}};
  for (const bool shrink : {true, false}) {
    SCOPED_TRACE(shrink ? "PeeledFormKept" : "PeeledFormDropped");
    PluginList plugins;
    plugins.push_back(std::make_unique<PeelingPlugin>(shrink));
    CompressionPipeline pipeline(PipelineConfig::built_in(), std::move(plugins));
    auto out = pipeline.compress_str(input);
    ASSERT_TRUE(out);
    EXPECT_EQ(MetricsProbe::slice_records(MetricsProbe::of(pipeline)), shrink ? peeled : whole);
  }
}

// The input redactor gets the whole input once, before any road: nothing
// after it (folding, slicing, plugins, dictionary entries) sees what it
// replaced, and its legend is the output's last line.
TEST(CompressionPipelineTest, InputRedactorRunsFirstOnEveryRoad) {
  const std::string secret_line = "login as admin with hunter2 ok\n";
  std::string sequential = numbered_lines(100, 0);
  for (int i = 0; i < 3; ++i) sequential += secret_line + numbered_lines(20, 0);
  std::string parallel;
  while (parallel.size() < (200 << 10)) parallel += numbered_lines(500, 0) + secret_line;
  const struct {
    const char* name;
    std::string input;
    std::uint64_t parallel_threshold;
  } cases[] = {
      {"Small", "hunter2\n" + secret_line, 1 << 20},
      {"Sequential", sequential, 1 << 20},
      {"Parallel", parallel, 64 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_threshold_bytes = c.parallel_threshold;
    int calls = 0;
    config.input_redactor = [&calls](std::string_view text) -> std::optional<RedactedInput> {
      ++calls;
      std::string out(text);
      for (std::size_t at = out.find("hunter2"); at != std::string::npos; at = out.find("hunter2", at)) {
        out.replace(at, 7, "[X]");
      }
      return RedactedInput{std::move(out), "[legend] [X]=test (irreversible)"};
    };
    CompressionPipeline pipeline(config, identity_plugins());
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out->metadata.original_size, c.input.size());
    EXPECT_EQ(MetricsProbe::input_bytes(MetricsProbe::of(pipeline)), c.input.size());
    const std::string json = write_output_json(*out);
    EXPECT_EQ(json.find("hunter2"), std::string::npos) << json.substr(0, 400);
    std::string want = c.input;
    for (std::size_t at = want.find("hunter2"); at != std::string::npos; at = want.find("hunter2", at)) {
      want.replace(at, 7, "[X]");
    }
    // The legend is the line after the last one; the text's final line feed
    // is the same whichever road it took.
    std::string got = expand(*out);
    if (got.ends_with('\n')) got.pop_back();
    EXPECT_EQ(got, want + "[legend] [X]=test (irreversible)");
  }
  // Nothing redacted: no legend.
  PipelineConfig config = PipelineConfig::built_in();
  config.input_redactor = [](std::string_view) -> std::optional<RedactedInput> { return std::nullopt; };
  CompressionPipeline pipeline(config, identity_plugins());
  auto out = pipeline.compress_str("nothing to hide\n");
  ASSERT_TRUE(out);
  EXPECT_EQ(expand(*out), "nothing to hide\n");
}

// Only a text that ends inside a line takes the next text in: texts after a
// line feed stay apart, to be joined when the list is finished.
TEST(TokenMergeTest, SplitLinesJoin) {
  TokenList tokens = {Token::make_text("a\nb"), Token::make_text("c\n"), Token::make_text("d\n"),
                      Token::make_ref("$M1"),     Token::make_text("e"),   Token::make_text("f")};
  join_split_lines(tokens);
  EXPECT_EQ(tokens, (TokenList{Token::make_text("a\nbc\n"), Token::make_text("d\n"), Token::make_ref("$M1"),
                               Token::make_text("ef")}));
}

// The roads by input size, each with the identity plugin: the input as given
// (the small road), padded to the sequential road, and that on the parallel road.
struct RoadCase {
  const char* name;
  std::uint64_t parallel_threshold;
  bool pad;
};
constexpr RoadCase kRoads[] = {{"Small", 1024 * 1024, false}, {"Sequential", 1ULL << 40, true}, {"Parallel", 1, true}};

std::string padded(std::string text) {
  for (int i = 0; text.size() < 4096; ++i) text += fmt::format("\npadding line {} of the input", i);
  return text + "\n";
}

CompressionOutput compress_on(const RoadCase& road, const std::string& input, PluginList plugins) {
  PipelineConfig config = PipelineConfig::built_in();
  config.parallel_threshold_bytes = road.parallel_threshold;
  CompressionPipeline pipeline(config, std::move(plugins));
  auto out = pipeline.compress_str(input);
  EXPECT_TRUE(out);
  return out ? std::move(*out) : CompressionOutput{};
}

// A CR before an LF belongs to that break; a CR that no LF follows ends a line
// by itself. Every road reads lines alike, and decompress gives LF breaks,
// but to a text whose every break is CR LF: that one comes back as given;
// and a lone CR at the very end of the input comes back as a CR.
TEST(CompressionPipelineTest, LineEndsFollowOneRuleOnEveryRoad) {
  const struct {
    const char* name;
    std::string input;
    std::string want;        // behind LF-broken padding
    std::string want_alone;  // as the whole input
  } cases[] = {
      {"CrLf", "first line\r\nsecond line\r\n", "first line\nsecond line\n", "first line\r\nsecond line\r\n"},
      {"CrLfOpenEnd", "first line\r\nsecond line", "first line\nsecond line\n", "first line\r\nsecond line"},
      {"LoneCr", "progress 10%\rprogress 20%\rdone now\n", "progress 10%\nprogress 20%\ndone now\n",
       "progress 10%\nprogress 20%\ndone now\n"},
      {"CrAtTheEnd", "one line\rlast line\r", "one line\nlast line\r", "one line\nlast line\r"},
      {"CrCrLf", "before\r\r\nafter it\n", "before\n\nafter it\n", "before\n\nafter it\n"},
  };
  for (const auto& c : cases) {
    for (const RoadCase& road : kRoads) {
      SCOPED_TRACE(fmt::format("{} {}", c.name, road.name));
      // Padded in front, so that the case's own end stays the input's end.
      const std::string padding = road.pad ? padded("") : "";
      const std::string input = padding + c.input;
      const CompressionOutput out = compress_on(road, input, identity_plugins());
      EXPECT_EQ(out.metadata.original_size, input.size());
      EXPECT_EQ(expand(out), road.pad ? padding + c.want : c.want_alone);
    }
  }
}

// Cuts every line of a slice to its first 12 bytes, and drops a slice that
// starts with "drop".
class ShorteningPlugin final : public Plugin {
 public:
  static constexpr std::size_t kKept = 12;
  std::string_view name() const override { return "shortening"; }
  std::uint8_t priority() const override { return 1; }
  // Drops slices it is given, so it must not be handed a whole input.
  Detection detect(const Slice&) const override { return {true, kSliceOnly}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    const std::string_view text = slice.text();
    std::string out;
    if (!text.starts_with("drop")) {
      for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (!out.empty()) out.push_back('\n');
        out += text.substr(at, std::min(end - at, kKept));
        at = end + 1;
      }
    }
    return CompressResult::single_text(std::move(out), name());
  }
};

// Blank lines stand between paragraphs, not inside any slice: they come back
// as they were (white space included) on every road, across chunk seams, and
// around slices that a plugin compacted. Only those right after a slice a
// plugin dropped whole are left out: they would widen the gap it left.
TEST(CompressionPipelineTest, BlankLinesBetweenParagraphsComeBack) {
  const std::string_view blanks[] = {"\n", " \t\n", "\n\n", "\n  \n\n", "\t\n"};
  // Two of every five lines or so are blank, so chunk seams fall beside them.
  // The colons make the slices worth a plugin's detection.
  std::string prose = "\n \n";
  std::string shortened = "\n \n";
  for (std::size_t i = 0; prose.size() < (std::size_t{3} << 19); ++i) {
    std::vector<std::string> lines = {fmt::format("paragraph {}: begins here", i)};
    for (std::size_t k = 0; k < i % 3; ++k) lines.push_back(fmt::format("and goes on: line {}", k));
    for (const std::string& line : lines) {
      prose += line + "\n";
      shortened += line.substr(0, ShorteningPlugin::kKept) + "\n";
    }
    const std::string_view gap = blanks[i % std::size(blanks)];
    prose += gap;
    shortened += gap;
  }
  // Kept, dropped and kept again.
  std::string log;
  std::string compacted;
  for (std::size_t i = 0; log.size() < 5000; ++i) {
    log += fmt::format("keep: {} a\nsecond line\n\n \t\ndrop: {} b\nsecond line\n\n\nkeep: {} c\n\n", i, i, i);
    compacted += fmt::format("keep: {} a\nsecond line\n\n \t\nkeep: {} c\n\n", i, i);
  }
  struct Case {
    const char* name;
    std::string input;
    bool shortening;
    std::uint64_t parallel_threshold;
    std::size_t workers;
    std::string want;
  };
  const Case cases[] = {
      {"Sequential", prose, false, 1ULL << 40, 0, prose},
      {"ParallelOneWorker", prose, false, 1, 1, prose},
      {"ParallelFourWorkers", prose, false, 1, 4, prose},
      {"CompactedSequential", prose, true, 1ULL << 40, 0, shortened},
      {"CompactedParallel", prose, true, 1, 4, shortened},
      {"DroppedSequential", log, true, 1ULL << 40, 0, compacted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_threshold_bytes = c.parallel_threshold;
    config.parallel_workers = c.workers;
    PluginList plugins;
    if (c.shortening) {
      plugins.push_back(std::make_unique<ShorteningPlugin>());
    } else {
      plugins.push_back(std::make_unique<IdentityPlugin>());
    }
    CompressionPipeline pipeline(config, std::move(plugins));
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    const std::string restored = expand(*out);
    ASSERT_EQ(restored.size(), c.want.size());
    EXPECT_TRUE(restored == c.want);
  }
}

// Progress output that redraws one line with CRs: twenty megabytes of it are
// read in time proportional to their size (this runs in the sanitizer build).
TEST(CompressionPipelineTest, TwentyMegabytesOfCarriageReturnsOnly) {
  std::string input;
  input.reserve((std::size_t{20} << 20) + 64);
  for (int i = 0; input.size() < (std::size_t{20} << 20); ++i) {
    input += fmt::format("Downloading layer {:3}% [{:<20}] {} kB/s\r", i % 101, std::string(i % 21, '='), 900 + i % 97);
  }
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  auto out = pipeline.compress_str(input);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->metadata.original_size, input.size());
  // Each redrawn line stands about twice: a macro for it would cost more
  // than the line, so nothing is folded and nothing grows.
  EXPECT_LE(out->metadata.compressed_size, input.size());
  for (const Token& t : out->tokens) EXPECT_EQ(t.text.find('\r'), std::string::npos);
}

// A pretty-printed document whose lines repeat reaches its plugin in one
// slice; text that no plugin compacts still has its repeats folded.
TEST(CompressionPipelineTest, RepeatedLinesNeitherCutDocumentsNorStayUnfolded) {
  std::string json = "[\n";
  for (int i = 0; i < 120; ++i) {
    json += fmt::format("  {{\n    \"id\": {},\n    \"method\": \"GET\",\n    \"path\": \"/api/items/{}\",\n"
                        "    \"status\": 200\n  }}{}\n",
                        i, i % 7, i + 1 < 120 ? "," : "");
  }
  json += "]\n";
  std::string prose;
  for (int i = 0; i < 150; ++i) {
    prose += i % 3 == 0 ? "the very same sentence comes back again and again\n"
                        : fmt::format("sentence number {} says something else entirely\n", i);
  }
  for (const RoadCase& road : kRoads) {
    if (!road.pad) continue;
    SCOPED_TRACE(road.name);
    const CompressionOutput doc = compress_on(road, json, get_plugins());
    std::string text;
    for (const Token& t : doc.tokens) text += t.text;
    EXPECT_TRUE(text.starts_with("$JSON|")) << text.substr(0, 200);
    EXPECT_EQ(text.find("$JSON|", 1), std::string::npos);

    const CompressionOutput plain = compress_on(road, prose, get_plugins());
    EXPECT_EQ(plain.dictionary.macros.size(), 1u);
    EXPECT_LT(plain.metadata.compressed_size, prose.size() * 3 / 4);
    RehydrationPipeline rehydration(plain.dictionary, get_plugins(), true);
    EXPECT_EQ(*rehydration.rehydrate(plain), prose);
  }
}

// Every entry of the dictionary is one that a token of the output, or another
// kept entry, refers to; and every such reference has its entry.
void expect_only_referenced_entries(const CompressionOutput& out) {
  std::set<std::string> defined;
  std::string values;
  for (const StringMap* map : {&out.dictionary.paths, &out.dictionary.packages, &out.dictionary.macros,
                               &out.dictionary.directories, &out.dictionary.flags}) {
    for (const auto& [token, value] : *map) {
      defined.insert(token);
      values += value + "\n";
    }
  }
  std::string texts;
  for (const Token& t : out.tokens) texts += t.text + "\n";
  const auto referenced_in = [](const std::string& text, const std::string& token) {
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
      const std::size_t end = at + token.size();
      if (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))) return true;
    }
    return false;
  };
  for (const std::string& token : defined) {
    EXPECT_TRUE(referenced_in(texts, token) || referenced_in(values, token)) << "unreferenced " << token;
  }
  for (const Token& t : out.tokens) {
    if (t.is_ref()) {
      EXPECT_TRUE(defined.contains(t.text)) << t.text;
    }
  }
}

// Lines of a mixed log of about `bytes`, as a CI job prints them: paragraphs
// of a build, a test run, requests, a stack and a status, with access logs, a
// YAML document, a diff, a traceback and a build log of real tools between
// them. The same lines come back far apart, across the chunks of the parallel
// road, and the registry meets new values all through the input. Picks come
// from a fixed sequence, so every run reads the same log.
std::string mixed_log(std::size_t bytes) {
  using testing::read_test_data;
  const std::string fixtures[] = {
      read_test_data("web_log", "nginx_combined.log"), read_test_data("yaml", "service.yaml"),
      read_test_data("git_diff", "feature.diff"), read_test_data("python_traceback", "chained.log"),
      read_test_data("gcc_log", "make_build.log"), read_test_data("web_log", "alb.log")};
  constexpr const char* kFiles[] = {"src/core/parser.cpp", "src/core/lexer.cpp", "src/net/socket.cpp",
                                    "src/storage/btree.cpp", "src/util/strings.cpp", "include/engine/api.hpp"};
  constexpr const char* kPaths[] = {"/api/v1/items", "/api/v1/items/42", "/healthz", "/static/app.js", "/login"};
  std::mt19937 next_pick(7);
  const auto pick = [&](int n) { return static_cast<int>(next_pick() % static_cast<std::uint32_t>(n)); };
  std::string out;
  for (int round = 0; out.size() < bytes; ++round) {
    if (round % 1000 == 999) {  // now and then, between the paragraphs
      for (const std::string& fixture : fixtures) {
        out += fixture;
        if (!out.ends_with('\n')) out += '\n';
        out += '\n';
      }
    }
    for (int k = 0; k < 8; ++k) {
      out += fmt::format("[{:3}%] Building CXX object CMakeFiles/engine.dir/{}.o\n", pick(100), kFiles[pick(6)]);
    }
    out += fmt::format("/home/dev/projects/engine/{}:{}:{}: warning: unused variable 'tmp{}' [-Wunused-variable]\n",
                       kFiles[pick(6)], pick(900) + 1, pick(40) + 1, pick(50));
    for (int k = 0; k < 6; ++k) {
      out += fmt::format("tests/test_module_{}.py::test_case_{} {}\n", pick(20), pick(300),
                         pick(10) == 0 ? "FAILED" : "PASSED");
    }
    for (int k = 0; k < 10; ++k) {
      out += fmt::format("10.0.{}.{} - - [12/Dec/2026:10:{:02}:{:02} +0000] \"GET {} HTTP/1.1\" {} {} \"-\" "
                         "\"Mozilla/5.0 (X11; Linux x86_64)\"\n",
                         pick(4), pick(255), pick(60), pick(60), kPaths[pick(5)], pick(8) == 0 ? 500 : 200,
                         pick(9000) + 100);
    }
    out += "Exception in thread \"main\" java.lang.IllegalStateException: pool exhausted\n";
    for (int k = 0; k < 6; ++k) out += fmt::format("\tat com.example.engine.Pool.acquire(Pool.java:{})\n", pick(400));
    out += "On branch main\nChanges not staged for commit:\n";
    for (int k = 0; k < 4; ++k) out += fmt::format("\tmodified:   {}\n", kFiles[pick(6)]);
    out += fmt::format("2026-12-12T10:{:02}:{:02}.{:03}Z INFO worker-{} processed batch {}\n\n", pick(60), pick(60),
                       pick(1000), pick(8), pick(100000));
  }
  return out;
}

// Lines of words that never repeat: the output stays about as large as the
// input, and is finished as a large one (on the pool, its leftovers freed aside).
std::string distinct_lines(std::size_t bytes) {
  std::mt19937_64 next(11);
  std::string out;
  while (out.size() < bytes) {
    out += fmt::format("request {:016x} took {} ms on node {:x} for user {:012x}\n", next(), next() % 5000,
                       next() % 4096, next());
  }
  return out;
}

// One input, one output: the JSON (all but the time it took) and what it
// decompresses to are the same for any number of workers.
TEST(CompressionPipelineTest, SameOutputForAnyNumberOfWorkers) {
  const std::pair<const char*, std::string> inputs[] = {{"Mixed", mixed_log(std::size_t{3} << 20)},
                                                        {"LargeOutput", distinct_lines(std::size_t{6} << 20)}};
  const std::size_t machine = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    std::string first_json;
    std::string first_text;
    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}, std::size_t{8}, machine}) {
      SCOPED_TRACE(workers);
      PipelineConfig config = PipelineConfig::built_in();
      config.parallel_workers = workers;
      CompressionPipeline pipeline(config, get_plugins());
      auto out = pipeline.compress_str(input);
      ASSERT_TRUE(out);
      out->metadata.processing_time_ms = 0;
      expect_only_referenced_entries(*out);
      RehydrationPipeline rehydration(out->dictionary, get_plugins(), true);
      const std::string text = *rehydration.rehydrate(*out);
      const std::string json = write_output_json(*out);
      if (first_json.empty()) {
        first_json = json;
        first_text = text;
        continue;
      }
      EXPECT_TRUE(json == first_json) << "the JSON differs from that of one worker";
      EXPECT_TRUE(text == first_text) << "the decompressed text differs from that of one worker";
    }
  }
}

// A web log summary wins over the per-line form, whose tokens were registered
// on the way: none of them is written. Nor are the paths of a build log that
// only a summary line stood for.
TEST(CompressionPipelineTest, DictionaryHoldsOnlyWhatTheOutputUses) {
  std::string access;
  for (int i = 0; access.size() < 300000; ++i) {
    access += fmt::format(
        "10.{}.{}.{} - - [12/Dec/2026:10:{:02}:{:02} +0000] \"GET /api/v1/items/{} HTTP/1.1\" 200 {} \"-\" "
        "\"client-{}/1.0 (build {})\"\n",
        i % 3, i / 256 % 256, i % 256, i / 60 % 60, i % 60, i % 40, 100 + i % 900, i, i);
  }
  const struct {
    const char* name;
    std::string input;
    std::optional<std::size_t> max_json_bytes;  // the summary's tokens are about 5 kB
  } cases[] = {{"AccessLogSummary", access, 10000}, {"MixedLog", mixed_log(std::size_t{1} << 20), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    expect_only_referenced_entries(*out);
    if (c.max_json_bytes) {
      EXPECT_LT(write_output_json(*out).size(), *c.max_json_bytes);
    }
  }
}


// Reads a run from "RUN START" to "RUN END" whole, and writes how many lines
// and slices it was given; any slice that is not a whole run passes as it is.
class WholeRunPlugin final : public Plugin {
 public:
  explicit WholeRunPlugin(bool fails) : fails_(fails) {}
  std::string_view name() const override { return "whole_run"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  bool reads_whole(std::string_view head, std::string_view tail) const override {
    return head.starts_with("RUN START\n") && tail.ends_with("RUN END\n");
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    ++slices;
    if (fails_ && slice.text().starts_with("RUN START")) return std::unexpected(ExecutionError::other("declined"));
    if (!slice.text().starts_with("RUN START") || !slice.text().ends_with("RUN END\n")) {
      return CompressResult::single_text(std::string(slice.text()), name());
    }
    return CompressResult::single_text(
        fmt::format("RUN lines={}\n", std::count(slice.text().begin(), slice.text().end(), '\n')), name());
  }
  mutable std::atomic<int> slices{0};

 private:
  bool fails_;
};

TEST(CompressionPipelineTest, OneRunIsReadWholeOnEveryRoad) {
  // Blank lines and more than 2000 lines: the usual road would cut it into many slices and chunks.
  std::string run = "RUN START\n";
  for (std::size_t i = 0; i < 30000; ++i) run += fmt::format("{}step {:06} of the run\n", i % 7 == 6 ? "\n" : "", i);
  run += "RUN END\n";
  const std::string lines = fmt::format("RUN lines={}\n", std::count(run.begin(), run.end(), '\n'));
  struct Case {
    const char* name;
    std::string input;
    std::uint64_t parallel_threshold;
    bool fails;
    bool whole;
  };
  const Case cases[] = {
      {"Sequential", run, 64 * 1024 * 1024, false, true},
      {"Parallel", run, 1024, false, true},
      // Text after the run's end: the plugin does not read it whole.
      {"ItsTailIsAnotherText", run + "after the run\n", 64 * 1024 * 1024, false, false},
      {"ItsTailIsAnotherTextParallel", run + "after the run\n", 1024, false, false},
      // A plugin that declines the whole run leaves the input to the usual road.
      {"DeclinedTakesTheUsualRoad", run, 1024, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = PipelineConfig::built_in();
    config.parallel_threshold_bytes = c.parallel_threshold;
    config.parallel_workers = 4;
    PluginList plugins;
    auto plugin = std::make_unique<WholeRunPlugin>(c.fails);
    const WholeRunPlugin* view = plugin.get();
    plugins.push_back(std::move(plugin));
    CompressionPipeline pipeline(config, std::move(plugins));
    auto out = pipeline.compress_str(c.input);
    ASSERT_TRUE(out);
    const std::string restored = expand(*out);
    if (c.whole) {
      EXPECT_EQ(restored, lines);
      EXPECT_EQ(view->slices.load(), 1);
      EXPECT_EQ(out->metadata.slice_count, 1u);
    } else {
      // The usual road: as many slices as lines (sequential) or chunks (parallel, counted 0).
      EXPECT_TRUE(restored == c.input);
      EXPECT_NE(out->metadata.slice_count, 1u);
    }
  }
}

}  // namespace
}  // namespace brevitron
