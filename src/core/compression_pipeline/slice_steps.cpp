// The steps of every road that slices its input: a slice dispatched (or
// dispatched with its detection worked out ahead), a blank line between
// slices, a run of a tool read whole in place, and a body read line by line.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/compression_pipeline/road_steps.hpp"
#include "core/literal_lines/literal.hpp"

#include <algorithm>

namespace brevitron {

// A slice's figures and winner go to the road's delta, for the collector;
// a collector that is off gets nothing, and a large input's million slices
// then cost no record each.
void CompressionPipeline::note_dispatch(Road& road, const Slice& slice, const CompressResult& result,
                                        std::chrono::steady_clock::time_point started) {
  if (!metrics_.enabled()) return;
  collect_dispatch_metrics_delta(road.delta, result, std::chrono::steady_clock::now() - started, slice.id);
  record_slice_winner(road.delta, slice, result);
  road.delta.slices.back().start_line += output_lines_before_;
  road.delta.slices.back().end_line += output_lines_before_;
  // A slice that runs to the end of an output ends on its last line (the
  // output's closing line feed opens no line of the input).
  if (output_last_line_ != 0) {
    road.delta.slices.back().end_line = std::min(road.delta.slices.back().end_line, output_last_line_);
  }
  road.delta.slices.back().byte_offset += output_bytes_before_;
}

void CompressionPipeline::slice_step(Road& road, const Slice& slice) {
  const auto started = metrics_.enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const auto preferred_of = [&] { return analyzer_.candidate_plugins_for_slice(slice); };
  CompressResult result = dispatcher_.dispatch_slice_sticky(
      slice, preferred_of, DispatchContext{road.engine, road.dedup, road.arena, road.converter}, road.sticky);
  note_dispatch(road, slice, result, started);
  escaper_.escape(slice, result);
  road.append_result(std::move(result.tokens));
}

void CompressionPipeline::slice_step_planned(Road& road, const Slice& slice, const SlicePlan& plan) {
  const auto started = metrics_.enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const auto preferred_of = [&] { return analyzer_.candidate_plugins_for_slice(slice); };
  CompressResult result = dispatcher_.dispatch_planned_slice(
      slice, plan, preferred_of, DispatchContext{road.engine, road.dedup, road.arena, road.converter}, road.sticky);
  note_dispatch(road, slice, result, started);
  escaper_.escape(slice, result);
  road.append_result(std::move(result.tokens));
}

void CompressionPipeline::blank_line_step(Road& road, const Slice& separator) {
  if (road.after_dropped_slice) return;
  std::string line;
  // White space alone rarely has a shape that decompress acts on (a leading
  // tab may), but when it has, the line is kept literal like any other.
  const std::string_view blank = std::string_view(separator.content).substr(0, separator.content.size() - 1);
  if (!blank.empty() && escaper_.needs_mark(blank)) line.push_back(kLiteralMark);
  line.append(separator.content);
  road.append_line(std::move(line));
}

std::optional<CompressionPipeline::WholeRun> CompressionPipeline::whole_run_at(TextSlicer& slicer,
                                                                              std::string_view text,
                                                                              std::uint64_t start_line, RunText kind) {
  // A document goes whole to the reader that claims it by its ends, else as
  // one slice to the plugin its detection picks (a test report, a manifest, a
  // JSON listing have readers of their own): a cut inside it, at a blank line
  // or at the slicer's limits, would hand its pieces to readers as if each
  // were a document. JSON is left to detection alone.
  const Plugin* plugin = kind == RunText::kJson ? nullptr : whole_run_reader(text);
  if (plugin == nullptr && kind == RunText::kClaimed) return std::nullopt;
  WholeRun run;
  run.plugin = plugin;
  run.slice.content = std::string(text);
  run.slice.id = slicer.next_slice_id();
  run.slice.set_flags(slicer.detect_special(run.slice.content));
  run.slice.start_line = start_line;
  // Its last line ends with the line feed that ends the run, which starts no line of its own.
  const auto breaks = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  run.slice.end_line = start_line + breaks - (breaks > 0 && text.ends_with('\n') ? 1 : 0);
  run.slice.slice_type = plugin == nullptr ? SliceType::kParagraph : SliceType::kLine;
  return run;
}

void CompressionPipeline::whole_run_step(Road& road, const WholeRun& run) {
  if (run.plugin == nullptr) {
    slice_step(road, run.slice);
    return;
  }
  const Slice& slice = run.slice;
  const auto started = metrics_.enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  std::optional<CompressResult> result = dispatcher_.dispatch_whole(
      *run.plugin, slice, DispatchContext{road.engine, road.dedup, road.arena, road.converter});
  // A reading that fails leaves the run as it came: whole still, since its
  // pieces read alone would be misread. Whether a reading pays is judged on
  // the finished output, where repeated lines have become one dictionary
  // entry, as for a whole input: a run whose plugin adds a summary may grow
  // here and still shrink once finished, and an output that grows comes
  // back as its input.
  if (!result) result = PluginDispatcher::passthrough(slice.content, "passthrough", "whole_run_failed");
  note_dispatch(road, slice, *result, started);
  escaper_.escape(slice, *result);
  road.append_result(std::move(result->tokens));
}

std::uint64_t CompressionPipeline::run_body_lines(Road& road, TextSlicer& slicer, std::string_view body,
                                                  bool line_breaks, std::uint64_t first_line,
                                                  std::uint64_t byte_offset, const std::vector<RunExtent>* known,
                                                  const std::function<bool(const Road&)>& stop) {
  std::uint64_t count = 0;
  DirectSink direct{*this, road};
  RunFeeder runs = known != nullptr ? RunFeeder(*this, slicer, body, line_breaks, first_line, *known)
                                    : RunFeeder(*this, slicer, body, line_breaks, first_line);
  LineIterator lines(body);
  while (auto line = lines.next()) {
    ++count;
    if (!runs.take(direct, *line)) body_line(direct, slicer, body, *line, line_breaks, first_line, byte_offset);
    if (stop && stop(road)) break;
  }
  return count;
}

}  // namespace brevitron
