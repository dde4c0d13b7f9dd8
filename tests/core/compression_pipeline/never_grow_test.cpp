// An output never costs a model more than its input: where the records and
// dictionary entries would, the input is carried as it stands, and comes back
// exactly; where they pay, they stay.

#include "core/compression_pipeline/never_grow.hpp"

#include "api/api.hpp"
#include "core/utils/model_tokens.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

CompressionOutput output_of(TokenList tokens, StringMap paths = {}) {
  CompressionOutput out;
  out.tokens = std::move(tokens);
  out.dictionary.paths = std::move(paths);
  return out;
}

TEST(NeverGrowTest, CompactCostCountsTheEntriesWritten) {
  StringMap paths;
  paths.insert_or_assign("$P1", "/usr/share/icons");
  const CompressionOutput out =
      output_of({Token::make_text("a "), Token::make_ref("$P1"), Token::make_text("/x.png\n")}, paths);
  const CompactCost cost = compact_cost(out);
  // The tokens as written, then "$P1=/usr/share/icons" and a line break.
  EXPECT_EQ(cost.bytes, 2u + 3u + 7u + 3u + 1u + 16u + 1u);
  EXPECT_EQ(cost.model_tokens, estimated_model_tokens("a ") + estimated_model_tokens("$P1") +
                                   estimated_model_tokens("/x.png\n") + estimated_model_tokens("$P1") + 1 +
                                   estimated_model_tokens("/usr/share/icons") + 1);
}

// Many tokens and entries are counted on the pool, a range per task: every
// one is counted once, whether the output is under or over a task's share.
TEST(NeverGrowTest, CompactCostOfManyTokensAndEntriesCountsEachOnce) {
  for (const std::size_t count : {std::size_t{3}, std::size_t{5000}, std::size_t{40000}}) {
    SCOPED_TRACE(count);
    CompressionOutput out;
    CompactCost expected;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string text = "line " + std::to_string(i) + (i % 3 == 0 ? " $M1 of the log\n" : " Done.\n");
      out.tokens.push_back(Token::make_text(text));
      expected.bytes += text.size();
      expected.model_tokens += estimated_model_tokens(text);
      const std::string key = "$M" + std::to_string(i);
      const std::string value = "/usr/lib/x86_64-linux-gnu/lib" + std::to_string(i * 7) + ".so";
      (i % 2 == 0 ? out.dictionary.macros : out.dictionary.paths).insert_or_assign(key, value);
      expected.bytes += key.size() + 1 + value.size() + 1;
      expected.model_tokens += estimated_model_tokens(key) + 1 + estimated_model_tokens(value) + 1;
    }
    const CompactCost cost = compact_cost(out);
    EXPECT_EQ(cost.bytes, expected.bytes);
    EXPECT_EQ(cost.model_tokens, expected.model_tokens);
  }
}

