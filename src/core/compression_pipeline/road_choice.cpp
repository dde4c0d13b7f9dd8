// The one place the road of an input is decided, from its size, the reader
// that claims its two ends, and its runs; and the rules for the plugin that
// reads a whole input, or a whole run inside one.

#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/log.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/utf8.hpp"

#include <algorithm>

namespace brevitron {
namespace {

// Inputs below this are one slice (or a peeled two-tier form): too small for slicing to pay.
constexpr std::size_t kSmallInputBytes = 2048;
// Whether an input is one run of a tool, or one document, is decided on this
// many of its first and of its last bytes.
constexpr std::size_t kRunEndBytes = 64 * 1024;

// The opening and closing bytes of a run, as its reader judges it: a plugin
// tells a whole run by how it opens and ends, never by reading all of it.
struct RunEnds {
  std::string head;
  std::string tail;
};
RunEnds ends_of(std::string_view run) {
  return {text::lossy_utf8(run.substr(0, kRunEndBytes)),
          text::lossy_utf8(run.substr(run.size() - std::min(run.size(), kRunEndBytes)))};
}

}  // namespace

CompressionPipeline::RoadChoice CompressionPipeline::choose_road(std::string_view text, std::size_t n,
                                                                 InputShape& shape, bool transcripts) {
  shape.bytes = n;
  const std::uint64_t threshold = config_.parallel_threshold_bytes == 0 ? 1 : config_.parallel_threshold_bytes;
  const bool small = n > 0 && n < kSmallInputBytes;
  RoadChoice road;
  if (small) {
    road.kind = RoadKind::kSmall;
  } else if (n > 0 && n >= threshold && !config_.reorder.enabled) {
    road.kind = RoadKind::kParallel;
  }
  // Reordering moves lines out of the runs they stand in: no run is read whole.
  if (n == 0 || config_.reorder.enabled) return road;
  if (transcripts) {
    output_lines_before_ = 0;
    output_bytes_before_ = 0;
    output_last_line_ = 0;
    road.transcript = dispatcher_.transcript_steps(text);
    if (road.transcript) return road;
  }
  // One run of a tool (a CI job, a test session) or one document is read
  // whole by the plugin of its kind, on one thread, whatever its size: cut
  // into slices or chunks, each piece would be read as if it were the run.
  // A short input is one slice anyway: read as it is by whichever plugin
  // claims it first, a run's summary is never written, so the whole reading
  // is tried too and kept where it costs no more.
  // A longer input's runs are looked for only once a reader claims its ends.
  const WholeUse use = small ? WholeUse::kIfCheaper : WholeUse::kInstead;
  if (use == WholeUse::kInstead) {
    shape.claimed = whole_run_reader(text);
    if (shape.claimed == nullptr) return road;
  }
  shape.runs.emplace(InputRuns{run_openings(text), {}});
  shape.runs->runs = runs_within(text, shape.runs->openings);
  road.runs = &*shape.runs;
  road.whole = whole_input_reader(text, shape, use);
  if (road.whole != nullptr) road.use = use;
  return road;
}

const Plugin* CompressionPipeline::whole_input_reader(std::string_view text, const InputShape& shape, WholeUse use) {
  const std::vector<RunExtent>& runs = shape.runs->runs;
  switch (use) {
    case WholeUse::kNone:
      return nullptr;
    case WholeUse::kIfCheaper: {
      if (runs.size() != 1 || is_trace_run(runs.front()) || is_document_run(runs.front())) return nullptr;
      const RunEnds ends = ends_of(text);
      return dispatcher_.whole_reader(ends.head, ends.tail);
    }
    case WholeUse::kInstead: {
      // Runs one after another (the jobs of a pipeline, test sessions) open and
      // end the input as one run would: each is read whole on the road instead.
      // Runs of traces are parts of the input's own run: its reader counts them all.
      // A run of traces inside a run another plugin reads (a program's traces
      // under `gradle run`) is the program's output, which that reader would fold
      // away with its own noise: the traces' reader takes them on the road.
      const Plugin& claimed = *shape.claimed;
      const auto separate = std::count_if(runs.begin(), runs.end(), [](const RunExtent& r) {
        return !is_trace_run(r) && !is_document_run(r);
      });
      const bool foreign_traces = std::any_of(runs.begin(), runs.end(), [&](const RunExtent& r) {
        return is_trace_run(r) && !reads_run_whole(claimed, text.substr(r.begin, r.end - r.begin));
      });
      return separate > 1 || foreign_traces ? nullptr : &claimed;
    }
  }
  return nullptr;
}

bool CompressionPipeline::reads_run_whole(const Plugin& plugin, std::string_view run) {
  const RunEnds ends = ends_of(run);
  try {
    return plugin.reads_whole(ends.head, ends.tail);
  } catch (...) {
    // A failing plugin reads nothing whole; the road isolates its later calls.
    return false;
  }
}

const Plugin* CompressionPipeline::whole_run_reader(std::string_view text) {
  log::Span span("whole_run_reader");
  const RunEnds ends = ends_of(text);
  if (const Plugin* plugin = dispatcher_.whole_reader(ends.head, ends.tail)) return plugin;
  // A short input is all in `head`: one tool's output there is read as one.
  return text.size() <= kRunEndBytes ? dispatcher_.short_output_reader(ends.head) : nullptr;
}

}  // namespace brevitron
