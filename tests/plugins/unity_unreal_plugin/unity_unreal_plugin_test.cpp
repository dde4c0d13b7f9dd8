/*
 * Checks how the Unity and Unreal log plugin recognises, shortens and normalises engine output.
 * Detection rates a slice by the wording it finds, and compression then folds long runs of loading
 * lines and swaps GUIDs and asset paths for dictionary tokens. Those tokens live in a
 * DictionaryManager, which a test passes in when it wants to resolve them afterwards.
 * Normalisation uses fixed placeholders instead and needs no dictionary.
 */
#include "plugins/unity_unreal_plugin/unity_unreal_plugin.hpp"

#include "core/dictionary/token_registry.hpp"
#include "core/text/lines.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::dictionary_of;
using testing_support::joined;
using testing_support::make_slice;
using testing_support::repeat;

TEST(UnityUnrealTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    bool matched;
    float confidence;
  };
  // The word "Loading" is not enough: it takes an asset to reach 0.8, and "Start importing"
  // likewise needs more than the phrase. A text that does not match reports a confidence of 0.
  const Case cases[] = {
      {"UnrealCategory", "LogLinker: Warning: missing import", true, 0.9F},
      {"UnityUnload", "Unloading 12 unused Assets to reduce memory usage.", true, 0.9F},
      {"LoadingPrefab", "Loading Assets/Prefabs/Player.prefab", true, 0.8F},
      {"LoadingWithoutAsset", "Loading configuration", false, 0.0F},
      // A Unity batch build's paragraphs, each without the words above.
      {"Licensing", "[Licensing::Module] Trying to connect to existing licensing client channel...", true, 0.9F},
      {"Import",
       "Start importing Assets/Art/Props/crate_36.fbx using Guid(065ed1cc53af585c3525c48bc94d9e22) Importer(-1,0)",
       true, 0.9F},
      {"Abort", "Aborting batchmode due to failure:\nScripts have compiler errors.\n", true, 0.9F},
      {"Exit", "Exiting without the bug reporter. Application will terminate with return code 1", true, 0.9F},
      {"ImportingElsewhere", "Start importing data from backup.tar", false, 0.0F},
  };
  const UnityUnrealPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(UnityUnrealTest, LoadingRunsFoldAboveFive) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::string load = "Loading Object Mesh\n";
  // Five lines stay and six fold. A run still open when the input ends has to be folded as well,
  // or its lines would be lost. Folding is narrower than detection: a ".prefab" line can make a
  // slice match, yet a run of six is kept.
  const std::vector<Case> cases = {
      {"SixFold", repeat(load, 6) + "done\n", "[ENGINE_ASSETS: 6 objects loaded]\ndone\n"},
      {"FiveStay", repeat(load, 5) + "done\n", repeat(load, 5) + "done\n"},
      {"RunEndingTheSliceFolds", "start\n" + repeat(load, 7), "start\n[ENGINE_ASSETS: 7 objects loaded]\n"},
      {"UassetLoads", repeat("LogStreaming: Loading Hero.uasset\n", 6), "[ENGINE_ASSETS: 6 objects loaded]\n"},
      {"PrefabIsNoLoadingLine", repeat("Loading Player.prefab\n", 6), repeat("Loading Player.prefab\n", 6)},
      {"NoFinalLfGainsOne", "LogHAL: ok", "LogHAL: ok\n"},
  };
  const UnityUnrealPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined(compress_once(plugin, c.input)), c.want);
  }
}

TEST(UnityUnrealTest, GuidsAndPathsBecomeTokens) {
  const UnityUnrealPlugin plugin;
  // The test keeps its own share of the manager, because the tokens have to be resolved after
  // compression has returned.
  auto manager = std::make_shared<DictionaryManager>();
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  // The upper-case GUID appears twice and must get one token, $M1, both times. The same digits in
  // lower case stay as they are.
  const std::string input = "LogHAL: asset " + guid + " and " + guid + " lower " + "0123456789abcdef0123456789abcdef" +
                            "\nLogLinker: /Game/Content/Characters/Hero/Hero.uasset\n";
  const std::string out = joined(compress_once(plugin, input, manager));
  const std::vector<std::string_view> lines = text::lines(out, text::LineBreaks::kLf);
  // An assertion that stops the test, since the lines are indexed right below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "LogHAL: asset $M1 and $M1 lower 0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(lines[1].starts_with("LogLinker: $P")) << lines[1];
  // Putting the tokens back must restore the input exactly, including its final line feed.
  EXPECT_EQ(dictionary_of(*manager).resolve_or_self(out), input);
}

TEST(UnityUnrealTest, Normalize) {
  const UnityUnrealPlugin plugin;
  // Seven hex digits are too few for an address and twelve are enough. At most sixteen are taken,
  // so of twenty f digits four are left behind the placeholder.
  EXPECT_EQ(plugin.normalize("g 0123456789ABCDEF0123456789ABCDEF a 0x1234567890ab b 0x1234567 c 0x" +
                             std::string(20, 'f')),
            "g [GUID] a 0x[ADDR] b 0x1234567 c 0x[ADDR]ffff");
}

TEST(UnityUnrealTest, HostileInputReturns) {
  const UnityUnrealPlugin plugin;
  // About 4.4 MB: a run of 200,000 lines to fold, then a single line of a million slashes, where a
  // path search that restarts at each slash would take quadratic time.
  const std::string many = repeat("Loading Object x\n", 200'000) + std::string(1'000'000, '/') + "\n";
  // The length of 32 is given because the literal holds a NUL byte, at which it would otherwise
  // end. Adjust it whenever the text changes.
  const std::string binary = std::string("LogHAL \x00\xff /a/b/c/d/e/f.uasset \x80\n", 32);
  for (const std::string* input : std::vector<const std::string*>{&many, &binary}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(compress_once(plugin, *input).tokens.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace brevitron
