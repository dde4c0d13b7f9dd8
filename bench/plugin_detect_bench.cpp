// What detection costs per plugin. Every slice of a mixed developer log is
// offered to every plugin's detect when no plugin holds the stream, so a slow
// detector taxes all input, not just its own tool's. Each benchmark runs one
// plugin's detect over the slices the slicer cuts from a 10 MB mixed log, on
// one thread; bytes per second count the slices' bytes.

#include "support/synthetic_log.hpp"

#include "core/text/lines.hpp"
#include "core/text_slicer/text_slicer.hpp"
#include "plugins/plugin_registry.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<brevitron::Slice>& mixed_slices() {
  static const std::vector<brevitron::Slice>& slices = *[] {
    auto* out = new std::vector<brevitron::Slice>;
    const std::string log = brevitron::bench::synthetic_log(std::size_t{10} << 20);
    auto slicer = brevitron::TextSlicer::with_dict_manager(false, brevitron::SliceMode::kAuto, nullptr);
    std::uint64_t number = 0;
    std::size_t offset = 0;
    for (std::string_view line : brevitron::text::lines(log, brevitron::text::LineBreaks::kLf)) {
      slicer.push_slices_by_mode(brevitron::SliceInput{line, offset, ++number, std::nullopt}, *out);
      offset += line.size() + 1;
    }
    for (auto& s : slicer.flush()) out->push_back(std::move(s));
    return out;
  }();
  return slices;
}

void detect_all(benchmark::State& state, const brevitron::Plugin* plugin) {
  const auto& slices = mixed_slices();
  std::int64_t bytes = 0;
  for (const auto& s : slices) bytes += static_cast<std::int64_t>(s.content.size());
  for (auto _ : state) {
    for (const auto& s : slices) benchmark::DoNotOptimize(plugin->detect(s));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["slices"] = static_cast<double>(slices.size());
}

const int registered = [] {
  static const brevitron::PluginList& plugins = *new brevitron::PluginList(brevitron::get_plugins());
  for (const auto& plugin : plugins) {
    benchmark::RegisterBenchmark(("BM_Detect/" + std::string(plugin->name())).c_str(), detect_all, plugin.get())
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
