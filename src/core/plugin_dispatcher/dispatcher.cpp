#include "core/plugin_dispatcher/dispatcher.hpp"

#include "core/common/arena.hpp"
#include "core/common/log.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <array>
#include <exception>

namespace brevitron {
namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 29> kKeywords = {
    "gcc"sv, "g++"sv, "make["sv, "error:"sv, "warning:"sv, "note:"sv, "at "sv, "Traceback"sv, "Exception"sv,
    "Caused by:"sv, "{"sv, "["sv, "http"sv, "https"sv, "diff --git"sv, "--- "sv, "+++ "sv, "SELECT"sv,
    "INSERT"sv, "UPDATE"sv, "DELETE"sv, "/"sv, "\\"sv, "."sv, "-"sv, "_"sv, ":"sv, "="sv, "toml"sv};

// Short slices without any keyword are plain prose: no plugin is worth detecting.
constexpr std::size_t kQuickSkipMaxBytes = 999;
// The sticky plugin must be clearly confident; ranked candidates only above noise.
constexpr float kStickyConfidence = 0.5F;
constexpr float kCandidateConfidence = 0.1F;
// A sticky plugin this sure of a slice keeps it without the others being
// asked: below it a detector itself reports only part of the evidence for its
// format, and a plugin that knows the slice better may be found.
constexpr float kFirmConfidence = 0.9F;
// A specific plugin above this claims the slice (weighted detectors match
// above the same sum): generic plugins then rank after it.
constexpr float kClaimConfidence = 0.3F;
// A whole input up to this size is one tool's output more often than not:
// a few KiB of a commit listing, a test report or a startup log.
constexpr std::size_t kShortOutputBytes = 16 * 1024;
// The end of a run's last slice that the next slice is read after: enough
// for the record head a cut paragraph belongs to (a change's header line, a
// revision's header and paths), little to copy per slice.
constexpr std::size_t kRunTailLines = 12;
constexpr std::size_t kRunTailBytes = 2048;
// A chain runs the chosen plugin at depth 0 and followers down to this depth.
constexpr std::size_t kMaxChainDepth = 5;
// More failures than this in one call and a plugin is left out of the ranking.
constexpr std::uint32_t kBlacklistFailures = 2;
constexpr int kMaxUnwrapRounds = 5;

const AhoCorasick& keyword_matcher() {
  static const AhoCorasick& matcher = *new AhoCorasick(std::vector<std::string>(kKeywords.begin(), kKeywords.end()));
  return matcher;
}

std::uint64_t estimate_size(const TokenList& tokens) {
  std::uint64_t total = 0;
  for (const Token& t : tokens) total += t.size_estimate();
  return total;
}

std::string exception_message(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "<non-string panic payload>";
  }
}

// Confidences that do not compare (NaN) count as equal.
bool more_confident(float a, float b) { return a > b; }

bool is_generic(const Plugin& plugin) { return plugin.routing_role() == RoutingRole::kGeneric; }

bool sticky_match(const Detection& d) { return d.matched && d.confidence > kStickyConfidence; }

// The last whole lines of `text`, at most kRunTailLines and kRunTailBytes.
std::string_view run_tail(std::string_view text) {
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  std::size_t start = end;
  for (std::size_t lines = 0; lines < kRunTailLines && start > 0; ++lines) {
    // `start` is the end of the text or the first byte after a line feed.
    const std::size_t before = lines == 0 ? start : start - 1;
    const std::size_t nl = before == 0 ? std::string_view::npos : text.rfind('\n', before - 1);
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    if (end - line_start > kRunTailBytes) break;
    start = line_start;
  }
  return text.substr(start, end - start);
}

// What the next slice of the run is read after: the slice's tail when a
// specific plugin took it, nothing otherwise.
void note_run(StickyRun& run, const CompressResult& result, std::string_view text, const Plugin* taker) {
  std::string_view reason;
  if (result.metadata) {
    if (const std::string* found = result.metadata->find(kParseReasonKey)) reason = *found;
  }
  const bool taken = taker != nullptr && !is_generic(*taker);
  if (taken && reason == "run_continues") {
    // The record goes on: what it continues stays in front of it (without
    // the blank line between, which is no evidence of anything).
    std::string joined = std::move(run.tail);
    joined.append("\n").append(text);
    run.tail.assign(run_tail(joined));
    return;
  }
  run.tail.clear();
  if (taken && (reason == "sticky_plugin" || reason == "plugin_match")) run.tail.assign(run_tail(text));
}

}  // namespace

