#include "api/api.hpp"

#include "core/common/thread_switches.hpp"
#include "core/compression/json_io.hpp"
#include "core/compression/records.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "plugins/privacy_plugin/privacy_plugin.hpp"
#include "plugins/plugin_registry.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// From this input size on, tearing the pipeline down beside the output's
// writing pays for handing it to a worker; below it, a worker's wake-up
// costs more than the teardown.
constexpr std::size_t kOverlapTeardownBytes = std::size_t{1} << 20;

// No text shorter than this holds a secret some rule takes.
constexpr std::size_t kShortestSecretText = 8;
// Tokens per task when the output's texts are redacted on the worker pool.
constexpr std::size_t kRedactGrain = 4096;

// Redacts `text` in place with the built-in rules; whether it changed.
bool redact_in_place(std::string& text) {
  if (text.size() < kShortestSecretText) return false;
  std::optional<std::string> redacted = builtin_redactor().redact_if_changed(text);
  if (!redacted) return false;
  text = std::move(*redacted);
  return true;
}

// The built-in rules once more over every text the output holds. Plugins
// write text the input redactor never saw: colours removed, escapes of a JSON
// string decoded, records unwrapped; a secret that only such a text shows is
// caught here. A text the redactor saw comes back unchanged, and the rules'
// word search keeps the pass cheap. A label is seldom as long as what it
// replaces, so where a token changes, the metadata's sizes are summed anew.
void redact_written_text(CompressionOutput& output) {
  TokenList& tokens = output.tokens;
  std::atomic<bool> changed = false;
  const auto redact_tokens = [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      if (!tokens[i].is_ref() && redact_in_place(tokens[i].text)) changed.store(true, std::memory_order_relaxed);
    }
  };
  // A large output's dictionary holds tens of thousands of values: they are
  // read on the pool too, beside the tokens, and the few that change are
  // written back in the map's order.
  Dictionary& dict = output.dictionary;
  const auto redact_values = [](StringMap& map) {
    std::vector<std::optional<std::string>> redacted(map.size());
    const auto redact_value = [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        const std::string& value = map.begin()[static_cast<std::ptrdiff_t>(i)].second;
        if (value.size() >= kShortestSecretText) redacted[i] = builtin_redactor().redact_if_changed(value);
      }
    };
    if (map.size() > kRedactGrain) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, map.size(), kRedactGrain), redact_value);
    } else {
      redact_value(tbb::blocked_range<std::size_t>(0, map.size()));
    }
    std::vector<std::pair<std::string, std::string>> changed;
    for (std::size_t i = 0; i < redacted.size(); ++i) {
      if (redacted[i]) changed.emplace_back(map.begin()[static_cast<std::ptrdiff_t>(i)].first, std::move(*redacted[i]));
    }
    for (auto& [key, value] : changed) map.insert_or_assign(std::move(key), std::move(value));
  };
  const auto redact_dictionary = [&] {
    for (StringMap* map : {&dict.paths, &dict.packages, &dict.macros, &dict.files, &dict.directories, &dict.flags,
                           &dict.aliases}) {
      redact_values(*map);
    }
  };
  if (tokens.size() > kRedactGrain) {
    tbb::parallel_invoke(
        [&] { tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tokens.size(), kRedactGrain), redact_tokens); },
        redact_dictionary);
  } else {
    redact_tokens(tbb::blocked_range<std::size_t>(0, tokens.size()));
    redact_dictionary();
  }
  if (changed.load()) {
    std::uint64_t size = 0;
    std::uint64_t model_tokens = 0;
    for (const Token& t : tokens) {
      size += t.size_estimate();
      model_tokens += t.model_tokens();
    }
    set_output_sizes(output.metadata, size, model_tokens);
  }
}

