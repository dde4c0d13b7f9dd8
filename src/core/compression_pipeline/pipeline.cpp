#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/arena.hpp"
#include "core/common/huge_pages.hpp"
#include "core/common/join.hpp"
#include "core/common/log.hpp"
#include "core/common/pool.hpp"
#include "core/common/thread_switches.hpp"
#include "core/compression_pipeline/finishing.hpp"
#include "core/compression_pipeline/never_grow.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/stream_reader/stream_reader.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

namespace brevitron {
namespace {

// Inputs below this are one slice (or a peeled two-tier form): too small for slicing to pay.
constexpr std::size_t kSmallInputBytes = 2048;
// The document category is decided on the head of the input only.
constexpr std::size_t kSeedPrefixBytes = 64 * 1024;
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

// Inputs from this size on are searched for token-shaped words in blocks of
// this size on the worker pool, rather than by the caller's thread alone.
constexpr std::size_t kScanBlockBytes = std::size_t{1} << 20;

// Appends `t` to a list whose adjacent texts are joined: a text goes onto the
// text before it, and an empty text leaves nothing, so runs that join to ""
// leave no token.
void append_fused(TokenList& out, Token&& t) {
  if (t.is_text()) {
    if (t.text.empty()) return;
    if (!out.empty() && out.back().is_text()) {
      out.back().text.append(t.text);
      return;
    }
  }
  out.push_back(std::move(t));
}

// The token-shaped words of `text` whose "$" lies in [begin, end). Each "$"
// is judged by the bytes from it onwards only (a word may run past `end`), so
// ranges are searched independently and together find every word.
std::vector<std::string_view> token_shaped_words(std::string_view text, std::size_t begin, std::size_t end) {
  std::vector<std::string_view> words;
  const char* const base = text.data();
  const char* cursor = base + begin;
  while (const void* hit = std::memchr(cursor, '$', static_cast<std::size_t>(base + end - cursor))) {
    const auto dollar = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    const std::size_t word_end = reference_token_end(text, dollar);
    const std::string_view word = text.substr(dollar, word_end - dollar);
    if (word_end != dollar && has_token_form(word)) words.push_back(word);
    cursor = base + dollar + 1;
  }
  return words;
}

// Keeps every token-shaped word of `text` from being handed out as a token
// (see DictionaryManager::reserve_literal_tokens). Reserving the words found
// by blocks one by one gives the same reserved set as one pass over `text`.
void reserve_literal_tokens(DictionaryManager& registry, std::string_view text) {
  if (text.size() < kScanBlockBytes) {
    if (text.find('$') != std::string_view::npos) registry.reserve_literal_tokens(text);
    return;
  }
  std::vector<std::vector<std::string_view>> found((text.size() + kScanBlockBytes - 1) / kScanBlockBytes);
  for_each_index(found.size(), [&](std::size_t block) {
    found[block] = token_shaped_words(text, block * kScanBlockBytes,
                                      std::min(text.size(), (block + 1) * kScanBlockBytes));
  });
  for (const auto& words : found) {
    for (std::string_view word : words) registry.reserve_literal_tokens(word);
  }
}

// A chunk's first run of texts takes room for the whole chunk at once (see
// Road::first_text_reserve); one cut short by a reference keeps only the room
// it fills, as it is held until the output is written.
void fit_first_text(TokenList& tokens) {
  const auto first = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.is_text(); });
  if (first != tokens.end() && first->text.capacity() / 2 > first->text.size()) first->text.shrink_to_fit();
}

// The chunks of `text` with every seam moved off the hunk or run it falls in
// (see run_safe_seam): the rest of a hunk read alone is read as some other
// text, and each piece of a run as a run of its own. A run longer than a
// chunk stays with one worker. The seams are checked on the pool, each
// against the chunk before it; `openings` are the text's (see run_openings).
std::vector<StreamPiece> keep_runs_whole(std::string_view text, std::vector<StreamPiece> chunks,
                                         std::span<const RunOpening> openings) {
  if (chunks.size() < 2) return chunks;
  std::vector<std::size_t> safe(chunks.size() - 1);
  for_each_index(safe.size(), [&](std::size_t i) {
    safe[i] = run_safe_seam(text, chunks[i].byte_offset, chunks[i + 1].byte_offset, openings);
  });
  // The chunks' ends once moved: a seam passed over by the one before it goes.
  std::vector<std::size_t> ends;
  std::size_t reach = 0;
  for (std::size_t i = 0; i < safe.size(); ++i) {
    if (chunks[i + 1].byte_offset < reach || safe[i] <= reach) continue;
    reach = safe[i];
    if (reach < text.size()) ends.push_back(reach);
  }
  ends.push_back(text.size());
  const bool unchanged = ends.size() == chunks.size() && std::equal(ends.begin(), ends.end() - 1, chunks.begin() + 1,
                                                                    [](std::size_t end, const StreamPiece& c) {
                                                                      return end == c.byte_offset;
                                                                    });
  if (unchanged) return chunks;
  std::vector<StreamPiece> kept;
  kept.reserve(ends.size());
  std::size_t first = 0;  // the chunk in which the next one starts
  for (std::size_t k = 0, start = 0; k < ends.size(); start = ends[k++]) {
    while (first + 1 < chunks.size() && chunks[first + 1].byte_offset <= start) ++first;
    const std::size_t next = first + 1 < chunks.size() ? chunks[first + 1].byte_offset : text.size();
    if (chunks[first].byte_offset == start && next == ends[k]) {
      kept.push_back(std::move(chunks[first]));
      continue;
    }
    const std::string_view lead = text.substr(chunks[first].byte_offset, start - chunks[first].byte_offset);
    const std::uint64_t line =
        chunks[first].line_number + static_cast<std::uint64_t>(std::count(lead.begin(), lead.end(), '\n'));
    kept.push_back(make_piece(text.substr(start, ends[k] - start), start, line));
  }
  return kept;
}

// The sizes the metadata reports, summed in one parallel pass over the list.
struct ListTotals {
  std::uint64_t size = 0;
  std::uint64_t model_tokens = 0;
};

