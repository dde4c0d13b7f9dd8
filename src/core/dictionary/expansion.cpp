/*
 * Expands reference tokens in text by repeated passes over the dictionary's maps, within a
 * per-thread limit on growth. The public resolve functions differ in the lookup they hand to the
 * shared pass loop: the plain one replaces whatever has an entry, the reading one drops macros
 * without an error signal and keeps directory tokens. Each pass charges the active budget for the
 * bytes a replacement adds, and stops replacing once a charge is refused.
 */
#include "core/dictionary/dictionary_engine.hpp"

#include "core/dictionary/token_registry.hpp"
#include "core/text/unicode.hpp"

#include <fmt/format.h>

namespace brevitron {
namespace {

// A reference inside a value is expanded by the next pass, so this bounds the nesting depth expanded.
constexpr int kMaxPasses = 10;

// One expansion pass over `text`; `lookup` returns the replacement of a token
// (or nullopt to keep it). Returns whether anything was replaced.
template <typename Lookup>
bool expand_pass(std::string_view text, std::string& out, Lookup lookup) {
  out.clear();
  out.reserve(text.size());
  bool changed = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t dollar = text.find('$', pos);
    if (dollar == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, dollar - pos));
    // The token runs to the first character that cannot belong to a word, so "$P12" is never taken
    // for "$P1" followed by "2", and "$P1/main.c" yields "$P1". A lone "$" is copied through.
    const std::size_t end = reference_token_end(text, dollar);
    if (end == dollar) {
      out.push_back('$');
      pos = dollar + 1;
      continue;
    }
    const std::string_view token = text.substr(dollar, end - dollar);
    const std::size_t before = out.size();
    if (lookup(token, out)) {
      const std::size_t added = out.size() - before;
      // Only growth is paid for: a 3-byte token replaced by 10 bytes costs 7. A shorter
      // replacement costs nothing and gives nothing back.
      if (added > token.size() && !ExpansionBudget::charge(added - token.size())) {
        // No room left: this token and the rest of the text stay as they are.
        out.resize(before);
        out.append(text.substr(dollar));
        break;
      }
      changed = true;
    } else {
      out.append(token);
    }
    pos = end;
  }
  return changed;
}

template <typename Lookup>
std::string expand(std::string_view text, Lookup lookup) {
  // The first pass reads the text where it stands; a text it leaves as it
  // was is copied once, at the end.
  std::string current;
  if (text.find('$') == std::string_view::npos || !expand_pass(text, current, lookup)) return std::string(text);
  std::string next;
  // The pass above counts as the first, so this loop runs at most nine more. With "$M1" standing
  // for "a$M1", the text ends as ten "a" followed by "$M1" if the budget allows it.
  for (int pass = 1; pass < kMaxPasses; ++pass) {
    if (current.find('$') == std::string::npos) break;
    if (!expand_pass(current, next, lookup)) break;
    current.swap(next);
  }
  return current;
}

// The budget of the current thread; null when none is active.
thread_local const ExpansionBudget* t_expansion_budget = nullptr;
// Grows only when an active budget accepts a charge and is never reset, so a caller compares two
// readings.
thread_local std::size_t t_charged = 0;

}  // namespace

// Saving the outer budget makes these objects a stack: they must be destroyed on the thread that
// made them, in reverse order, or the wrong pointer is restored.
ExpansionBudget::ExpansionBudget(std::size_t bytes) : left_(bytes), previous_(t_expansion_budget) {
  t_expansion_budget = this;
}

ExpansionBudget::~ExpansionBudget() { t_expansion_budget = previous_; }

// Only the address is kept, so the budget must outlive the share.
ExpansionBudget::Share::Share(const ExpansionBudget& budget) : previous_(t_expansion_budget) {
  t_expansion_budget = &budget;
}

ExpansionBudget::Share::~Share() { t_expansion_budget = previous_; }

const ExpansionBudget* ExpansionBudget::current() { return t_expansion_budget; }

