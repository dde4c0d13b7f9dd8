/*
 * Compiles a pattern directly with PCRE2 and walks its matches through one match data block and
 * one match context, both reused by every search. Limits or callouts must therefore be set on the
 * context before scan runs.
 */
#include "support/raw_pattern.hpp"

namespace brevitron::test_support {

RawPattern::RawPattern(std::string_view pattern, RegexOptions options, uint32_t extra_flags) {
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | extra_flags;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  // A failed compile leaves both pointers null, so check compiled() before searching.
  data_ = code_ != nullptr ? pcre2_match_data_create_from_pattern(code_, nullptr) : nullptr;
  context_ = pcre2_match_context_create(nullptr);
}

RawPattern::~RawPattern() {
  pcre2_match_context_free(context_);
  pcre2_match_data_free(data_);
  pcre2_code_free(code_);
}

uint32_t RawPattern::group_count() const {
  uint32_t captures = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
  return captures + 1;
}

int RawPattern::scan(std::string_view text,
                     const std::function<void(const PCRE2_SIZE* offsets, uint32_t pairs)>& on_match) {
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t pos = 0;
  // The end position is searched too: `a*` on "b" matches empty at 0 and again at 1.
  while (pos <= text.size()) {
    const int rc = pcre2_match(code_, subject, text.size(), pos, 0, data_, context_);
    if (rc < 0) return rc;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    // A positive rc is the highest group set plus one, so `(a)|(b)` on "a" reports 2 pairs
    // although group_count() is 3.
    on_match(ov, rc == 0 ? pcre2_get_ovector_count(data_) : static_cast<uint32_t>(rc));
    if (ov[1] > ov[0]) {
      pos = ov[1];
    } else {
      // An empty match: step over one whole UTF-8 character, as the wrapper does.
      pos = ov[1] + 1;
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
  return PCRE2_ERROR_NOMATCH;
}

}  // namespace brevitron::test_support
