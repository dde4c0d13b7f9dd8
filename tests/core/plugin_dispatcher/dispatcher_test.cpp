/*
 * Checks which plugin a PluginDispatcher picks for a slice, what text comes out, which
 * "parse_reason" the result carries and which name is left in the sticky variable. Scripted
 * plugins with fixed confidences go into a PluginList, the list is moved into a dispatcher, and
 * slices are sent through it; pointers used for later counting are therefore taken before the
 * move. Failure counts live in the dispatcher and the sticky choice lives with the caller, so the
 * order of dispatches within a test matters. The later tests send the same slices down two roads,
 * directly and from a plan made beforehand, and require equal outcomes.
 */
#include "core/plugin_dispatcher/dispatcher.hpp"

#include "core/common/arena.hpp"
#include "core/content_analyzer/content_analyzer.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace brevitron {
namespace {

// A configurable plugin: detects with a fixed confidence and compresses with a
// function that may succeed, fail or throw.
class FakePlugin final : public Plugin {
 public:
  using Compress = std::function<PluginResult(const Slice&)>;
  // The followers are stored as views, so the characters they point to must outlive the plugin;
  // the tests here pass string literals. A negative confidence stands for "does not match".
  FakePlugin(std::string name, std::uint8_t priority, float confidence, Compress compress,
             std::vector<std::string_view> followers = {}, RoutingRole role = RoutingRole::kSpecific)
      : name_(std::move(name)), priority_(priority), confidence_(confidence), compress_(std::move(compress)),
        followers_(std::move(followers)), role_(role) {}

  // The view points into name_, so it stays valid as long as the plugin object does. Moving the
  // unique_ptr that owns the plugin leaves the object, and so the view, where it is.
  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return priority_; }
  Detection detect(const Slice&) const override {
    ++detections;
    // Zero still counts as a match with no confidence, while -1.0 reports no match at all.
    return Detection{confidence_ >= 0.0F, confidence_};
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    // Counted before compress_ runs, so a call that throws is counted as well; the blacklist test
    // needs this to see three calls of the throwing plugin.
    ++calls;
    return compress_(slice);
  }
  std::vector<std::string_view> next_plugins() const override { return followers_; }
  RoutingRole routing_role() const override { return role_; }

  // Mutable because detect and compress are const. The tests read these counters through a pointer
  // or reference after the plugin has moved into the dispatcher.
  mutable std::atomic<int> detections{0};
  mutable std::atomic<int> calls{0};

 private:
  std::string name_;
  std::uint8_t priority_;
  float confidence_;
  Compress compress_;
  std::vector<std::string_view> followers_;
  RoutingRole role_;
};

// Returns a compress function that yields one text token, the tag put before the input. When
// plugins run one after another the prefixes pile up, so the text shows who ran and in what order:
// "tail:lead:x=1" means lead first, then tail. The tag is captured by value because the function
// outlives this call, and no metadata is set, so a reason found in a result does not come from
// here.
FakePlugin::Compress tagging(std::string tag) {
  return [tag](const Slice& s) -> PluginResult {
    CompressResult r;
    r.tokens.push_back(Token::make_text(tag + ":" + std::string(s.text())));
    return r;
  };
}

// Refuses through the return value, while throwing() below leaves by exception; the dispatcher has
// to survive both ways of failing.
PluginResult failing(const Slice&) { return std::unexpected(ExecutionError::other("refused")); }
PluginResult throwing(const Slice&) { throw std::runtime_error("boom"); }

// GoogleTest builds a new fixture object for each test, so the engine, dedup, arena and converter
// are shared by the dispatches of one test and start afresh in the next.
class DispatcherTest : public ::testing::Test {
 protected:
  // Sends one text through the direct road. sticky works in both directions: the dispatcher reads
  // the plugin held so far from it and writes the new winner back, so passing the same variable
  // again continues where the last slice ended.
  CompressResult dispatch(PluginDispatcher& d, std::string text, std::optional<std::string_view>& sticky,
                          std::span<const std::string_view> preferred = {}) {
    Slice slice;
    slice.content = std::move(text);
    return d.dispatch_slice_sticky(slice, preferred, DispatchContext{engine_, dedup_, arena_, converter_}, sticky);
  }
  // Joins the token texts in order with nothing between them, so the comparison is about the text
  // as a whole and not about how it was split into tokens.
  static std::string joined(const CompressResult& r) {
    std::string out;
    for (const Token& t : r.tokens) out += t.text;
    return out;
  }
  // Precondition: the result carries metadata with a "parse_reason" entry, since both are
  // dereferenced as they are.
  static std::string reason(const CompressResult& r) { return *r.metadata->find("parse_reason"); }

  DictionaryEngine engine_;
  DedupEngine dedup_{DedupConfig{}};
  Arena arena_;
  TimestampConverter converter_;
};

