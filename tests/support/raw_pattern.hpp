#pragma once
// A pattern compiled by PCRE2 itself with the options the regex wrapper uses,
// for tests that must see what the wrapper hides: how many steps a search
// takes, or whether it stopped at a limit rather than finding nothing.

#include "core/common/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace brevitron::test_support {

class RawPattern {
 public:
  // `extra_flags` are added to the wrapper's compile options (PCRE2_AUTO_CALLOUT, say).
  RawPattern(std::string_view pattern, RegexOptions options, uint32_t extra_flags = 0);
  ~RawPattern();
  RawPattern(const RawPattern&) = delete;
  RawPattern& operator=(const RawPattern&) = delete;

  bool compiled() const { return code_ != nullptr; }
  // Groups including the whole match, as the wrapper counts them.
  uint32_t group_count() const;
  // The match context of every search, for limits and callouts.
  pcre2_match_context* context() { return context_; }

  // Searches `text` left to right the way the wrapper's find_all does, calling
  // `on_match` with the offsets vector and its pair count for every match.
  // Returns the code of the search that ended the scan: PCRE2_ERROR_NOMATCH at
  // the normal end, another negative code when a search failed.
  int scan(std::string_view text, const std::function<void(const PCRE2_SIZE* offsets, uint32_t pairs)>& on_match);

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

}  // namespace brevitron::test_support
