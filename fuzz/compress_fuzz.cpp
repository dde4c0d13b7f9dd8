// The fuzz target: one input goes through the library's two entry points and
// through every plugin on its own, so a fault in a plugin cannot hide behind
// the dispatcher's isolation or behind detection picking another plugin.
// The entry point has the libFuzzer signature; fuzz_main.cpp drives it as a
// plain loop when no fuzzing engine is linked.

#include "fuzz/compress_fuzz.hpp"

#include "api/api.hpp"
#include "core/common/arena.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_registry.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace brevitron::fuzz {
namespace {

// A plugin is meant not to throw; the dispatcher isolates one that does, so a
// throw is counted rather than treated as a crash.
std::size_t g_plugin_throws = 0;
std::atomic<const char*> g_stage{""};
// BREVITRON_FUZZ_TRACE set: each stage's time goes to stderr, to find the slow one.
const bool g_trace = std::getenv("BREVITRON_FUZZ_TRACE") != nullptr;

template <typename F>
void stage(const char* name, F&& body) {
  g_stage.store(name);
  const auto start = std::chrono::steady_clock::now();
  body();
  if (g_trace) {
    std::fprintf(stderr, "%s %.3f s\n", name,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

constexpr std::size_t kExpansionPerInputByte = 64;
constexpr std::size_t kExpansionFloor = std::size_t{1} << 20;

void run_plugin(const Plugin& plugin, std::string_view input) {
  try {
    Slice slice;
    slice.content = std::string(input);
    (void)plugin.detect(slice);
    auto manager = std::make_shared<DictionaryManager>();
    const DictionaryEngine engine = DictionaryEngine(manager);
    DedupEngine dedup(DedupConfig{});
    Arena arena;
    auto result = plugin.compress(slice, engine, dedup, arena);
    const Dictionary dictionary = manager->snapshot();
    // Plugins expand references only under the budget the rehydration
    // pipeline sets up; without one a self-referring entry grows without end.
    const ExpansionBudget budget(kExpansionPerInputByte * input.size() + kExpansionFloor);
    // Decompression must leave foreign text alone and restore its own records;
    // run it over the raw input as well as over what compression produced.
    (void)plugin.decompress(input, dictionary);
    if (!result) return;
    for (const Token& token : result->tokens) {
      if (token.is_text()) (void)plugin.decompress(token.text, dictionary);
    }
  } catch (const std::exception&) {
    ++g_plugin_throws;
  }
}

}  // namespace

std::size_t plugin_throws() { return g_plugin_throws; }

const char* current_stage() { return g_stage.load(); }

void run_one(std::string_view input) {
  ApiResult compressed;
  stage("compress", [&] { compressed = compress(input); });
  // Arbitrary bytes as an output document, then a real output document.
  stage("decompress", [&] {
    (void)decompress(input);
    if (compressed) (void)decompress(*compressed);
  });
  static const PluginList plugins = get_plugins();
  for (const auto& plugin : plugins) stage(plugin->name().data(), [&] { run_plugin(*plugin, input); });
  g_stage.store("");
}

}  // namespace brevitron::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevitron::fuzz::run_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