TEST(NeverGrowTest, GrowthIsJudgedWithTheDictionary) {
  const std::string input = "a /usr/share/icons/x.png\n";
  StringMap paths;
  paths.insert_or_assign("$P1", "/usr/share/icons");
  struct Case {
    const char* name;
    CompressionOutput output;
    bool grows;
  };
  // An output as written ties with its input: not worth a change either (the
  // pipeline keeps it, being the input).
  const Case cases[] = {
      {"as written", output_of({Token::make_text(input)}), true},
      {"a reference named once", output_of({Token::make_text("a "), Token::make_ref("$P1"),
                                            Token::make_text("/x.png\n")}, paths), true},
      {"a record longer in tokens", output_of({Token::make_text("$LS|a|$S|1|usr|share|icons|x|png\n")}), true},
      {"shorter", output_of({Token::make_text("a x.png\n")}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cost_if_not_worth(c.output, input).has_value(), c.grows);
    // The same judgement with the input's tokens counted beforehand.
    EXPECT_EQ(cost_if_not_worth(c.output, input, {}, input_model_tokens(input)).has_value(), c.grows);
  }
}

// What a reader pays for is model tokens: a compact form with more bytes but
// fewer tokens than its input does not grow, and one with fewer bytes but
// more tokens does.
TEST(NeverGrowTest, GrowthIsJudgedInModelTokensNotBytes) {
  struct Case {
    std::string input;
    std::string output;
    bool grows;
  };
  const Case cases[] = {
      {"1,2,3,4,5,6,7,8\n", "understanding everything\n", false},  // more bytes, fewer tokens
      {"understanding everything\n", "1,2,3,4,5,6\n", true},       // fewer bytes, more tokens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const CompressionOutput out = output_of({Token::make_text(c.output)});
    const CompactCost cost = compact_cost(out);
    // The case holds what it says: bytes and tokens move apart.
    ASSERT_EQ(cost.bytes > c.input.size(), !c.grows);
    ASSERT_EQ(cost.model_tokens > input_model_tokens(c.input), c.grows);
    EXPECT_EQ(cost_if_not_worth(out, c.input).has_value(), c.grows);
    EXPECT_EQ(cost_if_not_worth(out, c.input, {}, input_model_tokens(c.input)).has_value(), c.grows);
  }
}

// An input large enough to be counted on the pool, by blocks, is judged the
// same whether its tokens are counted by the judgement or beforehand.
TEST(NeverGrowTest, ALargeInputCountedBeforehandIsJudgedAlike) {
  std::string input;
  for (int i = 0; input.size() < (std::size_t{5} << 20); ++i) input += "line " + std::to_string(i) + " of the log\n";
  const std::string legend = "[legend] [SEC]=secret-redaction\n";
  const CompressionOutput as_written = output_of({Token::make_text(input), Token::make_text(legend)});
  const CompressionOutput longer = output_of({Token::make_text(input + "x\n"), Token::make_text(legend)});
  const std::uint64_t counted = input_model_tokens(input);
  for (const CompressionOutput* out : {&as_written, &longer}) {
    for (const std::string_view trailer : {std::string_view(), std::string_view(legend)}) {
      const std::optional<CompactCost> judged = cost_if_not_worth(*out, input, trailer);
      const std::optional<CompactCost> beforehand = cost_if_not_worth(*out, input, trailer, counted);
      ASSERT_EQ(judged.has_value(), beforehand.has_value());
      if (judged) {
        EXPECT_EQ(judged->model_tokens, beforehand->model_tokens);
      }
    }
  }
  EXPECT_TRUE(cost_if_not_worth(longer, input, legend, counted).has_value());
}

// A legend every form of the output ends with counts on the input's side
// too: an output of the input as it stands plus the legend does not grow.
TEST(NeverGrowTest, ATrailerEveryFormCarriesCannotTipTheChoice) {
  const std::string input = "token=[SEC] in the log\n";
  const std::string legend = "[legend] [SEC]=secret-redaction\n";
  const CompressionOutput out = output_of({Token::make_text(input), Token::make_text(legend)});
  EXPECT_TRUE(cost_if_not_worth(out, input).has_value());
  const CompressionOutput shorter = output_of({Token::make_text("token=[SEC]\n"), Token::make_text(legend)});
  EXPECT_FALSE(cost_if_not_worth(shorter, input, legend).has_value());
  EXPECT_TRUE(cost_if_not_worth(shorter, input).has_value());
  const CompressionOutput longer = output_of({Token::make_text(input + "and more\n"), Token::make_text(legend)});
  EXPECT_TRUE(cost_if_not_worth(longer, input, legend).has_value());
}

// The count is an estimate: a short output whose form saves a token or two
// may cost a reader more than its input, so the form must save a margin
// that grows with the input, up to a handful of tokens; a large input is
// judged as it stands.
TEST(NeverGrowTest, AShortFormMustSaveItsMargin) {
  EXPECT_EQ(worth_margin(0), 1u);
  EXPECT_EQ(worth_margin(134), 2u);
  EXPECT_EQ(worth_margin(100000), 8u);
  std::string input;
  for (int i = 0; i < 20; ++i) input += "checked item " + std::to_string(i) + " of the batch\n";
  const std::uint64_t tokens = input_model_tokens(input);
  const std::string one_less = input.substr(0, input.size() - std::string_view("of the batch\n").size()) + "of batch\n";
  ASSERT_EQ(input_model_tokens(one_less) + 1, tokens);
  ASSERT_GT(input_model_tokens(one_less) + worth_margin(tokens), tokens);
  EXPECT_TRUE(cost_if_not_worth(output_of({Token::make_text(one_less)}), input).has_value());
  EXPECT_FALSE(cost_if_not_worth(output_of({Token::make_text("checked items 0-19\n")}), input).has_value());
  std::string large;
  while (large.size() < kMarginUpTo) large += input;
  EXPECT_FALSE(cost_if_not_worth(output_of({Token::make_text(large)}), large).has_value());
}

std::string joined_text(const nlohmann::json& output) {
  std::string text;
  for (const auto& token : output["tokens"]) {
    if (token.contains("Text")) text += token["Text"].get<std::string>();
    if (token.contains("DictRef")) text += token["DictRef"].get<std::string>();
  }
  return text;
}

// Short outputs whose plugin records (a frame record costs more tokens than
// the printed frame, a syslog record about as many as its line, plus a
// summary) and single-use entries would make them longer: each is carried
// as written, and decompress gives it back exactly. Where the lines hold
// what decompress reads as records (a "$P3" in prose, a shell's "$$", a
// "paths: " head, a "// [FUZZY_DUP]" line), each would need a mark, a token
// apiece: the input then goes unmarked and flagged, and decompress gives it
// back without reading it.
TEST(NeverGrowTest, OutputsThatWouldGrowCarryTheInput) {
  const struct {
    std::string input;
    bool as_written;
  } cases[] = {
      {"Exception in thread \"main\" java.lang.IllegalStateException: Failed to execute CommandLineRunner\n"
       "\tat org.springframework.boot.SpringApplication.callRunner(SpringApplication.java:774)\n"
       "\tat org.springframework.boot.SpringApplication.run(SpringApplication.java:319)\n"
       "\tat com.acme.shop.ShopApplication.main(ShopApplication.java:12)\n",
       false},
      {"Mar 11 09:14:01 web-prod-03 systemd[1]: Starting Daily apt download activities...\n"
       "Mar 11 09:14:01 web-prod-03 systemd[1]: apt-daily.service: Deactivated successfully.\n"
       "Mar 11 09:14:02 web-prod-03 sshd[2342]: Failed password for root from 203.0.113.45 port 40118 ssh2\n",
       false},
      {"  - `{\"DictRef\": \"$P3\"}`: a reference to a dictionary entry (`$P` a path, `$PK` a package)\n"
       "    or underscore. Some plugins close their text with a line `paths: $P1=a; $P2=b` of their own.\n"
       "    `$P3`, not what it stands for), and each marker's value plus 4.\n",
       true},
      {"#!/bin/sh\nset -e\ntmp=${TMPDIR:-/tmp}/zdiff$$\ntrap 'rm -f \"$tmp\"' EXIT\necho \"pid $$ done\"\n", true},
      {"paths: $P1=/usr/lib\n// [FUZZY_DUP] kept as typed\n$M1 is how the docs name a macro\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    const ApiResult raw = compress(c.input);
    ASSERT_TRUE(raw.has_value());
    const nlohmann::json output = nlohmann::json::parse(*raw);
    EXPECT_EQ(joined_text(output), c.input);
    EXPECT_EQ(output["metadata"].value("as_written", false), c.as_written);
    const ApiResult back = decompress(*raw);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.input);
  }
}

// Outputs stored before the input could go as written keep their marks and
// still read back: the mark goes, the line stays as the user wrote it.
TEST(NeverGrowTest, MarkedOutputsWithoutTheFlagStillDecode) {
  const std::string stored =
      R"({"tokens":[{"Text":"#!/bin/sh\n\u0010tmp=zdiff$$\n\u0010see `$P3` in the docs\n"}],)"
      R"("dictionary":{"paths":{},"packages":{},"macros":{},"files":{},"directories":{},"flags":{},"custom":{},)"
      R"("aliases":{}},"metadata":{"original_size":44,"compressed_size":46,"original_tokens":11,)"
      R"("compressed_tokens":12,"token_savings":0,"compression_ratio":1.0,"token_ratio":1.0,"slice_count":1,)"
      R"("processing_time_ms":0,"order_info":null,"base_timestamp":null}})";
  const ApiResult back = decompress(stored);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, "#!/bin/sh\ntmp=zdiff$$\nsee `$P3` in the docs\n");
}

// A listing whose directory is named on every line still compresses.
TEST(NeverGrowTest, OutputsThatPayKeepTheirReferences) {
  std::string input;
  for (int i = 0; i < 200; ++i) {
    input += "/usr/lib/python3/dist-packages/setuptools/_vendor/packaging/module_" + std::to_string(i) + ".py\n";
  }
  const ApiResult raw = compress(input);
  ASSERT_TRUE(raw.has_value());
  const nlohmann::json output = nlohmann::json::parse(*raw);
  EXPECT_LT(joined_text(output).size(), input.size() / 2);
  const ApiResult back = decompress(*raw);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, input);
}

}  // namespace
}  // namespace brevitron