// Sums of whole numbers, so the order in which ranges are added changes nothing.
ListTotals list_totals(const TokenList& tokens) {
  constexpr std::size_t kGrain = 16384;
  const auto add = [&](std::size_t begin, std::size_t end, ListTotals totals) {
    for (std::size_t i = begin; i != end; ++i) {
      totals.size += tokens[i].size_estimate();
      totals.model_tokens += tokens[i].model_tokens();
    }
    return totals;
  };
  // A list of one grain is summed on this thread (see for_each_index).
  if (tokens.size() <= kGrain) return add(0, tokens.size(), ListTotals{});
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, tokens.size(), kGrain), ListTotals{},
      [&](const tbb::blocked_range<std::size_t>& range, ListTotals totals) {
        return add(range.begin(), range.end(), totals);
      },
      [](const ListTotals& a, const ListTotals& b) {
        return ListTotals{a.size + b.size, a.model_tokens + b.model_tokens};
      });
}


// The legend of the replaced secrets is the output's last line. It starts a
// line of its own right after the text, whether or not the road's last token
// ends with a line feed.
TokenList with_legend(TokenList tokens, std::string_view legend) {
  if (legend.empty()) return tokens;
  const bool at_line_start = tokens.empty() || (tokens.back().is_text() && tokens.back().text.ends_with('\n'));
  tokens.push_back(Token::make_text(at_line_start ? std::string(legend) : "\n" + std::string(legend)));
  return tokens;
}

}  // namespace

// The per-road (or per-chunk) state: its own arena, dedup engine, sticky
// plugin, dispatch figures and output list. Appending keeps consecutive
// results on separate lines, so two slices never run together.
struct CompressionPipeline::Road {
  enum class Edge : std::uint8_t { kEmpty, kLineStart, kMidLine };

  Road(DedupConfig dedup_config, DictionaryEngine dict_engine, TimestampConverter& ts)
      : dedup(dedup_config), engine(std::move(dict_engine)), converter(ts) {}

  Arena arena;
  DedupEngine dedup;
  DictionaryEngine engine;
  TimestampConverter& converter;
  DispatchMetricsDelta delta;
  StickyRun sticky;
  TokenList tokens;
  Edge edge = Edge::kEmpty;
  // The last slice left nothing in the output: the blank lines after it
  // separated it from what follows, and would now only widen the gap before it.
  bool after_dropped_slice = false;
  // A parallel chunk joins adjacent texts as they arrive, without a second pass over a chunk's hundred thousand
  // tokens and their strings.
  bool fuse_texts = false;
  // Room the chunk's first run of texts takes at once (0: none). Most chunks
  // of a log are one run about as long as the chunk: grown by doubling, it
  // would leave a trail of freed buffers that stay in the process.
  std::size_t first_text_reserve = 0;
  // Texts that go onto the last token's text once it is closed: a text that
  // no longer fits its room waits here rather than grow it by doubling, which
  // would copy and fault in a compiler log's hundred texts a chunk over and over.
  std::vector<std::string> later_parts;

  // `fuse` false: a text starts a token of its own even after a text.
  void push(Token&& t, bool fuse = true) {
    if (fuse_texts) {
      if (first_text_reserve != 0 && t.is_text() && !t.text.empty()) {
        if (tokens.empty() || !tokens.back().is_text()) t.text.reserve(first_text_reserve);
        first_text_reserve = 0;
      }
      const bool joins = fuse && t.is_text() && !tokens.empty() && tokens.back().is_text();
      if (joins && !t.text.empty() &&
          (!later_parts.empty() || tokens.back().text.capacity() - tokens.back().text.size() < t.text.size())) {
        later_parts.push_back(std::move(t.text));
        return;
      }
      if (!joins) close_text();
      if (fuse || !t.is_text() || t.text.empty()) {
        append_fused(tokens, std::move(t));
      } else {
        tokens.push_back(std::move(t));
      }
    } else {
      tokens.push_back(std::move(t));
    }
  }

  // Joins the parts that wait to go onto the last text. Call before the
  // tokens are read.
  void close_text() {
    if (later_parts.empty()) return;
    std::string& text = tokens.back().text;
    std::vector<std::string_view> pieces{text};
    pieces.insert(pieces.end(), later_parts.begin(), later_parts.end());
    text = join_views(pieces);
    later_parts.clear();
  }

  void break_line_if_needed() {
    if (edge == Edge::kMidLine) {
      push(Token::make_text("\n"));
      edge = Edge::kLineStart;
    }
  }

  void note(const Token& token) {
    if (token.text.empty() && !token.is_ref()) return;
    if (token.is_ref()) {
      // A reference stands inside a line (a path, a package).
      edge = Edge::kMidLine;
    } else {
      edge = token.text.back() == '\n' ? Edge::kLineStart : Edge::kMidLine;
    }
  }

  void append_result(TokenList&& result) {
    const bool has_content = std::any_of(result.begin(), result.end(),
                                         [](const Token& t) { return t.is_ref() || !t.text.empty(); });
    after_dropped_slice = !has_content;
    if (!has_content) return;
    break_line_if_needed();
    // An inline path dictionary governs the lines before it back to where its
    // text starts. A result that writes one starts a text of its own, so that
    // what the dictionary governs (and renaming passes over) is this result's
    // lines alone: an earlier slice's line may use a token of the run under a
    // name the dictionary lists, and must be renamed like any other.
    bool own_text = fuse_texts && std::any_of(result.begin(), result.end(), [](const Token& t) {
      return t.is_text() && holds_inline_path_dictionary(t.text);
    });
    for (Token& t : result) {
      note(t);
      const bool starts_text = own_text && t.is_text() && !t.text.empty();
      push(std::move(t), !starts_text);
      own_text = own_text && !starts_text;
    }
  }

  void append_line_break() {
    push(Token::make_text("\n"));
    edge = Edge::kLineStart;
  }

  // `line` is a whole line with its line feed.
  void append_line(std::string&& line) {
    break_line_if_needed();
    push(Token::make_text(std::move(line)));
    edge = Edge::kLineStart;
  }
};

