/*
 * Checks the table that tells which restore stages a text needs and how a single line looks to the
 * plugin that produced it. Stub plugins declare trigger strings and followers, TriggerTable::of
 * turns a plugin list into a table, and scan and classify are then asked about short texts.
 * Plugins are known by their position in the list, so the order of the push_back calls fixes the
 * indices in the expectations. Lists with equal declarations must share one table, which the tests
 * check by address.
 */
#include "core/literal_lines/triggers.hpp"

#include "core/literal_lines/literal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// A plugin that only declares shapes.
class ShapedPlugin final : public Plugin {
 public:
  // The name is owned by the plugin, but the followers are views, so their text must outlive it;
  // the callers pass string literals.
  ShapedPlugin(std::string name, RestoreShapes shapes, std::vector<std::string_view> followers = {})
      : name_(std::move(name)), shapes_(shapes), followers_(std::move(followers)) {}
  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return 100; }
  Detection detect(const Slice&) const override { return {}; }
  // Present only because the interface requires it; these tests ask for declarations and do not
  // compress, so an error is enough.
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return std::unexpected(ExecutionError::other("not used"));
  }
  RestoreShapes restore_shapes() const override { return shapes_; }
  std::vector<std::string_view> next_plugins() const override { return followers_; }

 private:
  std::string name_;
  RestoreShapes shapes_;
  std::vector<std::string_view> followers_;
};

// The flag says whether the trigger counts only at the start of a line: "$R|" does, while "$T$"
// below counts anywhere.
constexpr RestoreTrigger kRecord[] = {{"$R|", true}};
constexpr RestoreTrigger kInline[] = {{"$T$", false}};
constexpr RestoreTrigger kTag[] = {kPipelineTagTrigger};

// Positions matter: rec is 0, tail is 1 and writer is 2. Only rec names a follower, and writer
// puts its tag in the second field, for shapes that a pipeline stage restores rather than the
// plugin itself.
PluginList shaped_plugins() {
  PluginList list;
  list.push_back(std::make_unique<ShapedPlugin>("rec", RestoreShapes{kRecord, {}, false}, std::vector<std::string_view>{"tail"}));
  list.push_back(std::make_unique<ShapedPlugin>("tail", RestoreShapes{kInline, {}, true}));
  list.push_back(std::make_unique<ShapedPlugin>("writer", RestoreShapes{{}, kTag, false}));
  return list;
}

