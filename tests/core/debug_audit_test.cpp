/*
 * Checks how one compression run becomes a single JSON audit line and how such lines reach a file.
 * The event tests start from EventFixture, change its public fields where needed and then call
 * build(), which passes them with a redactor to build_compression_event_line. The result is
 * compared as raw text where order or number format matters, and as parsed JSON elsewhere.
 * Coverage, metadata and the plugin chain are also tested through their own functions, with inputs
 * small enough to work out by hand. The append tests write real files inside a TempDir.
 */
#include "core/debug_audit.hpp"

#include "core/common/md5.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;

// Stands in for the privacy plugin: hides every "SECRET".
std::string redact_secret(std::string_view text) {
  std::string out(text);
  // The search resumes at the start of the replacement, not after it. This still ends, because
  // "[REDACTED]" does not itself contain "SECRET".
  for (auto at = out.find("SECRET"); at != std::string::npos; at = out.find("SECRET", at)) {
    out.replace(at, 6, "[REDACTED]");
  }
  return out;
}

// Gives audit_plugin_chain a name and a priority to read. detect and compress return empty results
// because the chain test runs no compression.
class FakePlugin final : public Plugin {
 public:
  FakePlugin(std::string_view name, std::uint8_t priority) : name_(name), priority_(priority) {}
  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return priority_; }
  Detection detect(const Slice&) const override { return {}; }
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult{};
  }

 private:
  // A view, not a copy: the caller's text must outlive the plugin. The tests pass string literals,
  // which last for the whole program.
  std::string_view name_;
  std::uint8_t priority_;
};

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // The process id keeps parallel test runs apart, and the test name keeps tests within one
    // process apart.
    path_ = fs::temp_directory_path() /
            ("audit_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run that had the same process id and did not clean up. The
    // append test needs this, since old lines would add to its count.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload taking an error code reports failure without throwing, which matters because an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the lines without their newlines. A file that can't be opened gives an empty list, so a
// missing file shows up as a failed comparison.
std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One complete set of event inputs that agree with each other: the input is 24 bytes long, as the
// metadata says. "SECRET" appears in the input, the tokens and the client name, so redaction can
// be checked in each place.
struct EventFixture {
  std::string input = "token=SECRET in the log\n";
  std::string tokens_json = R"([{"Text":"token=SECRET "},{"DictRef":"$P1"},{"Marker":{"kind":"LogLine","value":"v"}}])";
  std::string metadata_json = R"({"original_size":24,"compressed_size":10})";
  DebugAuditAttribution attribution;
  std::vector<PluginAuditDescriptor> chain = {{"android_gradle", 80}, {"ansible", 91}, {"ansi_cleaner", 255}};
  // The values are plugin id, priority, invocation count, input bytes, estimated output bytes and
  // the changed flag.
  std::vector<PluginAuditEffect> effects = {{"json", 10, 2, 12, 3, true}, {"generic_text", 20, 1, 12, 12, true}};
  OrderedMap<std::uint64_t> fallback;

  EventFixture() {
    attribution.client_app = "cli SECRET";
    attribution.provider_id_hash = "acme-provider-42";
    // Inserted against alphabetical order, so that a writer which sorts its keys would be noticed.
    fallback.insert_or_assign("zeta", 2);
    fallback.insert_or_assign("alpha", 1);
  }

  // Reads the fields at the time of the call, so a test can change them and build again. The
  // default redactor is a temporary that lives until the call has finished.
  Result<std::string> build(std::optional<std::string_view> source_path = std::nullopt,
                            const Redactor& redact = redact_secret) const {
    return build_compression_event_line(source_path, input, tokens_json, metadata_json, attribution, chain, effects,
                                        fallback, 7, redact);
  }
};

TEST(DebugAuditTest, RecordHasFifteenKeysInOrder) {
  const EventFixture f;
  const auto line = f.build();
  ASSERT_TRUE(line.has_value()) << line.error().message;
  // The input ends in a newline, so this also shows that it was escaped. A raw one would split the
  // record in a file that holds one record per line.
  EXPECT_EQ(line->find('\n'), std::string::npos);
  EXPECT_TRUE(line->starts_with(R"({"schema_version":4,"event":"compression","source_kind":"text",)"
                                R"("source_path_redacted":null,"input_bytes":24,)"))
      << *line;

  // ordered_json keeps the keys in the order they were written; plain nlohmann::json would sort
  // them and hide a wrong order.
  const auto j = nlohmann::ordered_json::parse(*line);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "event", "source_kind", "source_path_redacted",
                                            "input_bytes", "input_redacted", "compressed_tokens",
                                            "compression_metadata", "attribution", "plugin_chain",
                                            "plugin_chain_fingerprint", "plugin_effects", "plugin_fallback",
                                            "ansi_strip_bytes_removed", "cov"}));

  EXPECT_EQ(j["input_redacted"], "token=[REDACTED] in the log\n");
  EXPECT_EQ(j["compressed_tokens"].dump(),
            R"([{"Text":"token=[REDACTED] "},{"DictRef":"$P1"},{"Marker":{"kind":"LogLine","value":"v"}}])");
  EXPECT_EQ(j["compression_metadata"].dump(), f.metadata_json);
  // Attribution fields left unset are written as null, not dropped. The provider id comes out as
  // an md5 value, not as the text the fixture set.
  EXPECT_EQ(j["attribution"].dump(),
            R"({"client_app":"cli [REDACTED]","gateway_kind":null,"endpoint_class":null,"model_family":null,)"
            R"("requested_model":null,"resolved_model":null,)"
            R"("provider_id_hash":"md5:b0f654e09e74ef42c9e3c6e9076a969a","config_fingerprint":null,)"
            R"("ruleset_revision":null,"reviewer_model_id":null})");
  EXPECT_EQ(j["plugin_chain"].dump(),
            R"([{"plugin_id":"android_gradle","priority":80},{"plugin_id":"ansible","priority":91},)"
            R"({"plugin_id":"ansi_cleaner","priority":255}])");
  // The digest for the fixture's chain, fixed as a literal. ChainListsPluginsInRegistryOrder
  // builds the same chain and shows the text that is hashed.
  EXPECT_EQ(j["plugin_chain_fingerprint"], "md5:4bf645847854d56c71ca9aa55c917c5c");
  EXPECT_EQ(j["plugin_effects"][0].dump(),
            R"({"plugin_id":"json","priority":10,"invocation_count":2,"input_bytes":12,)"
            R"("output_estimated_bytes":3,"changed":true})");
  EXPECT_EQ(j["plugin_fallback"].dump(), R"({"zeta":2,"alpha":1})");
  EXPECT_EQ(j["ansi_strip_bytes_removed"], 7);
  // Only json counts: 12 of 24 bytes.
  EXPECT_TRUE(line->ends_with(R"("ansi_strip_bytes_removed":7,"cov":0.5})")) << *line;
}