std::span<const std::string_view> dispatch_keywords() { return kKeywords; }

PluginResult SafeExecutor::call_catching(const std::function<PluginResult()>& call) const {
  if (!catch_exceptions_) return call();
  try {
    return call();
  } catch (...) {
    log::error("E_EXECUTION_PLUGIN_PANIC: {}", exception_message(std::current_exception()));
    return std::unexpected(ExecutionError::plugin_exception());
  }
}

PluginDispatcher::PluginDispatcher(PluginList plugins, std::uint64_t budget_ms, ExecutorSettings settings)
    : plugins_(std::move(plugins)),
      executor_(std::chrono::milliseconds(budget_ms), settings.catch_exceptions),
      keywords_(&keyword_matcher()) {}

const std::unordered_map<std::string_view, std::size_t>& PluginDispatcher::name_index() const {
  std::call_once(name_index_once_, [this] {
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
      const std::string_view name = plugins_[i]->name();
      auto [it, inserted] = name_index_.emplace(name, i);
      if (!inserted) {
        it->second = i;
        log::warn("duplicate plugin name registered: {}", name);
      }
    }
  });
  return name_index_;
}

std::optional<std::size_t> PluginDispatcher::index_of(std::string_view name) const {
  const auto& index = name_index();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

const Plugin* PluginDispatcher::find(std::string_view name) const {
  const std::optional<std::size_t> index = index_of(name);
  return index ? plugins_[*index].get() : nullptr;
}

bool PluginDispatcher::failed_too_often(std::string_view name) const {
  std::lock_guard lock(failures_mutex_);
  auto it = failures_.find(std::string(name));
  return it != failures_.end() && it->second > kBlacklistFailures;
}

void PluginDispatcher::record_plugin_failure(std::string_view name) {
  {
    std::lock_guard lock(failures_mutex_);
    ++failures_[std::string(name)];
    any_failures_.store(1, std::memory_order_release);
  }
  log::warn("plugin '{}' recorded failure (blacklist counting)", name);
}

void PluginDispatcher::record_exception(std::string_view name, std::string_view message) {
  log::error("E_EXECUTION_PLUGIN_PANIC: {}", message);
  {
    std::lock_guard lock(exception_counts_mutex_);
    ++exception_counts_[std::string(name)];
  }
  record_plugin_failure(name);
}

Detection PluginDispatcher::detect_isolated(const Plugin& plugin, const Slice& slice) {
  return try_detect(plugin, slice).value_or(Detection{});
}

std::optional<Detection> PluginDispatcher::try_detect(const Plugin& plugin, const Slice& slice) {
  // A detector that throws is treated like a compression that throws: counted,
  // logged, and the plugin does not take the slice.
  try {
    return plugin.detect(slice);
  } catch (...) {
    record_exception(plugin.name(), exception_message(std::current_exception()));
    return std::nullopt;
  }
}

bool PluginDispatcher::may_detect_isolated(const Plugin& plugin, const Slice& slice, const SliceProfile& profile) {
  // A pre-check that throws decides nothing: the isolated detector runs.
  try {
    return plugin.may_detect(slice, profile);
  } catch (...) {
    return true;
  }
}

CompressResult PluginDispatcher::with_parse_tier(CompressResult result, std::string_view tier,
                                                 std::string_view reason) {
  if (!result.metadata) result.metadata.emplace();
  result.metadata->insert_or_assign(std::string(kParseTierKey), std::string(tier));
  result.metadata->insert_or_assign(std::string(kParseReasonKey), std::string(reason));
  return result;
}

CompressResult PluginDispatcher::passthrough(std::string text, std::string_view tier, std::string_view reason) {
  CompressResult result;
  result.tokens.push_back(Token::make_text(std::move(text)));
  return with_parse_tier(std::move(result), tier, reason);
}

std::optional<CompressResult> PluginDispatcher::execute_plugin_chain_fast(const Plugin& plugin, const Slice& slice,
                                                                          DispatchContext ctx, std::size_t depth) {
  if (depth > kMaxChainDepth) return std::nullopt;
  const std::string_view name = plugin.name();
  PluginResult outcome = executor_.call_catching(
      [&] { return plugin.compress_with_context(slice, ctx.dict, ctx.dedup, ctx.arena, ctx.converter); });
  if (!outcome) {
    if (outcome.error().kind == ExecutionError::Kind::kPluginException) {
      {
        std::lock_guard lock(exception_counts_mutex_);
        ++exception_counts_[std::string(name)];
      }
    } else {
      log::warn("plugin '{}' execution error: {}", name, outcome.error().display());
    }
    record_plugin_failure(name);
    return std::nullopt;
  }
  CompressResult result = std::move(*outcome);

  if (audit_on_.load(std::memory_order_relaxed)) {
    const std::uint64_t estimate = estimate_size(result.tokens);
    std::lock_guard lock(audit_mutex_);
    auto it = std::find_if(audit_effects_.begin(), audit_effects_.end(),
                           [&](const PluginAuditEffect& e) { return e.plugin == name; });
    if (it == audit_effects_.end()) {
      audit_effects_.push_back(PluginAuditEffect{std::string(name), plugin.priority(), 0, 0, 0, false});
      it = std::prev(audit_effects_.end());
    }
    ++it->invocations;
    it->input_bytes += slice.content.size();
    it->output_estimated_bytes += estimate;
    if (slice.content.size() != estimate) it->changed = true;
  }

  std::vector<std::string_view> followers;
  try {
    followers = plugin.next_plugins();
  } catch (...) {
    record_exception(name, exception_message(std::current_exception()));
  }
  for (std::string_view follower_name : followers) {
    const Plugin* follower = find(follower_name);
    if (follower == nullptr) continue;
    TokenList next;
    next.reserve(result.tokens.size());
    bool claimed = false;
    bool any = false;
    for (Token& token : result.tokens) {
      if (!token.is_text()) {
        next.push_back(std::move(token));
        continue;
      }
      Slice sub = slice.with_content(token.text, 0);
      if (!follows_into(*follower, sub)) {
        next.push_back(std::move(token));
        continue;
      }
      claimed = true;
      if (auto sub_result = execute_plugin_chain_fast(*follower, sub, ctx, depth + 1)) {
        any = true;
        for (Token& t : sub_result->tokens) next.push_back(std::move(t));
      } else {
        next.push_back(std::move(token));
      }
    }
    result.tokens = std::move(next);
    if (claimed && !any) break;
  }
  return result;
}

bool PluginDispatcher::follows_into(const Plugin& follower, const Slice& piece) {
  // A generic follower (paths, code) applies to any text. A specific one
  // reads one kind of output and keeps a piece only when its own detector
  // claims it: a session's block of psql or redis-cli output is no build log
  // for a build tool's rules to cut down to its error lines.
  if (is_generic(follower)) return true;
  const SliceProfile profile(piece.content);
  if (!may_detect_isolated(follower, piece, profile)) return false;
  const Detection d = detect_isolated(follower, piece);
  return d.matched && d.confidence > kCandidateConfidence;
}

CompressResult PluginDispatcher::dispatch_slice_sticky(const Slice& original, std::span<const std::string_view> preferred,
                                                       DispatchContext ctx, std::optional<std::string_view>& sticky) {
  return dispatch_slice_sticky(original, [preferred] { return preferred; }, ctx, sticky);
}

CompressResult PluginDispatcher::dispatch_slice_sticky(
    const Slice& original, const std::function<std::span<const std::string_view>()>& preferred_of,
    DispatchContext ctx, std::optional<std::string_view>& sticky) {
  StickyRun run;
  run.plugin = sticky;
  CompressResult result = dispatch_slice_sticky(original, preferred_of, ctx, run);
  sticky = run.plugin;
  return result;
}

CompressResult PluginDispatcher::dispatch_planned_slice(
    const Slice& original, const SlicePlan& plan,
    const std::function<std::span<const std::string_view>()>& preferred_of, DispatchContext ctx,
    std::optional<std::string_view>& sticky) {
  StickyRun run;
  run.plugin = sticky;
  CompressResult result = dispatch_planned_slice(original, plan, preferred_of, ctx, run);
  sticky = run.plugin;
  return result;
}

CompressResult PluginDispatcher::dispatch_slice_sticky(
    const Slice& original, const std::function<std::span<const std::string_view>()>& preferred_of,
    DispatchContext ctx, StickyRun& sticky) {
  std::optional<Slice> stripped;
  if (std::optional<std::string> cleaned = text::strip_ansi_if_changed(original.content)) {
    stripped_bytes_.fetch_add(original.content.size() - cleaned->size(), std::memory_order_relaxed);
    stripped = original.with_content(std::move(*cleaned), original.id);
  }
  const Slice& slice = stripped ? *stripped : original;
  // The run's next slice is read after this one's end when a specific plugin took it.
  const auto ran = [&](CompressResult result) {
    note_run(sticky, result, slice.content, sticky ? find(*sticky) : nullptr);
    return result;
  };

  Held held;
  if (sticky) {
    if (const Plugin* plugin = find(*sticky)) {
      const std::optional<Detection> detection = try_detect(*plugin, slice);
      held = Held{plugin, detection.value_or(Detection{}), detection.has_value()};
      if (auto result = keep_outright(slice, held, ctx)) return ran(std::move(*result));
    }
  }

  if (slice.content.size() <= kQuickSkipMaxBytes && !keywords_->contains_any(slice.content)) {
    return ran(quick_skip(slice, held, ctx, sticky));
  }

  std::vector<Candidate> candidates;
  const SliceProfile profile(slice.content);
  for (const auto& plugin : plugins_) {
    if (blacklisted(*plugin)) continue;
    if (!may_detect_isolated(*plugin, slice, profile)) continue;
    // Detectors are pure: the sticky plugin's answer stands. One that threw
    // runs again, so that it is counted as often as every other failure.
    const Detection d =
        plugin.get() == held.plugin && held.detected ? held.detection : detect_isolated(*plugin, slice);
    if (d.matched) candidates.push_back(Candidate{plugin.get(), d.confidence});
  }
  return ran(compress_ranked(slice, candidates, held, preferred_of, ctx, sticky));
}

SlicePlan PluginDispatcher::plan_slice(const Slice& original,
                                       const std::function<std::span<const std::string_view>()>& preferred_of) const {
  SlicePlan plan;
  if (std::optional<std::string> cleaned = text::strip_ansi_if_changed(original.content)) {
    plan.stripped = original.with_content(std::move(*cleaned), original.id);
  }
  const Slice& slice = plan.stripped ? *plan.stripped : original;
  if (slice.content.size() <= kQuickSkipMaxBytes && !keywords_->contains_any(slice.content)) {
    plan.quick_skip = true;
    return plan;
  }
  const SliceProfile profile(slice.content);
  std::size_t matched = 0;
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    const Plugin& plugin = *plugins_[i];
    if (!may_detect_isolated(plugin, slice, profile)) continue;
    SlicePlan::Found& found = plan.found.emplace_back();
    found.plugin = i;
    try {
      found.detection = plugin.detect(slice);
    } catch (...) {
      found.detection = Detection{};
      found.thrown = exception_message(std::current_exception());
    }
    if (found.detection.matched && found.detection.confidence > kCandidateConfidence) ++matched;
  }
  // Blacklisting can only take candidates away, so a slice that needs its
  // preferred plugins at its turn has two or more here too.
  if (matched >= 2) plan.preferred = preferred_of();
  return plan;
}

