#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brevitron {
namespace {

// Bounds of one match call. A catastrophic pattern on a long subject stops at
// these and reports "no match" instead of spinning; ordinary patterns never
// come close (a linear scan of a 20 MB line stays far below the match limit).
constexpr uint32_t kMatchLimit = 20'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKib = 256 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;
// A subject this long is matched JIT-compiled from its first use, and a pattern
// is JIT-compiled once the subjects it ran on interpreted add up to
// kJitAfterBytes (each call counted kCallBytes more, for its fixed cost). Small
// interpreted subjects also keep the interpreter's depth limit out of reach.
constexpr std::size_t kJitSubjectBytes = 4 * 1024;
constexpr std::size_t kJitAfterBytes = 64 * 1024;
constexpr std::size_t kCallBytes = 64;
// A pattern that can start with fewer bytes than this is skipped through (see starts_anywhere).
constexpr int kFewStartBytes = 16;
// Work announced for a pattern the interpreter skips through brings JIT
// compilation only from this many bytes on: below it, compiling costs more
// than interpreting a small output's searches saves.
constexpr std::size_t kCheapStartWorkBytes = 16 * 1024;

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

// Match scratch of one thread, reused by every pattern it runs.
struct ThreadScratch {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  bool jit_stack_tried = false;
  pcre2_match_data* data = nullptr;
  // Regex::find's spans, kept for the thread's next search.
  std::vector<std::size_t> spans;
  uint32_t data_pairs = 0;

  ThreadScratch() {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKib);
  }
  // The JIT stack (a large mapping, and the JIT library's first pages) is made
  // when the thread first runs JIT-compiled code: a process that compresses
  // one small output never does. The interpreter does not use it.
  void use_jit() {
    if (jit_stack_tried) return;
    jit_stack_tried = true;
    jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~ThreadScratch() {
    if (data != nullptr) pcre2_match_data_free(data);
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  pcre2_match_data* data_for(uint32_t pairs) {
    if (pairs > data_pairs) {
      if (data != nullptr) pcre2_match_data_free(data);
      data = pcre2_match_data_create(pairs, nullptr);
      data_pairs = pairs;
    }
    return data;
  }
};

ThreadScratch& scratch() {
  thread_local ThreadScratch s;
  return s;
}

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof(buffer));
  return n < 0 ? std::string("unknown error") : std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
}

// A search stopped by one of the bounds above, not answered.
bool is_limit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

// Whether a search of `code` may start at almost any byte. The interpreter
// skips from candidate to candidate for a pattern that must start with one
// known character, at a line start, or with one of a few bytes, and so mostly
// runs it at a fraction of the cost per byte of a pattern that runs its front
// part at every byte; JIT compiling either costs about the same.
bool starts_anywhere(const pcre2_code* code) {
  uint32_t first = 0;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &first);
  if (first != 0) return false;
  const uint8_t* bitmap = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap);
  if (bitmap == nullptr) return true;
  int starts = 0;
  for (int i = 0; i < 32; ++i) starts += std::popcount(bitmap[i]);
  return starts >= kFewStartBytes;
}

bool is_word_byte(char c) {
  return text::is_ascii_word_byte(static_cast<unsigned char>(c));
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
  // MATCH_INVALID_UTF: subjects are never validated up front (a full scan per
  // call), and invalid bytes simply cannot be part of a match.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error_code,
                                   &error_offset, nullptr);
  if (code == nullptr) {
    return make_error(ErrorCode::kBadInput,
                      "regex error at offset " + std::to_string(error_offset) + ": " + error_text(error_code));
  }
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  Regex re;
  re.code_ = code;
  re.pattern_ = std::string(pattern);
  re.group_count_ = captures + 1;
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < name_count && table != nullptr; ++i) {
    // Each entry: the group number in two bytes, then the NUL-terminated name.
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    re.names_.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  std::sort(re.names_.begin(), re.names_.end());
  return re;
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
  auto compiled = compile(pattern, options);
  if (!compiled) {
    std::fprintf(stderr, "brevitron: internal error: constant pattern failed to compile: %s\n",
                 compiled.error().message.c_str());
    std::abort();
  }
  *this = std::move(*compiled);
}

// Moves happen while a Regex is built, before any thread shares it.
Regex::Regex(Regex&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)),
      jit_code_(other.jit_code_.exchange(nullptr)),
      interpreted_bytes_(other.interpreted_bytes_.load()),
      jit_claimed_(other.jit_claimed_.exchange(false)),
      pattern_(std::move(other.pattern_)),
      group_count_(other.group_count_),
      names_(std::move(other.names_)) {}