TEST(DebugAuditTest, SourcePathIsDecodedLossilyAndRedacted) {
  const EventFixture f;
  // The byte 0xff is never valid in UTF-8, so it must come out as U+FFFD, whose UTF-8 bytes are EF
  // BF BD.
  const auto line = f.build(std::string_view("logs/SECRET\xff.txt"));
  ASSERT_TRUE(line.has_value());
  const auto j = nlohmann::json::parse(*line);
  EXPECT_EQ(j["source_kind"], "file");
  EXPECT_EQ(j["source_path_redacted"], "logs/[REDACTED]\xEF\xBF\xBD.txt");
}

TEST(DebugAuditTest, RedactionThatBreaksTheTokenJsonFailsTheRecord) {
  const EventFixture f;
  // Keeps only the first half of each text, which cuts the token array off before its closing
  // bracket. The builder must return an error instead of writing a broken record.
  const auto line = f.build(std::nullopt, [](std::string_view t) { return std::string(t.substr(0, t.size() / 2)); });
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().code, ErrorCode::kIo);
  EXPECT_TRUE(line.error().message.starts_with("invalid data")) << line.error().message;
}

TEST(DebugAuditTest, EmptyInputGivesZeroCoverage) {
  EventFixture f;
  // The fixture's json effect still claims 12 changed bytes, so coverage must be 0 here without
  // dividing by the input size.
  f.input.clear();
  f.tokens_json = "[]";
  const auto line = f.build();
  ASSERT_TRUE(line.has_value());
  const auto j = nlohmann::json::parse(*line);
  EXPECT_EQ(j["input_bytes"], 0);
  EXPECT_EQ(j["input_redacted"], "");
  EXPECT_TRUE(line->ends_with(R"("cov":0.0})")) << *line;
}

TEST(DebugAuditTest, CoverageCountsChangedPluginsOtherThanGenericText) {
  struct Case {
    const char* name;
    std::vector<PluginAuditEffect> effects;
    std::uint64_t input;
    float want;
  };
  // In CappedAtInput two plugins report 8 bytes each, 16 in total for an input of 10, and the
  // result stays at 1 instead of 1.6.
  const Case cases[] = {
      {"EmptyInput", {{"json", 1, 1, 5, 5, true}}, 0, 0.0F},
      {"OnlyGenericText", {{"generic_text", 1, 1, 10, 2, true}}, 10, 0.0F},
      {"UnchangedNotCounted", {{"json", 1, 1, 10, 10, false}}, 10, 0.0F},
      {"WholeInput", {{"json", 1, 2, 10, 4, true}}, 10, 1.0F},
      {"CappedAtInput", {{"json", 1, 1, 8, 4, true}, {"yaml", 1, 1, 8, 4, true}}, 10, 1.0F},
      {"Third", {{"json", 1, 1, 1, 0, true}}, 3, 1.0F / 3.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audit_coverage(c.effects, c.input), c.want);
  }
}

TEST(DebugAuditTest, CoverageIsWrittenAsShortestFloat) {
  EventFixture f;
  f.input = "abc";
  // One changed byte out of three. Written as a float this is 0.33333334; widening it to double
  // first would print more digits.
  f.effects = {{"json", 1, 1, 1, 0, true}};
  const auto line = f.build();
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->ends_with(R"("cov":0.33333334})")) << *line;
  f.effects = {{"json", 1, 1, 3, 0, true}};
  EXPECT_TRUE(f.build()->ends_with(R"("cov":1.0})"));
}

