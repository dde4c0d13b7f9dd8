// Numbering, the finishing step's second stage: the registry tokens the
// output uses are named again in order of first use, and the entries whose
// references do not pay for their dictionary line are written in their place.
// A parallel chunk's tokens are named into the run's registry here too.

#include "core/compression_pipeline/finishing.hpp"

#include "core/compression_pipeline/finishing_steps.hpp"

namespace brevitron::finishing {
namespace {

StringMap& category_map(Dictionary& dictionary, TokenCategory category) {
  switch (category) {
    case TokenCategory::kPath: return dictionary.paths;
    case TokenCategory::kPackage: return dictionary.packages;
    case TokenCategory::kMacro: return dictionary.macros;
    case TokenCategory::kCommand: return dictionary.flags;
  }
  return dictionary.macros;
}

// The numbers of the first `count` names of `prefix`, 1 upwards, passing over
// those taken. Each number up to `count` is checked on its own (on the pool
// when there are many), and as many numbers after `count` as were taken among
// them are then sought in order.
std::vector<std::uint64_t> free_numbers(std::string_view prefix, std::size_t count, const Taken& taken) {
  std::vector<char> is_taken(count, 0);
  const auto check = [&](std::size_t i) { is_taken[i] = taken(numbered_token(prefix, i + 1)) ? 1 : 0; };
  for_each_value(count, check);
  std::vector<std::uint64_t> numbers;
  numbers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_taken[i]) numbers.push_back(i + 1);
  }
  for (std::uint64_t number = count + 1; numbers.size() < count; ++number) {
    if (!taken(numbered_token(prefix, number))) numbers.push_back(number);
  }
  return numbers;
}

// Reads the words of unit `u`, passing over the own ranges known so far.
void read_unit(const TokenList& tokens, const RegistryView& view, References& refs, std::size_t u, UnitWords& out) {
  out = UnitWords{};
  FlatHashSet64 seen;
  const Layout& layout = refs.layout;
  for (std::size_t p = layout.units[u]; p < layout.units[u + 1]; ++p) {
    const Piece& piece = layout.pieces[p];
    const Token& token = tokens[piece.token];
    bool has_refs = false;
    const auto note = [&](const RegistryEntry& entry) {
      has_refs = true;
      if (seen.insert(entry.index + 1)) out.refs.push_back(entry.index);
    };
    if (token.is_ref()) {
      if (const RegistryEntry* entry = view.find(token.text)) note(*entry);
      refs.piece_has_refs[p] = has_refs ? 1 : 0;
      continue;
    }
    const std::string_view text = token.text;
    const RangeList* own = refs.own_ranges(piece.token);
    Ranges own_ranges(own);
    bool inline_dictionary = false;
    for_each_token_word(text, piece.begin, piece.end, [&](std::size_t b, std::size_t e) {
      constexpr std::size_t kPrefix = kInlinePathsPrefix.size();
      if (b >= kPrefix && (b == kPrefix || text[b - kPrefix - 1] == '\n') && inline_dictionary_at(text, b - kPrefix)) {
        inline_dictionary = true;
      }
      const RegistryEntry* entry = own_ranges.overlaps(b, e) ? nullptr : view.find(text.substr(b, e - b));
      if (entry == nullptr) {
        out.foreign.push_back(text.substr(b, e - b));
      } else {
        note(*entry);
      }
    });
    refs.piece_has_refs[p] = has_refs ? 1 : 0;
    const bool literal_lines =
        own == nullptr && has_refs && has_literal_line(text, piece.begin, piece.end, starts_line(tokens, piece.token));
    if (own == nullptr && (inline_dictionary || literal_lines)) out.holders.push_back(piece.token);
  }
}