// `owned`, when set, holds `text`, and is handed to the pipeline, which frees
// it. The JSON is written in `buffer`'s room.
ApiResult compress_text(std::string_view text, std::string* owned, std::string buffer, const CompressOptions& options) {
  // The caller's switches hold for this call only: on this thread, and on
  // every pool worker the pipeline hands work to; they are put back however
  // the call ends.
  const ScopedThreadSwitches switches(
      ThreadSwitches{options.vcs_compact, static_cast<std::uint8_t>(options.vcs_profile)});
  PipelineConfig config = PipelineConfig::built_in();
  // The built-in rules and the user's rule files of the working directory,
  // read once for this call: they redact the whole input before any other
  // step, and the audit record when one is configured, and the registry's
  // privacy plugin shares them.
  auto privacy = std::make_shared<const PrivacyPlugin>();
  config.input_redactor = [privacy](std::string_view input) -> std::optional<RedactedInput> {
    std::optional<std::string> redacted = privacy->redact_if_changed(input);
    if (!redacted) return std::nullopt;
    std::string legend = PrivacyPlugin::legend(*redacted);
    // The labels explain themselves; a legend that would make the output
    // longer than the input (the labels saved less than it costs) is left out.
    if (redacted->size() + 1 + legend.size() > input.size()) legend.clear();
    // A line after a document would make it parse no more, or read as one of its values.
    if (!legend.empty() && is_whole_document(*redacted)) legend.clear();
    return RedactedInput{std::move(*redacted), std::move(legend)};
  };
  config.audit_redactor = [privacy] {
    return Redactor([privacy](std::string_view t) { return privacy->redact_text(t); });
  };
  // The call returns the output alone and writes no audit record: nothing
  // reads its metrics, so none are gathered.
  MetricsConfig metrics;
  metrics.enabled = false;
  std::optional<CompressionPipeline> pipeline(std::in_place, std::move(config), get_plugins(privacy->for_redacted_input()),
                                              MetricsCollector(metrics));
  // A handed-over text goes once the output is finished (see compress_owned).
  const std::size_t input_size = text.size();
  auto output = owned != nullptr ? pipeline->compress_owned(std::move(*owned)) : pipeline->compress_str(text);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kCompression, output.error().message});
  redact_written_text(*output);
  // The output owns every byte it holds; the input is not read again.
  if (input_size < kOverlapTeardownBytes) return write_output_json(std::move(*output), std::move(buffer));
  // The pipeline (registry, repeated-line tables) is torn down while the
  // output is written, instead of after it on the caller's thread.
  std::string json;
  tbb::parallel_invoke([&] { json = write_output_json(std::move(*output), std::move(buffer)); },
                       [&] { pipeline.reset(); });
  return json;
}

}  // namespace

std::optional<VcsProfile> vcs_profile_named(std::string_view name) {
  static constexpr std::pair<std::string_view, VcsProfile> kNamed[] = {
      {"status", VcsProfile::kStatus}, {"log", VcsProfile::kLog}, {"diff", VcsProfile::kDiff},
      {"other", VcsProfile::kOther}};
  for (const auto& [known, profile] : kNamed) {
    if (name == known) return profile;
  }
  return std::nullopt;
}

ApiResult compress(std::string_view text, const CompressOptions& options) {
  return compress_text(text, nullptr, {}, options);
}

ApiResult compress_owned(std::string text, const CompressOptions& options) {
  return compress_text(text, &text, {}, options);
}

ApiResult compress_into(std::string_view text, std::string buffer, const CompressOptions& options) {
  return compress_text(text, nullptr, std::move(buffer), options);
}

ApiResult compress_owned_into(std::string text, std::string buffer, const CompressOptions& options) {
  return compress_text(text, &text, std::move(buffer), options);
}

namespace {

// The call's output read and its pipeline built, then `rehydrate` run on them.
// `owned_json`, when set, holds the JSON and goes once it is read: the output
// owns every byte it holds.
template <typename Text, typename Rehydrate>
std::expected<Text, ApiError> decompress_with(std::string_view output_json, Rehydrate rehydrate,
                                              std::string* owned_json = nullptr) {
  auto output = read_output_json(output_json);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kDeserialize, output.error().message});
  const std::size_t json_size = output_json.size();
  if (owned_json != nullptr) std::string().swap(*owned_json);
  // The pipeline reads the dictionary it holds, never the output's: moved, not copied.
  RehydrationPipeline pipeline(std::move(output->dictionary), get_plugins(), /*lenient=*/true);
  // The growth budget is a multiple of what the caller handed in.
  pipeline.set_source_size(json_size);
  auto text = rehydrate(pipeline, *output);
  if (!text) return std::unexpected(ApiError{ApiErrorKind::kDecompression, text.error().display()});
  return std::move(*text);
}

}  // namespace

ApiResult decompress(std::string_view output_json) {
  return decompress_with<std::string>(
      output_json, [](const RehydrationPipeline& pipeline, const CompressionOutput& output) {
        return pipeline.rehydrate(output);
      });
}

ApiPieces decompress_pieces_into(std::string_view output_json, std::string& room, std::string* owned_json) {
  return decompress_with<std::vector<std::string>>(
      output_json,
      [&room](const RehydrationPipeline& pipeline, CompressionOutput& output) {
        return pipeline.rehydrate_pieces(std::move(output), &room);
      },
      owned_json);
}

}  // namespace brevitron
