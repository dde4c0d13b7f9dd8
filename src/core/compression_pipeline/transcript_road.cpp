// The road of a shell transcript: every command line as it stands, and each
// command's output read apart from the others', by its own tool's plugin or
// as if it were given alone.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/log.hpp"
#include "core/compression_pipeline/road_steps.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/stream_reader/stream_reader.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <algorithm>

namespace brevitron {
namespace {

// A printed part of a file up to this many lines is what its reader asked to see.
constexpr std::uint64_t kAskedLines = 40;

// Whether `output` holds a document (JSON, YAML, XML, TOML), which its
// plugin reads keeping every value.
bool holds_document(std::string_view output) {
  const std::vector<RunExtent> runs = runs_within(output);
  return std::any_of(runs.begin(), runs.end(), [](const RunExtent& run) { return is_document_run(run); });
}

}  // namespace

TokenList CompressionPipeline::transcript_road(const std::vector<TranscriptStep>& steps) {
  log::Span span("transcript_road");
  Road road(config_.dedup, engine_, converter_);
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  for (const TranscriptStep& step : steps) {
    const std::uint64_t output_lines =
        static_cast<std::uint64_t>(std::count(step.output.begin(), step.output.end(), '\n'));
    const Plugin* reader = step.reader.empty() ? nullptr : dispatcher_.find(step.reader);
    output_last_line_ = lines + (step.command.empty() ? 0 : 1) + output_lines;
    if (reader == nullptr && step.prints_file && !step.output.empty()) {
      // A printed file is read by its own kind, which its text shows.
      road.append_result(passed_whole(step.command));
      lines += step.command.empty() ? 0 : 1;
      bytes += step.command.size();
      output_lines_before_ = lines;
      output_bytes_before_ = bytes;
      // A few lines printed from a file (`tail -n 8 access.log`) are the
      // lines the reader asked for: they come back as written, not summed up
      // as records. A document printed is read by its kind, which keeps its values.
      const bool asked_lines = output_lines <= kAskedLines && !holds_document(step.output);
      road.append_result(asked_lines ? passed_whole(step.output) : output_alone(step.output));
      lines = output_last_line_;
      bytes += step.output.size();
      continue;
    }
    // A tool's own plugin reads its output when it claims it.
    std::optional<CompressResult> own;
    Slice slice;
    const auto started =
        metrics_.enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (reader != nullptr && !step.output.empty()) {
      metrics_.start_module("plugin_dispatcher");
      slice.content = text::lossy_utf8(step.output);
      slice.id = slicer_.next_slice_id();
      slice.set_flags(slicer_.detect_special(slice.content));
      slice.start_line = 1;
      slice.end_line = output_lines;
      slice.slice_type = SliceType::kLine;
      own = dispatcher_.dispatch_own_output(*reader, slice,
                                            DispatchContext{road.engine, road.dedup, road.arena, road.converter});
      if (own) {
        // A reading that leaves nothing of an output, or costs more than it,
        // is not used.
        std::uint64_t size = 0;
        bool any = false;
        for (const Token& t : own->tokens) {
          size += t.size_estimate();
          any = any || t.is_ref() || !text::is_blank(t.text);
        }
        if (!any || size > slice.content.size()) own.reset();
      }
      metrics_.end_module("plugin_dispatcher");
    }
    if (!own && !step.output.empty()) {
      // The command line and its output read as if given alone: the line
      // names what the output is (`aws logs tail`, `cat report.sarif`). The
      // command line must come back as typed, or it stands apart.
      output_lines_before_ = lines;
      output_bytes_before_ = bytes;
      if (std::optional<TokenList> read = command_alone(step.command + step.output, step.command)) {
        road.append_result(std::move(*read));
      } else {
        road.append_result(passed_whole(step.command));
        output_lines_before_ = lines + (step.command.empty() ? 0 : 1);
        output_bytes_before_ = bytes + step.command.size();
        road.append_result(output_alone(step.output));
      }
      lines = output_last_line_;
      bytes += step.command.size() + step.output.size();
      continue;
    }
    if (!step.command.empty()) road.append_result(passed_whole(step.command));
    lines += step.command.empty() ? 0 : 1;
    bytes += step.command.size();
    if (!own) continue;
    output_lines_before_ = lines;
    output_bytes_before_ = bytes;
    lines += output_lines;
    bytes += step.output.size();
    note_dispatch(road, slice, *own, started);
    escaper_.escape(slice, *own);
    road.append_result(std::move(own->tokens));
  }
  output_lines_before_ = 0;
  output_bytes_before_ = 0;
  output_last_line_ = 0;
  apply_dispatch_metrics_delta_ref(metrics_, road.delta, dispatcher_.take_exception_counts());
  metrics_.add_processed(steps.size());
  return std::move(road.tokens);
}

std::optional<TokenList> CompressionPipeline::command_alone(std::string_view text, std::string_view command) {
  TokenList tokens = output_alone(text);
  std::string head;
  for (const Token& t : tokens) {
    if (head.size() >= command.size() || !t.is_text()) break;
    head += t.text;
  }
  if (!head.starts_with(command)) return std::nullopt;
  return tokens;
}

TokenList CompressionPipeline::output_alone(std::string_view output) {
  InputShape shape;
  const RoadChoice road = choose_road(output, output.size(), shape, /*transcripts=*/false);
  const auto cost = [](const TokenList& tokens) {
    std::uint64_t size = 0;
    for (const Token& t : tokens) size += t.size_estimate();
    return size;
  };
  const std::optional<std::string_view> seed = dispatch_seed(output);
  // A short document is read on the road of a longer one, from its kind: read
  // as one slice, the first plugin that claims any of it would take it all.
  if (road.kind == RoadKind::kSmall && !seed) {
    TokenList tokens = small_road(output);
    if (road.use == WholeUse::kIfCheaper) {
      std::optional<TokenList> whole = whole_run_road(*road.whole, output);
      if (whole && cost(*whole) <= cost(tokens)) return std::move(*whole);
    }
    return tokens;
  }
  if (road.use == WholeUse::kInstead) {
    if (std::optional<TokenList> whole = whole_run_road(*road.whole, output)) return std::move(*whole);
  }
  const StreamReader reader = StreamReader::from_str_borrowed(output);
  std::uint64_t lines = 0;
  return sequential_road(reader, seed, lines, road.runs);
}

}  // namespace brevitron