CompressionPipeline::CompressionPipeline(PipelineConfig config, PluginList plugins, MetricsCollector metrics)
    : config_(std::move(config)),
      registry_(std::make_shared<DictionaryManager>()),
      dispatcher_(std::move(plugins), config_.plugin_budget_ms, ExecutorSettings{}),
      slicer_(TextSlicer::with_dict_manager(config_.suppress_separator_slices, config_.slice_mode, registry_)),
      engine_(registry_),
      escaper_(dispatcher_.plugins(), registry_),
      reorderer_(config_.reorder),
      metrics_(std::move(metrics)) {}

CompressionPipeline::~CompressionPipeline() = default;

Result<CompressionOutput> CompressionPipeline::compress_str(std::string_view text) {
  const StreamReader reader = StreamReader::from_str_borrowed(text);
  const bool audit = config_.audit_path.has_value();
  if (audit) dispatcher_.begin_audit_trace();
  auto output = compress_stream(reader);
  if (!audit || !output) return output;
  const auto chain = audit_plugin_chain(dispatcher_.plugins());
  const auto effects = dispatcher_.take_audit_effects();
  const auto fallbacks = metrics_.plugin_fallback_counts();
  const std::uint64_t stripped = dispatcher_.take_stripped_escape_bytes();
  if (!config_.audit_redactor) {
    return make_error(ErrorCode::kIo, "E_PIPELINE_IO:no secret redaction for the audit record");
  }
  auto written = write_compression_event(*config_.audit_path, std::nullopt, text, *output, config_.audit_attribution,
                                         chain, effects, fallbacks, stripped, config_.audit_redactor());
  if (!written) return make_error(ErrorCode::kIo, "E_PIPELINE_IO:" + written.error().message);
  return output;
}

Result<CompressionOutput> CompressionPipeline::compress_owned(std::string text) {
  if (config_.audit_path.has_value()) return compress_str(text);
  const StreamReader reader = StreamReader::from_str_borrowed(text);
  return compress_reader(reader, &text);
}

Result<CompressionOutput> CompressionPipeline::compress_stream(const StreamReader& input) {
  return compress_reader(input, nullptr);
}

Result<CompressionOutput> CompressionPipeline::compress_reader(const StreamReader& input, std::string* owned_input) {
  // Secrets go first: no road, fold, dictionary entry or plugin ever sees one.
  std::optional<RedactedInput> redacted;
  if (config_.input_redactor && !input.text().empty()) redacted = config_.input_redactor(input.text());
  std::optional<StreamReader> redacted_reader;
  if (redacted) redacted_reader.emplace(StreamReader::from_str_borrowed(redacted->text));
  const StreamReader& reader = redacted_reader ? *redacted_reader : input;
  // The legend of what was redacted ends every form of the output.
  const std::string_view legend = redacted ? std::string_view(redacted->legend) : std::string_view();
  // Sizes are reported of the input as given, before its line ends were
  // rewritten (see StreamReader) or its secrets replaced.
  const std::uint64_t input_size = input.input_bytes();
  const std::string_view text = reader.text();
  metrics_.set_input_bytes(input_size);
  metrics_.start_module("compression_pipeline");
  std::optional<InputRuns> input_runs;
  const RoadChoice road = choose_road(text, reader.input_bytes(), input_runs);
  // A word of the input that looks like one of our tokens must never become
  // one, or reading the output back would put a dictionary value in its place.
  // The parallel road reserves them while it splits the input, before any
  // chunk is worked on.
  if (!road.parallel || road.use == WholeUse::kInstead) reserve_literal_tokens(*registry_, text);
  // The input's model tokens, for the growth check below. A large input's
  // are counted on the parallel road by its workers once they have no chunk
  // left, while the last chunks run, rather than after the road.
  std::optional<std::uint64_t> input_tokens;
  CompressionOutput output = road_output(reader, road, legend, input_size, input_tokens);
  if (reader.input_bytes() > 0) carry_input_if_grows(output, text, legend, input_size, input_tokens);
  // The tokens own their texts: once the output is known not to grow, the
  // redacted copy of a large input (and the reader's, when its line ends were
  // rewritten), and a handed-over input, go. Nothing reads `reader` or
  // `input` after.
  redacted_reader.reset();
  if (redacted) std::string().swap(redacted->text);
  if (owned_input != nullptr) std::string().swap(*owned_input);
  metrics_.end_module("compression_pipeline");
  return output;
}

CompressionPipeline::RoadChoice CompressionPipeline::choose_road(std::string_view text, std::size_t n,
                                                                 std::optional<InputRuns>& input_runs) {
  const std::uint64_t threshold = config_.parallel_threshold_bytes == 0 ? 1 : config_.parallel_threshold_bytes;
  RoadChoice road;
  road.small = n > 0 && n < kSmallInputBytes;
  road.parallel = !road.small && n > 0 && n >= threshold && !config_.reorder.enabled;
  // Reordering moves lines out of the runs they stand in: no run is read whole.
  if (n == 0 || config_.reorder.enabled) return road;
  // One run of a tool (a CI job, a test session) or one document is read
  // whole by the plugin of its kind, on one thread, whatever its size: cut
  // into slices or chunks, each piece would be read as if it were the run.
  // A short input is one slice anyway: read as it is by whichever plugin
  // claims it first, a run's summary is never written, so the whole reading
  // is tried too and kept where it costs no more.
  // A longer input's runs are looked for only once a reader claims its ends.
  const Plugin* claimed = road.small ? nullptr : whole_run_reader(text);
  if (!road.small && claimed == nullptr) return road;
  input_runs.emplace(InputRuns{run_openings(text), {}});
  input_runs->runs = runs_within(text, input_runs->openings);
  road.runs = &*input_runs;
  road.whole = road.small ? short_job_reader(text, input_runs->runs) : one_run_reader(*claimed, text, input_runs->runs);
  if (road.whole != nullptr) road.use = road.small ? WholeUse::kIfCheaper : WholeUse::kInstead;
  return road;
}

