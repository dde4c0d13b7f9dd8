#pragma once
// Chooses, slice by slice, which plugin compresses a slice, and runs it so that
// no plugin can fail the call: whatever a plugin throws or returns as an error
// is logged and counted, and the next candidate (or a pass-through) takes over.
// One dispatcher serves every worker of a call; its mutable tables each have a lock.

#include "core/common/aho_corasick.hpp"
#include "core/compression/plugin.hpp"
#include "core/text_slicer/slice.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevitron {

class Arena;
class DedupEngine;
class DictionaryEngine;
class SliceProfile;
class TimestampConverter;

// What one plugin did while an audit trace was open.
struct PluginAuditEffect {
  std::string plugin;
  std::uint8_t priority = 0;
  std::uint64_t invocations = 0;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_estimated_bytes = 0;
  bool changed = false;
};

struct ExecutorSettings {
  std::chrono::milliseconds budget{1000};
  bool catch_exceptions = true;
};

// Runs plugin compression. Nothing enforces the budget: plugins run to completion.
class SafeExecutor {
 public:
  SafeExecutor(std::chrono::milliseconds budget, bool catch_exceptions)
      : budget_(budget), catch_exceptions_(catch_exceptions) {}
  // With catch_exceptions on, anything thrown by `call` becomes kPluginException;
  // the message goes to the log, not into the error.
  PluginResult call_catching(const std::function<PluginResult()>& call) const;
  std::chrono::milliseconds budget() const { return budget_; }

 private:
  std::chrono::milliseconds budget_;
  bool catch_exceptions_;
};

// Everything a plugin compression receives besides the slice.
struct DispatchContext {
  const DictionaryEngine& dict;
  DedupEngine& dedup;
  Arena& arena;
  TimestampConverter& converter;
};

// The plugin reading the current run of slices, and the last lines of the
// slice it read last. One output cut at its blank lines falls into records a
// detector does not know alone (a change's description, a log message's last
// line): such a slice, which no specific plugin claims, continues the run when
// the plugin's detector claims it read after those lines.
struct StickyRun {
  std::optional<std::string_view> plugin;
  std::string tail;  // empty when the last slice went to no specific plugin

  StickyRun& operator=(std::optional<std::string_view> name) {
    plugin = name;
    tail.clear();
    return *this;
  }
  explicit operator bool() const { return plugin.has_value(); }
  std::string_view operator*() const { return *plugin; }
};

inline constexpr std::string_view kParseTierKey = "parse_tier";
inline constexpr std::string_view kParseReasonKey = "parse_reason";

// The part of dispatching a slice that depends on the slice alone: its text
// without terminal escapes, the keyword quick skip, every plugin's pre-check
// and detector, and the slice's preferred plugins when two or more detectors
// matched. Nothing in it touches the call's state, so it can be worked out on
// another thread ahead of the slice's turn; a detector's throw is kept and
// counted only when the slice is dispatched, in the order a dispatch without
// a plan would count it.
struct SlicePlan {
  struct Found {
    std::size_t plugin = 0;  // index in the dispatcher's plugin list
    Detection detection;
    std::optional<std::string> thrown;  // the detector threw: its message
  };
  std::optional<Slice> stripped;  // the slice without terminal escapes, when that changed it
  bool quick_skip = false;
  std::vector<Found> found;  // the plugins whose pre-check let the slice through, in list order
  std::optional<std::span<const std::string_view>> preferred;
};

class PluginDispatcher {
 public:
  PluginDispatcher(PluginList plugins, std::uint64_t budget_ms, ExecutorSettings settings = {});
  PluginDispatcher(const PluginDispatcher&) = delete;
  PluginDispatcher& operator=(const PluginDispatcher&) = delete;

