#pragma once
// The finishing step that every road ends in, over the output as a whole:
// repeated lines fold into macro references, and the tokens that the output
// uses get their final numbers and a dictionary of just those entries. Both
// read the output in order and nothing else, so one input gives one output
// whatever the number of threads that compressed it.

#include "core/compression/types.hpp"
#include "core/dictionary_engine/types.hpp"

namespace brevitron {

class DictionaryManager;
struct DedupConfig;

// Every whole line of the output (inside a text token, its LF included) that
// `config` lets fold and that already stood earlier in the output, in output
// order, becomes one reference to a macro of `registry` whose value is the
// line with its LF. `tokens` must hold no two adjacent texts. Lines that an
// inline "paths: " dictionary governs stay where they are: their tokens are
// the text's own.
TokenList fold_repeated_lines(TokenList tokens, const DedupConfig& config, DictionaryManager& registry);

// Renames every token of `registry` that `tokens` use, and then every one
// that the values of those entries use, in order of first appearance: the
// first path token becomes "$P1", the first macro "$M1", and so on. Names
// that are words of the input (DictionaryManager::is_reserved), or words of
// the output that are no registry token (an inline dictionary's own tokens),
// are passed over. Returns the dictionary of exactly those entries, with
// directory tokens made over their paths alone.
Dictionary number_references(TokenList& tokens, const DictionaryManager& registry);

// The tokens of one parallel chunk name entries of the chunk's own registry.
// Every entry they use, and every entry those refer to, is registered with
// `run` in order of first use, and the tokens are renamed to the run's names.
// Called for the chunks one at a time in input order, so that the run's names,
// and every choice made on their lengths, depend on the input alone.
void adopt_chunk_tokens(TokenList& tokens, const DictionaryManager& chunk, DictionaryManager& run);

}  // namespace brevitron
