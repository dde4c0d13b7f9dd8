#pragma once
// What a text costs a model to read, estimated the way the byte-pair
// tokenizers of current models cut it: the shared measure of every choice
// between a compact form and the text it stands for.

#include <cstdint>
#include <string_view>

namespace brevitron {

// Model tokens of `text`, roughly: a word piece (capitals then small letters,
// with one blank or punctuation byte before it) costs a token per six
// letters, so "/usr/share/icons" costs three; a number a token per three
// digits; a run of blanks (all but the one a word or punctuation takes) a
// token per 64, and one more before a number; a line break, or a run of
// them, one; a run of other bytes a token per three, of one byte repeated a
// token per 16, and of 64 or more a token per 80. A "$" starts a token of
// its own, so "$P12" costs three.
// Deterministic and linear; a text cut in two costs about as much as the
// whole. Within a fifth of what a real tokenizer counts on most
// tool output.
std::uint64_t estimated_model_tokens(std::string_view text);

// The same count with a small-letter word piece costing a token per eight
// letters ("pipeline", "typename": one each): about the fewest tokens `text`
// may cost, for a choice that must not overrate what writing a text costs.
std::uint64_t fewest_model_tokens(std::string_view text);

// The fewest count with a capitalised word piece of up to seven letters
// costing one token: the words that open a heading or a sentence ("Changed",
// "Invalid") are one token each. For whole lines, where a line's cost is
// weighed against a reference to it.
std::uint64_t fewest_line_tokens(std::string_view text);

}  // namespace brevitron
