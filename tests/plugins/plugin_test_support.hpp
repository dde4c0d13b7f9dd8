#pragma once
// Small helpers shared by the plugin tests: slices, one compression call with
// fresh per-call state, and the expansion table of a registry.

#include "core/common/arena.hpp"
#include "core/compression/plugin.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "core/text_slicer/slice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::testing_support {

// A string literal with its embedded NUL bytes.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// `text` written `times` times in a row.
inline std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline Slice make_slice(std::string_view text, SliceType type = SliceType::kParagraph) {
  Slice slice;
  slice.content = std::string(text);
  slice.slice_type = type;
  return slice;
}

// What decompress makes of `text` with `plugin` as the only plugin: its
// restore, then the pipeline's own stages (line ends read, references
// expanded last).
inline std::string rehydrated_with(const Plugin& plugin, std::string text, const Dictionary& dict) {
  class Borrowed final : public Plugin {
   public:
    explicit Borrowed(const Plugin& inner) : inner_(inner) {}
    std::string_view name() const override { return inner_.name(); }
    std::uint8_t priority() const override { return inner_.priority(); }
    Detection detect(const Slice& slice) const override { return inner_.detect(slice); }
    PluginResult compress(const Slice& slice, const DictionaryEngine& d, DedupEngine& dedup,
                          Arena& arena) const override {
      return inner_.compress(slice, d, dedup, arena);
    }
    std::optional<std::string> restore(std::string_view t, const Dictionary& d) const override {
      return inner_.restore(t, d);
    }
    RestoreShapes restore_shapes() const override { return inner_.restore_shapes(); }
    std::vector<std::string_view> next_plugins() const override { return inner_.next_plugins(); }

   private:
    const Plugin& inner_;
  };
  PluginList plugins;
  plugins.push_back(std::make_unique<Borrowed>(plugin));
  CompressionOutput output;
  output.tokens.push_back(Token::make_text(std::move(text)));
  auto back = RehydrationPipeline(dict, std::move(plugins), /*lenient=*/true).rehydrate(output);
  EXPECT_TRUE(back.has_value());
  return back.value_or("");
}

// The expansion table of everything the registry holds so far.
inline Dictionary dictionary_of(const DictionaryManager& manager) {
  Dictionary dict;
  for (auto& [token, value] : manager.entries(TokenCategory::kPath)) dict.paths.insert_or_assign(token, value);
  for (auto& [token, value] : manager.entries(TokenCategory::kPackage)) dict.packages.insert_or_assign(token, value);
  for (auto& [token, value] : manager.entries(TokenCategory::kMacro)) dict.macros.insert_or_assign(token, value);
  for (auto& [token, value] : manager.entries(TokenCategory::kCommand)) dict.flags.insert_or_assign(token, value);
  return dict;
}

// Runs the plugin's compress once, as the dispatcher would, and checks that it succeeded.
inline CompressResult compress_once(const Plugin& plugin, std::string_view text,
                                    const std::shared_ptr<DictionaryManager>& manager = nullptr,
                                    SliceType type = SliceType::kParagraph) {
  const DictionaryEngine engine(manager);
  DedupEngine dedup(DedupConfig{});
  Arena arena;
  PluginResult result = plugin.compress(make_slice(text, type), engine, dedup, arena);
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : CompressResult{};
}

// The texts of all tokens joined, as the output writes them.
inline std::string joined(const CompressResult& result) {
  std::string out;
  for (const Token& token : result.tokens) out += token.text;
  return out;
}

// One compression that must give a single text token from `plugin` with no
// metadata map, as the one-token plugins return; the registry stays available so
// a test can name the tokens it expects. Without `use_manager` the call has no registry.
struct CompressedText {
  std::string text;
  std::shared_ptr<DictionaryManager> manager;
};
inline CompressedText compress_to_text(const Plugin& plugin, std::string_view text, bool use_manager = true,
                                       SliceType type = SliceType::kParagraph) {
  auto manager = use_manager ? std::make_shared<DictionaryManager>() : nullptr;
  const CompressResult result = compress_once(plugin, text, manager, type);
  EXPECT_EQ(result.tokens.size(), 1u);
  if (result.tokens.size() != 1) return {};
  EXPECT_TRUE(result.tokens.front().is_text());
  EXPECT_EQ(result.plugin, plugin.name());
  EXPECT_FALSE(result.metadata.has_value());
  return {result.tokens.front().text, manager};
}

}  // namespace brevitron::testing_support
