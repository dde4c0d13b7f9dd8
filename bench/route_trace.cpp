// Shows how one input travels: for each slice, its line span, its size and the
// plugin that produced its output. A developer's tool for routing work, not a
// benchmark; it reads the figures the pipeline's collector gathers.
//
//   brevitron_route_trace FILE [--vcs-compact] [--vcs-profile status|log|diff|other] [--parallel]
//
// Without --parallel every input is read on the sequential road, as the
// routing corpus test reads it.

#include "api/api.hpp"
#include "core/common/thread_switches.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/metrics_probe.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace {

int usage() {
  std::fputs("usage: brevitron_route_trace FILE [--vcs-compact] [--vcs-profile status|log|diff|other] [--parallel]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brevitron;
  std::string path;
  ThreadSwitches switches;
  bool parallel = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--vcs-compact") {
      switches.ai_compact_mode = true;
    } else if (arg == "--vcs-profile" && i + 1 < argc) {
      const auto profile = vcs_profile_named(argv[++i]);
      if (!profile) return usage();
      switches.ai_profile = static_cast<std::uint8_t>(*profile);
    } else if (arg == "--parallel") {
      parallel = true;
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ScopedThreadSwitches scope(switches);
  PipelineConfig config = PipelineConfig::built_in();
  if (!parallel) config.parallel_threshold_bytes = std::numeric_limits<std::uint64_t>::max();
  CompressionPipeline pipeline(config, get_plugins());
  const auto out = pipeline.compress_str(text);
  if (!out) {
    std::fprintf(stderr, "compress failed: %s\n", out.error().message.c_str());
    return 1;
  }
  std::map<std::string, std::uint64_t> bytes_by_plugin;
  for (const SliceRecord& r : MetricsProbe::slice_records(MetricsProbe::of(pipeline))) {
    fmt::print("{}-{}\t{}\t{}\n", r.start_line, r.end_line, r.size, r.plugin);
    bytes_by_plugin[std::string(r.plugin)] += r.size;
  }
  fmt::print("# input {} bytes, output {} model tokens of {}\n", text.size(), out->metadata.compressed_tokens,
             out->metadata.original_tokens);
  for (const auto& [plugin, bytes] : bytes_by_plugin) fmt::print("# {}\t{} bytes\n", plugin, bytes);
  return 0;
}