  // Always returns a result. `sticky` is the caller's registry name slot; it is
  // replaced only when a ranked candidate wins the slice.
  //
  // The sticky plugin keeps a slice outright when it is specific and firmly
  // sure of it (0.9 or more). Otherwise every plugin is asked, and it keeps the
  // slice while it matches (above 0.5) and no specific plugin is surer, or,
  // when generic, while no specific plugin claims the slice (above 0.3); it
  // never keeps a slice its own detector does not claim. Among ranked
  // candidates, generic plugins go after every specific plugin that claims the
  // slice.
  CompressResult dispatch_slice_sticky(const Slice& slice, std::span<const std::string_view> preferred,
                                       DispatchContext ctx, std::optional<std::string_view>& sticky);
  // The same within a run of slices (see StickyRun): a slice that no specific
  // plugin claims stays with the run's specific plugin when its detector
  // claims the slice read after the end of the run's last slice.
  CompressResult dispatch_slice_sticky(const Slice& slice,
                                       const std::function<std::span<const std::string_view>()>& preferred_of,
                                       DispatchContext ctx, StickyRun& run);
  // The same, with the preferred plugins asked for only when two or more
  // candidates are left to order: classifying a slice costs as much as several
  // detectors, and most slices never need it.
  CompressResult dispatch_slice_sticky(const Slice& slice,
                                       const std::function<std::span<const std::string_view>()>& preferred_of,
                                       DispatchContext ctx, std::optional<std::string_view>& sticky);
  // The plan of `slice` (see SlicePlan); `preferred_of` as above.
  SlicePlan plan_slice(const Slice& slice,
                       const std::function<std::span<const std::string_view>()>& preferred_of) const;
  // As dispatch_slice_sticky, with the slice's detection taken from `plan`.
  // The one difference: the sticky plugin's detector is not run on a slice its
  // pre-check turned away, which can change nothing but whether a detector
  // that throws on such a slice is counted.
  CompressResult dispatch_planned_slice(const Slice& slice, const SlicePlan& plan,
                                        const std::function<std::span<const std::string_view>()>& preferred_of,
                                        DispatchContext ctx, std::optional<std::string_view>& sticky);
  CompressResult dispatch_planned_slice(const Slice& slice, const SlicePlan& plan,
                                        const std::function<std::span<const std::string_view>()>& preferred_of,
                                        DispatchContext ctx, StickyRun& run);
  // One plugin and its followers; nullopt on failure or a refused depth.
  std::optional<CompressResult> execute_plugin_chain_fast(const Plugin& plugin, const Slice& slice,
                                                          DispatchContext ctx, std::size_t depth);
  // Whether a follower of a chain takes `piece` of its leader's output.
  bool follows_into(const Plugin& follower, const Slice& piece);
  // The text after at most five rounds of unwrapping; nullopt when no plugin unwraps it.
  std::optional<std::string> unwrap_recursive(std::string_view text);

  void record_plugin_failure(std::string_view name);

  const Plugin* find(std::string_view name) const;
  const PluginList& plugins() const { return plugins_; }

  // The first plugin of the list that reads an input with these ends whole
  // (see Plugin::reads_whole), isolated like every other plugin call; null when none does.
  const Plugin* whole_reader(std::string_view head, std::string_view tail);
  // The plugin that reads `text`, a whole input of a few KiB, as one output:
  // the one specific plugin whose detector claims the whole text as surely as
  // a sticky plugin must. Null for longer text, or when no plugin or more than
  // one claims it so (two outputs, prose). Cut at its blank lines, such an
  // output (a commit listing, a startup log) falls into records that no
  // detector knows alone, and each goes to a different plugin.
  const Plugin* short_output_reader(std::string_view text);
  // `plugin` and its followers on a slice that is a whole input (terminal
  // escapes removed first, as for every slice); nullopt when it fails.
  std::optional<CompressResult> dispatch_whole(const Plugin& plugin, const Slice& slice, DispatchContext ctx);
  // The steps of `text` as the first plugin that reads it as a shell
  // transcript gives them, isolated like every other plugin call; nullopt
  // when no plugin does.
  std::optional<std::vector<TranscriptStep>> transcript_steps(std::string_view text);
  // `plugin` and its followers on `output`, what one command of a transcript
  // printed, when the plugin's own detector claims it (terminal escapes
  // removed first, as for every slice); nullopt when it does not, or fails.
  std::optional<CompressResult> dispatch_own_output(const Plugin& plugin, const Slice& output, DispatchContext ctx);
  // A plugin's envelope/body split, isolated like every other plugin call.
  std::optional<std::pair<std::string, std::string>> peel_document(const Plugin& plugin, std::string_view text);

  std::unordered_map<std::string, std::int32_t> take_exception_counts();
  void begin_audit_trace();
  std::vector<PluginAuditEffect> take_audit_effects();
  std::uint64_t take_stripped_escape_bytes() { return stripped_bytes_.exchange(0); }

  // The dispatcher's own pass-through and tagging steps.
  static CompressResult passthrough(std::string text, std::string_view tier, std::string_view reason);
  static CompressResult with_parse_tier(CompressResult result, std::string_view tier, std::string_view reason);