const Plugin* CompressionPipeline::short_job_reader(std::string_view text, const std::vector<RunExtent>& runs) {
  if (runs.size() != 1 || is_trace_run(runs.front()) || is_document_run(runs.front())) return nullptr;
  const RunEnds ends = ends_of(text);
  return dispatcher_.whole_reader(ends.head, ends.tail);
}

const Plugin* CompressionPipeline::one_run_reader(const Plugin& claimed, std::string_view text,
                                                  const std::vector<RunExtent>& runs) {
  // Runs one after another (the jobs of a pipeline, test sessions) open and
  // end the input as one run would: each is read whole on the road instead.
  // Runs of traces are parts of the input's own run: its reader counts them all.
  // A run of traces inside a run another plugin reads (a program's traces
  // under `gradle run`) is the program's output, which that reader would fold
  // away with its own noise: the traces' reader takes them on the road.
  const auto separate =
      std::count_if(runs.begin(), runs.end(), [](const RunExtent& r) { return !is_trace_run(r) && !is_document_run(r); });
  const bool foreign_traces = std::any_of(runs.begin(), runs.end(), [&](const RunExtent& r) {
    return is_trace_run(r) && !reads_run_whole(claimed, text.substr(r.begin, r.end - r.begin));
  });
  return separate > 1 || foreign_traces ? nullptr : &claimed;
}

std::optional<std::string_view> CompressionPipeline::dispatch_seed(std::string_view text) {
  log::Span span("document_dispatch_seed");
  const std::string head = text::lossy_utf8(text.substr(0, kSeedPrefixBytes));
  if (auto category = analyzer_.document_category(head)) {
    auto names = candidate_plugins(*category);
    if (!names.empty()) return names.front();
  }
  return std::nullopt;
}