CompressResult PluginDispatcher::dispatch_planned_slice(
    const Slice& original, const SlicePlan& plan,
    const std::function<std::span<const std::string_view>()>& preferred_of, DispatchContext ctx,
    StickyRun& sticky) {
  if (plan.stripped) {
    stripped_bytes_.fetch_add(original.content.size() - plan.stripped->content.size(), std::memory_order_relaxed);
  }
  const Slice& slice = plan.stripped ? *plan.stripped : original;
  // The run's next slice is read after this one's end when a specific plugin took it.
  const auto ran = [&](CompressResult result) {
    note_run(sticky, result, slice.content, sticky ? find(*sticky) : nullptr);
    return result;
  };
  const auto found_for = [&](std::size_t index) -> const SlicePlan::Found* {
    for (const SlicePlan::Found& f : plan.found) {
      if (f.plugin == index) return &f;
    }
    return nullptr;
  };

  Held held;
  if (sticky) {
    if (const std::optional<std::size_t> index = index_of(*sticky)) {
      const Plugin& plugin = *plugins_[*index];
      // A plan stops at the quick skip, which comes after the sticky check:
      // such a slice still asks its sticky plugin here.
      held.plugin = &plugin;
      if (plan.quick_skip) {
        held.detection = detect_isolated(plugin, slice);
      } else if (const SlicePlan::Found* f = found_for(*index)) {
        if (f->thrown) record_exception(plugin.name(), *f->thrown);
        held.detection = f->detection;
      }
      if (auto result = keep_outright(slice, held, ctx)) return ran(std::move(*result));
    }
  }

  if (plan.quick_skip) return ran(quick_skip(slice, held, ctx, sticky));

  std::vector<Candidate> candidates;
  for (const SlicePlan::Found& f : plan.found) {
    const Plugin& plugin = *plugins_[f.plugin];
    if (blacklisted(plugin)) continue;
    if (f.thrown) {
      record_exception(plugin.name(), *f.thrown);
      continue;
    }
    if (f.detection.matched) candidates.push_back(Candidate{&plugin, f.detection.confidence});
  }
  const auto preferred = [&] { return plan.preferred ? *plan.preferred : preferred_of(); };
  return ran(compress_ranked(slice, candidates, held, preferred, ctx, sticky));
}