// What a value costs written at each use, in model tokens. It is counted at
// about the fewest tokens it may cost (fewest_model_tokens): a relative path
// or a line of common words ("src/core/compression_pipeline", "template
// <typename Sink>") is read in few whole-word tokens, and the estimate's
// letters-per-token would make a reference pay that costs more than it saves.
// An absolute path keeps the estimate: its dictionary line loses its
// directories to a directory token, so charging its full value there already
// counts it high. A folded line (its LF with it) counts a capitalised word of
// a heading as one token too: "Changed paths:\n" is three tokens, fewer than
// a reference and its line break, and folding it would grow the output.
std::uint64_t written_cost(std::string_view value) {
  const bool absolute = !value.empty() && value.front() == '/';
  if (!absolute && value.ends_with('\n')) return fewest_line_tokens(value);
  return absolute ? estimated_model_tokens(value) : fewest_model_tokens(value);
}

// Whether `uses` references (each costing `reference`) and the dictionary
// line that names the value ("token=value" and a line break) cost fewer model
// tokens than the value (costing `written`) written at each use.
bool reference_pays(std::uint64_t uses, std::uint64_t written, std::uint64_t reference) {
  return uses * written > uses * reference + reference + 1 + written + 1;
}
}  // namespace

std::string rename_words(std::string_view text, std::size_t begin, std::size_t end,
                         const std::unordered_map<std::string_view, std::string>& renamed,
                         const RangeList* own) {
  return rename_words_by(
      text, begin, end,
      [&](std::string_view word) -> const std::string* {
        const auto it = renamed.find(word);
        return it == renamed.end() ? nullptr : &it->second;
      },
      own);
}

std::string rename_words(std::string_view text, std::size_t begin, std::size_t end, const NewNames& names,
                         const RangeList* own) {
  return rename_words_by(text, begin, end, [&](std::string_view word) { return names.find(word); }, own);
}

void order_references(const std::vector<UnitWords>& words, const RegistryView& view,
                      std::vector<std::uint32_t>& order, WordSet& foreign) {
  // Each entry's first appearance is the least (unit, place in the unit's
  // list) that names it, found on the pool. A slot holds that place plus one,
  // 0 while no unit names the entry.
  std::vector<std::atomic<std::uint64_t>> first(view.size());
  const auto place = [](std::size_t u, std::size_t k) { return ((static_cast<std::uint64_t>(u) << 32) | k) + 1; };
  for_each_part(words.size(), [&](std::size_t u) {
    for (std::size_t k = 0; k < words[u].refs.size(); ++k) {
      const std::uint64_t at = place(u, k);
      std::atomic<std::uint64_t>& slot = first[words[u].refs[k]];
      for (std::uint64_t now = slot.load(std::memory_order_relaxed);
           (now == 0 || at < now) && !slot.compare_exchange_weak(now, at, std::memory_order_relaxed);) {
      }
    }
  });
  // The entries in that order are each unit's first appearances in the unit's
  // order, the units one after another: counted per unit, then written to
  // their places, both on the pool.
  const auto is_first = [&](std::size_t u, std::size_t k) {
    return first[words[u].refs[k]].load(std::memory_order_relaxed) == place(u, k);
  };
  std::vector<std::size_t> starts(words.size() + 1, 0);
  for_each_part(words.size(), [&](std::size_t u) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < words[u].refs.size(); ++k) count += is_first(u, k) ? 1 : 0;
    starts[u + 1] = count;
  });
  for (std::size_t u = 0; u < words.size(); ++u) starts[u + 1] += starts[u];
  std::vector<char> referenced(view.size(), 0);
  order.resize(starts.back());
  for_each_part(words.size(), [&](std::size_t u) {
    std::size_t at = starts[u];
    for (std::size_t k = 0; k < words[u].refs.size(); ++k) {
      if (!is_first(u, k)) continue;
      referenced[words[u].refs[k]] = 1;
      order[at++] = words[u].refs[k];
    }
  });
  const auto add_foreign = [&](std::string_view word) {
    if (!foreign.contains(word)) foreign.emplace(word);
  };
  for (const UnitWords& unit : words) {
    for (std::string_view word : unit.foreign) add_foreign(word);
  }
  // The token words of the entries' values: those of the entries the units
  // name are read on the pool, so that walking them in order below only marks
  // and appends; an entry that values alone name has its value read there.
  struct ValueWords {
    std::vector<std::uint32_t> refs;  // entry indices, in the value's order
    std::vector<std::string_view> foreign;
  };
  const auto read_value = [&](std::uint32_t index, ValueWords& out) {
    const std::string_view value = *view.at(index).value;
    for_each_token_word(value, 0, value.size(), [&](std::size_t b, std::size_t e) {
      const std::string_view word = value.substr(b, e - b);
      if (const RegistryEntry* entry = view.find(word)) {
        out.refs.push_back(entry->index);
      } else {
        out.foreign.push_back(word);
      }
    });
  };
  std::vector<ValueWords> named(order.size());
  const auto read_named = [&](std::size_t i) { read_value(order[i], named[i]); };
  for_each_value(named.size(), read_named);
  for (std::size_t i = 0; i < order.size(); ++i) {
    ValueWords later;
    if (i >= named.size()) read_value(order[i], later);
    const ValueWords& value_words = i < named.size() ? named[i] : later;
    for (std::string_view word : value_words.foreign) add_foreign(word);
    for (const std::uint32_t index : value_words.refs) {
      if (std::exchange(referenced[index], 1)) continue;
      order.push_back(index);
    }
  }
}

