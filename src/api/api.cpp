#include "api/api.hpp"

#include "core/compression/json_io.hpp"
#include "core/compression_pipeline/types.hpp"
#include "core/rehydration_pipeline/types.hpp"
#include "plugins/privacy_plugin/types.hpp"
#include "plugins/registry.hpp"

#include <tbb/parallel_invoke.h>

#include <memory>
#include <optional>
#include <utility>

namespace brevitron {
namespace {

// From this input size on, tearing the pipeline down beside the output's
// writing pays for handing it to a worker; below it, a worker's wake-up
// costs more than the teardown.
constexpr std::size_t kOverlapTeardownBytes = std::size_t{1} << 20;

// `owned`, when set, holds `text`, and is handed to the pipeline, which frees it.
ApiResult compress_text(std::string_view text, std::string* owned) {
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
    return RedactedInput{std::move(*redacted), std::move(legend)};
  };
  config.audit_redactor = [privacy] {
    return Redactor([privacy](std::string_view t) { return privacy->redact_text(t); });
  };
  // The call returns the output alone and writes no audit record: nothing
  // reads its metrics, so none are gathered.
  MetricsConfig metrics;
  metrics.enabled = false;
  std::optional<CompressionPipeline> pipeline(std::in_place, std::move(config), get_plugins(*privacy),
                                              MetricsCollector(metrics));
  // A handed-over text goes once the road has read it (see compress_owned).
  const std::size_t input_size = text.size();
  auto output = owned != nullptr ? pipeline->compress_owned(std::move(*owned)) : pipeline->compress_str(text);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kCompression, output.error().display()});
  // The output owns every byte it holds; the input is not read again.
  if (input_size < kOverlapTeardownBytes) return write_output_json(std::move(*output));
  // The pipeline (registry, repeated-line tables) is torn down while the
  // output is written, instead of after it on the caller's thread.
  std::string json;
  tbb::parallel_invoke([&] { json = write_output_json(std::move(*output)); }, [&] { pipeline.reset(); });
  return json;
}

}  // namespace

ApiResult compress(std::string_view text) { return compress_text(text, nullptr); }

ApiResult compress_owned(std::string text) { return compress_text(text, &text); }

ApiResult decompress(std::string_view output_json) {
  auto output = read_output_json(output_json);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kDeserialize, output.error().message});
  // The pipeline reads the dictionary it holds, never the output's: moved, not copied.
  RehydrationPipeline pipeline(std::move(output->dictionary), get_plugins(), /*lenient=*/true);
  // The growth budget is a multiple of what the caller handed in.
  pipeline.set_source_size(output_json.size());
  auto text = pipeline.rehydrate(*output);
  if (!text) return std::unexpected(ApiError{ApiErrorKind::kDecompression, text.error().display()});
  return std::move(*text);
}

}  // namespace brevitron