TEST(TriggerTableTest, ScanFindsTheStagesWithWork) {
  const PluginList plugins = shaped_plugins();
  const TriggerTable& table = TriggerTable::of(plugins);
  // writer declares no trigger of its own to look for, and its restore counts as always due; rec
  // has one, so a scan can rule it out.
  EXPECT_TRUE(table.restores_always(2));
  EXPECT_FALSE(table.restores_always(0));
  EXPECT_TRUE(table.restores_whole_text(1));
  // rec and tail stand for the plugins at 0 and 1, the other three for pipeline stages. A mark or
  // record counts after a line feed as well as at the start of the text, but not inside a line.
  // "\x10" is kept apart from "b", since b is a hex digit and would join the escape.
  const struct {
    const char* name;
    std::string_view text;
    bool rec, tail, literal, tag, fuzzy;
  } cases[] = {
      {"Nothing", "plain text\nmore\n", false, false, false, false, false},
      {"RecordFirstLine", "$R|a\n", true, false, false, false, false},
      {"RecordLaterLine", "x\n$R|a\n", true, false, false, false, false},
      {"RecordShapeMidLineIsNoRecord", "x $R|a\n", false, false, false, false, false},
      {"InlineAnywhere", "a $T$ b\n", false, true, false, false, false},
      {"LiteralLater", "a\n\x10" "b\n", false, false, true, false, false},
      {"LiteralFirst", "\x10" "b\n", false, false, true, false, false},
      {"MarkMidLine", "a\x10" "b\n", false, false, false, false, false},
      {"PipelineTagAndFuzzyDup", "$PL x // [FUZZY_DUP] base=", false, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TriggerTable::Work work = table.scan(c.text);
    EXPECT_EQ(work.plugin(0), c.rec);
    EXPECT_EQ(work.plugin(1), c.tail);
    EXPECT_EQ(work.stage(PipelineStage::kLiteral), c.literal);
    EXPECT_EQ(work.stage(PipelineStage::kPipelineTag), c.tag);
    EXPECT_EQ(work.stage(PipelineStage::kFuzzyDup), c.fuzzy);
  }
}

TEST(TriggerTableTest, ClassifiesALineForItsProducer) {
  const PluginList plugins = shaped_plugins();
  const TriggerTable& table = TriggerTable::of(plugins);
  // The producer is an index into the list, and nullopt asks about a line without naming one. The
  // same "$R|x" is own for rec and foreign for writer, so the answer depends on both arguments.
  constexpr std::optional<std::size_t> kRec = 0;
  constexpr std::optional<std::size_t> kWriter = 2;
  constexpr std::optional<std::size_t> kNobody = std::nullopt;
  const struct {
    const char* name;
    std::string_view line;
    std::optional<std::size_t> producer;
    bool any, literal_start, foreign, own_restored, own_tag;
  } cases[] = {
      {"Plain", "plain words", kRec, false, false, false, false, false},
      {"OwnRecord", "$R|x", kRec, true, false, false, true, false},
      {"FollowersRecordsAreOwn", "a $T$ b", kRec, true, false, false, true, false},
      {"AnotherPluginsRecord", "$R|x", kWriter, true, false, true, false, false},
      {"OwnTagOfAPipelineStage", "$PL x", kWriter, true, false, false, false, true},
      {"ThatTagIsForeignToOthers", "$PL x", kRec, true, false, true, false, false},
      {"FuzzyDupIsNobodysRecord", "x // [FUZZY_DUP] base=a", kRec, true, false, true, false, false},
      {"MarkOpensTheLine", "\x10x", kNobody, true, true, false, false, false},
      {"PathReferenceOnlyCounts", "see $P12/x", kNobody, true, false, false, false, false},
      {"NotAPathReference", "see $PATH and $Pq", kNobody, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TriggerTable::LineShapes shapes = table.classify(c.line, c.producer);
    EXPECT_EQ(shapes.any, c.any);
    EXPECT_EQ(shapes.literal_start, c.literal_start);
    EXPECT_EQ(shapes.foreign, c.foreign);
    EXPECT_EQ(shapes.own_restored, c.own_restored);
    EXPECT_EQ(shapes.own_pipeline_tag, c.own_tag);
  }
}

TEST(TriggerTableTest, BuiltOncePerShapeOfTheList) {
  const PluginList first = shaped_plugins();
  const PluginList second = shaped_plugins();
  // The two lists hold different plugin objects, so equal addresses show that the table is found
  // by what the plugins declare and not by the list's identity.
  EXPECT_EQ(&TriggerTable::of(first), &TriggerTable::of(second));
  PluginList other = shaped_plugins();
  // Takes writer off the end, which leaves the other two declarations unchanged but must still
  // lead to another table.
  other.pop_back();
  EXPECT_NE(&TriggerTable::of(first), &TriggerTable::of(other));
}

TEST(TriggerTableTest, FollowerChainsReachEveryFollowerOnce) {
  // "a" is followed by "b", "b" by "c" and back by "a" (a cycle); "c" names a
  // plugin that is not in the list; "d" follows nobody and nobody follows it.
  constexpr RestoreTrigger kA[] = {{"$A|", true}};
  // The second plugin closes the cycle, so a walk along followers has to remember where it has
  // been or it would not end.
  constexpr RestoreTrigger kB[] = {{"$B|", true}};
  constexpr RestoreTrigger kC[] = {{"$C$", false}};
  constexpr RestoreTrigger kD[] = {{"$D|", true}};
  PluginList plugins;
  plugins.push_back(
      std::make_unique<ShapedPlugin>("a", RestoreShapes{kA, {}, false}, std::vector<std::string_view>{"b"}));
  plugins.push_back(
      std::make_unique<ShapedPlugin>("b", RestoreShapes{kB, {}, false}, std::vector<std::string_view>{"c", "a"}));
  plugins.push_back(
      std::make_unique<ShapedPlugin>("c", RestoreShapes{kC, {}, false}, std::vector<std::string_view>{"missing"}));
  plugins.push_back(std::make_unique<ShapedPlugin>("d", RestoreShapes{kD, {}, false}));
  const TriggerTable& table = TriggerTable::of(plugins);
  const struct {
    const char* name;
    std::string_view line;
    std::size_t producer;
    bool own;
  } cases[] = {
      {"ItsOwn", "$A|x", 0, true},         {"Follower", "$B|x", 0, true},
      {"FollowersFollower", "a $C$", 0, true}, {"BackAlongTheCycle", "$A|x", 1, true},
      {"EndOfTheChain", "$A|x", 2, false}, {"OutsideTheChain", "$D|x", 0, false},
      {"NobodyFollowsIt", "$A|x", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TriggerTable::LineShapes shapes = table.classify(c.line, c.producer);
    EXPECT_TRUE(shapes.any);
    EXPECT_EQ(shapes.own_restored, c.own);
    // Each line holds exactly one trigger, so it is either own or foreign and one column serves
    // both checks.
    EXPECT_EQ(shapes.foreign, !c.own);
  }
  // Only triggers allowed anywhere in a line matter here, and only from the producer's chain:
  // plugin 0 reaches c at index 2 through b, while plugin 3 has no followers and gets an empty
  // list.
  EXPECT_EQ(table.inline_restorers("a $C$ b", 0), std::vector<std::size_t>{2});
  EXPECT_TRUE(table.inline_restorers("a $C$ b", 3).empty());
}

TEST(TriggerTableTest, ListsThatDifferOnlyInFollowersOrLineStartGetTheirOwnTable) {
  constexpr RestoreTrigger kOpening[] = {{"$Q", true}};
  constexpr RestoreTrigger kAnywhere[] = {{"$Q", false}};
  // Keeps names, list length and trigger text the same, so that two lists differ in nothing but
  // the argument under test.
  const auto list = [](std::span<const RestoreTrigger> shapes, std::vector<std::string_view> followers) {
    PluginList plugins;
    plugins.push_back(std::make_unique<ShapedPlugin>("p", RestoreShapes{shapes, {}, false}, std::move(followers)));
    plugins.push_back(std::make_unique<ShapedPlugin>("q", RestoreShapes{}));
    return plugins;
  };
  const PluginList base = list(kOpening, {});
  const PluginList followed = list(kOpening, {"q"});
  const PluginList anywhere = list(kAnywhere, {});
  const TriggerTable& table = TriggerTable::of(base);
  // This list is a temporary that ends with the statement; an equal declaration must still find
  // the table made for base.
  EXPECT_EQ(&table, &TriggerTable::of(list(kOpening, {})));
  EXPECT_NE(&table, &TriggerTable::of(followed));
  EXPECT_NE(&table, &TriggerTable::of(anywhere));
  // Shows why the line-start flag must tell tables apart: "x $Q" holds the trigger in mid-line,
  // which is no work for the first list but is work for the other.
  EXPECT_FALSE(table.scan("x $Q").plugin(0));
  EXPECT_TRUE(TriggerTable::of(anywhere).scan("x $Q").plugin(0));
}

}  // namespace
}  // namespace brevitron
