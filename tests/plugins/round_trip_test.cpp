// decompress(compress(x)) gives x back wherever no plugin compacts the text,
// whatever record shapes, reference tokens and escapes of any decompress stage
// the text holds: every line that reaches the output unchanged is escaped by
// the pipeline where some stage would alter it.

#include "core/compression_pipeline/pipeline.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// A registry plugin that never claims a slice: its records' shapes and its
// restore are the real ones, but every slice passes through.
class Silenced final : public Plugin {
 public:
  explicit Silenced(std::unique_ptr<Plugin> inner) : inner_(std::move(inner)) {}
  std::string_view name() const override { return inner_->name(); }
  std::uint8_t priority() const override { return inner_->priority(); }
  Detection detect(const Slice&) const override { return {}; }
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return std::unexpected(ExecutionError::other("silenced"));
  }
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override {
    return inner_->restore(text, dict);
  }
  RestoreShapes restore_shapes() const override { return inner_->restore_shapes(); }
  std::vector<std::string_view> next_plugins() const override { return inner_->next_plugins(); }

 private:
  std::unique_ptr<Plugin> inner_;
};

// Claims every slice and keeps it as it is: lines a plugin kept.
class Keeper final : public Plugin {
 public:
  std::string_view name() const override { return "keeper"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 1.0F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult::single_text(std::string(slice.text()), name());
  }
};

PluginList compress_registry(bool keeper) {
  PluginList list;
  if (keeper) list.push_back(std::make_unique<Keeper>());
  for (auto& plugin : get_plugins()) list.push_back(std::make_unique<Silenced>(std::move(plugin)));
  return list;
}

std::string round_trip(const std::string& text, bool keeper) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), compress_registry(keeper));
  auto out = pipeline.compress_str(text);
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  RehydrationPipeline rehydration(out->dictionary, get_plugins(), /*lenient=*/true);
  auto back = rehydration.rehydrate(*out);
  EXPECT_TRUE(back.has_value());
  return back.value_or("");
}

// What decompress gives for text no plugin compacted: a CR before an LF
// dropped, a lone CR read as a line end, an LF after the last line; a lone
// CR at the very end is given back.
std::string line_ends_read(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out.push_back('\n');
    }
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  if (text.ends_with('\r')) out.back() = '\r';
  return out;
}

// Every record and token shape the system writes or reads, as text a user may have.
const std::vector<std::string>& shapes() {
  static const std::vector<std::string> all = {
      "$JSON|{\"a\":\"$P1\"}", "$YAML|", "$TOML|", "$PY|TB", "$PY|FL|12|main|/src/app.py", "$PY|EX|ValueError|bad",
      "$JEX|Exception in thread \"main\" |java.lang.X|: boom", "$JST|com.example|run|(App.java:3)",
      "$JCB|java.io.IOException|: gone", "$ND|EX|TypeError|x is undefined", "$ND|FL|4|main|/src/a.js|3|4",
      "$ND|FL|\"  \"|f|<anonymous>", "$SYS|Jan  1 00:00:00|host|sshd|12|accepted", "$XC|CD|3|/tmp/x",
      "$XC|B|2|CompileC|a.m", "$XC|C|CompileC|/a|/b|rest", "$XC|RF|2|/tmp/r", "$XC|PROBE|x",
      "$W|A|$M1|10/Oct/2024|GET|/x|200|5|-|curl/8", "$W|E|2024/01/01|error|upstream", "$W|DICT_IP|$IP1=1.2.3.4",
      "$W|DICT_UA|$UA_CLI=curl", "$W|SUMMARY|records=3|2xx=3", "$W|TOP_IP|$IP1|$W|TOP_UA|$UA_CLI",
      "!$W|ANOMALY|404|hits=3", "!$W|SLOW|x|status=200", "$W|DIAG|err_rate=0.0%", "$CL|REC|x", "$CL|META|y",
      "$SR|x", "$VCS git", "$GCC a.c:1:2 error x", "$CMAKE x", "$CTEST y", "$NINJA z", "$LD w", "$AR v",
      "$AR_CREATE u", "$OBJ t", "$NM s", "$SIZE r", "$RELOC q", "$FUNC p", "$ASM o", "$SECTION n",
      "PG|pid=12|LOG|statement", "!PG|pid=1|ERROR|boom", "MY|tid=3|Note|x", "!MY|tid=4|ERROR|y", "$P1", "$P2/main.c",
      "$PK3", "$M4", "$D5", "$C6", "$P12abc", "$$", "$$HOME", "$S|4", "$S|131072", "$S|", "$PL", "[T+5ms] $PL",
      "[T+-3ms] $PL x", "paths: $P1=/etc", "paths: $P1=/etc; $P2=/usr", "?? $P1/main.c", "M  $P2/util.c",
      "// [FUZZY_DUP] base=$M1, patch=0:a->b", "\t", "\x10", "\x10\x10", "$IP1", "$UA_CLI", "[SUMMARY] 3 x",
      "[Pipeline]", "[DUPLICATE] Similar", "$", "$$$"};
  return all;
}

