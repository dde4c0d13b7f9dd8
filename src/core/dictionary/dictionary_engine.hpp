#pragma once
// The expansion table that travels with every compression result, and the
// rules that expand reference tokens through it. Maps iterate in insertion order.

#include "core/common/ordered_map.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

using StringMap = OrderedMap<std::string>;

struct Dictionary {
  StringMap paths;
  StringMap packages;
  StringMap macros;
  StringMap files;                 // carried, never filled or consulted
  StringMap directories;
  StringMap flags;
  OrderedMap<StringMap> custom;    // carried, never filled or consulted
  StringMap aliases;               // carried, never filled or consulted

  // The stored text of exactly `token`, not expanded further.
  std::optional<std::string> resolve_one_level(std::string_view token) const;
  // The same without a copy: points into this dictionary, nullptr when there is no entry.
  const std::string* find_one_level(std::string_view token) const;
  // The fully expanded text of a token that has an entry; nullopt otherwise
  // (also when an ExpansionBudget has no room left for the value).
  std::optional<std::string> resolve(std::string_view token) const;
  // `text` with every known reference expanded; unchanged bytes when it holds no "$".
  std::string resolve_or_self(std::string_view text) const;
  // At most ten expansion passes; unknown tokens stay in place.
  std::string resolve_recursive(std::string_view text) const;
  // The reading variant: macros without an error signal are dropped and counted.
  std::string resolve_for_ai(std::string_view text) const;
  // resolve_for_ai without its note: the dropped macros are added to `skipped`.
  std::string expand_for_ai(std::string_view text, std::size_t& skipped) const;

  friend bool operator==(const Dictionary&, const Dictionary&) = default;
};

// Bounds how much decompress may grow text while it lives. Decompression
// input is untrusted: values that refer to themselves or to each other many
// times, or records that stand for long runs, would otherwise make a small
// output expand without bound. Every replacement made by resolve,
// resolve_recursive, resolve_or_self and resolve_for_ai is charged with the
// bytes it adds, and so is every other step of decompress that can multiply
// text; a step that does not fit is not made and its text stays as it is,
// like a token without an entry. The budget is the current thread's from
// construction to destruction (nested budgets restore the outer one); worker
// threads charge the same budget through a Share.
class ExpansionBudget {
 public:
  explicit ExpansionBudget(std::size_t bytes);
  ~ExpansionBudget();
  ExpansionBudget(const ExpansionBudget&) = delete;
  ExpansionBudget& operator=(const ExpansionBudget&) = delete;

  // Makes `budget` the current thread's while it lives.
  class Share {
   public:
    explicit Share(const ExpansionBudget& budget);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    const ExpansionBudget* previous_;
  };

  // Takes `bytes` from the current thread's budget; false (and nothing taken)
  // when it has less. Always true when no budget is active.
  static bool charge(std::size_t bytes);
  // The current thread's budget, or null.
  static const ExpansionBudget* current();
  // All this thread has charged so far, to any budget: a step that charges
  // its parts as it goes pays only for the growth they did not cover.
  static std::size_t charged_on_this_thread();
  std::size_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::size_t> left_;
  const ExpansionBudget* previous_;
};

class DictionaryManager;

// The facade over an optional registry that plugins and the pipeline use: with
// a registry it forwards to it, without one every input comes back unchanged,
// so the same code runs with or without a dictionary. Safe to share across
// threads; all synchronisation is the registry's.
class DictionaryEngine {
 public:
  DictionaryEngine() = default;
  explicit DictionaryEngine(std::shared_ptr<DictionaryManager> manager) : manager_(std::move(manager)) {}

  std::string add_macro(std::string_view text) const;
  std::string add_package(std::string_view name) const;
  // The readable path token of `path` (see to_readable_path_token).
  std::string add_path_layered(std::string_view path) const;
  // A short, lossy picture of the path behind a "$P" token ("/.../src"); anything else unchanged.
  std::string skeletonize_path(std::string_view token) const;

  DictionaryManager* manager() const { return manager_.get(); }
  const std::shared_ptr<DictionaryManager>& shared_manager() const { return manager_; }

 private:
  std::shared_ptr<DictionaryManager> manager_;
};

// The token of a path's directory, its own separator and the file name
// ("$P3/main.c"), so the name stays readable. A path starting with "$" comes
// back unchanged; short directories stay as they are (the registry's threshold).
std::string to_readable_path_token(DictionaryManager& registry, std::string_view path);

// Whether a macro's text carries an error signal ("error", "fail", "exception", "warning").
bool is_semantic_macro(std::string_view text);

}  // namespace brevitron
