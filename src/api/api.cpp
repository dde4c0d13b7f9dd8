#include "api/api.hpp"

#include "core/compression/json_io.hpp"
#include "core/compression_pipeline/types.hpp"
#include "core/rehydration_pipeline/types.hpp"
#include "plugins/registry.hpp"

namespace brevitron {

ApiResult compress(std::string_view text) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  auto output = pipeline.compress_str(text);
  if (!output) return std::unexpected(ApiError{ApiErrorKind::kCompression, output.error().display()});
  return write_output_json(*output);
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
