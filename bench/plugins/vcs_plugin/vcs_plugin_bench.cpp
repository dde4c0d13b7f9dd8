// Throughput of the vcs plugin on one full slice (128 KiB): detection of a
// slice that is not version-control output (the common case, since detection
// runs for every slice), detection and the lossless form of a git log, and the
// line-compacted form with paths turned into dictionary tokens.

#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

namespace brevitron {
namespace {

constexpr std::size_t kSliceBytes = 128 * 1024;

Slice slice_of(std::string text) {
  Slice slice;
  slice.content = std::move(text);
  return slice;
}

std::string git_log() {
  std::string log = "git log\n";
  for (int i = 0; log.size() < kSliceBytes; ++i) {
    fmt::format_to(std::back_inserter(log),
                   "commit {:040x}\nAuthor: Ada Lovelace <ada@example.org>\nDate:   Mon Mar 4 10:{:02}:00 2024 +0100\n\n"
                   "    Change number {} in src/compiler/frontend/lexer.c\n\n",
                   0x1a2b3c4dULL * (i + 1), i % 60, i);
  }
  return log;
}

std::string unrecognised_hg() {
  std::string text = "hg summary\n";
  for (int i = 0; text.size() < kSliceBytes; ++i) {
    fmt::format_to(std::back_inserter(text), "parent: {}:{:012x}\n    touched src/module_{}/component/file_{}.c\n\n\n",
                   i, 0xabcdefULL * (i + 1), i % 17, i);
  }
  return text;
}

std::string build_log() {
  std::string text = "make -j8\n";
  for (int i = 0; text.size() < kSliceBytes; ++i) {
    fmt::format_to(std::back_inserter(text), "[{:3}%] Building CXX object src/CMakeFiles/core.dir/file_{}.cpp.o\n",
                   i % 100, i);
  }
  return text;
}

void BM_VcsDetectOtherOutput(benchmark::State& state) {
  const Slice slice = slice_of(build_log());
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  for (auto _ : state) benchmark::DoNotOptimize(plugin.detect(slice));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(slice.content.size()));
}
BENCHMARK(BM_VcsDetectOtherOutput);

void BM_VcsDetectGitLog(benchmark::State& state) {
  const Slice slice = slice_of(git_log());
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  for (auto _ : state) benchmark::DoNotOptimize(plugin.detect(slice));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(slice.content.size()));
}
BENCHMARK(BM_VcsDetectGitLog);

void BM_VcsCompress(benchmark::State& state) {
  const Slice slice = slice_of(state.range(0) == 0 ? git_log() : unrecognised_hg());
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  for (auto _ : state) {
    const DictionaryEngine dict(std::make_shared<DictionaryManager>());
    DedupEngine dedup(DedupConfig{});
    Arena arena;
    benchmark::DoNotOptimize(plugin.compress(slice, dict, dedup, arena));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(slice.content.size()));
}
// 0: lossless git log; 1: line-compacted hg output with paths.
BENCHMARK(BM_VcsCompress)->Arg(0)->Arg(1);

}  // namespace
}  // namespace brevitron