References find_references(const TokenList& tokens, const RegistryView& view) {
  References refs;
  // The words of every unit, read in parallel; the units that hold a text with
  // an inline path dictionary or a literal line are read again with that
  // text's own ranges known.
  refs.layout = lay_out(tokens);
  refs.piece_has_refs.assign(refs.layout.pieces.size(), 0);
  std::vector<UnitWords> words(refs.layout.unit_count());
  for_each_part(words.size(), [&](std::size_t u) { read_unit(tokens, view, refs, u, words[u]); });
  std::vector<std::size_t> holders;
  for (const UnitWords& unit : words) holders.insert(holders.end(), unit.holders.begin(), unit.holders.end());
  refs.own_of = ranges_of_texts(std::move(holders), [&](std::size_t token) {
    RangeList own;
    for (const InlinePathSpan& span : inline_path_spans(tokens[token].text)) {
      own.insert(own.end(), span.own.begin(), span.own.end());
    }
    add_literal_lines(tokens[token].text, starts_line(tokens, token), own);
    std::sort(own.begin(), own.end());
    return own;
  });
  std::vector<std::size_t> again;
  for (std::size_t u = 0; u < words.size(); ++u) {
    for (std::size_t p = refs.layout.units[u]; p < refs.layout.units[u + 1]; ++p) {
      if (refs.own_ranges(refs.layout.pieces[p].token) == nullptr) continue;
      again.push_back(u);
      break;
    }
  }
  for_each_part(again.size(), [&](std::size_t k) {
    read_unit(tokens, view, refs, again[k], words[again[k]]);
  });
  std::vector<std::uint32_t> order;
  order_references(words, view, order, refs.foreign);
  refs.order.reserve(order.size());
  for (const std::uint32_t index : order) refs.order.push_back(view.at(index).token);
  return refs;
}

// Writes every token that names a registry token again, on the pool.
void rename_references(TokenList& tokens, const References& refs,
                       const std::unordered_map<std::string_view, std::string>& renamed) {
  const Layout& layout = refs.layout;
  for_each_part(layout.unit_count(), [&](std::size_t u) {
    for (std::size_t p = layout.units[u]; p < layout.units[u + 1]; ++p) {
      if (refs.piece_has_refs[p] == 0) continue;
      Token& token = tokens[layout.pieces[p].token];
      token.text = token.is_ref() ? renamed.at(token.text)
                                  : rename_words(token.text, 0, token.text.size(), renamed,
                                                 refs.own_ranges(layout.pieces[p].token));
    }
  });
}