Regex& Regex::operator=(Regex&& other) noexcept {
  if (this != &other) {
    if (code_ != nullptr) pcre2_code_free(as_code(code_));
    if (void* jit = jit_code_.load(); jit != nullptr && jit != code_) pcre2_code_free(as_code(jit));
    code_ = std::exchange(other.code_, nullptr);
    jit_code_ = other.jit_code_.exchange(nullptr);
    interpreted_bytes_ = other.interpreted_bytes_.load();
    jit_claimed_ = other.jit_claimed_.exchange(false);
    pattern_ = std::move(other.pattern_);
    group_count_ = other.group_count_;
    names_ = std::move(other.names_);
  }
  return *this;
}

Regex::~Regex() {
  if (void* jit = jit_code_.load(); jit != nullptr && jit != code_) pcre2_code_free(as_code(jit));
  if (code_ != nullptr) pcre2_code_free(as_code(code_));
}

const void* Regex::match_code(std::size_t subject_bytes) const {
  if (void* jit = jit_code_.load(std::memory_order_acquire); jit != nullptr) return jit;
  if (subject_bytes < kJitSubjectBytes &&
      interpreted_bytes_.fetch_add(subject_bytes + kCallBytes, std::memory_order_relaxed) < kJitAfterBytes) {
    return code_;
  }
  // One thread compiles. The others go on interpreted until it publishes,
  // except with a long subject, which waits for the compiled code: a long
  // subject always runs JIT-compiled, whatever thread meets it first.
  if (subject_bytes < kJitSubjectBytes && jit_claimed_.load(std::memory_order_acquire)) return code_;
  return compiled_code();
}

const void* Regex::compiled_code() const {
  if (void* jit = jit_code_.load(std::memory_order_acquire); jit != nullptr) return jit;
  if (jit_claimed_.exchange(true, std::memory_order_acq_rel)) {
    jit_code_.wait(nullptr, std::memory_order_acquire);
    return jit_code_.load(std::memory_order_acquire);
  }
  pcre2_code* copy = pcre2_code_copy(as_code(code_));
  // JIT is an optimisation: where it is unavailable the interpreter runs the
  // same pattern, and the original code is published so as not to try again.
  void* published = code_;
  if (copy != nullptr) {
    if (pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE) == 0) {
      published = copy;
    } else {
      pcre2_code_free(copy);
    }
  }
  jit_code_.store(published, std::memory_order_release);
  jit_code_.notify_all();
  return published;
}

void Regex::expect_much_work(std::size_t subject_bytes) const {
  if (subject_bytes < kCheapStartWorkBytes && !starts_anywhere(as_code(code_))) return;
  if (interpreted_bytes_.load(std::memory_order_relaxed) < kJitAfterBytes) {
    interpreted_bytes_.fetch_add(kJitAfterBytes, std::memory_order_relaxed);
  }
}