std::optional<CompressResult> PluginDispatcher::keep_outright(const Slice& slice, Held& held, DispatchContext ctx) {
  const bool firm = sticky_match(held.detection) && held.detection.confidence >= kFirmConfidence;
  if (held.plugin == nullptr || is_generic(*held.plugin) || !firm) return std::nullopt;
  if (auto result = execute_plugin_chain_fast(*held.plugin, slice, ctx, 0)) {
    return with_parse_tier(std::move(*result), "full", "sticky_plugin");
  }
  held.failed = true;
  return std::nullopt;
}

CompressResult PluginDispatcher::quick_skip(const Slice& slice, Held& held, DispatchContext ctx, StickyRun& run) {
  // No plugin is worth detecting on such a slice, so none contests the sticky
  // plugin: it keeps the slice when its own detector claims it.
  if (held.plugin != nullptr && !held.failed && sticky_match(held.detection)) {
    if (auto result = execute_plugin_chain_fast(*held.plugin, slice, ctx, 0)) {
      return with_parse_tier(std::move(*result), "full", "sticky_plugin");
    }
  }
  if (auto result = continue_run(slice, held, ctx, run)) return std::move(*result);
  return passthrough(slice.content, "passthrough", "quick_skip_no_keyword");
}

std::optional<CompressResult> PluginDispatcher::continue_run(const Slice& slice, Held& held, DispatchContext ctx,
                                                             const StickyRun& run) {
  if (held.plugin == nullptr || held.failed || is_generic(*held.plugin) || run.tail.empty()) return std::nullopt;
  if (sticky_match(held.detection)) return std::nullopt;  // it was weighed on the slice alone
  Slice joined;
  joined.content.reserve(run.tail.size() + 2 + slice.content.size());
  joined.content.append(run.tail).append("\n\n").append(slice.content);
  // Claimed, not surely matched: the run's plugin took the slice before on
  // that much evidence, and the joined text holds no more of it.
  const Detection d = detect_isolated(*held.plugin, joined);
  if (!(d.matched && d.confidence > kClaimConfidence)) return std::nullopt;
  std::optional<CompressResult> result = execute_plugin_chain_fast(*held.plugin, slice, ctx, 0);
  if (!result) {
    held.failed = true;
    return std::nullopt;
  }
  // Read on the strength of the record before it, a slice is compacted but
  // never dropped whole: leaving nothing of it takes knowing it alone.
  const bool leaves_text = std::any_of(result->tokens.begin(), result->tokens.end(),
                                       [](const Token& t) { return t.is_ref() || !t.text.empty(); });
  if (!leaves_text) return std::nullopt;
  return with_parse_tier(std::move(*result), "full", "run_continues");
}

