#include "api/api.hpp"

#include "core/compression/json_io.hpp"
#include "core/compression_pipeline/types.hpp"
#include "core/rehydration_pipeline/types.hpp"
#include "plugins/privacy_plugin/types.hpp"
#include "plugins/registry.hpp"

#include <memory>

namespace brevitron {

ApiResult compress(std::string_view text) {
  PipelineConfig config = PipelineConfig::built_in();
  // An audit record, when one is configured, is redacted by a fresh privacy
  // plugin, so the user's rule files are read anew for it.
  config.audit_redactor = [] {
    auto privacy = std::make_shared<PrivacyPlugin>();
    return Redactor([privacy](std::string_view t) { return privacy->redact_text(t); });
  };
  CompressionPipeline pipeline(std::move(config), get_plugins());
  auto output = pipeline.compress_str(text);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kCompression, output.error().display()});
  return write_output_json(std::move(*output));
}

ApiResult decompress(std::string_view output_json) {
  auto output = read_output_json(output_json);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kDeserialize, output.error().message});
  RehydrationPipeline pipeline(output->dictionary, get_plugins(), /*lenient=*/true);
  auto text = pipeline.rehydrate(*output);
  if (!text) return std::unexpected(ApiError{ApiErrorKind::kDecompression, text.error().display()});
  return std::move(*text);
}

}  // namespace brevitron
