/*
 * Checks how the plugin for webpack and Vite build output recognises a text, shortens it and
 * normalises it. The tests are tables of literal inputs with the exact text or confidence
 * expected, so a change to a marker, a threshold or the wording of a summary line shows up here as
 * a failed case. Detection is called directly on a slice, while compression goes through
 * compress_one, which returns the resulting text together with its dictionary. Compression cases
 * carry padding or a foldable run, because a result longer than its input would be replaced by the
 * input.
 */
#include "plugins/webpack_vite_plugin/webpack_vite_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

// Padding that no rule takes, so the never-expand rule does not hide what a case shows.
const std::string kFiller = std::string(60, '=') + "\n";

// Repeats one line count times and ends each copy with a newline, so a count of 0 gives an empty
// string. A line that itself contains a newline repeats as a block, which is how the pairs of
// update and transform lines are built.
std::string lines_of(std::string_view line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += line;
    out.push_back('\n');
  }
  return out;
}

// A run that folds, so that a case whose own lines stay can show its summary line.
const std::string kBuiltRun = lines_of("[0] ./src/a.js 1 KiB {0} [built]", 5);
// The 5 here must match the count passed for kBuiltRun. The five lines take 165 characters and
// this one 26, which leaves room for a 27-character "[BUILD_SUMMARY] 2 warnings" line without
// expanding the text.
const std::string kBuiltFolded = "[MODULES] 5 modules built\n";

// Confidence has two levels here: a known phrase gives 0.9, and a dist/ path followed by a size
// gives 0.7 on its own. The path without a size gives no match, and an unmatched text must report
// exactly 0.
TEST(WebpackVitePluginTest, Detect) {
  struct Case {
    const char* text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"  VITE v5.1.4  ready in 312 ms", true, 0.9F},
      {"Version: webpack 4.46.0", true, 0.9F},
      {"dist/app.css 2 kB", true, 0.7F},
      {"dist/ folder only", false, 0.0F},
      // Each phrase alone, and text that holds only part of one.
      {"server ready in 2 s", true, 0.9F},
      {"computing gzip size...", true, 0.9F},
      {"Hash: 4f7c2a", true, 0.9F},
      {"Child mini-css-extract-plugin node_modules/css-loader", true, 0.9F},
      {"steady in state; gzip size 3 kB; Child mini-cs", false, 0.0F},
      // The paragraphs of "vite build" that show no asset table.
      {"> storefront@4.2.0 build\n> vue-tsc --noEmit && vite build\n", true, 0.9F},
      {"vite v5.1.4 building for production...\ntransforming...\n", true, 0.9F},
      {"\u2713 212 modules transformed.\nx Build failed in 2.04s\n", true, 0.9F},
      {"(!) Some chunks are larger than 500 kB after minification. Consider:\n\u2713 built in 14.21s\n", true, 0.9F},
      {"error during build:\n[vite:esbuild] Transform failed with 1 error:\n", true, 0.9F},
      // The command named in prose, not echoed by a package script.
      {"Run vite build before you deploy.\n", false, 0.0F},
      {"the files were built in parallel\n", false, 0.0F},
  };
  const WebpackVitePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