TEST(DebugAuditTest, MetadataIsRecomputedFromTheTokens) {
  CompressionOutput out;
  out.tokens = {Token::make_text("abcdefgh"), Token::make_ref("$P1"),
                Token{Token::Kind::kMarker, MarkerKind::kLogLine, "xy"}};
  out.metadata.slice_count = 3;
  out.metadata.processing_time_ms = 12;
  out.metadata.base_timestamp = "2024-01-01T00:00:00Z";
  out.metadata.source_encoding = "utf-8";
  // A deliberately wrong size: the result must come from the tokens, not from this field.
  out.metadata.compressed_size = 999;

  const CompressionMetadata m = audit_metadata(40, out);
  EXPECT_EQ(m.original_size, 40u);
  // The terms are the text, the reference "$P1" and the marker, 17 bytes together.
  EXPECT_EQ(m.compressed_size, 8u + 3u + 6u);
  EXPECT_EQ(m.original_tokens, 10u);
  // The expected counts fit four bytes per token, rounded up: 8 gives 2, 3 gives 1 and 6 gives 2,
  // while the 40 input bytes give 10.
  EXPECT_EQ(m.compressed_tokens, 2u + 1u + 2u);
  EXPECT_EQ(m.token_savings, 5u);
  EXPECT_EQ(m.compression_ratio, 17.0F / 40.0F);
  EXPECT_EQ(m.token_ratio, 0.5F);
  EXPECT_EQ(m.slice_count, 3u);
  EXPECT_TRUE(m.processing_time_ms == 12);
  EXPECT_EQ(m.base_timestamp, out.metadata.base_timestamp);
  // The encoding set above is left out of the result, unlike the slice count, time and timestamp,
  // which are carried over.
  EXPECT_EQ(m.source_encoding, std::nullopt);

  // With no input there is nothing to divide by, so both ratios are defined as 1, meaning no
  // change in size.
  const CompressionMetadata empty = audit_metadata(0, CompressionOutput{});
  EXPECT_EQ(empty.compression_ratio, 1.0F);
  EXPECT_EQ(empty.token_ratio, 1.0F);
  EXPECT_EQ(empty.token_savings, 0u);

  // More output tokens than input tokens: savings stay at 0.
  EXPECT_EQ(audit_metadata(4, out).token_savings, 0u);
}

TEST(DebugAuditTest, ChainListsPluginsInRegistryOrder) {
  PluginList plugins;
  plugins.push_back(std::make_unique<FakePlugin>("android_gradle", 80));
  plugins.push_back(std::make_unique<FakePlugin>("ansible", 91));
  plugins.push_back(std::make_unique<FakePlugin>("ansi_cleaner", 255));
  const auto chain = audit_plugin_chain(plugins);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2].plugin_id, "ansi_cleaner");
  EXPECT_EQ(chain[2].priority, 255);
  // Each plugin adds id@priority, joined by "|" in chain order, so a change of order or priority
  // also changes the fingerprint.
  EXPECT_EQ(plugin_chain_fingerprint(chain), "md5:" + md5_hex("android_gradle@80|ansible@91|ansi_cleaner@255"));
}

TEST(DebugAuditTest, AppendCreatesDirectoriesAndNeverTruncates) {
  const TempDir dir;
  // Neither "a" nor "b" exists yet, so the first append has to create both. The second finds the
  // file and must add to it.
  const fs::path file = dir.path() / "a" / "b" / "audit.jsonl";
  ASSERT_TRUE(append_audit_line(file, R"({"n":1})").has_value());
  ASSERT_TRUE(append_audit_line(file, R"({"n":2})").has_value());
  EXPECT_EQ(read_lines(file), (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));

  // A file where the parent directory should be: the chain cannot be created.
  const fs::path blocker = dir.path() / "blocker";
  // The temporary stream closes at the end of this statement, so the file exists before the append
  // tries to use it as a directory.
  std::ofstream(blocker) << "x";
  const auto failed = append_audit_line(blocker / "sub" / "audit.jsonl", "{}");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, ErrorCode::kIo);
  EXPECT_FALSE(failed.error().message.empty());
}

TEST(DebugAuditTest, AnAuditPathThatIsNoRegularFileFailsWithoutBlocking) {
  const TempDir dir;
  // Opening a FIFO for writing normally waits until a reader appears. None ever does here, so a
  // plain blocking open would hang the test.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path directory = dir.path() / "directory";
  fs::create_directory(directory);
  // /dev/null accepts every write, so it is refused only if the kind of file is checked; waiting
  // for a write error would not catch it.
  const std::pair<const char*, fs::path> cases[] = {
      {"FifoWithoutReader", fifo},
      {"Device", "/dev/null"},
      {"Directory", directory},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    const auto failed = append_audit_line(path, "{}");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, ErrorCode::kIo);
    EXPECT_FALSE(failed.error().message.empty());
  }
}

}  // namespace
}  // namespace brevitron
