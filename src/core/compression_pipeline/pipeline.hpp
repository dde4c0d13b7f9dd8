#pragma once
// The driver of one compression: reads the input line by line, cuts it into
// slices, hands each slice to the dispatcher and joins the plugins' tokens into
// a CompressionOutput. Three roads, by input size: small (one slice, or a
// peeled two-tier form), sequential, and parallel (line-aligned chunks on the
// worker pool); one run of a tool is read whole on any of them. The road is
// chosen in road_choice.cpp, and each road's steps are in a file named for it.
// All end in one finishing step that folds repeated lines and numbers the
// tokens, so the output depends on the input alone.

#include "core/common/result.hpp"
#include "core/common/thread_switches.hpp"
#include "core/compression/plugin.hpp"
#include "core/compression/records.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/content_analyzer/content_analyzer.hpp"
#include "core/debug_audit.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/escaper.hpp"
#include "core/log_reorderer/log_reorderer.hpp"
#include "core/metrics/metrics_collector.hpp"
#include "core/plugin_dispatcher/dispatcher.hpp"
#include "core/text_slicer/text_slicer.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <thread>

namespace brevitron {

class DictionaryManager;
class StreamReader;
struct StreamPiece;

// The input of one compression with its secrets replaced: the text that every
// later step reads, and the legend line that ends the output ("" for none).
struct RedactedInput {
  std::string text;
  std::string legend;
};

struct PipelineConfig {
  // Replaces the secrets of the whole input before anything else reads it
  // (unwrapping, slicing, folding, any plugin, on every road), or returns
  // nullopt when there is none. The layer above the core supplies it, as it
  // does the audit redaction. Without it the input is read as it comes.
  std::function<std::optional<RedactedInput>(std::string_view)> input_redactor;
  // The audit record is written only when a path is set.
  std::optional<std::filesystem::path> audit_path;
  DebugAuditAttribution audit_attribution;
  // Builds the secret redaction of one audit record; the layer above the core
  // supplies it (the core knows no plugin). Without it no record is written.
  std::function<Redactor()> audit_redactor;
  ReorderConfig reorder = ReorderConfig::built_in();
  std::uint64_t plugin_budget_ms = 1000;
  DedupConfig dedup;
  std::uint64_t parallel_threshold_bytes = 1024 * 1024;
  // True drops the blank lines between paragraphs from the output (inputs
  // below 2048 bytes are one slice and keep them either way).
  bool suppress_separator_slices = false;
  SliceMode slice_mode = SliceMode::kParagraph;
  // Threads the parallel road may use; 0 takes the process-wide pool's size.
  // The output is the same for every count.
  std::size_t parallel_workers = 0;

  static PipelineConfig built_in() { return PipelineConfig{}; }
};

class CompressionPipeline {
 public:
  CompressionPipeline(PipelineConfig config, PluginList plugins,
                      MetricsCollector metrics = MetricsCollector(MetricsConfig::built_in()));
  ~CompressionPipeline();
  CompressionPipeline(const CompressionPipeline&) = delete;
  CompressionPipeline& operator=(const CompressionPipeline&) = delete;

  Result<CompressionOutput> compress_str(std::string_view text);
  // The same for a text handed over: it is freed as soon as the output is
  // known to cost less than the text (which an output that would cost more
  // carries instead), and not before an audit record, which quotes it, is
  // written.
  Result<CompressionOutput> compress_owned(std::string text);
  Result<CompressionOutput> compress_stream(const StreamReader& reader);

  PluginDispatcher& dispatcher() { return dispatcher_; }
  const std::shared_ptr<DictionaryManager>& registry() const { return registry_; }