Taken taken_names(const DictionaryManager& registry, const WordSet& foreign) {
  const bool any_taken = registry.has_reserved_words() || !foreign.empty();
  return [&registry, &foreign, any_taken](std::string_view name) {
    return any_taken && (registry.is_reserved(name) || foreign.contains(name));
  };
}

std::vector<std::string> name_references(const std::vector<std::uint32_t>& order, const Taken& taken,
                                         const RegistryView& view, NewNames& renamed) {
  // Each entry's place among those of its category gives its name: the
  // category's numbers are found first, and the names then made on the pool.
  std::vector<std::uint32_t> rank(order.size());
  std::size_t in_category[kTokenCategories] = {};
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank[i] = static_cast<std::uint32_t>(in_category[static_cast<std::size_t>(view.at(order[i]).category)]++);
  }
  std::vector<std::uint64_t> numbers[kTokenCategories];
  for (std::size_t c = 0; c < kTokenCategories; ++c) {
    numbers[c] = free_numbers(token_prefix(static_cast<TokenCategory>(c)), in_category[c], taken);
  }
  const auto name = [&](std::size_t i) {
    const RegistryEntry& entry = view.at(order[i]);
    const std::size_t c = static_cast<std::size_t>(entry.category);
    renamed.set(entry.index, numbered_token(token_prefix(entry.category), numbers[c][rank[i]]));
  };
  // The values in their new words: on the pool when there are many (a small
  // call never wakes it).
  std::vector<std::string> values(order.size());
  const auto rename_value = [&](std::size_t i) {
    const std::string& value = *view.at(order[i]).value;
    values[i] = rename_words(value, 0, value.size(), renamed, nullptr);
  };
  for_each_value(order.size(), name);
  for_each_value(order.size(), rename_value);
  return values;
}

Dictionary dictionary_of(const std::vector<std::uint32_t>& order, const RegistryView& view, const NewNames& renamed,
                         std::vector<std::string>& values, const Taken& taken) {
  Dictionary dictionary;
  // Each category's map is sized once for the entries it takes.
  std::size_t in_category[kTokenCategories] = {};
  for (const std::uint32_t index : order) ++in_category[static_cast<std::size_t>(view.at(index).category)];
  for (std::size_t c = 0; c < kTokenCategories; ++c) category_map(dictionary, static_cast<TokenCategory>(c)).reserve(in_category[c]);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const RegistryEntry& entry = view.at(order[i]);
    category_map(dictionary, entry.category).insert_or_assign(renamed.of(entry.index), std::move(values[i]));
  }
  add_directory_tokens(dictionary, taken, DirectoryOrder::kFirstUse);
  return dictionary;
}