// Each case states the whole output, so lines that must survive are checked as strictly as the
// folded ones. Folding depends on run length: four "[built]" lines stay, five become one line.
TEST(WebpackVitePluginTest, CompressFoldsRuns) {
  // The counts written for this line depend on its neighbours. Two plain copies give "1 modules
  // updated" and three give 2, while two copies each followed by a transform line give 2. A single
  // copy stays as it is but still takes its transform line out of the output.
  const std::string hmr = "10:01:02 [vite] hmr update /src/App.tsx";
  const std::string transform = "  2 modules transformed.";
  const std::string warn = "\u26A0\uFE0F warning: unused export";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // The asset totals are sums in KiB, with the "Asset  Size" heading counted as an item that adds
  // no size. In "Assets", 1.00 kB plus 2.00 MB is 1 + 2 * 1024 = 2049.0 over 3 items. In
  // "AssetUnits", 1.5 MiB plus 12kB is 1536 + 12 = 1548.0, and the GB line raises only the item
  // count. In "AssetsOverChunkLimit" the gzip sizes are left out: 1 + 2 + 600 + 3 = 606.0, and the
  // 600 kB chunk is both counted and kept.
  const Case cases[] = {
      {"ShortContentUntouched", "Version: webpack 4.46.0\nTime: 12ms\n1234567", "Version: webpack 4.46.0\nTime: 12ms\n1234567"},
      {"NoiseDropped",
       "Version: webpack 4.46.0\nTime: 123ms\nTime: compiled in 3s\nBuilt at: 9:51\nHash: 4f7c2a\n" + kFiller,
       "Time: compiled in 3s\n" + kFiller},
      {"TwoHmrLines", lines_of(hmr, 2) + kFiller, "[HMR] 1 modules updated\n" + kFiller},
      {"ThreeHmrLines", lines_of(hmr, 3) + kFiller, "[HMR] 2 modules updated\n" + kFiller},
      {"TwoHmrTransformPairs", lines_of(hmr + "\n" + transform, 2) + kFiller, "[HMR] 2 modules updated\n" + kFiller},
      {"LoneHmrSwallowsItsTransformLine", hmr + "\n" + transform + "\nnext\n" + kFiller,
       hmr + "\nnext\n" + kFiller},
      {"TwoWarningsCountedOnce", lines_of(warn, 2) + kBuiltRun,
       lines_of(warn, 2) + kBuiltFolded + "[BUILD_SUMMARY] 2 warnings\n"},
      {"ThreeWarningsWrittenAsRun", lines_of(warn + " 0123456789abcdef0123", 3) + kBuiltRun,
       lines_of(warn + " 0123456789abcdef0123", 3) + kBuiltFolded + "[BUILD_SUMMARY] 3 warnings\n"},
      {"SummaryWouldExpand", lines_of(warn, 2) + kFiller, lines_of(warn, 2) + kFiller},
      {"ModuleGroups", "modules by path ./src/ 12 KiB\n  modules by path ./src/a/ 3 KiB\n  ./src/b.js 1 KiB\nend\n" + kFiller,
       "[MODULES] 3 module groups\nend\n" + kFiller},
      {"Assets", "Asset  Size\ndist/a.js  1.00 kB\ndist/b.js  2.00 MB\n" + kFiller,
       "[FRONTEND_ASSETS: 3 items, 2049.0 KiB total]\n" + kFiller},
      // "MiB" counts 1024 KiB, a unit glued to its number reads, and a size in GB is none the total knows.
      {"AssetUnits", "Asset  Size\ndist/a.js  1.5 MiB [emitted]\ndist/b.js  12kB\ndist/c.js  12 GB [emitted]\n" + kFiller,
       "[FRONTEND_ASSETS: 4 items, 1548.0 KiB total]\n" + kFiller},
      // The first asset line counts in the total; a chunk over the warned limit stays.
      {"AssetsOverChunkLimit",
       "dist/assets/index-a1b2c3d4.js    1.00 kB | gzip: 0.50 kB\ndist/assets/vendor-e5f6a7b8.js   2.00 kB | gzip: 1.00 kB\n"
       "dist/assets/charts-c9d0e1f2.js  600.00 kB | gzip: 90.00 kB\ndist/assets/style-a3b4c5d6.css   3.00 kB | gzip: 1.00 kB\n"
       "(!) Some chunks are larger than 500 kB after x\n" + kFiller,
       "[FRONTEND_ASSETS: 4 items, 606.0 KiB total]\ndist/assets/charts-c9d0e1f2.js  600.00 kB | gzip: 90.00 kB\n"
       "(!) Some chunks are larger than 500 kB after x\n" + kFiller},
      {"ThreeTransformLines", lines_of(transform, 3) + kFiller, "[MODULES] 3 modules transformed\n" + kFiller},
      {"FourBuiltLinesStay", lines_of("[0] ./src/a.js 1 KiB {0} [built]", 4) + kFiller,
       lines_of("[0] ./src/a.js 1 KiB {0} [built]", 4) + kFiller},
      {"FiveBuiltLinesFold", lines_of("[0] ./src/a.js 1 KiB {0} [built]", 5) + kFiller,
       "[MODULES] 5 modules built\n" + kFiller},
      {"Summary", "ERROR in ./src/a.js\nwarning: one\nwarning: two\n" + kBuiltRun,
       "ERROR in ./src/a.js\nwarning: one\nwarning: two\n" + kBuiltFolded + "[BUILD_SUMMARY] 1 errors, 2 warnings\n"},
  };
  const WebpackVitePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a manager no dictionary tokens are made, so the 20 hex digits in the
    // "ThreeWarningsWrittenAsRun" lines come out as written and the expected texts can be plain
    // literals.
    EXPECT_EQ(compress_one(plugin, c.input, /*with_manager=*/false).text, c.want);
  }
}

// A short "Hash:" header is dropped as noise in the "NoiseDropped" case above. This one has 48 hex
// digits, so the line stays and only its value moves to the dictionary.
TEST(WebpackVitePluginTest, HashesBecomeMacrosAndLongHashHeadersStay) {
  const WebpackVitePlugin plugin;
  // Long enough that the header is not dropped as noise.
  const std::string hash = "4f7c2a9e1b3d5f6a8c0e4f7c2a9e1b3d5f6a8c0e4f7c2a9e";
  const testing::Compressed out = compress_one(plugin, "Hash: " + hash + "\n" + kFiller);
  // ASSERT rather than EXPECT, since the next line dereferences begin(), which is invalid on an
  // empty map.
  ASSERT_EQ(out.dictionary.macros.size(), 1u);
  const auto& [token, value] = *out.dictionary.macros.begin();
  EXPECT_EQ(value, hash);
  // The token is read from the dictionary instead of being spelled out, so the test does not
  // depend on how tokens are named.
  EXPECT_EQ(out.text, "Hash: " + token + "\n" + kFiller);
}

TEST(WebpackVitePluginTest, Normalize) {
  const WebpackVitePlugin plugin;
  // The hash replaced is 20 hex digits long and the file name around it stays. Both time units, ms
  // and s, become the same placeholder.
  EXPECT_EQ(plugin.normalize("main.0123456789abcdef0123.js built in 850ms, 1.25s"),
            "main.[HASH].js built in [TIME], [TIME]");
}

TEST(WebpackVitePluginTest, HostileInputReturns) {
  const WebpackVitePlugin plugin;
  // Two million hex digits on one line stress whatever scans for hashes, and the asset line and
  // the update lines on either side give the folding rules work in the same input.
  const std::string huge = "dist/a.js 1 kB\n" + std::string(2'000'000, 'f') + "\n" + lines_of(" hmr update /x", 3);
  EXPECT_FALSE(compress_one(plugin, huge).text.empty());
  // The length is passed because the literal holds NUL bytes, at which a plain const char*
  // constructor would stop. 38 is the byte count without the terminator and must change with the
  // literal. The last byte, 0xC3, starts a UTF-8 sequence that never ends.
  const std::string binary("dist/\xff\xfe.js 9 kB\0\0 module transformed\n\xc3", 38);
  EXPECT_FALSE(compress_one(plugin, binary).text.empty());
}

}  // namespace
}  // namespace brevitron