// The three dispatches share one sticky variable and depend on their order: the first leaves it
// empty, the second fills it and the third is answered from it.
TEST_F(DispatcherTest, QuickSkipOnlyShortSlicesWithoutKeywords) {
  PluginList list;
  list.push_back(std::make_unique<FakePlugin>("a", 10, 0.9F, tagging("a")));
  // The second argument is the length at which the quick skip ends: 999 characters are skipped
  // below, 1000 are not.
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky;
  std::string short_text(999, 'x');
  // Puts spaces at 1, 8, 15 and so on up to 995, which leaves words of at most six letters and
  // adds no dispatch keyword.
  for (std::size_t i = 1; i < short_text.size(); i += 7) short_text[i] = ' ';
  EXPECT_EQ(reason(dispatch(d, short_text, sticky)), "quick_skip_no_keyword");
  // One more character makes 1000, so the ranking runs although the text still has no keyword.
  EXPECT_EQ(reason(dispatch(d, short_text + "x", sticky)), "plugin_match");
  // Only three characters long, but "a" is held from the dispatch before and claims the slice at
  // 0.9, so the reason is the sticky one.
  EXPECT_EQ(reason(dispatch(d, "a.b", sticky)), "sticky_plugin");
}

TEST_F(DispatcherTest, RanksByConfidenceThenPriorityThenRegistryOrder) {
  struct Case {
    const char* name;
    // ca, cb and cc are the confidences of plugins a, b and c, and pa, pb and pc their priorities,
    // where the lower number wins. In TieLowerPriority a and b tie at 0.8 and b wins with 40
    // against 50; priority 1 does not help c, which has only 0.2.
    float ca, cb, cc;
    std::uint8_t pa, pb, pc;
    // Empty when no plugin may win: a confidence of exactly 0.1 does not make a plugin a
    // candidate.
    std::string want;
  };
  const Case cases[] = {
      {"HighestConfidence", 0.5F, 0.9F, 0.7F, 1, 1, 1, "b"},
      {"TieLowerPriority", 0.8F, 0.8F, 0.2F, 50, 40, 1, "b"},
      {"FullTieRegistryOrder", 0.8F, 0.8F, 0.2F, 40, 40, 1, "a"},
      {"FloorIsExclusive", 0.1F, 0.1F, 0.1F, 1, 1, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList list;
    list.push_back(std::make_unique<FakePlugin>("a", c.pa, c.ca, tagging("a")));
    list.push_back(std::make_unique<FakePlugin>("b", c.pb, c.cb, tagging("b")));
    list.push_back(std::make_unique<FakePlugin>("c", c.pc, c.cc, tagging("c")));
    PluginDispatcher d(std::move(list), 1000);
    std::optional<std::string_view> sticky;
    const CompressResult r = dispatch(d, "key=value", sticky);
    if (c.want.empty()) {
      EXPECT_EQ(reason(r), "no_plugin_candidate");
      // With no winner the dispatcher leaves the empty sticky variable empty.
      EXPECT_FALSE(sticky);
    } else {
      EXPECT_EQ(joined(r), c.want + ":key=value");
      // Comparing an optional with a value is false when the optional is empty, so this checks
      // both that a name was set and that it is the right one.
      EXPECT_EQ(sticky, c.want);
    }
  }
}

// Being preferred outweighs confidence: b wins with 0.3 against the 0.9 of a, at equal priority.
TEST_F(DispatcherTest, PreferredCandidatesGoFirst) {
  PluginList list;
  list.push_back(std::make_unique<FakePlugin>("a", 1, 0.9F, tagging("a")));
  list.push_back(std::make_unique<FakePlugin>("b", 1, 0.3F, tagging("b")));
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky;
  const std::string_view preferred[] = {"b"};
  EXPECT_EQ(joined(dispatch(d, "x=1", sticky, preferred)), "b:x=1");
}

TEST_F(DispatcherTest, GenericPluginsRankAfterASpecificPluginThatClaimsTheSlice) {
  // A generic plugin matches any text with paths or words; the plugin that
  // knows the kind of output goes first once it claims the slice (above 0.3),
  // and the generic one stays the fallback.
  struct Case {
    const char* name;
    // The generic rival stays at 0.9, so 0.4 wins by role and not by confidence, while exactly 0.3
    // is not yet a claim and loses.
    float specific;
    // Makes the specific plugin win the ranking and then refuse, so the slice has to move on to
    // the next candidate.
    bool specific_fails;
    std::string want;
  };
  const Case cases[] = {
      {"SpecificClaims", 0.4F, false, "specific"},
      {"SpecificAtTheClaimFloor", 0.3F, false, "generic"},
      {"SpecificWeak", 0.2F, false, "generic"},
      {"SpecificMoreSure", 0.95F, false, "specific"},
      {"SpecificFailsGenericFallsBack", 0.6F, true, "generic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList list;
    list.push_back(std::make_unique<FakePlugin>("generic", 1, 0.9F, tagging("generic"),
                                                std::vector<std::string_view>{}, RoutingRole::kGeneric));
    // Priority 200 against 1 puts the specific plugin last by number too, so neither priority nor,
    // below 0.9, confidence can explain its wins.
    list.push_back(std::make_unique<FakePlugin>("specific", 200, c.specific,
                                                c.specific_fails ? FakePlugin::Compress(failing) : tagging("specific")));
    PluginDispatcher d(std::move(list), 1000);
    std::optional<std::string_view> sticky;
    EXPECT_EQ(joined(dispatch(d, "a/b x=1", sticky)), c.want + ":a/b x=1");
    // The sticky name is that of the plugin whose result was used, so after a fallback it is
    // "generic" and not the plugin that was tried first.
    EXPECT_EQ(sticky, c.want);
  }
}

TEST_F(DispatcherTest, StickyPluginIsWeighedAgainstTheOthers) {
  constexpr float kNone = -1.0F;  // no match
  // "held" is the plugin named in sticky when the slice arrives and "rival" is the other one in
  // the list. The two roles and confidences decide between keeping the slice, handing it over and
  // passing it through.
  struct Case {
    const char* name;
    RoutingRole held_role;
    float held;
    RoutingRole rival_role;
    float rival;
    std::string text;
    // Empty when neither plugin may take the slice; the output is then the input text unchanged.
    std::string want_winner;
    std::string want_reason;
    // Tells whether the rival's detector may run at all. It must not after a firm sticky match,
    // nor when the quick skip ends the dispatch first.
    bool rival_asked;
  };
  const std::string plain = "plain words only";  // quick-skipped: no dispatch keyword
  // The held confidence steps down across the limits. At 0.9 it keeps the slice even against 0.99;
  // at 0.85 it loses to 0.88 but not to another 0.85; at 0.45 it no longer counts as sticky, and
  // the ranking gives the slice to the rival's 0.5.
  const Case cases[] = {
      // A firm sticky match keeps the slice without the others being asked.
      {"FirmKeepsOutright", RoutingRole::kSpecific, 0.9F, RoutingRole::kSpecific, 0.99F, "x=1", "held",
       "sticky_plugin", false},
      // Below that, a surer specific plugin takes the slice; an equal one does not.
      {"SurerRivalTakesIt", RoutingRole::kSpecific, 0.85F, RoutingRole::kSpecific, 0.88F, "x=1", "rival",
       "plugin_match", true},
      {"EqualRivalDoesNot", RoutingRole::kSpecific, 0.85F, RoutingRole::kSpecific, 0.85F, "x=1", "held",
       "sticky_plugin", true},
      {"GenericRivalDoesNot", RoutingRole::kSpecific, 0.6F, RoutingRole::kGeneric, 0.9F, "x=1", "held",
       "sticky_plugin", true},
      // A generic sticky plugin yields to any specific plugin that claims the slice.
      {"GenericYields", RoutingRole::kGeneric, 0.9F, RoutingRole::kSpecific, 0.4F, "x=1", "rival", "plugin_match",
       true},
      {"GenericKeepsUnclaimed", RoutingRole::kGeneric, 0.9F, RoutingRole::kSpecific, 0.3F, "x=1", "held",
       "sticky_plugin", true},
      // A sticky plugin keeps only what its own detector claims (above 0.5):
      // whatever it read before, a slice it does not detect, or detects
      // weakly, goes to the plugin that claims it, or passes through.
      {"UndetectedGoesToTheClaimant", RoutingRole::kSpecific, kNone, RoutingRole::kGeneric, 0.9F, "x=1", "rival",
       "plugin_match", true},
      {"WeakMatchYieldsToASurerOne", RoutingRole::kSpecific, 0.45F, RoutingRole::kSpecific, 0.5F, "x=1", "rival",
       "plugin_match", true},
      {"UndetectedPassesThrough", RoutingRole::kSpecific, kNone, RoutingRole::kSpecific, 0.05F, "x=1", "",
       "no_plugin_candidate", true},
      {"UndetectedQuickSkip", RoutingRole::kSpecific, kNone, RoutingRole::kSpecific, 0.9F, plain, "",
       "quick_skip_no_keyword", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList list;
    auto held = std::make_unique<FakePlugin>("held", 1, c.held, tagging("held"), std::vector<std::string_view>{},
                                             c.held_role);
    // Taken before the move. The unique_ptr changes hands but the plugin stays at its address, so
    // the pointer is good for as long as the dispatcher lives.
    const FakePlugin* held_view = held.get();
    list.push_back(std::move(held));
    auto rival = std::make_unique<FakePlugin>("rival", 1, c.rival, tagging("rival"), std::vector<std::string_view>{},
                                              c.rival_role);
    const FakePlugin* rival_view = rival.get();
    list.push_back(std::move(rival));
    PluginDispatcher d(std::move(list), 1000);
    std::optional<std::string_view> sticky = "held";
    const CompressResult r = dispatch(d, c.text, sticky);
    EXPECT_EQ(joined(r), c.want_winner.empty() ? c.text : c.want_winner + ":" + c.text);
    EXPECT_EQ(reason(r), c.want_reason);
    // A new name is written when the ranking finds a winner. A slice that passes through or is
    // quick-skipped leaves "held" in place for the next slice.
    EXPECT_EQ(sticky, c.want_reason == "plugin_match" ? c.want_winner : "held");
    EXPECT_EQ(rival_view->detections > 0, c.rival_asked);
    // Asking every plugin takes the sticky plugin's detection as it stands.
    EXPECT_EQ(held_view->detections, 1);
  }
}

TEST_F(DispatcherTest, StickyNeedsMoreThanHalfConfidence) {
  PluginList list;
  list.push_back(std::make_unique<FakePlugin>("half", 1, 0.5F, tagging("half")));
  list.push_back(std::make_unique<FakePlugin>("other", 9, 0.4F, tagging("other")));
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky = "half";
  // The sticky plugin at exactly 0.5 is not used as sticky; the ranking still picks it.
  const CompressResult r = dispatch(d, "x=1", sticky);
  // "half" wins on either path, by 0.5 against 0.4 in the ranking, so the reason is what tells the
  // two paths apart.
  EXPECT_EQ(reason(r), "plugin_match");
  EXPECT_EQ(sticky, "half");
}

TEST_F(DispatcherTest, FailuresAndExceptionsAreIsolatedAndBlacklisted) {
  auto thrower = std::make_unique<FakePlugin>("thrower", 1, 0.9F, throwing);
  auto failer = std::make_unique<FakePlugin>("failer", 2, 0.8F, failing);
  auto good = std::make_unique<FakePlugin>("good", 3, 0.7F, tagging("good"));
  // The plugins belong to the dispatcher after the moves below; these pointers let the test read
  // their call counters at the end.
  FakePlugin* thrower_raw = thrower.get();
  FakePlugin* failer_raw = failer.get();
  PluginList list;
  list.push_back(std::move(thrower));
  list.push_back(std::move(failer));
  list.push_back(std::move(good));
  PluginDispatcher d(std::move(list), 1000);
  for (int i = 0; i < 4; ++i) {
    // A fresh variable in each round, so "good" is not held from the round before and the slice
    // goes through the ranking again: thrower at 0.9, failer at 0.8, then good at 0.7. The
    // dispatcher stays the same, so the failures add up over the rounds.
    std::optional<std::string_view> sticky;
    const CompressResult r = dispatch(d, "x=1", sticky);
    EXPECT_EQ(joined(r), "good:x=1");
    EXPECT_EQ(sticky, "good");
  }
  // Three failures blacklist: the fourth slice called neither of them.
  EXPECT_EQ(thrower_raw->calls.load(), 3);
  EXPECT_EQ(failer_raw->calls.load(), 3);
  EXPECT_EQ(d.take_exception_counts().at("thrower"), 3);
}

TEST(DispatcherNamesTest, LookupsByNameFromConcurrentFirstCallers) {
  // The names are gathered on the first lookup, which several workers may
  // make at once; a name registered twice keeps its later place.
  constexpr std::size_t kNone = SIZE_MAX;
  // The places are positions in the list a, b, dup, c, dup. "dup" stands at 2 and 4 and must be
  // found at 4; an unknown or empty name finds nothing.
  const struct {
    std::string_view name;
    std::size_t place;
  } cases[] = {{"a", 0}, {"c", 3}, {"dup", 4}, {"missing", kNone}, {"", kNone}};
  // The names are gathered once for each dispatcher, so each round builds a new one to get another
  // first lookup.
  for (int round = 0; round < 20; ++round) {
    PluginList list;
    for (const char* name : {"a", "b", "dup", "c", "dup"}) {
      list.push_back(std::make_unique<FakePlugin>(name, 1, 0.5F, tagging(name)));
    }
    std::vector<const Plugin*> places;
    // The addresses are noted before the list moves away, to be compared with what find returns.
    for (const auto& plugin : list) places.push_back(plugin.get());
    const PluginDispatcher d(std::move(list), 1000);
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (std::size_t t = 0; t < 8; ++t) {
      // t is captured by value because the loop changes it. The rest is captured by reference,
      // which holds because the threads are joined before those locals go out of scope.
      callers.emplace_back([&, t] {
        // Spins until all the threads have been started, so that their first lookups fall as close
        // together as possible.
        while (!go.load()) {
        }
        for (std::size_t k = 0; k < std::size(cases); ++k) {
          // Each thread starts at another entry: thread 3 begins with "missing", thread 5 wraps
          // round to "a". The racing first lookups thus ask for different names.
          const auto& c = cases[(k + t) % std::size(cases)];
          // Mismatches are only counted here and checked once, after the join.
          if (d.find(c.name) != (c.place == kNone ? nullptr : places[c.place])) ++wrong;
        }
      });
    }
    go = true;
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
  }
}

TEST_F(DispatcherTest, AllCandidatesFailingPassesThroughDegraded) {
  PluginList list;
  list.push_back(std::make_unique<FakePlugin>("failer", 1, 0.9F, failing));
  PluginDispatcher d(std::move(list), 1000);
  // Names no plugin in the list. It must survive the dispatch, since a slice that no plugin
  // managed to compress gives no new winner.
  std::optional<std::string_view> sticky = "elsewhere";
  const CompressResult r = dispatch(d, "\x1B[31mx=1\x1B[0m", sticky);
  EXPECT_EQ(reason(r), "plugin_failed");
  EXPECT_EQ(joined(r), "x=1");  // escapes removed from the pass-through text
  EXPECT_EQ(sticky, "elsewhere");
  // The two escapes are ESC[31m with 5 bytes and ESC[0m with 4, together 9.
  EXPECT_EQ(d.take_stripped_escape_bytes(), 9u);
}

// Throws an int, a std::logic_error and a std::string from its three entry points. Two of these do
// not derive from std::exception, so a handler for that type alone would let them through.
class ThrowingDetector final : public Plugin {
 public:
  std::string_view name() const override { return "bad_detect"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { throw 42; }
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult{};
  }
  std::optional<std::string> unwrap(std::string_view) const override { throw std::logic_error("unwrap"); }
  std::optional<std::pair<std::string, std::string>> peel_document(std::string_view) const override {
    throw std::string("peel");
  }
};

// One dispatch, one unwrap and one peel each make the plugin throw once, which adds up to the
// three failures that blacklist it. Failures in different methods count towards the same limit.
TEST_F(DispatcherTest, ThrowingDetectUnwrapAndPeelAreIsolatedAndCounted) {
  PluginList list;
  list.push_back(std::make_unique<ThrowingDetector>());
  list.push_back(std::make_unique<FakePlugin>("good", 3, 0.7F, tagging("good")));
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky;
  EXPECT_EQ(joined(dispatch(d, "x=1", sticky)), "good:x=1");
  EXPECT_FALSE(d.unwrap_recursive("text"));
  // find still returns the plugin here, after two failures; the reference is needed because
  // peel_document asks one given plugin and not the whole list.
  EXPECT_FALSE(d.peel_document(*d.find("bad_detect"), "text"));
  // Taking the counts also clears them, so the check at the end sees only throws made after this
  // line.
  EXPECT_EQ(d.take_exception_counts().at("bad_detect"), 3);
  // Three failures in one call: the plugin is no longer asked.
  std::optional<std::string_view> none;
  EXPECT_EQ(joined(dispatch(d, "x=2", none)), "good:x=2");
  EXPECT_FALSE(d.take_exception_counts().contains("bad_detect"));
}

TEST_F(DispatcherTest, ThrowingStickyDetectorIsAskedAgainWithTheOthers) {
  PluginList list;
  list.push_back(std::make_unique<ThrowingDetector>());
  list.push_back(std::make_unique<FakePlugin>("good", 3, 0.7F, tagging("good")));
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky = "bad_detect";
  // The failed sticky plugin does not end the dispatch: the ranking goes on and "good" wins at
  // 0.7.
  EXPECT_EQ(joined(dispatch(d, "x=1", sticky)), "good:x=1");
  // A detection that threw is none to reuse: it runs and is counted once as
  // the sticky plugin's and once among all plugins.
  EXPECT_EQ(d.take_exception_counts().at("bad_detect"), 2);
  EXPECT_EQ(sticky, "good");
}

// Compresses, then throws when asked for its followers.
class ThrowingFollowers final : public Plugin {
 public:
  std::string_view name() const override { return "bad_followers"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {true, 0.9F}; }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult::single_text("kept:" + std::string(slice.text()), name());
  }
  std::vector<std::string_view> next_plugins() const override { throw std::runtime_error("followers"); }
};

// The follower list is asked for after compress has succeeded. A throw at that point is counted,
// but the text already produced stands.
TEST_F(DispatcherTest, ThrowingFollowerListKeepsTheResult) {
  PluginList list;
  list.push_back(std::make_unique<ThrowingFollowers>());
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky;
  EXPECT_EQ(joined(dispatch(d, "x=1", sticky)), "kept:x=1");
  EXPECT_EQ(d.take_exception_counts().at("bad_followers"), 1);
}

TEST_F(DispatcherTest, FollowersReplaceTextTokensAndStopAtDepthFive) {
  // Each plugin follows itself: the chain must stop after six plugins.
  PluginList list;
  list.push_back(std::make_unique<FakePlugin>("loop", 1, 0.9F, tagging("L"), std::vector<std::string_view>{"loop"}));
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky;
  // The first plugin turns "x=1" into "L:x=1", and each of the five follower steps puts one more
  // "L:" in front, which makes six.
  EXPECT_EQ(joined(dispatch(d, "x=1", sticky)), "L:L:L:L:L:L:x=1");
}

// "tail" would claim the piece at 0.9, so the lack of its prefix shows that the list ended before
// reaching it. What "lead" produced is kept.
TEST_F(DispatcherTest, FollowerThatNeverSucceedsEndsTheList) {
  PluginList list;
  list.push_back(std::make_unique<FakePlugin>("lead", 1, 0.9F, tagging("lead"),
                                              std::vector<std::string_view>{"missing", "failer", "tail"}));
  list.push_back(std::make_unique<FakePlugin>("failer", 9, 0.9F, failing));
  list.push_back(std::make_unique<FakePlugin>("tail", 9, 0.9F, tagging("tail")));
  PluginDispatcher d(std::move(list), 1000);
  std::optional<std::string_view> sticky;
  EXPECT_EQ(joined(dispatch(d, "x=1", sticky)), "lead:x=1");
}

// A specific follower applies its rules only to a piece its detector claims;
// a generic one (paths) to any piece. One that claims nothing passes the
// pieces on to the next follower.
TEST_F(DispatcherTest, FollowersTakeOnlyPiecesTheyDetect) {
  struct Case {
    const char* name;
    float follower_confidence;
    RoutingRole role;
    std::string want;
  };
  // Prefixes read from right to left. In Claims, lead gives "lead:x=1", the follower adds "f:" and
  // tail adds "tail:"; where the follower does not claim the piece, tail gets the text of lead
  // directly.
  const Case cases[] = {
      {"Claims", 0.9F, RoutingRole::kSpecific, "tail:f:lead:x=1"},
      {"DoesNotDetect", -1.0F, RoutingRole::kSpecific, "tail:lead:x=1"},
      {"BelowTheCandidateFloor", 0.05F, RoutingRole::kSpecific, "tail:lead:x=1"},
      {"Generic", -1.0F, RoutingRole::kGeneric, "tail:f:lead:x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList list;
    list.push_back(std::make_unique<FakePlugin>("lead", 1, 0.9F, tagging("lead"),
                                                std::vector<std::string_view>{"follower", "tail"}));
    auto follower = std::make_unique<FakePlugin>("follower", 9, c.follower_confidence, tagging("f"),
                                                 std::vector<std::string_view>{}, c.role);
    // Refers to the plugin object itself, so it stays valid after the unique_ptr moves into the
    // list.
    const FakePlugin& f = *follower;
    list.push_back(std::move(follower));
    list.push_back(std::make_unique<FakePlugin>("tail", 9, 0.9F, tagging("tail")));
    PluginDispatcher d(std::move(list), 1000);
    // At 0.9 a sticky plugin keeps the slice outright, so "lead" starts the chain whatever
    // confidence the follower has in the case at hand.
    std::optional<std::string_view> sticky = "lead";
    EXPECT_EQ(joined(dispatch(d, "x=1", sticky)), c.want);
    // Looks at compress calls and not at detections, because a follower may be asked whether it
    // knows a piece and still not be used.
    EXPECT_EQ(f.calls.load() > 0, c.want.find("f:") != std::string::npos);
  }
}

// Detects nothing, so it takes no part in the ranking and serves the unwrap path alone.
class Unwrapper final : public Plugin {
 public:
  std::string_view name() const override { return "unwrapper"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice&) const override { return {}; }
  PluginResult compress(const Slice&, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    return CompressResult{};
  }
  // Peels one "<>" layer per call.
  std::optional<std::string> unwrap(std::string_view text) const override {
    // The size check comes first because front() and back() must not be called on an empty view.
    // "<>" yields an empty string, which is still a successful peel and differs from nullopt.
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') return std::string(text.substr(1, text.size() - 2));
    return std::nullopt;
  }
};

TEST_F(DispatcherTest, UnwrapsAtMostFiveTimes) {
  PluginList list;
  list.push_back(std::make_unique<Unwrapper>());
  PluginDispatcher d(std::move(list), 1000);
  EXPECT_EQ(d.unwrap_recursive("<<x>>"), "x");
  // Six layers go in and five are peeled, so one is left.
  EXPECT_EQ(d.unwrap_recursive("<<<<<<x>>>>>>"), "<x>");
  // Text without a layer gives no value, not the text itself, so a caller can tell that nothing
  // was unwrapped.
  EXPECT_FALSE(d.unwrap_recursive("plain"));
}

// One dispatch of `slice` with fresh per-road state, directly or from a plan
// worked out first (as a chunk's idle workers do), and what came of it.
struct DispatchOutcome {
  CompressResult result;
  // An owned copy of the name, so an outcome can be kept and compared without regard to where the
  // dispatcher's view points.
  std::optional<std::string> sticky;
  std::unordered_map<std::string, std::int32_t> exceptions;
};

// sticky is taken by value, so the caller's variable stays as it was and can be used for both
// roads. With engine, dedup, arena and converter new on each call, what carries over between calls
// is the state inside the dispatcher, such as its failure counts.
DispatchOutcome dispatch_once(PluginDispatcher& d, const Slice& slice, std::optional<std::string_view> sticky,
                              bool planned) {
  DictionaryEngine engine(std::make_shared<DictionaryManager>());
  DedupEngine dedup{DedupConfig{}};
  Arena arena;
  TimestampConverter converter;
  const ContentAnalyzer analyzer;
  // Handed over as a callable, so the analysis runs when it is called. It refers to analyzer and
  // slice, which both outlive the dispatch below.
  const std::function<std::span<const std::string_view>()> preferred_of = [&] {
    return analyzer.candidate_plugins_for_slice(slice);
  };
  const DispatchContext ctx{engine, dedup, arena, converter};
  DispatchOutcome out;
  if (planned) {
    // The plan is made without the sticky name and without the context. Whatever depends on them
    // has to be settled in dispatch_planned_slice.
    SlicePlan plan = d.plan_slice(slice, preferred_of);
    out.result = d.dispatch_planned_slice(slice, plan, preferred_of, ctx, sticky);
  } else {
    out.result = d.dispatch_slice_sticky(slice, preferred_of, ctx, sticky);
  }
  if (sticky) out.sticky = std::string(*sticky);
  // Drained after each dispatch, so the counts cover this slice alone, throws during planning
  // included.
  out.exceptions = d.take_exception_counts();
  return out;
}

void expect_same_outcome(const DispatchOutcome& direct, const DispatchOutcome& planned) {
  EXPECT_EQ(planned.result.tokens, direct.result.tokens);
  EXPECT_EQ(planned.result.metadata, direct.result.metadata);
  EXPECT_EQ(planned.sticky, direct.sticky);
  EXPECT_EQ(planned.exceptions, direct.exceptions);
}

// Paragraphs of every corpus file (one per plugin), with and without terminal escapes.
std::vector<std::string> corpus_paragraphs() {
  std::vector<std::string> out;
  const std::filesystem::path root = brevitron::test_support::source_tree() / "tests/corpus";
  // The iterator gives the files in no fixed order. Each paragraph is run down both roads before
  // the next one, so the comparison does not depend on it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.file_size() > (1U << 20) || entry.path().filename() == "MANIFEST.tsv") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::size_t start = 0;
    // At most six paragraphs from a file keep the run short while still touching each kind of
    // output.
    for (int taken = 0; taken < 6 && start < text.size(); ++taken) {
      std::size_t end = text.find("\n\n", start);
      if (end == std::string::npos) end = text.size();
      // Long paragraphs are cut to their first 3000 bytes, which is still above the dispatchers'
      // limit of 1000. Two blank-line marks in a row give an empty paragraph, so empty slices can
      // be compared as well.
      out.push_back(text.substr(start, std::min<std::size_t>(end - start, 3000)));
      // Steps over the two newlines. After the last paragraph start lies beyond the end of the
      // text, which stops the loop.
      start = end + 2;
    }
  }
  out.push_back("\x1B[31merror:\x1B[0m src/main.c:3:1: expected ';'");
  return out;
}

TEST(PlannedDispatchTest, GivesWhatDirectDispatchGivesOnRealOutputs) {
  // Each road has its own dispatcher, because failures are remembered across slices. Both see the
  // same slices and sticky names in the same order, so their histories stay comparable.
  PluginDispatcher direct(get_plugins(), 1000);
  PluginDispatcher planned(get_plugins(), 1000);
  std::size_t slices = 0;
  for (const std::string& text : corpus_paragraphs()) {
    Slice slice;
    slice.content = text;
    slice.id = 1;
    const DispatchOutcome free_choice = dispatch_once(direct, slice, std::nullopt, false);
    expect_same_outcome(free_choice, dispatch_once(planned, slice, std::nullopt, true));
    // Sticky: the plugin the slice goes to anyway, two that rarely take it, one
    // that continues its document and a generic one.
    const std::string winner = free_choice.sticky.value_or("json");
    for (const std::string_view sticky : {std::string_view(winner), std::string_view("generic_text"),
                                          std::string_view("web_log"), std::string_view("vcs"),
                                          std::string_view("smart_path")}) {
      SCOPED_TRACE(std::string(sticky) + " on " + text.substr(0, 200));
      expect_same_outcome(dispatch_once(direct, slice, sticky, false), dispatch_once(planned, slice, sticky, true));
    }
    ++slices;
  }
  // Keeps the test from passing on a corpus with next to nothing to compare.
  EXPECT_GT(slices, 100U);
}

TEST_F(DispatcherTest, PlannedDispatchStillAsksTheStickyPluginOfAQuickSkipSlice) {
  // A short slice without a dispatch keyword skips the ranking, but the sticky
  // plugin is asked before that, with or without a plan.
  PluginList direct_list;
  // The lists own their plugins through unique_ptr and cannot be shared, so each dispatcher gets
  // an equal plugin of its own.
  direct_list.push_back(std::make_unique<FakePlugin>("prose", 1, 0.9F, tagging("prose")));
  PluginList planned_list;
  planned_list.push_back(std::make_unique<FakePlugin>("prose", 1, 0.9F, tagging("prose")));
  PluginDispatcher direct(std::move(direct_list), 1000);
  PluginDispatcher planned(std::move(planned_list), 1000);
  Slice slice;
  slice.content = "plain words only";
  for (const std::optional<std::string_view> sticky : {std::optional<std::string_view>("prose"),
                                                       std::optional<std::string_view>()}) {
    const DispatchOutcome want = dispatch_once(direct, slice, sticky, false);
    expect_same_outcome(want, dispatch_once(planned, slice, sticky, true));
    // Equal outcomes alone could also mean that both roads took the same wrong path, so the
    // expected reason is checked too.
    EXPECT_EQ(reason(want.result), sticky ? "sticky_plugin" : "quick_skip_no_keyword");
  }
}

TEST_F(DispatcherTest, PlannedDispatchCountsThrowingDetectorsAndBlacklistsAlike) {
  // Builds a new, equal set of plugins on each call, one for each dispatcher.
  const auto make = [] {
    PluginList list;
    list.push_back(std::make_unique<ThrowingDetector>());
    list.push_back(std::make_unique<FakePlugin>("good", 3, 0.7F, tagging("good")));
    list.push_back(std::make_unique<FakePlugin>("also", 4, 0.6F, tagging("also")));
    return list;
  };
  PluginDispatcher direct(make(), 1000);
  PluginDispatcher planned(make(), 1000);
  // Round 0 holds the throwing plugin and adds two failures, round 1 has no sticky plugin and adds
  // one. That reaches three, so the later rounds compare the two roads after the blacklisting.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Slice slice;
    slice.content = "x=" + std::to_string(i);
    // Sticky on the throwing detector: its throw counts once for the sticky
    // check and once for the ranking, with or without a plan.
    const std::optional<std::string_view> sticky = i % 2 == 0 ? std::optional<std::string_view>("bad_detect")
                                                              : std::nullopt;
    expect_same_outcome(dispatch_once(direct, slice, sticky, false), dispatch_once(planned, slice, sticky, true));
  }
  // Blacklisted on both roads: a slice without a sticky plugin asks it no more.
  Slice last;
  last.content = "x=9";
  for (PluginDispatcher* d : {&direct, &planned}) {
    // The address picks the road, so each dispatcher is asked for the last time in the way it was
    // used before.
    const DispatchOutcome out = dispatch_once(*d, last, std::nullopt, d == &planned);
    EXPECT_EQ(out.exceptions.count("bad_detect"), 0U);
    EXPECT_EQ(out.sticky, "good");
  }
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// A plugin that knows a listing's records by their head line ("Change N ..."),
// as a real detector does: the description cut from a record at its blank
// line is not known alone.
class RecordPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "records"; }
  std::uint8_t priority() const override { return 1; }
  Detection detect(const Slice& slice) const override {
    // A head counts at the start of the slice or at the start of a later line, but not in the
    // middle of one.
    const bool head = slice.text().starts_with("Change ") || slice.text().find("\nChange ") != std::string_view::npos;
    return Detection{head, head ? 0.9F : 0.0F};
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine&, DedupEngine&, Arena&) const override {
    // Succeeds with no tokens at all, which would make the slice vanish if the result were used.
    if (slice.text().starts_with("<!--")) return CompressResult{};  // its rules drop a comment
    return tagging("records")(slice);
  }
};

