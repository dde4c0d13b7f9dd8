#pragma once
// A token registry: turns long paths, packages, macros and compile commands
// into reference tokens ("$P1", "$PK1", "$M1", "$C1") and remembers what each
// stands for. A run has one; each parallel chunk has its own, whose entries
// join the run's when the chunk's output does. All operations are safe to call
// concurrently. Ids are handed out 1, 2, 3 ... per category in the order values
// are registered, so a registry used by one thread at a time numbers alike on
// every run.

#include "core/common/ordered_map.hpp"
#include "core/dictionary/dictionary_engine.hpp"

#include <tbb/concurrent_hash_map.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevitron {

// Hash and equality for the registry's maps, with lookups by view.
struct RegistryHashCompare {
  using is_transparent = void;
  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  static bool equal(std::string_view a, std::string_view b) { return a == b; }
};

// Entries come from the C++ allocator, as their strings already do. The
// threading library's default allocator loads its own allocator library and
// sets up its pools on first use (over a millisecond), which a process making
// one small call would pay for its first dictionary entry.
using RegistryMap = tbb::concurrent_hash_map<std::string, std::string, RegistryHashCompare,
                                             std::allocator<std::pair<const std::string, std::string>>>;

// Macro texts shorter than this come back from get_or_add_macro unchanged.
inline constexpr std::size_t kMinMacroBytes = 10;

enum class TokenCategory : std::uint8_t { kPath, kPackage, kMacro, kCommand };
inline constexpr std::size_t kTokenCategories = 4;

// The prefix of every token of `category` ("$P", "$PK", "$M", "$C").
std::string_view token_prefix(TokenCategory category);

// `prefix` followed by `number` in decimal: the form every token has ("$M12").
std::string numbered_token(std::string_view prefix, std::uint64_t number);

class DictionaryManager {
 public:
  DictionaryManager();
  // A registry whose reserved words are those of `run` (see reserve_literal_tokens).
  // REQUIRES: `run` has reserved every word it will, and outlives the new registry.
  static std::shared_ptr<DictionaryManager> sharing_reserved_words(const DictionaryManager& run);
  DictionaryManager(const DictionaryManager&) = delete;
  DictionaryManager& operator=(const DictionaryManager&) = delete;

  // Each returns the token of the value, or a copy of the value when it is
  // below its category's threshold (paths under 10 bytes or starting with "$",
  // packages under 5 bytes, macros under 10 bytes). One value, one token.
  std::string get_or_add_path(std::string_view path);
  std::string get_or_add_package(std::string_view name);
  std::string get_or_add_macro(std::string_view text);
  void add_macros(std::vector<std::string> texts);
  // The token of each of `texts`, as get_or_add_macro gives it, registered
  // on the pool. New texts are numbered in the order of `texts`. For texts
  // that come once each (a run's repeated lines): the tables are sized for all
  // of them first, and a thread's recent answers are neither asked nor kept.
  // REQUIRES: no other thread uses the registry meanwhile.
  std::vector<std::string> get_or_add_macros(std::span<const std::string_view> texts);
  // The token of `value` in `category`, whatever its length: for entries taken
  // over from another registry, which let them in already.
  std::string get_or_add_entry(TokenCategory category, std::string_view value);
  // Commands of 10 bytes or more become "$C" tokens; shorter ones are skipped.
  void add_compile_commands(std::vector<std::string> commands);

  // Keeps every reference-shaped word of `text` ("$M1", "$P12", "$PK3", "$C2",
  // "$D4") from ever being handed out as a token, so that such a word written
  // in the input is not expanded into a dictionary value when the output is
  // read back. Call before any token is handed out and before workers start:
  // the reserved set is read without a lock.
  void reserve_literal_tokens(std::string_view text);

  // Whether `token` is a word of the input kept from being handed out.
  bool is_reserved_token(std::string_view token) const { return is_reserved(token); }
  // The expansion table of everything registered so far, with directory
  // tokens for directories under which many paths lie. Leaves the registry unchanged.
  Dictionary snapshot() const;

  // Whether `token` is a word of the input that no token may be named
  // (see reserve_literal_tokens).
  bool is_reserved(std::string_view token) const { return reserved_->contains(token); }
  // Whether any word is reserved at all.
  bool has_reserved_words() const { return !reserved_->empty(); }

  // The registered path of a "$P" token, if any.
  std::optional<std::string> path_of(std::string_view token) const;

  // Entries of a category as (token, value) in ascending id order: the order
  // of first registration on one thread, so written dictionaries are deterministic.
  std::vector<std::pair<std::string, std::string>> entries(TokenCategory category) const;
  // The same entries in the same order, as views of the registry's own
  // strings: for a reader of every entry that copies few of them (the
  // finishing of a large output, whose registry holds megabytes of values).
  // The views stay valid while the registry lives (entries are never taken out).
  using EntryView = std::pair<std::string_view, const std::string*>;
  std::vector<EntryView> entry_views(TokenCategory category) const;

 private:
  struct Category {
    RegistryMap tokens;  // token -> value
    RegistryMap index;   // value -> token
    std::atomic<std::uint64_t> next_id{1};
    // The map cannot be traversed while another thread inserts into it or
    // looks it up (a lookup may split a bucket): those hold this shared,
    // `entries` holds it exclusive.
    mutable std::shared_mutex traversal;
  };
  std::string get_or_add(TokenCategory category, std::string_view value, bool use_recent = true);
  std::uint64_t allocate_id(TokenCategory category);
  Category& table(TokenCategory category) { return categories_[static_cast<std::size_t>(category)]; }
  const Category& table(TokenCategory category) const { return categories_[static_cast<std::size_t>(category)]; }

  // The token of the next id of `category` that is not reserved.
  std::string next_token(TokenCategory category);

  // The ids whose tokens under one prefix are reserved words, ascending.
  struct ReservedIds {
    std::vector<std::uint64_t> ids;
    // The first id from `id` on that is not reserved.
    std::uint64_t next_free(std::uint64_t id) const;
  };
  ReservedIds reserved_ids(std::string_view prefix) const;

  std::uint64_t instance_id_;
  Category categories_[kTokenCategories];
  using ReservedWords = std::unordered_set<std::string, StringViewHash, std::equal_to<>>;
  std::shared_ptr<ReservedWords> reserved_;
};

// Gives the directories under which many of `dictionary.paths` lie a "$D"
// token each, numbered in the order of a walk over the directory tree and
// passing over names for which `taken` holds, and rewrites the path values
// over the longest such directory. What snapshot does for the whole registry.
void add_directory_tokens(Dictionary& dictionary, const std::function<bool(std::string_view)>& taken);

// Whether `token` has the form of a token this system hands out: "$" and a
// category ("P", "PK", "M", "C", "D") followed by decimal digits only.
bool has_token_form(std::string_view token);

// Where a reference token read at `pos` (a "$") ends: the "$" and the longest
// run of Unicode letters, digits and underscores after it. Returns `pos` when
// no such character follows (a lone dollar sign is no token).
std::size_t reference_token_end(std::string_view text, std::size_t pos);

}  // namespace brevitron