bool Regex::match_at(std::string_view subject, std::size_t start, bool utf_checked,
                     std::vector<std::size_t>& spans, bool* limit_hit) const {
  if (start > subject.size()) return false;
  ThreadScratch& s = scratch();
  pcre2_match_data* data = s.data_for(static_cast<uint32_t>(group_count_));
  uint32_t flags = utf_checked ? PCRE2_NO_UTF_CHECK : 0;
  const auto* code = static_cast<const pcre2_code*>(match_code(subject.size() - start));
  const auto run = [&](const pcre2_code* with) {
    if (with != code_) s.use_jit();
    return pcre2_match(with, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, flags, data,
                       s.context);
  };
  int rc = run(code);
  // The two engines count their limits apart, so one may stop where the other
  // answers. Which one runs first depends on what the process matched before
  // and on thread timing; a search one engine gives up on is asked of the
  // other, and so its answer is the same whichever ran first.
  if (rc < 0 && is_limit(rc)) {
    const auto* other = code == code_ ? static_cast<const pcre2_code*>(compiled_code()) : as_code(code_);
    if (other != code) rc = run(other);
  }
  // Negative codes: no match, a limit hit or an invalid subject; all read as "no match".
  if (rc < 0) {
    if (limit_hit != nullptr) *limit_hit = is_limit(rc);
    return false;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  spans.assign(group_count_ * 2, Captures::kUnset);
  const std::size_t filled = rc == 0 ? group_count_ : static_cast<std::size_t>(rc);
  for (std::size_t i = 0; i < filled && i < group_count_; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    spans[2 * i] = ov[2 * i];
    spans[2 * i + 1] = ov[2 * i + 1];
  }
  return true;
}

bool Regex::is_match(std::string_view subject) const { return find(subject).has_value(); }

std::optional<Match> Regex::find(std::string_view subject, std::size_t start) const {
  // The spans of a search that keeps only its bounds are the thread's own,
  // reused: a search runs once per line of many plugins' inputs, and a fresh
  // vector for each was an allocation per line.
  std::vector<std::size_t>& spans = scratch().spans;
  if (!match_at(subject, start, false, spans)) return std::nullopt;
  return Match{spans[0], spans[1], subject.substr(spans[0], spans[1] - spans[0])};
}

std::optional<Captures> Regex::captures(std::string_view subject, std::size_t start) const {
  Captures caps;
  if (!match_at(subject, start, false, caps.spans_)) return std::nullopt;
  caps.regex_ = this;
  caps.subject_ = subject;
  return caps;
}

std::optional<Captures> Regex::captures_within_limits(std::string_view subject, std::size_t start,
                                                      bool& limit_hit, bool subject_checked) const {
  limit_hit = false;
  Captures caps;
  if (!match_at(subject, start, subject_checked, caps.spans_, &limit_hit)) return std::nullopt;
  caps.regex_ = this;
  caps.subject_ = subject;
  return caps;
}

void Regex::for_each(std::string_view subject, const std::function<bool(const Captures&)>& visit) const {
  Captures caps;
  caps.regex_ = this;
  caps.subject_ = subject;
  std::size_t pos = 0;
  bool checked = false;
  while (pos <= subject.size()) {
    if (!match_at(subject, pos, checked, caps.spans_)) return;
    checked = true;
    const std::size_t s = caps.spans_[0];
    const std::size_t e = caps.spans_[1];
    if (!visit(caps)) return;
    if (e > s) {
      pos = e;
    } else {
      // Empty match: step over one whole UTF-8 character so the next search makes progress.
      pos = e + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  for_each(subject, [&](const Captures& c) {
    out.push_back(*c.match(0));
    return true;
  });
  return out;
}

std::optional<std::size_t> Regex::group_index(std::string_view group_name) const {
  const auto it = std::lower_bound(names_.begin(), names_.end(), group_name,
                                   [](const auto& entry, std::string_view name) { return entry.first < name; });
  if (it == names_.end() || it->first != group_name) return std::nullopt;
  return it->second;
}

void Regex::expand_template(const Captures& caps, std::string_view rep, std::string& out) const {
  for (std::size_t i = 0; i < rep.size(); ++i) {
    const char c = rep[i];
    if (c != '$' || i + 1 >= rep.size()) {
      out.push_back(c);
      continue;
    }
    const char n = rep[i + 1];
    if (n == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    std::string_view ref;
    std::size_t next = i + 1;
    if (n == '{') {
      const std::size_t close = rep.find('}', i + 2);
      if (close == std::string_view::npos) {
        out.push_back(c);
        continue;
      }
      ref = rep.substr(i + 2, close - i - 2);
      next = close + 1;
    } else {
      std::size_t j = i + 1;
      while (j < rep.size() && is_word_byte(rep[j])) ++j;
      if (j == i + 1) {
        out.push_back(c);
        continue;
      }
      ref = rep.substr(i + 1, j - i - 1);
      next = j;
    }
    bool numeric = !ref.empty();
    std::size_t index = 0;
    for (char d : ref) {
      if (!text::is_ascii_digit(d)) {
        numeric = false;
        break;
      }
      index = index * 10 + static_cast<std::size_t>(d - '0');
      if (index > 1'000'000) break;
    }
    if (numeric) {
      if (index < caps.size()) out.append(caps.str(index));
    } else {
      out.append(caps.str(ref));
    }
    i = next - 1;
  }
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [&](const Captures& caps) {
    std::string piece;
    expand_template(caps, replacement, piece);
    return piece;
  });
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const Captures&)>& replacer) const {
  std::string out;
  std::size_t last = 0;
  bool any = false;
  for_each(subject, [&](const Captures& caps) {
    if (!any) out.reserve(subject.size());
    any = true;
    out.append(subject.substr(last, caps.start() - last));
    out.append(replacer(caps));
    last = caps.end();
    return true;
  });
  if (!any) return std::string(subject);
  out.append(subject.substr(last));
  return out;
}

std::optional<std::string_view> Captures::get(std::size_t group) const {
  if (group >= size() || spans_[2 * group] == kUnset) return std::nullopt;
  return subject_.substr(spans_[2 * group], spans_[2 * group + 1] - spans_[2 * group]);
}

std::optional<Match> Captures::match(std::size_t group) const {
  auto text = get(group);
  if (!text) return std::nullopt;
  return Match{spans_[2 * group], spans_[2 * group + 1], *text};
}

std::optional<std::string_view> Captures::name(std::string_view group_name) const {
  if (regex_ == nullptr) return std::nullopt;
  auto index = regex_->group_index(group_name);
  if (!index) return std::nullopt;
  return get(*index);
}

}  // namespace brevitron