TEST_F(DispatcherTest, AnUnclaimedParagraphContinuesTheRunOfTheRecordBeforeIt) {
  struct Step {
    // The steps of a case are slices of one document in order, and each expected reason depends on
    // the steps before it.
    std::string text;
    std::string want_reason;
  };
  struct Case {
    const char* name;
    float rival;  // a specific rival's confidence on every slice (below zero: no match)
    std::vector<Step> steps;
  };
  // In the first case "Change 7" is won in the ranking and "Change 6" is then held as sticky at
  // 0.9. The indented paragraphs are known to neither plugin and go to "records" as a
  // continuation. With the rival at 0.6, the same kind of paragraph is claimed and goes to the
  // rival instead.
  const Case cases[] = {
      // Each description follows its head; a second paragraph of one goes on too.
      {"DescriptionsFollowTheirHeads",
       -1.0F,
       {{"Change 7 on 2024/03/01 by ann@ws\n", "plugin_match"},
        {"\tSplit the invoice mapper.\n", "run_continues"},
        {"\tReviewed by bob.\n", "run_continues"},
        {"Change 6 on 2024/03/02 by bob@ws\n", "sticky_plugin"},
        {"\tFix the rounding.\n", "run_continues"}}},
      // A paragraph that another specific plugin claims is that plugin's.
      {"AClaimedParagraphIsNotTaken",
       0.6F,
       {{"Change 7 on 2024/03/01 by ann@ws\n", "plugin_match"}, {"\tSplit the invoice mapper.\n", "plugin_match"}}},
      // Text the run's plugin does not know read after the run's last lines
      // either: more than a record head's worth of lines after its head.
      {"ARecordHeadTooFarBackEndsTheRun",
       -1.0F,
       {{"Change 7 on 2024/03/01 by ann@ws\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n", "plugin_match"},
        {"\tSplit the invoice mapper.\n", "no_plugin_candidate"}}},
      // A slice read only as a record's continuation is never dropped whole.
      {"AContinuationIsNotDropped",
       -1.0F,
       {{"Change 7 on 2024/03/01 by ann@ws\n", "plugin_match"}, {"<!-- lint: off. -->\n", "no_plugin_candidate"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginList list;
    list.push_back(std::make_unique<RecordPlugin>());
    list.push_back(std::make_unique<FakePlugin>("rival", 1, c.rival, tagging("rival")));
    PluginDispatcher d(std::move(list), 1000);
    for (const bool planned : {false, true}) {
      SCOPED_TRACE(planned ? "planned" : "direct");
      // Carries the run from slice to slice, where the other tests pass just a name. It is made
      // once for each road: a new one for each step would forget the record head, and sharing it
      // would let the first road influence the second.
      StickyRun run;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(step.text);
        Slice slice;
        slice.content = step.text;
        const auto none = [] { return std::span<const std::string_view>{}; };
        const DispatchContext ctx{engine_, dedup_, arena_, converter_};
        // The plan is made from the slice alone and knows nothing of the run, so the continuation
        // has to be recognised when the plan is dispatched.
        const CompressResult r = planned ? d.dispatch_planned_slice(slice, d.plan_slice(slice, none), none, ctx, run)
                                         : d.dispatch_slice_sticky(slice, none, ctx, run);
        EXPECT_EQ(reason(r), step.want_reason);
        if (step.want_reason == "run_continues") {
          // The continuation yields its own text only; the head that gave it to "records" must not
          // show up again in the output.
          EXPECT_EQ(joined(r), "records:" + step.text);
        }
      }
    }
  }
}

}  // namespace
}  // namespace brevitron
