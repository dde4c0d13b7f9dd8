// The road of an input from 2 KiB up to the parallel threshold (and of every
// input when lines are reordered): cut into slices on one thread, each slice
// dispatched in order.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/compression_pipeline/road_steps.hpp"

namespace brevitron {

TokenList CompressionPipeline::sequential_road(const StreamReader& reader, std::optional<std::string_view> seed,
                                               std::uint64_t& line_count, const InputRuns* known) {
  Road road(config_.dedup, engine_, converter_);
  road.sticky = seed;
  metrics_.start_module("plugin_dispatcher");
  const bool line_mode = config_.slice_mode == SliceMode::kLine;
  // One chunk unless the input is larger than a chunk may be (only with reordering).
  const std::vector<StreamPiece> chunks = reader.split_into_chunks(reader.text().size());
  if (!config_.reorder.enabled) {
    for (const StreamPiece& chunk : chunks) {
      const std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(chunk.view());
      const std::string_view text = unwrapped ? std::string_view(*unwrapped) : chunk.view();
      // The input read as it stands: its runs were found already.
      const bool whole_input = !unwrapped && chunk.byte_offset == 0 && text.size() == reader.text().size();
      line_count += run_body_lines(road, slicer_, text, line_mode, chunk.line_number, chunk.byte_offset,
                                   known != nullptr && whole_input ? &known->runs : nullptr);
    }
  } else {
    // Reordered lines reach the slicer as handed back: no line feed is added and no line-break token.
    DirectSink direct{*this, road};
    std::uint64_t handed_back = 0;
    auto hand_on = [&](std::vector<std::string> lines, std::uint64_t byte_offset, std::uint64_t first_line) {
      for (const std::string& l : lines) {
        line_step_to(direct, slicer_, l, false, byte_offset, first_line + handed_back, false);
        ++handed_back;
      }
    };
    for (const StreamPiece& chunk : chunks) {
      const std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(chunk.view());
      const std::string_view text = unwrapped ? std::string_view(*unwrapped) : chunk.view();
      LineIterator lines(text);
      while (auto line = lines.next()) {
        ++line_count;
        hand_on(reorderer_.process_line(std::string(line->view())), line->byte_offset + chunk.byte_offset,
                chunk.line_number);
      }
    }
    hand_on(reorderer_.flush(), 0, 1);
  }
  DirectSink direct{*this, road};
  hand_flushed(direct, slicer_);
  metrics_.end_module("plugin_dispatcher");
  apply_dispatch_metrics_delta_ref(metrics_, road.delta, dispatcher_.take_exception_counts());
  metrics_.add_processed(line_count);
  return std::move(road.tokens);
}

}  // namespace brevitron
