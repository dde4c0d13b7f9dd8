#include "core/compression_pipeline/pipeline.hpp"

#include "core/common/log.hpp"
#include "core/common/pool.hpp"
#include "core/compression_pipeline/finishing.hpp"
#include "core/compression_pipeline/never_grow.hpp"
#include "core/compression_pipeline/road_steps.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/stream_reader/stream_reader.hpp"
#include "core/text/utf8.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cstring>

namespace brevitron {
namespace {

// The document category is decided on the head of the input only.
constexpr std::size_t kSeedPrefixBytes = 64 * 1024;

// Inputs from this size on are searched for token-shaped words in blocks of
// this size on the worker pool, rather than by the caller's thread alone.
constexpr std::size_t kScanBlockBytes = std::size_t{1} << 20;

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

// Whether `output` is `text` as it stands, then `legend`: a form that changed
// nothing is not built again. Asked of short inputs only (the margin's).
bool carries_input(const CompressionOutput& output, std::string_view text, std::string_view legend) {
  std::string joined;
  joined.reserve(text.size() + legend.size());
  for (const Token& token : output.tokens) {
    if (!token.is_text()) return false;
    joined += token.text;
  }
  return joined.size() == text.size() + legend.size() && std::string_view(joined).starts_with(text) &&
         std::string_view(joined).ends_with(legend);
}

}  // namespace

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

TokenList with_legend(TokenList tokens, std::string_view legend) {
  if (legend.empty()) return tokens;
  const bool at_line_start = tokens.empty() || (tokens.back().is_text() && tokens.back().text.ends_with('\n'));
  tokens.push_back(Token::make_text(at_line_start ? std::string(legend) : "\n" + std::string(legend)));
  return tokens;
}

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
  const StreamReader reader = StreamReader::from_str_rewritable(text);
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
  // A handed-over text that a copy stands for (its secrets replaced; its line
  // ends are rewritten in its own room) is not read again: it goes now, not
  // after the road.
  if (owned_input != nullptr && reader.text().data() != owned_input->data()) std::string().swap(*owned_input);
  // The legend of what was redacted ends every form of the output.
  const std::string_view legend = redacted ? std::string_view(redacted->legend) : std::string_view();
  // Sizes are reported of the input as given, before its line ends were
  // rewritten (see StreamReader) or its secrets replaced.
  const std::uint64_t input_size = input.input_bytes();
  const std::string_view text = reader.text();
  metrics_.set_input_bytes(input_size);
  metrics_.start_module("compression_pipeline");
  InputShape shape;
  const RoadChoice road = choose_road(text, reader.input_bytes(), shape);
  // A word of the input that looks like one of our tokens must never become
  // one, or reading the output back would put a dictionary value in its place.
  // The parallel road reserves them while it splits the input, before any
  // chunk is worked on.
  if (road.kind != RoadKind::kParallel || road.use == WholeUse::kInstead || road.transcript) {
    reserve_literal_tokens(*registry_, text);
  }
  // The input's model tokens, for the growth check below. A large input's
  // are counted on the parallel road by its workers once they have no chunk
  // left, while the last chunks run, rather than after the road.
  std::optional<std::uint64_t> input_tokens;
  // The string the text is, when the call holds it: the handed-over input, or the redacted copy.
  std::string* text_owner = nullptr;
  for (std::string* owner : {owned_input, redacted ? &redacted->text : nullptr}) {
    if (owner != nullptr && owner->data() == text.data() && owner->size() == text.size()) text_owner = owner;
  }
  CompressionOutput output = road_output(reader, road, legend, input_size, input_tokens, text_owner);
  if (reader.input_bytes() > 0) carry_input_if_grows(output, text, legend, input_size, input_tokens);
  if (input.crlf_breaks()) output.metadata.line_ends = "crlf";
  if (input.cr_end()) output.metadata.line_ends = "cr_end";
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

std::optional<std::string_view> CompressionPipeline::dispatch_seed(std::string_view text) {
  log::Span span("document_dispatch_seed");
  const std::string head = text::lossy_utf8(text.substr(0, kSeedPrefixBytes));
  std::optional<std::string_view> classified;
  if (auto category = analyzer_.document_category(head)) {
    auto names = candidate_plugins(*category);
    if (!names.empty()) classified = names.front();
  }
  if (auto seed = analyzer_.json_lines_seed(head, text.size() > kSeedPrefixBytes, classified)) return seed;
  return classified;
}

CompressionOutput CompressionPipeline::road_output(const StreamReader& reader, const RoadChoice& road,
                                                   std::string_view legend, std::uint64_t input_size,
                                                   std::optional<std::uint64_t>& input_tokens,
                                                   std::string* text_owner) {
  const std::string_view text = reader.text();
  if (road.transcript) {
    const auto start = std::chrono::steady_clock::now();
    converter_.clear_base();
    const std::uint64_t steps = road.transcript->size();
    TokenList tokens = transcript_road(*road.transcript);
    return finish(with_legend(std::move(tokens), legend), input_size, steps, start, converter_.base_rfc3339());
  }
  if (road.kind == RoadKind::kSmall) {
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
    if (std::optional<TokenList> tokens = whole_run_road(*road.whole, text, text_owner)) {
      return finish(with_legend(std::move(*tokens), legend), input_size, 1, start, converter_.base_rfc3339());
    }
  }
  if (road.kind == RoadKind::kParallel) {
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

// An output whose compact text costs more than the input carries the input
// as it stands (unless the marks that keep its lines literal make that cost more still).
// The legend of what was redacted ends every form of it, so it counts on the input's side too.
void CompressionPipeline::carry_input_if_grows(CompressionOutput& output, std::string_view text,
                                               std::string_view legend, std::uint64_t input_size,
                                               std::optional<std::uint64_t> input_tokens) {
  const std::optional<CompactCost> cost =
      input_tokens ? cost_if_not_worth(output, text, legend, *input_tokens) : cost_if_not_worth(output, text, legend);
  if (!cost) return;
  const auto start = std::chrono::steady_clock::now();
  if (!(text.size() < kMarginUpTo && carries_input(output, text, legend))) {
    CompressionOutput whole = finish(with_legend(passed_whole(text), legend), input_size, 1, start, std::nullopt);
    // A form that saves less than the margin is not worth the change either:
    // the input stands unless its literal marks cost more than that.
    const CompactCost whole_cost = compact_cost(whole);
    const std::uint64_t margin = worth_input_margin(text.size(), whole_cost.model_tokens);
    if (whole_cost.model_tokens < cost->model_tokens + margin || !costs_more(whole, *cost)) output = std::move(whole);
  }
  // The marks that keep a user's "$P3" or "$$" from being read as records
  // cost a token a line: where what is left costs more than the input, the
  // input goes as written, and decompress reads it as it stands.
  // A mark is a byte the estimate may not count as the token a model pays
  // for it: at equal tokens, the fewer bytes.
  CompressionOutput as_written = written_as_is(text, legend, input_size, start);
  if (costs_more(output, compact_cost(as_written))) output = std::move(as_written);
}

CompressionOutput CompressionPipeline::written_as_is(std::string_view text, std::string_view legend,
                                                     std::uint64_t input_size,
                                                     std::chrono::steady_clock::time_point start) {
  // Not folded: a folded line would be a reference, and a reference a record to read.
  CompressionOutput out;
  out.tokens = with_legend(TokenList{Token::make_text(text::lossy_utf8(text))}, legend);
  CompressionMetadata& m = out.metadata;
  m.original_size = input_size;
  m.original_tokens = input_size / 4;
  const ListTotals totals = list_totals(out.tokens);
  set_output_sizes(m, totals.size, totals.model_tokens);
  m.slice_count = 1;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  m.processing_time_ms = static_cast<unsigned __int128>(elapsed.count());
  m.as_written = true;
  metrics_.set_output_bytes(m.compressed_size);
  return out;
}

TokenList CompressionPipeline::passed_whole(std::string_view text) {
  Slice slice;
  slice.content = text::lossy_utf8(text);
  CompressResult result = PluginDispatcher::passthrough(slice.content, "passthrough", "output_grows");
  escaper_.escape(slice, result);
  return std::move(result.tokens);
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
