#pragma once
// The finishing step that every road ends in, over the output as a whole:
// repeated lines fold into macro references, and the tokens that the output
// uses get their final numbers and a dictionary of just those entries. Both
// read the output in order and nothing else, so one input gives one output
// whatever the number of threads that compressed it.

#include "core/compression/records.hpp"
#include "core/dictionary/dictionary_engine.hpp"

#include <cstdint>
#include <memory>
#include <thread>

namespace brevitron {

class DictionaryManager;
struct DedupConfig;

// Folds repeated lines and numbers references, in one reading of the output.
//
// Folding (unless `fold` is null): every whole line of the output (inside a
// text token, its LF included) that `fold` lets fold and that already stood
// earlier in the output, in output order, becomes one reference to a macro
// whose value is the line with its LF. A text in `tokens` may follow another
// only where that one ends with an LF (see join_split_lines). Lines that an
// inline "paths: " dictionary governs, and literal lines, stay where they are.
//
// Numbering: every token of `registry` that the tokens use, and then every
// one that the values of those entries use, is renamed in order of first
// appearance: the first path token becomes "$P1", the first macro "$M1", and
// so on. Names that are words of the input (DictionaryManager::is_reserved),
// or words of the output that are no registry token (an inline dictionary's
// own tokens, words of literal lines), are passed over. An entry whose
// references, counted with its dictionary line, cost more model tokens than
// its value written at each use (a path named once, a folded line that stands
// twice) is not written: its value stands in their place. Returns the
// dictionary of exactly the entries written, with directory tokens made over
// their paths alone.
//
// No two texts of the result stand side by side: adjacent texts are joined.
//
// `choice` kEveryUsed writes every entry the tokens use, whether it pays or
// not: the numbering alone, as a reader of it sees it.
//
// With `leftovers`, what finishing an output of megabytes worked with (tens
// of megabytes of tables and copies of texts) is freed on a thread started
// there, while the caller goes on; a thread it held before is joined first.
// The result and `registry` do not depend on it.
enum class EntryChoice { kWhereTheyPay, kEveryUsed };
Dictionary fold_and_number(TokenList& tokens, const DedupConfig* fold, DictionaryManager& registry,
                           EntryChoice choice = EntryChoice::kWhereTheyPay, std::jthread* leftovers = nullptr);

// Joins a text of `tokens` to the text before it where that one ends inside
// a line, so that every text that follows another starts a line (as folding
// reads them). Every road's list is joined so before it is finished; the
// finished list has every run of texts joined in one.
void join_split_lines(TokenList& tokens);

// The tokens of one parallel chunk name entries of the chunk's own registry.
// Every entry they use, and every entry those refer to, is registered with
// the run's registry in order of first use, and the tokens are renamed to the
// run's names. Only the registering depends on order: it is done for the
// chunks one at a time in input order, so that the run's names, and every
// choice made on their lengths, depend on the input alone. Reading the
// tokens before it and writing them after it may run on any thread.
class ChunkTokens {
 public:
  // Reads which entries of `chunk` the tokens name. Both must outlive this.
  ChunkTokens(TokenList& tokens, const DictionaryManager& chunk);
  ChunkTokens(ChunkTokens&&) noexcept;
  ChunkTokens& operator=(ChunkTokens&&) noexcept;
  ~ChunkTokens();

  // Registers the entries with `run`: chunk after chunk, in input order.
  void adopt(DictionaryManager& run);
  // Writes the run's names into the tokens, after adopt; then the chunk's registry may go.
  void rename();

 private:
  struct State;
  TokenList* tokens_;
  std::unique_ptr<State> state_;
};

}  // namespace brevitron