 private:
  friend struct MetricsProbe;  // the tests read the figures a call gathered
  struct Road;
  // The runs of the whole input, found once where they decide whether it is
  // one run read whole: a road that reads the input as it stands takes them
  // from here rather than search it again.
  struct InputRuns {
    std::vector<RunOpening> openings;
    std::vector<RunExtent> runs;
  };
  // What the road of an input is chosen from (road_choice.cpp): its size,
  // the plugin that claims its two ends as one run of its tool, and its runs
  // (tools' runs, traces, documents). Each is looked at only where it may
  // still change the road: a short input's runs always, and its ends only
  // once they show it is one run; a longer input's ends always, and its runs
  // only once a reader claims them.
  struct InputShape {
    std::size_t bytes = 0;
    const Plugin* claimed = nullptr;
    std::optional<InputRuns> runs;
  };
  // compress_stream; `owned_input`, when set, holds the text `reader` reads
  // and is freed once the road is done with it.
  Result<CompressionOutput> compress_reader(const StreamReader& reader, std::string* owned_input);
  // compress_reader's phases: the road the input takes, the seed of the
  // document dispatch, the road's output finished, and the input carried as
  // it stands in place of an output that would cost more.
  enum class RoadKind : std::uint8_t {
    // Under 2 KiB: one slice, or a two-tier form (small_input_road.cpp).
    kSmall,
    // Sliced on one thread (sequential_road.cpp); also an empty input, and
    // every input when lines are reordered.
    kSequential,
    // From the parallel threshold on: chunks on the worker pool (parallel_road.cpp).
    kParallel,
  };
  // A plugin that reads the input whole (whole_run_road.cpp) is asked for
  // once, by the rule of the input's size, and its reading is used as
  // WholeUse says.
  enum class WholeUse : std::uint8_t {
    kNone,
    // The whole reading replaces the small road's when it costs no more (a short input).
    kIfCheaper,
    // The whole reading is the road; the road of `kind` only when the plugin fails.
    kInstead,
  };
  struct RoadChoice {
    RoadKind kind = RoadKind::kSequential;
    WholeUse use = WholeUse::kNone;
    const Plugin* whole = nullptr;  // the plugin that reads the input whole, when `use` is not kNone
    const InputRuns* runs = nullptr;  // the input's runs, when they were looked for
    // A shell transcript, on any size: its commands, each output read by its own tool's plugin.
    std::optional<std::vector<TranscriptStep>> transcript;
  };
  // The one place the road of an input of `n` bytes is decided. `shape` gets
  // what the choice looked at; the choice points into it. `transcripts`
  // false: a shell transcript takes the road of any other text (the output
  // of one of its commands, read as if given alone).
  RoadChoice choose_road(std::string_view text, std::size_t n, InputShape& shape, bool transcripts = true);
  // The plugin that reads the whole input of `shape` when its reading is
  // used as `use` says; null when none does. The two rules differ on purpose:
  // kIfCheaper (a short input): only a reader that claims it by its ends, and
  // only when the input is exactly one run of a tool (neither traces nor a
  // document). The short-output reader is not asked: it would move small
  // inputs that read well as one slice.
  // kInstead (a longer input): `shape.claimed`, the plugin whole_run_reader
  // gives, unless the input holds several separate runs, or traces it would
  // not read whole.
  const Plugin* whole_input_reader(std::string_view text, const InputShape& shape, WholeUse use);
  std::optional<std::string_view> dispatch_seed(std::string_view text);
  // `text_owner`, when set, is the string `reader` reads (see whole_run_road).
  CompressionOutput road_output(const StreamReader& reader, const RoadChoice& road, std::string_view legend,
                                std::uint64_t input_size, std::optional<std::uint64_t>& input_tokens,
                                std::string* text_owner);
  void carry_input_if_grows(CompressionOutput& output, std::string_view text, std::string_view legend,
                            std::uint64_t input_size, std::optional<std::uint64_t> input_tokens);
  TokenList small_road(std::string_view input);
  // A shell transcript (transcript_road.cpp): every command line as it
  // stands, and each command's output read apart from the others'. A tool
  // that has a plugin of its own gets that plugin's reading when it claims
  // the output, else the output as it stands; any other command's output (a
  // file printed, a search) is read as if it were given alone. No reading
  // spans two commands, so one tool's summary never stands under another's
  // command.
  TokenList transcript_road(const std::vector<TranscriptStep>& steps);
  // `output` read as a whole input would be, on one thread.
  TokenList output_alone(std::string_view output);
  // The same for `text`, a command line and its output, when the reading
  // gives back `command`, its first line, as it stands; nullopt otherwise.
  std::optional<TokenList> command_alone(std::string_view text, std::string_view command);
  // A short input read whole by `reader`: that reading replaces `output` where it costs no more.
  void read_short_run_whole(const Plugin& reader, std::string_view text, std::string_view legend,
                            std::uint64_t input_size, std::chrono::steady_clock::time_point start,
                            CompressionOutput& output);
  // `known`, when set, holds the runs of `reader`'s text.
  TokenList sequential_road(const StreamReader& reader, std::optional<std::string_view> seed,
                            std::uint64_t& line_count, const InputRuns* known);
  // `aside` is work of the call's own that needs the input alone: the first
  // worker left without a chunk does it (or the caller, after the chunks).
  TokenList parallel_road(const StreamReader& reader, std::optional<std::string_view> seed,
                          std::optional<std::string>& base, const InputRuns* known,
                          const std::function<void()>& aside);
  // The parallel road's phases: the input cut into chunks for the workers
  // (every seam off a run, a hunk or a document; `openings` gets the lines
  // that open runs, and the token-shaped words are reserved), each chunk
  // compressed on a worker, joined to the run in input order as it finishes,
  // and the chunks' lists laid end to end.
  struct ChunkResult;
  class ChunkJoiner;
  std::vector<StreamPiece> worker_chunks(const StreamReader& reader, std::vector<RunOpening>& openings,
                                         const InputRuns* known);
  void compress_chunk(const StreamReader& reader, const StreamPiece& chunk, std::span<const RunOpening> openings,
                      std::optional<std::string_view> seed, const std::atomic<bool>& workers_idle,
                      ThreadSwitches switches, ChunkResult& result);
  static TokenList lay_end_to_end(std::vector<ChunkResult>& results);
  std::optional<TokenList> try_two_tier(Road& road, std::string_view text);
  // The plugin that reads `text`, one run or document of its kind, whole; null when none does.
  const Plugin* whole_run_reader(std::string_view text);
  // Whether `plugin` would read `run` whole were it the whole input.
  static bool reads_run_whole(const Plugin& plugin, std::string_view run);
  // `text` as one slice of `plugin`; nullopt when the plugin fails, and the
  // input then takes the usual road. `owner`, when set, is the string whose
  // bytes `text` is: a large one lends its buffer to the slice for the call
  // instead of being copied, and has it back, unchanged, at the same address.
  std::optional<TokenList> whole_run_road(const Plugin& plugin, std::string_view text, std::string* owner = nullptr);
  // `text` as it stands, escaped as a slice passed through is: the output of
  // an input whose compact text would cost more than the input.
  TokenList passed_whole(std::string_view text);
  // The input (then `legend`) as one text that decompress gives back as it
  // stands, unmarked and unfolded.
  CompressionOutput written_as_is(std::string_view text, std::string_view legend, std::uint64_t input_size,
                                  std::chrono::steady_clock::time_point start);
  struct DirectSink;
  struct PlanningSink;
  // A run of a tool found inside the text a road reads (see runs_within), as
  // one slice, with the plugin that reads it whole; null for a document no
  // plugin claims by its ends, which is dispatched as one slice. kClaimed:
  // a run read whole only by a reader that claims it by its ends.
  enum class RunText : std::uint8_t { kClaimed, kDocument, kJson };
  struct WholeRun {
    Slice slice;
    const Plugin* plugin = nullptr;
  };
  // Hands each such run of a text to a sink in place of its lines.
  class RunFeeder;
  // The run `text` of `kind`, which starts at line `start_line`, as a
  // WholeRun; nullopt for a run of a tool that no plugin reads whole.
  std::optional<WholeRun> whole_run_at(TextSlicer& slicer, std::string_view text, std::uint64_t start_line,
                                       RunText kind);
  void whole_run_step(Road& road, const WholeRun& run);
  void slice_step(Road& road, const Slice& slice);
  // A blank line between slices (a separator slice) written as it is.
  void blank_line_step(Road& road, const Slice& separator);
  // The slice step with the slice's detection worked out ahead (SlicePlan).
  void slice_step_planned(Road& road, const Slice& slice, const SlicePlan& plan);
  void note_dispatch(Road& road, const Slice& slice, const CompressResult& result,
                     std::chrono::steady_clock::time_point started);
  // The line step: what the slicer makes of the line (slices, and a line
  // break in line mode) handed to `sink` in order.
  template <typename Sink>
  void line_step_to(Sink& sink, TextSlicer& slicer, std::string_view line, bool has_break, std::uint64_t byte_offset,
                    std::uint64_t line_number, bool line_breaks);
  // The line step for `line`, a line of `body` as LineIterator gives it.
  template <typename Sink>
  void body_line(Sink& sink, TextSlicer& slicer, std::string_view body, const StreamPiece& line, bool line_breaks,
                 std::uint64_t first_line, std::uint64_t byte_offset);
  // Reads `body` line by line into the slicer; returns the lines read.
  // `runs`, when known, are the body's own (see runs_within). `stop`, when
  // set, is asked after each line whether to read no more.
  std::uint64_t run_body_lines(Road& road, TextSlicer& slicer, std::string_view body, bool line_breaks,
                               std::uint64_t first_line, std::uint64_t byte_offset,
                               const std::vector<RunExtent>* runs = nullptr,
                               const std::function<bool(const Road&)>& stop = {});
  // The lines of one parallel chunk, and the slicer flushed at the end. Once
  // `workers_idle` is set, the detection of the coming slices is handed to
  // those workers while this thread compresses in order. `openings`, when
  // known, are the body's lines that open runs (see run_openings).
  void run_chunk_lines(Road& road, TextSlicer& slicer, std::string_view body, bool line_breaks,
                       std::uint64_t first_line, std::uint64_t byte_offset, const std::atomic<bool>& workers_idle,
                       ThreadSwitches switches, const std::vector<RunOpening>* openings);
  CompressionOutput finish(TokenList tokens, std::uint64_t input_size, std::uint64_t slice_count,
                           std::chrono::steady_clock::time_point start, std::optional<std::string> base_timestamp);

  PipelineConfig config_;
  std::shared_ptr<DictionaryManager> registry_;
  PluginDispatcher dispatcher_;
  TextSlicer slicer_;
  DictionaryEngine engine_;
  // Marks the user lines of each slice's result that decompress would alter.
  LiteralEscaper escaper_;
  LogReorderer reorderer_;
  MetricsCollector metrics_;
  ContentAnalyzer analyzer_;
  TimestampConverter converter_;
  // Where the output of a transcript's command being read stands in the
  // whole input: the lines and bytes before it. The slices of that output
  // are recorded at their place in the input.
  std::uint64_t output_lines_before_ = 0;
  std::uint64_t output_bytes_before_ = 0;
  std::uint64_t output_last_line_ = 0;  // the output's last line in the input; 0 outside a transcript
  // Frees what finishing the last large output worked with (see
  // fold_and_number); joined before the members above go.
  std::jthread finishing_leftovers_;
};


}  // namespace brevitron