 private:
  struct Candidate {
    const Plugin* plugin;
    float confidence;
    bool preferred = false;
    // A generic plugin while a specific one claims the slice: ranked after it.
    bool yields = false;
  };
  // The sticky plugin of a slice and what its detector said of it.
  struct Held {
    const Plugin* plugin = nullptr;
    Detection detection;
    // Its detector ran to the end on the slice: asking all plugins takes this
    // detection instead of running the same detector on the same text again.
    bool detected = false;
    bool failed = false;  // it was run on the slice already, and failed
  };
  // The sticky plugin keeps the slice outright (without the others being
  // asked), or after its quick skip; nullopt when it does not, or fails.
  std::optional<CompressResult> keep_outright(const Slice& slice, Held& held, DispatchContext ctx);
  CompressResult quick_skip(const Slice& slice, Held& held, DispatchContext ctx, StickyRun& run);
  // The run's specific plugin keeps a slice it does not claim alone when it
  // claims the slice read after the run's last lines; nullopt when it does not.
  std::optional<CompressResult> continue_run(const Slice& slice, Held& held, DispatchContext ctx,
                                             const StickyRun& run);
  // Weighs the sticky plugin against the matched candidates, ranks them and
  // compresses the slice with the first that succeeds; shared by both dispatches.
  CompressResult compress_ranked(const Slice& slice, std::vector<Candidate>& candidates, Held& held,
                                 const std::function<std::span<const std::string_view>()>& preferred_of,
                                 DispatchContext ctx, StickyRun& run);
  // Whether a specific plugin claims the slice, and the confidence of the
  // surest specific plugin besides the sticky one.
  struct Contest {
    bool claimed = false;
    float rival = 0.0F;
  };
  static Contest contest_of(std::span<const Candidate> candidates, const Plugin* held);
  // The sticky plugin keeps a slice its own detector claims unless it is
  // contested; nullopt when it does not keep it, or fails.
  std::optional<CompressResult> keep_uncontested(const Slice& slice, Held& held, const Contest& contest,
                                                 DispatchContext ctx);
  // The candidates in the order they are tried, the unsure ones dropped.
  static void rank_candidates(std::vector<Candidate>& candidates, bool claimed,
                              const std::function<std::span<const std::string_view>()>& preferred_of);
  // The slice compressed by the first ranked candidate that succeeds.
  CompressResult run_first_success(const Slice& slice, std::span<const Candidate> ranked, DispatchContext ctx,
                                   StickyRun& run);
  Detection detect_isolated(const Plugin& plugin, const Slice& slice);
  // The same; none when the detector threw.
  std::optional<Detection> try_detect(const Plugin& plugin, const Slice& slice);
  bool failed_too_often(std::string_view name) const;
  // Asked for every plugin of every ranked slice: without a failure in the
  // call the answer needs no lock, and the plugin's name (a virtual call into
  // the plugin's own code) is asked for only after a failure.
  bool blacklisted(const Plugin& plugin) const {
    return any_failures_.load(std::memory_order_acquire) != 0 && failed_too_often(plugin.name());
  }
  // The plugins by name, built on the first lookup: a call that never looks a
  // plugin up by name (one slice, no sticky plugin) does not ask every plugin
  // for its name. Safe for concurrent first callers.
  const std::unordered_map<std::string_view, std::size_t>& name_index() const;
  std::optional<std::size_t> index_of(std::string_view name) const;
  static bool may_detect_isolated(const Plugin& plugin, const Slice& slice, const SliceProfile& profile);
  void record_exception(std::string_view name, std::string_view message);

  PluginList plugins_;
  SafeExecutor executor_;
  mutable std::once_flag name_index_once_;
  mutable std::unordered_map<std::string_view, std::size_t> name_index_;
  const AhoCorasick* keywords_;

  mutable std::mutex failures_mutex_;
  std::unordered_map<std::string, std::uint32_t> failures_;
  // Zero while no plugin has failed in this call: the usual case, which then
  // skips the locked lookup for each plugin of each slice.
  std::atomic<std::uint32_t> any_failures_{0};
  std::mutex exception_counts_mutex_;
  std::unordered_map<std::string, std::int32_t> exception_counts_;
  std::mutex audit_mutex_;
  std::vector<PluginAuditEffect> audit_effects_;
  std::atomic<bool> audit_on_{false};
  std::atomic<std::uint64_t> stripped_bytes_{0};
};

// The dispatch keywords, in order; a short slice with none of them passes through.
std::span<const std::string_view> dispatch_keywords();

}  // namespace brevitron