PluginDispatcher::Contest PluginDispatcher::contest_of(std::span<const Candidate> candidates, const Plugin* held) {
  Contest contest;
  for (const Candidate& c : candidates) {
    if (is_generic(*c.plugin)) continue;
    contest.claimed |= c.confidence > kClaimConfidence;
    if (c.plugin != held && c.confidence > contest.rival) contest.rival = c.confidence;
  }
  return contest;
}

std::optional<CompressResult> PluginDispatcher::keep_uncontested(const Slice& slice, Held& held,
                                                                 const Contest& contest, DispatchContext ctx) {
  // Contested: a generic plugin while a specific plugin claims the slice, a
  // specific one while another is surer. A plugin never applies its rules to
  // a slice it does not detect, whatever it read before.
  if (held.plugin == nullptr || held.failed || !sticky_match(held.detection)) return std::nullopt;
  const bool keeps = is_generic(*held.plugin) ? !contest.claimed
                                              : !more_confident(contest.rival, held.detection.confidence);
  if (!keeps) return std::nullopt;
  if (auto result = execute_plugin_chain_fast(*held.plugin, slice, ctx, 0)) {
    return with_parse_tier(std::move(*result), "full", "sticky_plugin");
  }
  held.failed = true;
  return std::nullopt;
}

void PluginDispatcher::rank_candidates(std::vector<Candidate>& candidates, bool claimed,
                                       const std::function<std::span<const std::string_view>()>& preferred_of) {
  for (Candidate& c : candidates) c.yields = claimed && is_generic(*c.plugin);
  if (candidates.size() >= 2) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.yields != b.yields) return b.yields;
      if (more_confident(a.confidence, b.confidence)) return true;
      if (more_confident(b.confidence, a.confidence)) return false;
      return a.plugin->priority() < b.plugin->priority();
    });
  }
  std::erase_if(candidates, [](const Candidate& c) { return !(c.confidence > kCandidateConfidence); });
  // The classifier is asked only when there is a choice to make.
  const std::span<const std::string_view> preferred =
      candidates.size() >= 2 ? preferred_of() : std::span<const std::string_view>{};
  if (preferred.empty()) return;
  for (Candidate& c : candidates) {
    c.preferred = std::find(preferred.begin(), preferred.end(), c.plugin->name()) != preferred.end();
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.preferred != b.preferred) return a.preferred;
    if (a.yields != b.yields) return b.yields;
    return more_confident(a.confidence, b.confidence);
  });
}