const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> all = {
      "build", "step", "ok", "value", "x=1", "path/to/file.c", "12:34", "-v", "done.", "the", "cost", "$5", "(a)",
      "INFO", "with", "\"quoted\"", "a,b", "{k}", "[1]", "tab\tin", "é", "中文", "100%", "key: value", "--flag=on"};
  return all;
}

std::string ordinary_line(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> count(1, 9);
  std::uniform_int_distribution<std::size_t> pick(0, words().size() - 1);
  std::string line;
  for (std::size_t n = count(rng); n > 0; --n) {
    if (!line.empty()) line.push_back(' ');
    line += words()[pick(rng)];
  }
  return line;
}

// Blank lines as they separate paragraphs: empty, or white space only.
const std::vector<std::string>& blanks() {
  static const std::vector<std::string> all = {"", "", "", " ", "\t", "   ", " \t ", "\t\t"};
  return all;
}

// A text of about `bytes` bytes: ordinary lines, with shapes whole, at a
// line's start, inside it, and after a tab or the mark; some lines repeated,
// some ended by CR LF or a lone CR; blank lines alone and in runs.
std::string mixed_text(std::mt19937& rng, std::size_t bytes) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> shape(0, shapes().size() - 1);
  std::uniform_int_distribution<std::size_t> blank(0, blanks().size() - 1);
  std::vector<std::string> recent;
  std::string text;
  while (text.size() < bytes) {
    if (percent(rng) < 12) {
      // One blank line most often, sometimes a run of them.
      for (int n = percent(rng) < 70 ? 1 : 2 + percent(rng) % 4; n > 0; --n) {
        const int end = percent(rng);
        text += blanks()[blank(rng)];
        text += end < 5 ? "\r\n" : end < 8 ? "\r" : "\n";
      }
      continue;
    }
    std::string line;
    const int kind = percent(rng);
    if (kind < 45) {
      line = ordinary_line(rng);
    } else if (kind < 55) {
      line = shapes()[shape(rng)];
    } else if (kind < 65) {
      line = shapes()[shape(rng)] + " " + ordinary_line(rng);
    } else if (kind < 80) {
      line = ordinary_line(rng) + " " + shapes()[shape(rng)] + " " + ordinary_line(rng);
    } else if (kind < 85) {
      line = "\t" + ordinary_line(rng) + " " + shapes()[shape(rng)];
    } else if (kind < 90) {
      line = "\x10" + shapes()[shape(rng)];
    } else if (!recent.empty()) {
      line = recent[std::uniform_int_distribution<std::size_t>(0, recent.size() - 1)(rng)];
    } else {
      line = ordinary_line(rng);
    }
    if (line.find_first_not_of(" \t") == std::string::npos) line += "x";
    recent.push_back(line);
    if (recent.size() > 16) recent.erase(recent.begin());
    const int end = percent(rng);
    text += line;
    text += end < 5 ? "\r\n" : end < 8 ? "\r" : "\n";
  }
  return text;
}

// The first line where two texts differ, for a readable failure.
std::string first_difference(std::string_view got, std::string_view want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t begin = want.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = begin == std::string_view::npos ? 0 : begin + 1;
  return "want: " + std::string(want.substr(from, 120)) + "\n got: " + std::string(got.substr(from, 120));
}

struct SizeCase {
  const char* name;
  std::size_t bytes;
  int samples;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RoundTripTest, UnchangedTextComesBackByteForByte) {
  const SizeCase& c = GetParam();
  std::mt19937 rng(20240611 + static_cast<unsigned>(c.bytes));
  for (int i = 0; i < c.samples; ++i) {
    const std::string text = mixed_text(rng, c.bytes);
    for (const bool keeper : {false, true}) {
      SCOPED_TRACE(testing::Message() << "sample " << i << (keeper ? " kept by a plugin" : " passed through"));
      const std::string back = round_trip(text, keeper);
      const std::string want = line_ends_read(text);
      ASSERT_EQ(back.size(), want.size()) << first_difference(back, want);
      ASSERT_TRUE(back == want) << first_difference(back, want);
    }
  }
}

// Below 2048 bytes the input is one slice; up to 1 MiB it is read in one
// sequence; from 1 MiB chunks are compressed in parallel.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Values(SizeCase{"Small", 600, 60}, SizeCase{"Sequential", 200 << 10, 3},
                                           SizeCase{"Parallel", (3 << 20) / 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevitron
