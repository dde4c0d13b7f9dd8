// Single-thread compress throughput on each file of the real-output corpus,
// so every plugin and tool is measured on its own kind of input. Gzip'd files
// are read through gzip -dc.

#include "support/input_files.hpp"
#include "support/measure.hpp"
#include "configured_source_dir.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void compress_one_thread(benchmark::State& state, const std::string* text) {
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  brevitron::bench::run_compress(state, *text);
}

const int registered = [] {
  const std::filesystem::path root = std::filesystem::path(BREVITRON_SOURCE_DIR) / "tests" / "corpus";
  if (!std::filesystem::is_directory(root)) return 0;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = entry.path().lexically_relative(root);
    // Generator scripts and the manifest describe the corpus; they are not part of it.
    if (*relative.begin() == "scripts" || relative.string().starts_with("MANIFEST")) continue;
    if (relative.extension() == ".facts") continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const auto* text = new std::string(brevitron::bench::read_file(file));
    if (text->empty()) continue;
    const std::string name = "BM_Corpus/" + file.lexically_relative(root).string();
    benchmark::RegisterBenchmark(name.c_str(), compress_one_thread, text)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