CompressResult PluginDispatcher::run_first_success(const Slice& slice, std::span<const Candidate> ranked,
                                                   DispatchContext ctx, StickyRun& sticky) {
  if (ranked.empty()) return passthrough(slice.content, "passthrough", "no_plugin_candidate");
  for (const Candidate& c : ranked) {
    if (auto result = execute_plugin_chain_fast(*c.plugin, slice, ctx, 0)) {
      sticky = c.plugin->name();
      return with_parse_tier(std::move(*result), "full", "plugin_match");
    }
  }
  return passthrough(slice.content, "degraded", "plugin_failed");
}

CompressResult PluginDispatcher::compress_ranked(const Slice& slice, std::vector<Candidate>& candidates, Held& held,
                                                 const std::function<std::span<const std::string_view>()>& preferred_of,
                                                 DispatchContext ctx, StickyRun& sticky) {
  const Contest contest = contest_of(candidates, held.plugin);
  // The sticky plugin keeps a slice its own detector claims, unless it is contested.
  if (auto result = keep_uncontested(slice, held, contest, ctx)) return std::move(*result);
  // A slice no specific plugin claims may be the next record of the run's
  // output, cut from it at a blank line.
  if (!contest.claimed) {
    if (auto result = continue_run(slice, held, ctx, sticky)) return std::move(*result);
  }
  rank_candidates(candidates, contest.claimed, preferred_of);
  return run_first_success(slice, candidates, ctx, sticky);
}

std::optional<std::string> PluginDispatcher::unwrap_recursive(std::string_view text) {
  std::optional<std::string> current;
  for (int round = 0; round < kMaxUnwrapRounds; ++round) {
    const std::string_view input = current ? std::string_view(*current) : text;
    std::optional<std::string> inner;
    for (const auto& plugin : plugins_) {
      try {
        inner = plugin->unwrap(input);
      } catch (...) {
        record_exception(plugin->name(), exception_message(std::current_exception()));
        inner.reset();
      }
      if (inner) break;
    }
    if (!inner) break;
    current = std::move(inner);
  }
  return current;
}

const Plugin* PluginDispatcher::whole_reader(std::string_view head, std::string_view tail) {
  for (const auto& plugin : plugins_) {
    if (blacklisted(*plugin)) continue;
    try {
      if (plugin->reads_whole(head, tail)) return plugin.get();
    } catch (...) {
      record_exception(plugin->name(), exception_message(std::current_exception()));
    }
  }
  return nullptr;
}