std::size_t ExpansionBudget::charged_on_this_thread() { return t_charged; }

bool ExpansionBudget::charge(std::size_t bytes) {
  if (t_expansion_budget == nullptr) return true;
  std::atomic<std::size_t>& left = t_expansion_budget->left_;
  std::size_t current = left.load(std::memory_order_relaxed);
  // A failed exchange reloads the count, so the test is repeated against what other threads left
  // and the subtraction cannot wrap below zero. With 70 left, a charge of 80 is refused and 70
  // remain.
  do {
    if (current < bytes) return false;
  } while (!left.compare_exchange_weak(current, current - bytes, std::memory_order_relaxed));
  t_charged += bytes;
  return true;
}

const std::string* Dictionary::find_one_level(std::string_view token) const {
  if (token.empty() || token.front() != '$') return nullptr;
  const StringMap* map = nullptr;
  // Tested before "$P", which would otherwise claim "$PK3" and search the paths for it.
  if (token.size() > 2 && token.starts_with("$PK")) {
    map = &packages;
  } else if (token.size() == 1) {
    return nullptr;
  } else if (token.starts_with("$P")) {
    map = &paths;
  } else if (token.starts_with("$D")) {
    map = &directories;
  } else if (token.starts_with("$M")) {
    map = &macros;
  } else if (token.starts_with("$C")) {
    map = &flags;
  } else {
    return nullptr;
  }
  return map->find(token);
}

std::optional<std::string> Dictionary::resolve_one_level(std::string_view token) const {
  if (const std::string* value = find_one_level(token)) return *value;
  return std::nullopt;
}

std::string Dictionary::resolve_recursive(std::string_view text) const {
  return expand(text, [this](std::string_view token, std::string& out) {
    if (const std::string* value = find_one_level(token)) {
      out.append(*value);
      return true;
    }
    return false;
  });
}

std::optional<std::string> Dictionary::resolve(std::string_view token) const {
  const std::string* value = find_one_level(token);
  if (value == nullptr) return std::nullopt;
  // This first replacement happens outside the pass loop, so it is charged here; the passes below
  // charge only for what they add to the value.
  if (value->size() > token.size() && !ExpansionBudget::charge(value->size() - token.size())) return std::nullopt;
  if (value->find('$') == std::string::npos) return *value;
  return resolve_recursive(*value);
}

std::string Dictionary::resolve_or_self(std::string_view text) const {
  if (text.find('$') == std::string_view::npos) return std::string(text);
  return resolve_recursive(text);
}

bool is_semantic_macro(std::string_view text) {
  // Lowering the text first lets "ERROR" match; the signal may stand inside a longer word, as in
  // "failed".
  const std::string lower = text::to_lower(text);
  for (std::string_view signal : {"error", "fail", "exception", "warning"}) {
    if (lower.find(signal) != std::string::npos) return true;
  }
  return false;
}

std::string Dictionary::resolve_for_ai(std::string_view text) const {
  std::size_t skipped = 0;
  std::string result = expand_for_ai(text, skipped);
  if (skipped > 0) result += fmt::format("\n... [Brevitron AI Mode: Skipped {} noise events] ...\n", skipped);
  return result;
}

std::string Dictionary::expand_for_ai(std::string_view text, std::size_t& skipped) const {
  return expand(text, [&](std::string_view token, std::string& out) {
    if (token.starts_with("$M")) {
      const std::string* value = macros.find(token);
      if (value == nullptr) return false;
      // The stored value is judged before its own references are expanded. A macro nested in a
      // kept one is judged separately in the next pass.
      if (is_semantic_macro(*value)) {
        out.append(*value);
      } else {
        ++skipped;
      }
      return true;
    }
    // Directory tokens stay: the reading form keeps paths rewritten over them short.
    if (token.starts_with("$D")) return false;
    if (auto value = resolve_one_level(token)) {
      out.append(*value);
      return true;
    }
    return false;
  });
}

}  // namespace brevitron
