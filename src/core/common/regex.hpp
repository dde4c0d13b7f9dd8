#pragma once
// The one regular-expression type of the system: a thin wrapper over PCRE2 with
// Unicode (UTF + UCP) semantics, "$" matching only at the very end, and JIT
// once a pattern has work enough to repay it. A compiled Regex is logically
// immutable and may be shared by any number of threads; match scratch is kept
// per thread. Every match runs under fixed match, depth
// and heap limits: a search that hits one counts as "no match", so no input
// can make a call run away. Invalid UTF-8 in a subject is never part of a match;
// the valid text around it still matches.

#include "core/common/result.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
  bool dotall = false;
};

struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;  // view into the subject
};

class Regex;

// The groups of one match. Views point into the subject; keep it alive.
class Captures {
 public:
  // Whole match is group 0. nullopt when the group did not take part.
  std::optional<std::string_view> get(std::size_t group) const;
  std::optional<std::string_view> name(std::string_view group_name) const;
  std::optional<Match> match(std::size_t group) const;
  // Text of the group, or "" when it did not take part.
  std::string_view str(std::size_t group) const { return get(group).value_or(std::string_view{}); }
  std::string_view str(std::string_view group_name) const { return name(group_name).value_or(std::string_view{}); }
  std::size_t size() const { return spans_.size() / 2; }
  std::size_t start() const { return spans_[0]; }
  std::size_t end() const { return spans_[1]; }

 private:
  friend class Regex;
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  const Regex* regex_ = nullptr;
  std::string_view subject_;
  std::vector<std::size_t> spans_;  // start/end pairs, kUnset for groups that did not take part
};

class Regex {
 public:
  // Compiles a pattern; the error text names the offset and PCRE2's reason.
  [[nodiscard]] static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});

  // For constant patterns of the code: a pattern that does not compile stops
  // the process with a fixed internal message (a test compiles them all).
  explicit Regex(std::string_view pattern, RegexOptions options = {});

  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&& other) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex();

  const std::string& pattern() const { return pattern_; }

  bool is_match(std::string_view subject) const;
  // First match at or after byte `start`.
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;
  std::optional<Captures> captures(std::string_view subject, std::size_t start = 0) const;
  // captures(), telling a search that a match limit stopped (`limit_hit` set
  // and nullopt returned) from one that found nothing. `subject_checked`
  // says an earlier search found `subject` valid UTF-8, so it is not checked again.
  std::optional<Captures> captures_within_limits(std::string_view subject, std::size_t start, bool& limit_hit,
                                                 bool subject_checked = false) const;
  // All non-overlapping matches, left to right.
  std::vector<Match> find_all(std::string_view subject) const;
  // Calls `visit` for every non-overlapping match; stop early by returning false.
  void for_each(std::string_view subject, const std::function<bool(const Captures&)>& visit) const;

  // Replaces every match. The template expands "$1", "${1}", "${name}" and "$$";
  // a "$name" reference takes the longest run of word characters, as is customary.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  std::string replace_all(std::string_view subject, const std::function<std::string(const Captures&)>& replacer) const;

  // Tells the pattern that its coming work is many short subjects adding up
  // to `subject_bytes`: where that repays JIT compilation, the next search
  // JIT-compiles it, as if its subjects so far had added up to enough. A
  // pattern the interpreter skips through cheaply needs more bytes for that.
  void expect_much_work(std::size_t subject_bytes) const;

  // Index of a named group, or nullopt.
  std::optional<std::size_t> group_index(std::string_view group_name) const;

 private:
  Regex() = default;
  // Runs one match; fills `spans` (2 per group). Returns false for no match or a limit hit.
  bool match_at(std::string_view subject, std::size_t start, bool utf_checked, std::vector<std::size_t>& spans,
                bool* limit_hit = nullptr) const;
  void expand_template(const Captures& caps, std::string_view replacement, std::string& out) const;

  // The compiled code to match with: the JIT-compiled copy once there is one.
  const void* match_code(std::size_t subject_bytes) const;
  // The JIT-compiled copy, compiled here or waited for (the interpreted code
  // where JIT is unavailable).
  const void* compiled_code() const;

  void* code_ = nullptr;  // pcre2_code_8*, hidden so no PCRE2 type leaks
  // JIT compilation costs far more than interpreting a pattern over a short
  // subject, and a process that compresses one small output never repays it.
  // So a pattern runs interpreted until a long subject comes, or until the
  // subjects it has seen add up; then a copy of the code is JIT-compiled and
  // published here. Matching may go on interpreted meanwhile on other threads.
  mutable std::atomic<void*> jit_code_{nullptr};
  mutable std::atomic<std::size_t> interpreted_bytes_{0};
  mutable std::atomic<bool> jit_claimed_{false};
  std::string pattern_;
  std::size_t group_count_ = 0;
  // Named groups sorted by name, read once at compile time: plugins look groups
  // up by name for every match, and asking PCRE2 each time costs more than the match.
  std::vector<std::pair<std::string, std::size_t>> names_;
};

}  // namespace brevitron