const Plugin* PluginDispatcher::short_output_reader(std::string_view text) {
  if (text.size() > kShortOutputBytes) return nullptr;
  Slice slice;
  slice.content = text::strip_ansi_if_changed(text).value_or(std::string(text));
  if (slice.content.size() <= kQuickSkipMaxBytes && !keywords_->contains_any(slice.content)) return nullptr;
  const SliceProfile profile(slice.content);
  const Plugin* claimant = nullptr;
  for (const auto& plugin : plugins_) {
    if (blacklisted(*plugin) || is_generic(*plugin)) continue;
    if (!may_detect_isolated(*plugin, slice, profile)) continue;
    if (!sticky_match(detect_isolated(*plugin, slice))) continue;
    // Two kinds claiming the text: more likely two outputs (a listing, then
    // a job log) than one, and a reader of either would misread the other.
    if (claimant != nullptr) return nullptr;
    claimant = plugin.get();
  }
  return claimant;
}

std::optional<CompressResult> PluginDispatcher::dispatch_whole(const Plugin& plugin, const Slice& original,
                                                               DispatchContext ctx) {
  std::optional<Slice> stripped;
  if (std::optional<std::string> cleaned = text::strip_ansi_if_changed(original.content)) {
    stripped_bytes_.fetch_add(original.content.size() - cleaned->size(), std::memory_order_relaxed);
    stripped = original.with_content(std::move(*cleaned), original.id);
  }
  std::optional<CompressResult> result = execute_plugin_chain_fast(plugin, stripped ? *stripped : original, ctx, 0);
  if (!result) return std::nullopt;
  return with_parse_tier(std::move(*result), "full", "whole_run");
}

std::optional<std::vector<TranscriptStep>> PluginDispatcher::transcript_steps(std::string_view text) {
  for (const auto& plugin : plugins_) {
    if (blacklisted(*plugin)) continue;
    try {
      if (auto steps = plugin->split_transcript(text)) return steps;
    } catch (...) {
      record_exception(plugin->name(), exception_message(std::current_exception()));
    }
  }
  return std::nullopt;
}

std::optional<CompressResult> PluginDispatcher::dispatch_own_output(const Plugin& plugin, const Slice& original,
                                                                    DispatchContext ctx) {
  if (blacklisted(plugin)) return std::nullopt;
  std::optional<Slice> stripped;
  if (std::optional<std::string> cleaned = text::strip_ansi_if_changed(original.content)) {
    stripped_bytes_.fetch_add(original.content.size() - cleaned->size(), std::memory_order_relaxed);
    stripped = original.with_content(std::move(*cleaned), original.id);
  }
  const Slice& slice = stripped ? *stripped : original;
  // The command names the tool, but the output may still be something else
  // (a usage message, a shell error): the plugin reads only what it knows.
  const SliceProfile profile(slice.content);
  if (!may_detect_isolated(plugin, slice, profile)) return std::nullopt;
  const Detection d = detect_isolated(plugin, slice);
  if (!(d.matched && d.confidence > kCandidateConfidence)) return std::nullopt;
  std::optional<CompressResult> result = execute_plugin_chain_fast(plugin, slice, ctx, 0);
  if (!result) return std::nullopt;
  return with_parse_tier(std::move(*result), "full", "transcript_command");
}

std::optional<std::pair<std::string, std::string>> PluginDispatcher::peel_document(const Plugin& plugin,
                                                                                   std::string_view text) {
  try {
    return plugin.peel_document(text);
  } catch (...) {
    record_exception(plugin.name(), exception_message(std::current_exception()));
    return std::nullopt;
  }
}

std::unordered_map<std::string, std::int32_t> PluginDispatcher::take_exception_counts() {
  std::lock_guard lock(exception_counts_mutex_);
  return std::exchange(exception_counts_, {});
}

void PluginDispatcher::begin_audit_trace() {
  {
    std::lock_guard lock(audit_mutex_);
    audit_effects_.clear();
  }
  stripped_bytes_.store(0);
  audit_on_.store(true);
}

std::vector<PluginAuditEffect> PluginDispatcher::take_audit_effects() {
  audit_on_.store(false);
  std::lock_guard lock(audit_mutex_);
  return std::exchange(audit_effects_, {});
}

}  // namespace brevitron