std::vector<char> take_out_unpaid_entries(const std::vector<UnitWords>& words, const RegistryView& view,
                                          std::vector<std::uint32_t>& order) {
  std::vector<std::uint64_t> uses(view.size(), 0);
  for (const UnitWords& unit : words) {
    for (const std::uint32_t index : unit.refs) ++uses[index];
    for (const std::uint32_t index : unit.repeats) ++uses[index];
  }
  // What each value costs written, and the entries it names, read on the pool
  // when there are many; the uses they add are summed in order below.
  std::vector<std::uint64_t> written(order.size(), 0);
  std::vector<std::vector<std::uint32_t>> inner(order.size());
  for_each_value(order.size(), [&](std::size_t i) {
    const std::string_view value = *view.at(order[i]).value;
    written[i] = written_cost(value);
    for_each_token_word(value, 0, value.size(), [&](std::size_t b, std::size_t e) {
      if (const RegistryEntry* entry = view.find(value.substr(b, e - b))) inner[i].push_back(entry->index);
    });
  });
  std::vector<char> names_others(view.size(), 0);
  std::size_t in_category[kTokenCategories] = {};
  for (std::size_t i = 0; i < order.size(); ++i) {
    ++in_category[static_cast<std::size_t>(view.at(order[i]).category)];
    for (const std::uint32_t index : inner[i]) ++uses[index];
    if (!inner[i].empty()) names_others[order[i]] = 1;
  }
  inner = {};
  // Whether an entry pays with names as long as `counts` entries of each
  // category get: a category's longest name costs the same for each of its
  // entries. Names grow with the number of entries written, so the choice is
  // made twice: first with every entry counted, then with only those that
  // paid (a long listing's thousands of paths named once would otherwise make
  // the names of the rest too long to pay).
  std::uint64_t reference[kTokenCategories] = {};
  const auto price_names = [&](const std::size_t* counts) {
    for (std::size_t c = 0; c < kTokenCategories; ++c) {
      reference[c] = estimated_model_tokens(numbered_token(token_prefix(static_cast<TokenCategory>(c)), counts[c]));
    }
  };
  const auto pays = [&](std::size_t i) {
    const RegistryEntry& entry = view.at(order[i]);
    return names_others[order[i]] || entry.value->empty() ||
           reference_pays(uses[order[i]], written[i], reference[static_cast<std::size_t>(entry.category)]);
  };
  price_names(in_category);
  std::size_t paying[kTokenCategories] = {};
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (pays(i)) ++paying[static_cast<std::size_t>(view.at(order[i]).category)];
  }
  price_names(paying);
  std::vector<char> unpaid(view.size(), 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (pays(i)) {
      order[kept++] = order[i];
    } else {
      unpaid[order[i]] = 1;
    }
  }
  order.resize(kept);
  return unpaid;
}

}  // namespace brevitron::finishing

namespace brevitron {

using finishing::find_references;
using finishing::for_each_token_word;
using finishing::References;
using finishing::RegistryEntry;
using finishing::RegistryView;
using finishing::rename_references;
using finishing::rename_words;



struct ChunkTokens::State {
  explicit State(const DictionaryManager& chunk) : view(chunk) {}
  RegistryView view;
  References refs;
  std::unordered_map<std::string_view, std::string> renamed;
};

ChunkTokens::ChunkTokens(TokenList& tokens, const DictionaryManager& chunk)
    : tokens_(&tokens), state_(std::make_unique<State>(chunk)) {
  if (!state_->view.empty()) state_->refs = find_references(tokens, state_->view);
}

ChunkTokens::ChunkTokens(ChunkTokens&&) noexcept = default;
ChunkTokens& ChunkTokens::operator=(ChunkTokens&&) noexcept = default;
ChunkTokens::~ChunkTokens() = default;

void ChunkTokens::adopt(DictionaryManager& run) {
  const RegistryView& view = state_->view;
  auto& renamed = state_->renamed;
  renamed.reserve(state_->refs.order.size());
  // An entry whose value names other entries is registered after them, with
  // their names in the run: the value is what the run stores.
  std::unordered_set<std::string_view> in_progress;
  const std::function<void(std::string_view)> adopt_entry = [&](std::string_view old) {
    if (renamed.contains(old) || !in_progress.insert(old).second) return;
    const RegistryEntry& entry = *view.find(old);
    for_each_token_word(*entry.value, 0, entry.value->size(), [&](std::size_t b, std::size_t e) {
      if (const RegistryEntry* inner = view.find(std::string_view(*entry.value).substr(b, e - b))) {
        adopt_entry(inner->token);
      }
    });
    renamed.emplace(old, run.get_or_add_entry(entry.category, rename_words(*entry.value, 0, entry.value->size(), renamed, nullptr)));
  };
  for (std::string_view old : state_->refs.order) adopt_entry(old);
}

void ChunkTokens::rename() {
  if (!state_->renamed.empty()) rename_references(*tokens_, state_->refs, state_->renamed);
  state_.reset();
}

}  // namespace brevitron
