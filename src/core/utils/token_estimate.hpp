#pragma once
// A cheap estimate of the model tokens a text costs, for choosing between two
// forms of the same line: a record full of separators and references can be
// shorter in bytes and still cost more tokens than the words it replaces.

#include <cstddef>
#include <string_view>

namespace brevitron {

// Counts `text` the way byte-pair tokenisers split it: a run of letters costs a
// token per four letters, a run of digits one per three, a blank before a word
// nothing, any other run of white space one, and every other character (a
// punctuation mark, a symbol, a non-ASCII character) one.
std::size_t estimate_tokens(std::string_view text);

// True when `form` is no longer than `original` in bytes, as given, and costs
// no more tokens; one trailing LF of either is left out of the token count, so
// a record written with its LF compares with a line read without one.
bool costs_no_more(std::string_view form, std::string_view original);

}  // namespace brevitron
