// The road of an input under 2 KiB: one slice, or a two-tier form when a
// document is peeled off a status line, and, when the input is one run of a
// tool, the run's whole reading where that costs no more.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/log.hpp"
#include "core/compression_pipeline/never_grow.hpp"
#include "core/compression_pipeline/road_steps.hpp"
#include "core/text/utf8.hpp"

namespace brevitron {

TokenList CompressionPipeline::small_road(std::string_view input) {
  const std::string text = text::lossy_utf8(input);
  Road road(config_.dedup, engine_, converter_);
  metrics_.start_module("plugin_dispatcher");
  TokenList tokens;
  if (auto two_tier = try_two_tier(road, text)) {
    tokens = std::move(*two_tier);
  } else {
    const std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(text);
    Slice slice;
    slice.content = unwrapped ? *unwrapped : text;
    slice.id = slicer_.next_slice_id();
    slice.set_flags(slicer_.detect_special(slice.content));
    slice.byte_offset = 0;
    slice.start_line = 1;
    slice.end_line = 1;
    slice.slice_type = SliceType::kLine;
    slice_step(road, slice);
    tokens = std::move(road.tokens);
  }
  metrics_.end_module("plugin_dispatcher");
  apply_dispatch_metrics_delta_ref(metrics_, road.delta, dispatcher_.take_exception_counts());
  metrics_.add_processed(1);
  return tokens;
}

std::optional<TokenList> CompressionPipeline::try_two_tier(Road& outer, std::string_view text) {
  log::Span span("try_two_tier_compress");
  const auto skin = analyzer_.document_skin(text);
  if (!skin) return std::nullopt;
  const auto names = candidate_plugins(*skin);
  if (names.empty()) return std::nullopt;
  const Plugin* plugin = dispatcher_.find(names.front());
  if (plugin == nullptr) return std::nullopt;
  auto peeled = dispatcher_.peel_document(*plugin, text);
  if (!peeled) {
    log::debug("two-tier peel_miss: plugin '{}' returned None", plugin->name());
    return std::nullopt;
  }
  auto& [envelope, body] = *peeled;

  std::string envelope_line;
  envelope_line.reserve(text.size() / 2 + 64);
  if (!envelope.empty()) {
    envelope_line = envelope;
    if (envelope_line.back() != '\n') envelope_line.push_back('\n');
  } else {
    std::string_view first = text.substr(0, text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    envelope_line.assign(first);
    envelope_line.push_back('\n');
  }
  // The envelope is the peeling plugin's output (or the input's first line),
  // escaped as a slice's result is.
  CompressResult envelope_result = CompressResult::single_text(std::move(envelope_line), plugin->name());
  if (envelope.empty()) envelope_result.plugin.reset();
  Slice whole;
  whole.content = text;
  escaper_.escape(whole, envelope_result);
  // The two tiers pay only if together they cost less than the input. Their
  // size only grows as the body's lines are read, so the body is read only
  // while they still may: not at all when the envelope alone costs as much.
  std::uint64_t size = 0;
  for (const Token& t : envelope_result.tokens) size += t.size_estimate();
  if (size >= text.size()) return std::nullopt;

  // The inner body has its own arena and dedup engine; its dispatch figures count for the road.
  Road road(config_.dedup, engine_, converter_);
  std::size_t counted = 0;  // the body's tokens whose size `size` holds
  const auto too_large = [&](const Road& r) {
    for (; counted < r.tokens.size(); ++counted) size += r.tokens[counted].size_estimate();
    return size >= text.size();
  };
  {
    log::Span inner("compress_inner_body");
    const std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(body);
    const std::string_view body_text = unwrapped ? std::string_view(*unwrapped) : std::string_view(body);
    run_body_lines(road, slicer_, body_text, false, 1, 0, nullptr, too_large);
    if (too_large(road)) {
      slicer_.flush();  // the lines it holds are the body's, which is not written
      return std::nullopt;
    }
    DirectSink direct{*this, road};
    hand_flushed(direct, slicer_);
  }
  if (too_large(road)) return std::nullopt;
  outer.delta = std::move(road.delta);

  TokenList tokens = std::move(envelope_result.tokens);
  tokens.reserve(tokens.size() + road.tokens.size());
  for (Token& t : road.tokens) tokens.push_back(std::move(t));
  return tokens;
}

void CompressionPipeline::read_short_run_whole(const Plugin& reader, std::string_view text, std::string_view legend,
                                               std::uint64_t input_size, std::chrono::steady_clock::time_point start,
                                               CompressionOutput& output) {
  converter_.clear_base();
  std::optional<TokenList> job_tokens = whole_run_road(reader, text);
  if (!job_tokens) return;
  CompressionOutput read_whole =
      finish(with_legend(std::move(*job_tokens), legend), input_size, 1, start, converter_.base_rfc3339());
  if (!costs_more(read_whole, output)) output = std::move(read_whole);
}

}  // namespace brevitron
