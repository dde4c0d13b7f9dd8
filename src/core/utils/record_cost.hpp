#pragma once
// Whether a record is worth writing in place of the line it stands for: a
// record full of separators and references can be shorter in bytes and still
// cost a model more tokens than the words it replaces.

#include <string_view>

namespace brevitron {

// True when `record` is no longer than `line` in bytes, as given, and costs no
// more model tokens (estimated_model_tokens); one trailing LF of either is left
// out of the token count, so a record written with its LF compares with a line
// read without one.
bool costs_no_more(std::string_view record, std::string_view line);

}  // namespace brevitron