CompressionOutput CompressionPipeline::road_output(const StreamReader& reader, const RoadChoice& road,
                                                   std::string_view legend, std::uint64_t input_size,
                                                   std::optional<std::uint64_t>& input_tokens) {
  const std::string_view text = reader.text();
  if (road.small) {
    const auto start = std::chrono::steady_clock::now();
    converter_.clear_base();
    TokenList tokens = small_road(text);
    CompressionOutput output =
        finish(with_legend(std::move(tokens), legend), input_size, 1, start, converter_.base_rfc3339());
    if (road.use == WholeUse::kIfCheaper) read_short_run_whole(*road.whole, text, legend, input_size, start, output);
    return output;
  }
  const std::optional<std::string_view> seed = reader.input_bytes() > 0 ? dispatch_seed(text) : std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  if (road.use == WholeUse::kInstead) {
    converter_.clear_base();
    if (std::optional<TokenList> tokens = whole_run_road(*road.whole, text)) {
      return finish(with_legend(std::move(*tokens), legend), input_size, 1, start, converter_.base_rfc3339());
    }
  }
  if (road.parallel) {
    // Each chunk has its own converter; the first chunk with a base gives the run's.
    std::optional<std::string> base;
    TokenList tokens = parallel_road(reader, seed, base, road.runs, [&] { input_tokens = input_model_tokens(text); });
    return finish(with_legend(std::move(tokens), legend), input_size, 0, start, std::move(base));
  }
  converter_.clear_base();
  std::uint64_t line_count = 0;
  TokenList tokens = sequential_road(reader, seed, line_count, road.runs);
  return finish(with_legend(std::move(tokens), legend), input_size, line_count, start, converter_.base_rfc3339());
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

// An output whose compact text costs more than the input carries the input
// as it stands (unless the marks that keep its lines literal make that cost more still).
// The legend of what was redacted ends every form of it, so it counts on the input's side too.
void CompressionPipeline::carry_input_if_grows(CompressionOutput& output, std::string_view text,
                                               std::string_view legend, std::uint64_t input_size,
                                               std::optional<std::uint64_t> input_tokens) {
  const std::optional<CompactCost> cost =
      input_tokens ? cost_if_grows(output, text, legend, *input_tokens) : cost_if_grows(output, text, legend);
  if (!cost) return;
  const auto start = std::chrono::steady_clock::now();
  CompressionOutput whole = finish(with_legend(passed_whole(text), legend), input_size, 1, start, std::nullopt);
  if (!costs_more(whole, *cost)) output = std::move(whole);
}

TokenList CompressionPipeline::passed_whole(std::string_view text) {
  Slice slice;
  slice.content = text::lossy_utf8(text);
  CompressResult result = PluginDispatcher::passthrough(slice.content, "passthrough", "output_grows");
  escaper_.escape(slice, result);
  return std::move(result.tokens);
}

// A slice's figures and winner go to the road's delta, for the collector;
// a collector that is off gets nothing, and a large input's million slices
// then cost no record each.
void CompressionPipeline::note_dispatch(Road& road, const Slice& slice, const CompressResult& result,
                                        std::chrono::steady_clock::time_point started) {
  if (!metrics_.enabled()) return;
  collect_dispatch_metrics_delta(road.delta, result, std::chrono::steady_clock::now() - started, slice.id);
  record_slice_winner(road.delta, slice, result);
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

namespace {

// A separator slice is a blank line for the road, every other slice is dispatched.
template <typename Sink>
void hand_slice(Sink& sink, Slice&& s) {
  if (is_separator_slice(s)) {
    sink.blank_line(std::move(s));
  } else {
    sink.slice(std::move(s));
  }
}

template <typename Sink>
void hand_flushed(Sink& sink, TextSlicer& slicer) {
  for (Slice& s : slicer.flush()) hand_slice(sink, std::move(s));
}

}  // namespace

// Hands what the line step makes of a line straight to the road.
struct CompressionPipeline::DirectSink {
  CompressionPipeline& pipeline;
  Road& road;
  void slice(Slice&& s) { pipeline.slice_step(road, s); }
  void blank_line(Slice&& s) { pipeline.blank_line_step(road, s); }
  void line_break() { road.append_line_break(); }
  void whole_run(WholeRun&& run) { pipeline.whole_run_step(road, run); }
};

// A run of a tool among other text (a test session or a CI job with the
// output of other commands around it) is read whole, as the whole input
// would be: cut into slices, each piece would be read as if it were the run,
// and its counts and status would be the piece's.
class CompressionPipeline::RunFeeder {
 public:
  // `line_breaks` (line mode) reads every line alone, runs too. `openings`,
  // when known, are the body's own (see run_openings): it is not searched again.
  RunFeeder(CompressionPipeline& pipeline, TextSlicer& slicer, std::string_view body, bool line_breaks,
            std::uint64_t first_line, const std::vector<RunOpening>* openings = nullptr)
      : pipeline_(pipeline), slicer_(slicer), body_(body), first_line_(first_line) {
    if (!line_breaks) runs_ = openings != nullptr ? runs_within(body, *openings) : runs_within(body);
  }
  // The same with the body's runs known (see runs_within).
  RunFeeder(CompressionPipeline& pipeline, TextSlicer& slicer, std::string_view body, bool line_breaks,
            std::uint64_t first_line, const std::vector<RunExtent>& runs)
      : pipeline_(pipeline), slicer_(slicer), body_(body), first_line_(first_line) {
    if (!line_breaks) runs_ = runs;
  }

  // Whether `line`, a line of the body, is read as part of a run: the first
  // line of one hands the whole run to `sink`, after what the slicer holds.
  template <typename Sink>
  bool take(Sink& sink, const StreamPiece& line) {
    if (line.byte_offset < skip_until_) return true;
    while (next_ < runs_.size() && runs_[next_].begin < line.byte_offset) ++next_;
    if (next_ == runs_.size() || runs_[next_].begin != line.byte_offset) return false;
    const RunExtent run = runs_[next_++];
    const RunText kind = !is_document_run(run) ? RunText::kClaimed
                         : is_json_run(run)     ? RunText::kJson
                                                : RunText::kDocument;
    std::optional<WholeRun> whole = pipeline_.whole_run_at(slicer_, body_.substr(run.begin, run.end - run.begin),
                                                           first_line_ + line.line_number - 1, kind);
    if (!whole) return false;
    hand_flushed(sink, slicer_);
    sink.whole_run(std::move(*whole));
    skip_until_ = run.end;
    return true;
  }

 private:
  CompressionPipeline& pipeline_;
  TextSlicer& slicer_;
  std::string_view body_;
  std::uint64_t first_line_;
  std::vector<RunExtent> runs_;
  std::size_t next_ = 0;
  std::size_t skip_until_ = 0;
};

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

template <typename Sink>
void CompressionPipeline::line_step_to(Sink& sink, TextSlicer& slicer, std::string_view line, bool has_break,
                                       std::uint64_t byte_offset, std::uint64_t line_number, bool line_breaks) {
  thread_local std::vector<Slice> slices;
  slices.clear();
  slicer.push_slices_by_mode(SliceInput{line, byte_offset, line_number, std::nullopt}, slices);
  for (Slice& s : slices) hand_slice(sink, std::move(s));
  if (line_breaks && has_break) sink.line_break();
}

template <typename Sink>
void CompressionPipeline::body_line(Sink& sink, TextSlicer& slicer, std::string_view body, const StreamPiece& line,
                                    bool line_breaks, std::uint64_t first_line, std::uint64_t byte_offset) {
  const bool has_break = line.byte_offset + line.text.size() < body.size();
  line_step_to(sink, slicer, line.view(), has_break, line.byte_offset + byte_offset,
               line.line_number + first_line - 1, line_breaks);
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

namespace {

// A slice waiting for its turn in a chunk that plans ahead. Its plan is
// claimed once: by a worker, which works it out, or by the chunk's own thread,
// which then dispatches the slice as usual.
struct PlanSlot {
  enum State : int { kPending, kPlanning, kReady, kFailed, kInline };
  std::atomic<int> state{kPending};
  const Slice* slice = nullptr;
  SlicePlan plan;
};

// How far a chunk reads ahead of its compression once it plans ahead, in
// slices, and how many slices one worker task plans.
constexpr std::size_t kPlanAhead = 256;
constexpr std::size_t kPlanBatch = 4;

}  // namespace

// Queues what the line step makes of each line, with a plan slot per slice.
struct CompressionPipeline::PlanningSink {
  struct Event {
    enum class Kind : std::uint8_t { kSlice, kBlankLine, kLineBreak, kWholeRun } kind;
    Slice slice;
    PlanSlot* slot = nullptr;
    const Plugin* plugin = nullptr;  // kWholeRun: the plugin that reads the run
  };
  // Deques: the addresses of queued slices and of slots stay put while more are added.
  std::deque<Event> events;
  std::deque<PlanSlot> slots;  // kept until every planning task has returned
  std::vector<PlanSlot*> unassigned;
  std::size_t queued_slices = 0;

  void slice(Slice&& s) {
    Event& e = events.emplace_back(Event{Event::Kind::kSlice, std::move(s), nullptr});
    PlanSlot& slot = slots.emplace_back();
    slot.slice = &e.slice;
    e.slot = &slot;
    unassigned.push_back(&slot);
    ++queued_slices;
  }
  void blank_line(Slice&& s) { events.push_back(Event{Event::Kind::kBlankLine, std::move(s), nullptr}); }
  void line_break() { events.push_back(Event{Event::Kind::kLineBreak, {}, nullptr}); }
  void whole_run(WholeRun&& run) {
    events.push_back(Event{Event::Kind::kWholeRun, std::move(run.slice), nullptr, run.plugin});
  }

  // The slots queued since the last call go to the pool in batches, to be planned.
  void hand_out(CompressionPipeline& pipeline, tbb::task_group& planners, ThreadSwitches switches) {
    for (std::size_t i = 0; i < unassigned.size(); i += kPlanBatch) {
      const std::size_t end = std::min(unassigned.size(), i + kPlanBatch);
      planners.run([&pipeline, switches,
                    batch = std::vector<PlanSlot*>(unassigned.begin() + i, unassigned.begin() + end)] {
        const ScopedThreadSwitches scoped(switches);
        for (PlanSlot* slot : batch) plan(pipeline, *slot);
      });
    }
    unassigned.clear();
  }

  // On a worker: the slot's plan, unless the chunk's thread took the slice first.
  static void plan(CompressionPipeline& pipeline, PlanSlot& slot) {
    int expected = PlanSlot::kPending;
    if (!slot.state.compare_exchange_strong(expected, PlanSlot::kPlanning, std::memory_order_acq_rel)) return;
    int outcome = PlanSlot::kReady;
    try {
      const Slice& slice = *slot.slice;
      slot.plan = pipeline.dispatcher_.plan_slice(
          slice, [&] { return pipeline.analyzer_.candidate_plugins_for_slice(slice); });
    } catch (...) {
      // The chunk's thread dispatches the slice as usual, and meets the failure there.
      outcome = PlanSlot::kFailed;
    }
    slot.state.store(outcome, std::memory_order_release);
  }

  // The first queued event applied to the road, in input order.
  void apply_front(CompressionPipeline& pipeline, Road& road) {
    Event& e = events.front();
    switch (e.kind) {
      case Event::Kind::kLineBreak: road.append_line_break(); break;
      case Event::Kind::kBlankLine: pipeline.blank_line_step(road, e.slice); break;
      case Event::Kind::kWholeRun: pipeline.whole_run_step(road, WholeRun{std::move(e.slice), e.plugin}); break;
      case Event::Kind::kSlice:
        apply_slice(pipeline, road, e.slice, *e.slot);
        --queued_slices;
        break;
    }
    events.pop_front();
  }

  static void apply_slice(CompressionPipeline& pipeline, Road& road, const Slice& slice, PlanSlot& slot) {
    int state = PlanSlot::kPending;
    if (slot.state.compare_exchange_strong(state, PlanSlot::kInline, std::memory_order_acq_rel)) {
      pipeline.slice_step(road, slice);
      return;
    }
    // A worker is planning it: waiting is shorter than doing it again.
    for (unsigned spins = 0; (state = slot.state.load(std::memory_order_acquire)) == PlanSlot::kPlanning; ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
    if (state == PlanSlot::kReady) {
      pipeline.slice_step_planned(road, slice, slot.plan);
      slot.plan = SlicePlan{};
    } else {
      pipeline.slice_step(road, slice);
    }
  }
};

void CompressionPipeline::run_chunk_lines(Road& road, TextSlicer& slicer, std::string_view body, bool line_breaks,
                                          std::uint64_t first_line, std::uint64_t byte_offset,
                                          const std::atomic<bool>& workers_idle, ThreadSwitches switches,
                                          const std::vector<RunOpening>* openings) {
  LineIterator lines(body);
  RunFeeder runs(*this, slicer, body, line_breaks, first_line, openings);
  const auto feed = [&](auto& sink, const StreamPiece& line) {
    if (runs.take(sink, line)) return;
    body_line(sink, slicer, body, line, line_breaks, first_line, byte_offset);
  };

  // Straight through while every worker has a chunk of its own.
  DirectSink direct{*this, road};
  while (!workers_idle.load(std::memory_order_relaxed)) {
    auto line = lines.next();
    if (!line) {
      hand_flushed(direct, slicer);
      return;
    }
    feed(direct, *line);
  }

  // Workers are idle: the lines are read ahead, and the detection of the
  // slices they make (a pure function of each slice, and most of the cost of
  // dispatching one) is handed to the pool, while this thread compresses the
  // slices and applies the rest in input order, as it would have.
  PlanningSink queue;
  tbb::task_group planners;
  // Only this chunk's planning tasks may run on this thread while it waits
  // for them: another chunk started here would hold this one up.
  tbb::this_task_arena::isolate([&] {
    bool read_all = false;
    while (!read_all || !queue.events.empty()) {
      while (!read_all && queue.queued_slices < kPlanAhead) {
        auto line = lines.next();
        if (!line) {
          hand_flushed(queue, slicer);
          read_all = true;
          break;
        }
        feed(queue, *line);
      }
      queue.hand_out(*this, planners, switches);
      while (!queue.events.empty() && (read_all || queue.queued_slices > kPlanAhead / 2)) {
        queue.apply_front(*this, road);
      }
    }
    planners.wait();
  });
}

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

// What one chunk of the parallel road made, until it is joined to the run.
struct CompressionPipeline::ChunkResult {
  TokenList tokens;
  // The chunk's own registry, whose entries its tokens name until they are renamed.
  std::shared_ptr<DictionaryManager> registry;
  std::optional<ChunkTokens> names;
  std::optional<std::string> base_timestamp;
  DispatchMetricsDelta delta;
  bool ends_mid_line = false;
};

// Joins the chunks to the run in input order while later chunks still run.
// The entries each chunk's tokens name are registered with the run in input
// order: the one step whose result depends on order is also the only one
// left to a single thread at a time. Once a chunk's entries have their names
// in the run, its tokens take them and its own registry goes, on the pool:
// the registries of finished chunks are never all held at once.
class CompressionPipeline::ChunkJoiner {
 public:
  ChunkJoiner(DictionaryManager& run, std::vector<ChunkResult>& results)
      : run_(run), results_(results), finished_(results.size()) {}

  // Chunk `i` is finished: whoever finishes a chunk joins every finished
  // chunk that is next in input order. One thread joins at a time: a thread
  // that finds another joining leaves its chunk to it, and the joining
  // thread goes round again for every such chunk, so none is left behind.
  void finished(std::size_t i) {
    finished_[i].store(true, std::memory_order_release);
    if (requests_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    do {
      while (joined_ < results_.size() && finished_[joined_].load(std::memory_order_acquire)) {
        join(results_[joined_]);
        ++joined_;
      }
    } while (requests_.fetch_sub(1, std::memory_order_acq_rel) != 1);
  }

  // Waits for the renames started; with `failed`, those not yet started are dropped.
  void wait(bool failed) {
    if (failed) renames_.cancel();
    renames_.wait();
  }

  bool all_joined() const { return joined_ == results_.size(); }

 private:
  void join(ChunkResult& r) {
    r.names->adopt(run_);
    renames_.run([&r] {
      // Only this rename's own work may run on this thread meanwhile: a chunk
      // started here would hold it, and the registry it frees, up.
      tbb::this_task_arena::isolate([&r] { r.names->rename(); });
      r.names.reset();
      r.registry.reset();
    });
  }

  DictionaryManager& run_;
  std::vector<ChunkResult>& results_;
  std::vector<std::atomic<bool>> finished_;
  std::atomic<std::size_t> requests_{0};
  std::size_t joined_ = 0;
  tbb::task_group renames_;
};

namespace {

// The openings of `openings` (the whole text's) that start in `chunk`, placed
// from the chunk's start: nullopt unless the chunk is the input's lines as
// they stand, whole, so that its own reading would find the same.
std::optional<std::vector<RunOpening>> chunk_openings(std::string_view all, const StreamPiece& chunk,
                                                      std::span<const RunOpening> openings) {
  const std::size_t end = chunk.byte_offset + chunk.view().size();
  if ((chunk.byte_offset != 0 && all[chunk.byte_offset - 1] != '\n') || (end != all.size() && all[end - 1] != '\n')) {
    return std::nullopt;
  }
  std::vector<RunOpening> own;
  for (RunOpening o : openings_in(openings, chunk.byte_offset, end)) {
    o.at -= chunk.byte_offset;
    own.push_back(o);
  }
  return own;
}

}  // namespace

std::vector<StreamPiece> CompressionPipeline::worker_chunks(const StreamReader& reader,
                                                            std::vector<RunOpening>& openings,
                                                            const InputRuns* known) {
  // The token-shaped words are looked for in the same pass over the input as
  // the chunks' UTF-8 check, and reserved before any chunk hands out a token.
  // Chunks are cut by the input's size alone, so every machine cuts alike.
  // The lines that open runs are found in that pass too, once (unless they
  // were found already): the seams and each chunk's own reading share them.
  if (known != nullptr) openings = known->openings;
  std::mutex words_lock;
  std::vector<std::string_view> words;
  std::vector<StreamPiece> split =
      reader.split_into_chunks(parallel_chunk_bytes(reader.text().size()), [&](std::size_t begin, std::size_t end) {
        std::vector<std::string_view> found = token_shaped_words(reader.text(), begin, end);
        std::vector<RunOpening> opening = known != nullptr ? std::vector<RunOpening>{}
                                                           : run_openings(reader.text(), begin, end);
        if (found.empty() && opening.empty()) return;
        const std::lock_guard lock(words_lock);
        words.insert(words.end(), found.begin(), found.end());
        openings.insert(openings.end(), opening.begin(), opening.end());
      });
  std::sort(openings.begin(), openings.end(), [](const RunOpening& a, const RunOpening& b) { return a.at < b.at; });
  std::vector<StreamPiece> chunks = keep_runs_whole(reader.text(), std::move(split), openings);
  for (std::string_view word : words) registry_->reserve_literal_tokens(word);
  return chunks;
}

void CompressionPipeline::compress_chunk(const StreamReader& reader, const StreamPiece& chunk,
                                         std::span<const RunOpening> openings, std::optional<std::string_view> seed,
                                         const std::atomic<bool>& workers_idle, ThreadSwitches switches,
                                         ChunkResult& result) {
  TimestampConverter converter;
  // A registry of the chunk's own: which chunk meets a value first, and so
  // the names (and their lengths) that plugins see, never depend on timing.
  std::shared_ptr<DictionaryManager> registry = DictionaryManager::sharing_reserved_words(*registry_);
  Road road(config_.dedup, DictionaryEngine(registry), converter);
  road.sticky = seed;
  road.fuse_texts = true;
  road.first_text_reserve = chunk.view().size();
  TextSlicer slicer = TextSlicer::with_dict_manager(config_.suppress_separator_slices, config_.slice_mode, registry);
  // A chunk may start inside a document: its rows are read with that document's header lines.
  slicer.continue_document(document_context_before(reader.text(), chunk.byte_offset));
  const std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(chunk.view());
  const std::string_view text = unwrapped ? std::string_view(*unwrapped) : chunk.view();
  const std::optional<std::vector<RunOpening>> own =
      unwrapped ? std::nullopt : chunk_openings(reader.text(), chunk, openings);
  run_chunk_lines(road, slicer, text, config_.slice_mode == SliceMode::kLine, chunk.line_number, chunk.byte_offset,
                  workers_idle, switches, own ? &*own : nullptr);
  result.ends_mid_line = road.edge == Road::Edge::kMidLine;
  road.close_text();
  fit_first_text(road.tokens);
  result.tokens = std::move(road.tokens);  // fused already
  // Only this chunk's own reading may run on this thread meanwhile.
  tbb::this_task_arena::isolate([&] { result.names.emplace(result.tokens, *registry); });
  result.registry = std::move(registry);
  result.base_timestamp = converter.base_rfc3339();
  result.delta = std::move(road.delta);
}

// The chunks' lists laid end to end, on the pool. Chunks end after a line
// feed, but a plugin may drop it: a chunk that ends inside a line gets one
// back, so the chunks stay on separate lines. The texts on either side of a
// seam stay two tokens: the finishing step joins them.
TokenList CompressionPipeline::lay_end_to_end(std::vector<ChunkResult>& results) {
  std::vector<std::size_t> at(results.size() + 1, 0);
  std::vector<char> line_feed_token(results.size(), 0);  // a "\n" token goes before the chunk's list
  ChunkResult* last = nullptr;  // the last chunk with tokens so far
  for (std::size_t i = 0; i < results.size(); ++i) {
    ChunkResult& r = results[i];
    at[i + 1] = at[i];
    if (r.tokens.empty()) continue;
    if (last != nullptr && last->ends_mid_line) {
      if (last->tokens.back().is_text()) {
        last->tokens.back().text.push_back('\n');
      } else {
        line_feed_token[i] = 1;
      }
    }
    at[i + 1] += line_feed_token[i] + r.tokens.size();
    last = &r;
  }
  TokenList tokens;
  // Tens of megabytes written once: huge pages spare a fault every 4 KiB.
  tokens.reserve(at.back());
  advise_huge_pages(tokens.data(), at.back() * sizeof(Token));
  tokens.resize(at.back());
  for_each_index(results.size(), [&](std::size_t i) {
    Token* next = tokens.data() + at[i];
    if (line_feed_token[i] != 0) *next++ = Token::make_text("\n");
    std::move(results[i].tokens.begin(), results[i].tokens.end(), next);
    TokenList().swap(results[i].tokens);
  });
  return tokens;
}

TokenList CompressionPipeline::parallel_road(const StreamReader& reader, std::optional<std::string_view> seed,
                                             std::optional<std::string>& base, const InputRuns* known,
                                             const std::function<void()>& aside) {
  std::vector<RunOpening> openings;
  const std::vector<StreamPiece> chunks = worker_chunks(reader, openings, known);
  metrics_.start_module("plugin_dispatcher");
  std::vector<ChunkResult> results(chunks.size());
  ChunkJoiner joiner(*registry_, results);
  // Plugins read the caller's per-thread switches; workers start with their own.
  const ThreadSwitches caller_switches = current_thread_switches();
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<bool> workers_idle{false};
  std::atomic<bool> aside_taken{false};
  auto job = [&](std::size_t i) {
    const ScopedThreadSwitches switches(caller_switches);
    compress_chunk(reader, chunks[i], openings, seed, workers_idle, caller_switches, results[i]);
    joiner.finished(i);
    // Every chunk has been started: this worker has nothing left of its own,
    // and the chunks still running hand it their detection.
    if (next_chunk.load(std::memory_order_relaxed) >= chunks.size()) {
      workers_idle.store(true, std::memory_order_relaxed);
      // The pool is no longer full: the call's work aside fills it.
      if (!aside_taken.exchange(true, std::memory_order_relaxed)) aside();
    }
  };
  // Chunks start in input order, whichever worker is free taking the next
  // one: the last chunk to finish is then near the end of the input, and few
  // finished chunks behind it are left to join after it.
  auto run_all = [&] {
    try {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, chunks.size(), 1),
          [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t n = range.size(); n > 0; --n) job(next_chunk.fetch_add(1, std::memory_order_relaxed));
          },
          tbb::simple_partitioner());
    } catch (...) {
      // The renames started in this arena end in it, before the failure goes on.
      try {
        joiner.wait(true);
      } catch (...) {  // the chunk's failure is the one reported
      }
      throw;
    }
    joiner.wait(false);
  };
  if (config_.parallel_workers != 0) {
    tbb::task_arena arena(static_cast<int>(config_.parallel_workers));
    arena.execute(run_all);
  } else {
    run_all();
  }
  assert(joiner.all_joined());
  if (!aside_taken.exchange(true, std::memory_order_relaxed)) aside();

  TokenList tokens = lay_end_to_end(results);
  for (ChunkResult& r : results) {
    if (!base && r.base_timestamp) base = r.base_timestamp;
    apply_dispatch_metrics_delta_ref(metrics_, r.delta, dispatcher_.take_exception_counts());
  }
  metrics_.end_module("plugin_dispatcher");
  return tokens;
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

std::optional<TokenList> CompressionPipeline::whole_run_road(const Plugin& plugin, std::string_view input) {
  log::Span span("whole_run_road");
  Road road(config_.dedup, engine_, converter_);
  metrics_.start_module("plugin_dispatcher");
  Slice slice;
  slice.content = text::lossy_utf8(input);
  if (std::optional<std::string> unwrapped = dispatcher_.unwrap_recursive(slice.content)) {
    slice.content = std::move(*unwrapped);
  }
  slice.id = slicer_.next_slice_id();
  slice.set_flags(slicer_.detect_special(slice.content));
  slice.start_line = 1;
  slice.end_line = static_cast<std::uint64_t>(std::count(slice.content.begin(), slice.content.end(), '\n')) + 1;
  slice.slice_type = SliceType::kLine;
  const auto started = metrics_.enabled() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  std::optional<CompressResult> result =
      dispatcher_.dispatch_whole(plugin, slice, DispatchContext{road.engine, road.dedup, road.arena, road.converter});
  metrics_.end_module("plugin_dispatcher");
  if (!result) return std::nullopt;
  // Whether the reading pays is judged on the finished output, where repeated
  // lines have become one dictionary entry: a run whose plugin adds a summary
  // line may grow here and still shrink once finished, and if it does not, the
  // whole input comes back as it is.
  note_dispatch(road, slice, *result, started);
  escaper_.escape(slice, *result);
  road.append_result(std::move(result->tokens));
  apply_dispatch_metrics_delta_ref(metrics_, road.delta, dispatcher_.take_exception_counts());
  metrics_.add_processed(1);
  return std::move(road.tokens);
}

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

CompressionOutput CompressionPipeline::finish(TokenList tokens, std::uint64_t input_size, std::uint64_t slice_count,
                                              std::chrono::steady_clock::time_point start,
                                              std::optional<std::string> base_timestamp) {
  CompressionOutput out;
  out.tokens = std::move(tokens);
  // Folding and numbering read whole lines, token by token: a line split
  // between two texts is joined first; numbering writes the list again with
  // its other adjacent texts joined.
  join_split_lines(out.tokens);
  // Every road ends here, so all of them fold and number alike (see finishing.cpp).
  out.dictionary = fold_and_number(out.tokens, &config_.dedup, *registry_, EntryChoice::kWhereTheyPay,
                                   &finishing_leftovers_);
  const ListTotals totals = list_totals(out.tokens);
  CompressionMetadata& m = out.metadata;
  m.original_size = input_size;
  m.original_tokens = input_size / 4;
  set_output_sizes(m, totals.size, totals.model_tokens);
  m.slice_count = slice_count;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  m.processing_time_ms = static_cast<unsigned __int128>(elapsed.count());
  m.base_timestamp = std::move(base_timestamp);
  metrics_.set_output_bytes(m.compressed_size);
  return out;
}

}  // namespace brevitron
