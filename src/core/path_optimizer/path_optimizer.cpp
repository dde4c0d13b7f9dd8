#include "core/path_optimizer/path_optimizer.hpp"

#include "core/common/flat_hash_table.hpp"
#include "core/common/ordered_map.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/path_optimizer/token_boundary.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/lines.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace brevitron {
namespace {

constexpr std::uint64_t kNoNumber = std::numeric_limits<std::uint64_t>::max();

// The number of a "$P" token: "$P" followed by an unsigned decimal that fits
// 64 bits (one leading "+" allowed); kNoNumber for anything else, so unreadable
// tokens sort as the highest.
std::uint64_t path_token_number(std::string_view token) {
  if (!token.starts_with("$P")) return kNoNumber;
  std::string_view rest = token.substr(2);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  return text::parse_decimal(rest).value_or(kNoNumber);
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Token expansion may make a text longer, but a dictionary whose values nest
// into each other can make it grow without end; past this size the expansion
// gives up and the text is left as it was.
constexpr std::size_t kExpansionFactor = 64;
constexpr std::size_t kMinExpansionLimit = std::size_t{8} << 20;

std::size_t expansion_limit(std::size_t size) { return std::max(size * kExpansionFactor, kMinExpansionLimit); }

// Status lines and bare path lines that are headers of version-control or diff output.
constexpr std::string_view kNotPathLineHeads[] = {"commit ", "Author:", "Date:", "branch:", "changes:", "untracked:",
                                                   "diff --", "@@",      "+++",   "---",     "paths: "};

struct GuardedOptions {
  std::shared_mutex lock;
  PathDictionaryOptions value;
};

GuardedOptions& process_options() {
  // Leaked on purpose: a reader may still run while the interpreter shuts down.
  static auto* options = new GuardedOptions;
  return *options;
}

// Savings are computed as 64-bit two's complement, so options far outside
// anything the system holds wrap instead of overflowing.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Model tokens of a text of `chars` characters: one per started four.
std::int64_t estimated_tokens(std::size_t chars) { return static_cast<std::int64_t>((chars + 3) / 4); }

template <typename Line>
std::string join_lines(const std::vector<Line>& lines) {
  std::size_t size = lines.empty() ? 0 : lines.size() - 1;
  for (const Line& line : lines) size += line.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// The "$P" + digits token that starts at `pos` and ends at a boundary: its end, or `pos` when there is none.
std::size_t path_token_end_at(std::string_view s, std::size_t pos) {
  if (pos + 2 >= s.size() || s[pos] != '$' || s[pos + 1] != 'P' || !text::is_ascii_digit(s[pos + 2])) return pos;
  std::size_t end = pos + 3;
  while (end < s.size() && text::is_ascii_digit(s[end])) ++end;
  return is_path_token_boundary(s, end) ? end : pos;
}

// The next "$P" + digits token of `s` at or after `from` that ends at a boundary, as [start, end).
std::optional<std::pair<std::size_t, std::size_t>> next_path_token(std::string_view s, std::size_t from) {
  std::size_t pos = s.find('$', from);
  while (pos != std::string_view::npos) {
    if (pos + 2 < s.size() && s[pos + 1] == 'P' && text::is_ascii_digit(s[pos + 2])) {
      std::size_t end = pos + 3;
      while (end < s.size() && text::is_ascii_digit(s[end])) ++end;
      if (is_path_token_boundary(s, end)) return std::pair{pos, end};
      pos = s.find('$', end);
    } else {
      pos = s.find('$', pos + 1);
    }
  }
  return std::nullopt;
}

// The distinct "$P" + digits tokens of `s` that end at a boundary
// (is_path_token_boundary).
std::unordered_set<std::string_view> path_tokens_in(std::string_view s) {
  std::unordered_set<std::string_view> out;
  for (auto found = next_path_token(s, 0); found; found = next_path_token(s, found->second)) {
    out.insert(s.substr(found->first, found->second - found->first));
  }
  return out;
}

bool is_canonical_path_token(std::string_view token) {
  if (token.size() < 3 || !token.starts_with("$P")) return false;
  return std::all_of(token.begin() + 2, token.end(), text::is_ascii_digit);
}

// Whether a token of `s` starts right after "$", "$P" or "$P" and digits.
// Replacing next to such bytes can join them into a different token, which
// only the literal one-token-at-a-time replacement reproduces.
bool has_token_junction(std::string_view s) {
  for (std::size_t pos = s.find("$P"); pos != std::string_view::npos; pos = s.find("$P", pos + 1)) {
    if (pos + 2 >= s.size() || !text::is_ascii_digit(s[pos + 2])) continue;
    if (pos >= 1 && s[pos - 1] == '$') return true;
    std::size_t q = pos;
    while (q > 0 && text::is_ascii_digit(s[q - 1])) --q;
    if (q >= 2 && s[q - 2] == '$' && s[q - 1] == 'P') return true;
  }
  return false;
}

// The literal replacement: one token after the other over the whole text.
std::optional<std::string> replace_one_by_one(std::string_view text, const std::vector<const PathEntry*>& ordered,
                                              std::size_t limit) {
  std::string current(text);
  for (const PathEntry* entry : ordered) {
    if (entry->first.empty() || current.find(entry->first) == std::string::npos) continue;
    current = replace_path_token_boundary(current, entry->first, entry->second);
    if (current.size() > limit) return std::nullopt;
  }
  return current;
}

// The same result in one pass, for canonical tokens without junctions: an
// occurrence of the token of rank r becomes its value with only the tokens of
// later ranks expanded inside it, exactly what the later replacements would do.
std::optional<std::string> replace_in_one_pass(std::string_view text, const std::vector<const PathEntry*>& ordered,
                                               std::size_t limit) {
  // A short list (the usual one or two entries) is searched in place; a long
  // one through an index of the ranks of each token.
  constexpr std::size_t kIndexedFrom = 16;
  std::unordered_map<std::string_view, std::vector<std::size_t>> ranks;
  if (ordered.size() >= kIndexedFrom) {
    for (std::size_t r = 0; r < ordered.size(); ++r) ranks[ordered[r]->first].push_back(r);
  }
  // The first rank at or after `min_rank` whose token is `token`.
  auto rank_of = [&](std::string_view token, std::size_t min_rank) -> std::optional<std::size_t> {
    if (ordered.size() < kIndexedFrom) {
      for (std::size_t r = min_rank; r < ordered.size(); ++r) {
        if (ordered[r]->first == token) return r;
      }
      return std::nullopt;
    }
    if (auto it = ranks.find(token); it != ranks.end()) {
      auto r = std::lower_bound(it->second.begin(), it->second.end(), min_rank);
      if (r != it->second.end()) return *r;
    }
    return std::nullopt;
  };

  struct Frame {
    std::string_view s;
    std::size_t pos;
    std::size_t min_rank;
  };
  std::string out;
  out.reserve(text.size());
  std::vector<Frame> stack{{text, 0, 0}};
  std::size_t steps = 0;
  while (!stack.empty()) {
    if (out.size() > limit || ++steps > limit) return std::nullopt;
    Frame& frame = stack.back();
    const auto found = next_path_token(frame.s, frame.pos);
    if (!found) {
      out.append(frame.s.substr(frame.pos));
      stack.pop_back();
      continue;
    }
    const auto [start, end] = *found;
    const std::string_view token = frame.s.substr(start, end - start);
    const std::optional<std::size_t> rank = rank_of(token, frame.min_rank);
    if (!rank) {
      out.append(frame.s.substr(frame.pos, end - frame.pos));
      frame.pos = end;
      continue;
    }
    out.append(frame.s.substr(frame.pos, start - frame.pos));
    frame.pos = end;
    stack.push_back({ordered[*rank]->second, 0, *rank + 1});
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

std::optional<std::string> try_replace_all_path_tokens(std::string_view text, const std::vector<PathEntry>& entries) {
  std::vector<const PathEntry*> ordered;
  ordered.reserve(entries.size());
  for (const PathEntry& entry : entries) ordered.push_back(&entry);
  const auto longer_first = [](const PathEntry* a, const PathEntry* b) {
    if (a->first.size() != b->first.size()) return a->first.size() > b->first.size();
    return path_token_number(a->first) > path_token_number(b->first);
  };
  // A stable sort leaves an ordered list as it is; checking first spares its buffer.
  if (!std::is_sorted(ordered.begin(), ordered.end(), longer_first)) {
    std::stable_sort(ordered.begin(), ordered.end(), longer_first);
  }
  const std::size_t limit = expansion_limit(text.size());
  const bool one_pass = !has_token_junction(text) && std::all_of(ordered.begin(), ordered.end(), [](const PathEntry* e) {
    return is_canonical_path_token(e->first) && !has_token_junction(e->second);
  });
  return one_pass ? replace_in_one_pass(text, ordered, limit) : replace_one_by_one(text, ordered, limit);
}

// ---------------------------------------------------------------------------
// One selection pass of the optimizer.
//
// Directory prefixes are kept as nodes of a trie of path pieces, so that a
// path with many directories costs time in proportion to its length, not to
// the sum of the lengths of all its prefixes.

struct PieceKey {
  std::uint32_t parent;
  std::string_view piece;  // for a first-level node: the whole prefix, leading slashes included
  friend bool operator==(const PieceKey&, const PieceKey&) = default;
};

// Eight bytes a step: every directory of every path line of a build log is
// hashed, and a byte at a time that would be a tenth of a compiler log's work.
std::uint64_t piece_key_hash(const PieceKey& k) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = (static_cast<std::uint64_t>(k.parent) + 1) * kMul ^ k.piece.size();
  const char* p = k.piece.data();
  std::size_t n = k.piece.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  h = (h ^ tail) * kMul;
  return h ^ (h >> 32);
}

struct PrefixNode {
  PieceKey key;
  std::uint64_t hash = 0;  // of the key, kept for the table's growth
  std::string_view text;  // the prefix, a view into an occurrence's path
  std::size_t chars = 0;  // its length in characters
  std::uint32_t depth = 0;
  std::uint32_t order = kNone;   // position in the candidate table's order of first use
  std::uint32_t last = kNone;    // the last occurrence listed under it
};

// Lists of indices, list i being values[begin[i], begin[i + 1]): one block
// of memory for lists that a pass builds by the thousand.
struct IndexLists {
  std::vector<std::uint32_t> begin{0};
  std::vector<std::uint32_t> values;

  std::span<const std::uint32_t> operator[](std::size_t i) const {
    return std::span<const std::uint32_t>(values).subspan(begin[i], begin[i + 1] - begin[i]);
  }
};

using SavingsFn = std::function<std::int64_t(std::int64_t uses, std::int64_t est)>;

struct Chosen {
  std::uint32_t node;
  std::int64_t savings;
};

// A pass views the text or lines it is made over, which outlive it; rewrite()
// reads each path line before it replaces it.
class PrefixPass {
 public:
  PrefixPass(const std::vector<std::string>& lines, bool nested) {
    for (std::size_t i = 0; i < lines.size(); ++i) add_line(lines[i], i, nested);
    add_all_candidates(nested);
  }

  // Over the lines that text::lines(text, text::LineBreaks::kLf) gives, without listing them.
  PrefixPass(std::string_view text, bool nested) {
    std::size_t i = 0;
    text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { add_line(line, i++, nested); });
    add_all_candidates(nested);
  }

  bool empty() const { return occurrences_.empty(); }

  // Greedy choice: each round takes the qualifying prefix with the largest
  // savings (the first in table order among equals) and assigns it every path
  // line under it that has no prefix yet. Savings only fall as lines are
  // assigned, so a max-heap re-checked on pop gives the same choices as
  // scanning the whole table every round.
  std::vector<Chosen> select(std::int64_t min_uses, const SavingsFn& savings_of) {
    struct Entry {
      std::int64_t savings;
      std::uint32_t order;
      std::uint32_t node;
    };
    auto lower = [](const Entry& a, const Entry& b) {
      return a.savings != b.savings ? a.savings < b.savings : a.order > b.order;
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(lower)> heap(lower);
    std::vector<std::int64_t> unassigned(nodes_.size(), 0);
    auto current_savings = [&](std::uint32_t node) -> std::optional<std::int64_t> {
      const std::int64_t j = unassigned[node];
      // A prefix without unassigned lines is never chosen again, whatever the options.
      if (j == 0 || j < min_uses) return std::nullopt;
      const std::int64_t s = savings_of(j, estimated_tokens(nodes_[node].chars));
      if (s < 0) return std::nullopt;
      return s;
    };
    for (std::uint32_t node : table_order_) {
      unassigned[node] = static_cast<std::int64_t>(occurrences_of_[node].size());
      if (auto s = current_savings(node)) heap.push({*s, nodes_[node].order, node});
    }
    std::vector<std::uint32_t> assignment(occurrences_.size(), kNone);
    std::vector<Chosen> chosen;
    while (!heap.empty()) {
      const Entry top = heap.top();
      heap.pop();
      const auto s = current_savings(top.node);
      if (!s) continue;
      if (*s != top.savings) {
        heap.push({*s, top.order, top.node});
        continue;
      }
      for (std::uint32_t k : occurrences_of_[top.node]) {
        if (assignment[k] != kNone) continue;
        assignment[k] = top.node;
        for (std::uint32_t c : nodes_of_[k]) --unassigned[c];
      }
      chosen.push_back({top.node, *s});
    }
    assignment_ = std::move(assignment);
    return chosen;
  }

  // Numbers the chosen prefixes by the first path line under them, rewrites
  // the assigned path lines over their tokens and returns (token, prefix) in number order.
  std::vector<PathEntry> rewrite(std::vector<std::string>& lines, const std::vector<Chosen>& chosen,
                                 std::uint64_t first_number) {
    std::unordered_map<std::uint32_t, std::uint64_t> first_line;
    for (const Chosen& c : chosen) first_line.emplace(c.node, kNoNumber);
    for (const Occurrence& occ : occurrences_) {
      walk_prefixes(occ.path, [&](std::uint32_t node) {
        if (auto it = first_line.find(node); it != first_line.end()) it->second = std::min(it->second, occ.line_index);
      });
    }
    std::vector<std::uint32_t> numbered;
    numbered.reserve(chosen.size());
    for (const Chosen& c : chosen) numbered.push_back(c.node);
    std::sort(numbered.begin(), numbered.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::uint64_t la = first_line[a];
      const std::uint64_t lb = first_line[b];
      if (la != lb) return la < lb;
      if (nodes_[a].text.size() != nodes_[b].text.size()) return nodes_[a].text.size() < nodes_[b].text.size();
      return nodes_[a].text < nodes_[b].text;
    });
    std::unordered_map<std::uint32_t, std::string> token_of;
    std::vector<PathEntry> entries;
    entries.reserve(numbered.size());
    for (std::size_t i = 0; i < numbered.size(); ++i) {
      std::string token = fmt::format("$P{}", first_number + i);
      token_of.emplace(numbered[i], token);
      entries.emplace_back(std::move(token), std::string(nodes_[numbered[i]].text));
    }
    for (std::size_t k = 0; k < occurrences_.size(); ++k) {
      if (assignment_[k] == kNone) continue;
      const Occurrence& occ = occurrences_[k];
      const std::size_t prefix_size = nodes_[assignment_[k]].text.size();
      lines[occ.line_index] = fmt::format("{}{}/{}{}", occ.status_prefix, token_of[assignment_[k]],
                                          std::string_view(occ.path).substr(prefix_size + 1), occ.suffix);
    }
    return entries;
  }

 private:
  void add_line(std::string_view line, std::size_t index, bool nested) {
    auto parsed = parse_vcs_path_line(line);
    if (!parsed || parsed->path.find('/') == std::string_view::npos) return;
    if (nested && !(parsed->path.size() > 1 && parsed->path.starts_with("$P"))) return;
    occurrences_.push_back({parsed->status_prefix, parsed->path, parsed->suffix, static_cast<std::uint64_t>(index)});
  }

  // Lists each occurrence's candidates in order, then every candidate's
  // occurrences (in the order of the occurrences).
  void add_all_candidates(bool nested) {
    nodes_of_.begin.reserve(occurrences_.size() + 1);
    // Room for a few directories a path, most of them shared between paths.
    nodes_of_.values.reserve(occurrences_.size() * 4);
    nodes_.reserve(occurrences_.size() + 16);
    for (std::uint32_t k = 0; k < occurrences_.size(); ++k) {
      add_candidates(k, nested);
      nodes_of_.begin.push_back(static_cast<std::uint32_t>(nodes_of_.values.size()));
    }
    std::vector<std::uint32_t> count(nodes_.size() + 1, 0);
    for (const std::uint32_t node : nodes_of_.values) ++count[node + 1];
    for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    occurrences_of_.begin = count;
    occurrences_of_.values.resize(nodes_of_.values.size());
    for (std::uint32_t k = 0; k < occurrences_.size(); ++k) {
      for (const std::uint32_t node : nodes_of_[k]) occurrences_of_.values[count[node]++] = k;
    }
  }

  static std::size_t leading_slashes(std::string_view path) {
    std::size_t n = 0;
    while (n < path.size() && path[n] == '/') ++n;
    return n;
  }

  // The prefixes that generate_prefix_candidates yields for an occurrence's
  // path and that the path really begins with (followed by "/"). Pieces are
  // walked until the first doubled "/", past which the generated prefix no
  // longer matches the text; the last piece is never a prefix.
  void add_candidates(std::uint32_t k, bool nested) {
    const std::string_view path = occurrences_[k].path;
    if (path.find(" -> ") != std::string_view::npos) return;
    std::string_view stripped = path;
    while (!stripped.empty() && stripped.back() == '/') stripped.remove_suffix(1);
    const std::size_t n = leading_slashes(stripped);
    const bool token_path = path.size() > 1 && path.starts_with("$P");
    std::uint32_t node = kNone;
    std::size_t pos = n;
    while (pos < stripped.size()) {
      const std::size_t slash = stripped.find('/', pos);
      if (slash == std::string_view::npos || slash == pos) break;
      node = child(node, path, pos, slash);
      pos = slash + 1;
      // A nested prefix begins with a token and holds a "/": never a token alone.
      if (nested && !(token_path && (n > 0 || nodes_[node].depth >= 2))) continue;
      PrefixNode& prefix = nodes_[node];
      if (prefix.last == k) continue;
      if (prefix.order == kNone) {
        prefix.order = static_cast<std::uint32_t>(table_order_.size());
        table_order_.push_back(node);
      }
      prefix.last = k;
      nodes_of_.values.push_back(node);
    }
  }

  // Calls `visit` with every known prefix p such that `path` begins with p and "/".
  template <typename Visit>
  void walk_prefixes(std::string_view path, Visit visit) const {
    const std::size_t n = leading_slashes(path);
    std::uint32_t node = kNone;
    std::size_t pos = n;
    while (pos < path.size()) {
      const std::size_t slash = path.find('/', pos);
      if (slash == std::string_view::npos || slash == pos) return;
      const PieceKey key = node == kNone ? PieceKey{kNone, path.substr(0, slash)}
                                         : PieceKey{node, path.substr(pos, slash - pos)};
      node = find_node(key, piece_key_hash(key));
      if (node == kNone) return;
      visit(node);
      pos = slash + 1;
    }
  }

  // The node of path[0, piece_end), made when it is new.
  std::uint32_t child(std::uint32_t parent, std::string_view path, std::size_t piece_start, std::size_t piece_end) {
    const PieceKey key = parent == kNone ? PieceKey{kNone, path.substr(0, piece_end)}
                                         : PieceKey{parent, path.substr(piece_start, piece_end - piece_start)};
    const std::uint64_t hash = piece_key_hash(key);
    if (const std::uint32_t known = find_node(key, hash); known != kNone) return known;
    PrefixNode node;
    node.key = key;
    node.hash = hash;
    node.text = path.substr(0, piece_end);
    node.depth = parent == kNone ? 1 : nodes_[parent].depth + 1;
    node.chars = parent == kNone ? text::char_count(key.piece) : nodes_[parent].chars + 1 + text::char_count(key.piece);
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(std::move(node));
    if (flat_hash_detail::needs_growth(nodes_.size(), slots_.size())) {
      slots_.assign(flat_hash_detail::slots_for(nodes_.size()), kNone);
      shift_ = flat_hash_detail::shift_for(slots_.size());
      for (std::uint32_t n = 0; n < nodes_.size(); ++n) place(n, nodes_[n].hash);
    } else {
      place(id, hash);
    }
    return id;
  }

  // The node of `key` (whose hash is `hash`), or kNone.
  std::uint32_t find_node(const PieceKey& key, std::uint64_t hash) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_hash_detail::home_slot(hash, shift_);; i = (i + 1) & mask) {
      if (slots_[i] == kNone) return kNone;
      if (nodes_[slots_[i]].key == key) return slots_[i];
    }
  }

  void place(std::uint32_t node, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = flat_hash_detail::home_slot(hash, shift_);
    while (slots_[i] != kNone) i = (i + 1) & mask;
    slots_[i] = node;
  }

  // A path line's parts, views into the text or lines the pass was made over.
  struct Occurrence {
    std::string_view status_prefix;
    std::string_view path;
    std::string_view suffix;
    std::uint64_t line_index = 0;
  };

  std::vector<Occurrence> occurrences_;
  std::vector<PrefixNode> nodes_;
  std::vector<std::uint32_t> slots_;  // the nodes by key, open addressing
  unsigned shift_ = 64;
  IndexLists nodes_of_;        // per occurrence: the candidates it is listed under
  IndexLists occurrences_of_;  // per candidate: its occurrences
  std::vector<std::uint32_t> table_order_;                     // candidates in order of first use
  std::vector<std::uint32_t> assignment_;
};

// Entry folding: an entry whose token the body no longer uses and exactly one
// other value does is written into that value and dropped.
void fold_entries(std::string_view body, std::vector<PathEntry>& entries) {
  const std::unordered_set<std::string_view> in_body = path_tokens_in(body);
  std::vector<std::unordered_set<std::string>> value_tokens(entries.size());
  std::unordered_map<std::string, std::size_t> values_using;  // token -> number of values that use it
  auto index_value = [&](std::size_t i) {
    value_tokens[i].clear();
    for (std::string_view t : path_tokens_in(entries[i].second)) value_tokens[i].emplace(t);
    for (const std::string& t : value_tokens[i]) ++values_using[t];
  };
  auto unindex_value = [&](std::size_t i) {
    for (const std::string& t : value_tokens[i]) --values_using[t];
  };
  for (std::size_t i = 0; i < entries.size(); ++i) index_value(i);
  std::vector<bool> removed(entries.size(), false);

  bool folded = true;
  while (folded) {
    folded = false;
    for (std::size_t i = 0; i < entries.size() && !folded; ++i) {
      if (removed[i]) continue;
      const std::string& token = entries[i].first;
      if (!is_canonical_path_token(token) || in_body.contains(token)) continue;
      auto used = values_using.find(token);
      std::size_t others = used == values_using.end() ? 0 : used->second;
      if (value_tokens[i].contains(token)) --others;
      if (others != 1) continue;
      for (std::size_t j = 0; j < entries.size(); ++j) {
        if (j == i || removed[j] || !value_tokens[j].contains(token)) continue;
        unindex_value(j);
        entries[j].second = replace_path_token_boundary(entries[j].second, token, entries[i].second);
        index_value(j);
        break;
      }
      unindex_value(i);
      removed[i] = true;
      folded = true;
    }
  }
  std::vector<PathEntry> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!removed[i]) kept.push_back(std::move(entries[i]));
  }
  entries = std::move(kept);
}

}  // namespace

PathDictionaryOptions current_path_dictionary_options() {
  GuardedOptions& options = process_options();
  std::shared_lock lock(options.lock);
  return options.value;
}

std::vector<PathEntry> read_inline_path_entries(std::string_view line) {
  std::vector<PathEntry> out;
  if (!line.starts_with(kInlinePathsPrefix)) return out;
  const std::string_view rest = line.substr(kInlinePathsPrefix.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t semicolon = rest.find(';', pos);
    const std::string_view piece =
        text::trim(rest.substr(pos, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - pos));
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view token = text::trim(piece.substr(0, eq));
      const std::string_view value = text::trim(piece.substr(eq + 1));
      if (token.starts_with("$P") && !value.empty()) out.emplace_back(std::string(token), std::string(value));
    }
    if (semicolon == std::string_view::npos) break;
    pos = semicolon + 1;
  }
  return out;
}

namespace {

// Whether `path` is one path, or a rename "old -> new" of two: no blank
// inside a name. A line such as "  feature/gone  ebf91f7 [origin/feature..."
// (a branch listing) has a status-like head, but what follows is no path.
bool is_single_path(std::string_view path) {
  const auto blank_free = [](std::string_view name) {
    return !name.empty() && name.find_first_of(" \t") == std::string_view::npos;
  };
  const std::size_t arrow = path.find(" -> ");
  if (arrow == std::string_view::npos) return blank_free(path);
  return blank_free(path.substr(0, arrow)) && blank_free(path.substr(arrow + 4));
}

}  // namespace

std::optional<VcsPathLine> split_path_with_suffix(std::string_view status_prefix, std::string_view rest) {
  const std::string_view trimmed = text::trim(rest);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.ends_with(')')) {
    if (const std::size_t cut = trimmed.rfind(" ("); cut != std::string_view::npos) {
      const std::string_view path = text::trim(trimmed.substr(0, cut));
      if (!path.empty()) {
        if (!is_single_path(path)) return std::nullopt;
        return VcsPathLine{status_prefix, path, trimmed.substr(cut)};
      }
    }
  }
  if (!is_single_path(trimmed)) return std::nullopt;
  return VcsPathLine{status_prefix, trimmed, {}};
}

std::optional<VcsPathLine> parse_vcs_path_line(std::string_view line) {
  if (line.size() >= 3 && line.starts_with("?? ")) return split_path_with_suffix(line.substr(0, 3), line.substr(3));
  if (line.size() >= 2 && line[1] == ' ') return split_path_with_suffix(line.substr(0, 2), line.substr(2));
  if (line.size() >= 3 && line[2] == ' ') return split_path_with_suffix(line.substr(0, 3), line.substr(3));
  const std::string_view path = text::trim(line);
  if (path.empty()) return std::nullopt;
  for (std::string_view head : kNotPathLineHeads) {
    if (path.starts_with(head)) return std::nullopt;
  }
  const bool has_separator = path.find('/') != std::string_view::npos || path.find('\\') != std::string_view::npos;
  if (!has_separator && !path.starts_with('.')) return std::nullopt;
  if (path.find(' ') != std::string_view::npos) return std::nullopt;
  return VcsPathLine{{}, path, {}};
}

std::string replace_all_path_tokens(std::string_view text, const std::vector<PathEntry>& entries) {
  auto replaced = try_replace_all_path_tokens(text, entries);
  return replaced ? std::move(*replaced) : std::string(text);
}

namespace {
std::optional<std::string> rewrite_over_prefixes(std::string_view kept, const std::vector<PathEntry>& pairs,
                                                 const PathDictionaryOptions& options);
}  // namespace

std::string optimize_path_dictionary_blocks_with_options(std::string_view text, const PathDictionaryOptions& options) {
  if (!options.enabled || text.find(kInlinePathsPrefix) == std::string_view::npos) return std::string(text);

  // The other lines joined by LF as they are read.
  std::string kept;
  kept.reserve(text.size());
  bool first_kept = true;
  std::vector<PathEntry> pairs;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (line.starts_with(kInlinePathsPrefix)) {
      for (PathEntry& entry : read_inline_path_entries(line)) pairs.push_back(std::move(entry));
      return;
    }
    if (!first_kept) kept.push_back('\n');
    kept.append(line);
    first_kept = false;
  });
  if (pairs.empty()) return std::string(text);
  const auto by_number = [](const PathEntry& a, const PathEntry& b) {
    return path_token_number(a.first) < path_token_number(b.first);
  };
  // A stable sort leaves an ordered list as it is; checking first spares its buffer.
  if (!std::is_sorted(pairs.begin(), pairs.end(), by_number)) std::stable_sort(pairs.begin(), pairs.end(), by_number);
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const PathEntry& a, const PathEntry& b) {
                return a.first == b.first;
              }),
              pairs.end());
  auto rewritten = rewrite_over_prefixes(kept, pairs, options);
  return rewritten ? std::move(*rewritten) : std::string(text);
}

namespace {

// The optimizer after its "paths: " lines are read: `kept` is the other lines
// joined by LF, `pairs` the entries ordered by number without repeated tokens.
// Nullopt when the expansion runs away.
std::optional<std::string> rewrite_over_prefixes(std::string_view kept, const std::vector<PathEntry>& pairs,
                                                 const PathDictionaryOptions& options) {
  auto expanded = try_replace_all_path_tokens(kept, pairs);
  if (!expanded) return std::nullopt;
  // The lines are listed, and copied, only when a prefix pays off and they get rewritten.
  PrefixPass first(std::string_view(*expanded), false);
  const std::int64_t entry_extra_cost = options.entry_extra_cost;
  const std::vector<Chosen> chosen = first.select(options.min_prefix_uses, [&](std::int64_t j, std::int64_t est) {
    return wrap_sub(wrap_sub(wrap_sub(wrap_mul(j, est - 1), est), 1), entry_extra_cost);
  });
  std::int64_t total = 0;
  for (const Chosen& c : chosen) total = wrap_add(total, c.savings);
  if (chosen.empty() || total < options.min_total_savings) {
    // Joining the lines drops a CR before each LF and a final LF; without those the text is already joined.
    if (!expanded->ends_with('\n') && expanded->find("\r\n") == std::string::npos) return std::move(*expanded);
    return join_lines(text::lines(*expanded, text::LineBreaks::kLf));
  }
  std::vector<std::string> lines;
  text::for_each_line(*expanded, text::LineBreaks::kLf, [&lines](std::string_view line) { lines.emplace_back(line); });
  std::vector<PathEntry> entries = first.rewrite(lines, chosen, 1);

  if (options.nested_pass) {
    PrefixPass nested(lines, true);
    if (!nested.empty()) {
      const std::int64_t use_extra_cost = options.nested_use_extra_cost;
      const std::vector<Chosen> nested_chosen =
          nested.select(options.min_nested_prefix_uses, [&](std::int64_t j, std::int64_t est) {
            return wrap_sub(wrap_sub(wrap_mul(j, wrap_sub(est - 1, use_extra_cost)), est), 1);
          });
      std::vector<PathEntry> more = nested.rewrite(lines, nested_chosen, entries.size() + 1);
      for (PathEntry& entry : more) entries.push_back(std::move(entry));
    }
  }

  std::string body = join_lines(lines);
  if (body.empty() || body.back() != '\n') body.push_back('\n');
  fold_entries(body, entries);
  std::vector<std::string> written;
  written.reserve(entries.size());
  for (const auto& [token, value] : entries) written.push_back(fmt::format("{}={}", token, value));
  std::stable_sort(written.begin(), written.end(), [](const std::string& a, const std::string& b) {
    return path_token_number(std::string_view(a).substr(0, a.find('='))) <
           path_token_number(std::string_view(b).substr(0, b.find('=')));
  });
  std::string out = std::move(body);
  out.append(kInlinePathsPrefix);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i > 0) out.append("; ");
    out.append(written[i]);
  }
  out.push_back('\n');
  return out;
}

}  // namespace

std::string expand_known_path_tokens(std::string_view text,
                                     const std::function<std::optional<std::string>(std::string_view)>& path_of) {
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while ((pos = text.find("$P", pos)) != std::string_view::npos) {
    std::size_t end = pos + 2;
    while (end < text.size() && text::is_ascii_digit(text[end])) ++end;
    if (end == pos + 2 || !is_path_token_boundary(text, end)) {
      pos = end;
      continue;
    }
    if (std::optional<std::string> path = path_of(text.substr(pos, end - pos))) {
      out.append(text, copied, pos - copied);
      out += *path;
      copied = end;
    }
    pos = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text, copied, std::string_view::npos);
  return out;
}

namespace {

// The path tokens of `text` with their counts, in order of first occurrence,
// so that the stable sort by number is deterministic. A text holds few
// distinct tokens as a rule: they are looked up in place, and through an
// index once there are many. Views into `text`.
std::vector<std::pair<std::string_view, std::uint64_t>> count_path_tokens(std::string_view text) {
  constexpr std::size_t kIndexedFrom = 16;
  std::vector<std::pair<std::string_view, std::uint64_t>> seen;
  std::unordered_map<std::string_view, std::size_t> index_of;
  auto count = [&](std::string_view token) {
    if (seen.size() < kIndexedFrom) {
      for (auto& [known, n] : seen) {
        if (known == token) {
          ++n;
          return;
        }
      }
      seen.emplace_back(token, 1);
      if (seen.size() == kIndexedFrom) {
        for (std::size_t i = 0; i < seen.size(); ++i) index_of.emplace(seen[i].first, i);
      }
      return;
    }
    const auto [it, added] = index_of.try_emplace(token, seen.size());
    if (added) {
      seen.emplace_back(token, 1);
    } else {
      ++seen[it->second].second;
    }
  };
  // Only a "$" can start a token, so the scan jumps from one to the next.
  std::size_t pos = text.find('$');
  for (; pos != std::string_view::npos && pos + 3 <= text.size(); pos = text.find('$', pos)) {
    if (text[pos + 1] != 'P' || !text::is_ascii_digit(text[pos + 2])) {
      ++pos;
      continue;
    }
    std::size_t end = pos + 3;
    while (end < text.size() && text::is_ascii_digit(text[end])) ++end;
    if (!is_path_token_boundary(text, end)) {
      pos = end;
      continue;
    }
    count(text.substr(pos, end - pos));
    pos = end;
  }
  return seen;
}

// The entries of the tokens seen at least `min_occurrences` times that the
// registry knows, by token number.
std::vector<PathEntry> dictionary_entries(const std::vector<std::pair<std::string_view, std::uint64_t>>& seen,
                                          std::uint64_t min_occurrences, const DictionaryManager* manager) {
  std::vector<std::string_view> listed;
  for (const auto& [token, n] : seen) {
    if (n >= min_occurrences) listed.push_back(token);
  }
  if (listed.empty()) return {};
  const auto by_number = [](std::string_view a, std::string_view b) {
    return path_token_number(a) < path_token_number(b);
  };
  // A stable sort leaves an ordered list as it is; checking first spares its buffer.
  if (!std::is_sorted(listed.begin(), listed.end(), by_number)) std::stable_sort(listed.begin(), listed.end(), by_number);
  // Looked up one by one: a snapshot of the whole registry per text would make
  // a long run quadratic.
  std::vector<PathEntry> entries;
  for (std::string_view token : listed) {
    std::optional<std::string> path = manager != nullptr ? manager->path_of(token) : std::nullopt;
    if (path) entries.emplace_back(std::string(token), std::move(*path));
  }
  return entries;
}

// `text`, ended by a line feed, and the dictionary line of `entries`.
std::string with_dictionary_line(std::string_view text, const std::vector<PathEntry>& entries) {
  std::string out(text);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.append(i == 0 ? kInlinePathsPrefix : "; ");
    out.append(entries[i].first);
    out.push_back('=');
    out.append(entries[i].second);
  }
  out.push_back('\n');
  return out;
}

// Whether the optimizer would read the entry's value back from a dictionary
// line as it is: not cut at a separator or line break, not trimmed.
bool reads_back(const PathEntry& entry) {
  const std::string_view value = entry.second;
  if (value.empty() || text::trim(value).size() != value.size()) return false;
  return std::none_of(value.begin(), value.end(), [](char c) { return c == ';' || c == '\r' || c == '\n'; });
}

// The lines of `text` joined by line feeds, without a final one.
std::string lines_joined(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  bool first_kept = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (!first_kept) kept.push_back('\n');
    kept.append(line);
    first_kept = false;
  });
  // The LF put after an unterminated last line would take a CR at its end with it.
  if (!text.empty() && text.back() != '\n' && kept.ends_with('\r')) kept.pop_back();
  return kept;
}

}  // namespace

std::string append_optimized_inline_path_dictionary_with_options(std::string_view text,
                                                                 const DictionaryManager* manager,
                                                                 const PathDictionaryOptions& options) {
  if (!options.enabled) return std::string(text);
  const std::vector<PathEntry> entries =
      dictionary_entries(count_path_tokens(text), options.min_token_occurrences, manager);
  if (entries.empty()) return std::string(text);
  // The optimizer would read the line back as these very entries, in the same
  // order, and every other line as the text's own, unless a value is cut or
  // trimmed on the way or a line of the text starts a dictionary itself: then
  // the text with its line goes the whole way.
  if (holds_inline_path_dictionary(text) || !std::all_of(entries.begin(), entries.end(), reads_back)) {
    return optimize_path_dictionary_blocks_with_options(with_dictionary_line(text, entries), options);
  }
  auto rewritten = rewrite_over_prefixes(lines_joined(text), entries, options);
  return rewritten ? std::move(*rewritten) : with_dictionary_line(text, entries);
}

namespace {

// Where the optimizer writes a token in a path line: after the status that
// the line reader cuts off ("?? ", two or three bytes ending in a blank), or
// at the start of a bare path line.
std::size_t path_head_position(std::string_view line) {
  if (line.size() >= 3 && line.starts_with("?? ")) return 3;
  if (line.size() >= 2 && line[1] == ' ') return 2;
  if (line.size() >= 3 && line[2] == ' ') return 3;
  return 0;
}

// The full paths behind the tokens of one inline line. A value may begin with
// another listed token (a nested prefix); chains are followed, cycles are not.
class InlineDictionary {
 public:
  InlineDictionary(std::vector<PathEntry> entries, std::size_t budget) : budget_(budget) {
    // The first entry of a token wins, as in the optimizer.
    for (PathEntry& entry : entries) values_.try_emplace(std::move(entry.first), std::move(entry.second));
  }

  // The full path of `token`, or nullptr when the line does not list it (or the expansion ran away).
  const std::string* resolve(std::string_view token) {
    if (auto it = resolved_.find(token); it != resolved_.end()) return &it->second;
    if (!values_.contains(token)) return nullptr;
    std::vector<std::string_view> chain{token};
    std::unordered_set<std::string_view> on_chain{token};
    while (true) {
      const std::string_view head = head_token(values_.find(chain.back())->second);
      if (head.empty() || resolved_.contains(head) || on_chain.contains(head) || !values_.contains(head)) {
        break;
      }
      chain.push_back(head);
      on_chain.insert(head);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const std::string& value = values_.find(*it)->second;
      const std::string_view head = head_token(value);
      std::string full;
      if (auto done = head.empty() ? resolved_.end() : resolved_.find(head); done != resolved_.end()) {
        full = done->second + value.substr(head.size());
      } else {
        full = value;
      }
      if (full.size() > budget_) return nullptr;
      budget_ -= full.size();
      resolved_.emplace(std::string(*it), std::move(full));
    }
    return &resolved_.find(token)->second;
  }

 private:
  static std::string_view head_token(std::string_view value) {
    const std::size_t end = path_token_end_at(value, 0);
    return value.substr(0, end);
  }

  std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> values_;
  std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> resolved_;
  std::size_t budget_;
};

struct LineSpan {
  std::size_t start;        // first byte of the line
  std::size_t content_end;  // end of the line without its LF and a CR before it
  std::size_t end;          // first byte after the line break
};

std::vector<LineSpan> line_spans(std::string_view text) {
  std::vector<LineSpan> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      out.push_back({pos, text.size(), text.size()});
      break;
    }
    const std::size_t content_end = lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
    out.push_back({pos, content_end, lf + 1});
    pos = lf + 1;
  }
  return out;
}

// Expands the path lines [first, last) of a block from its inline dictionary;
// nullopt when the expansion runs away.
std::optional<std::string> expand_block(std::string_view text, const std::vector<LineSpan>& spans, std::size_t first,
                                        std::size_t last, InlineDictionary& dictionary, const Dictionary* literal_with) {
  std::string out;
  std::string rewritten;
  for (std::size_t i = first; i < last; ++i) {
    const LineSpan& span = spans[i];
    const std::string_view line = text.substr(span.start, span.content_end - span.start);
    if (is_literal_line(line)) {
      out.append(text.substr(span.start, span.end - span.start));
      continue;
    }
    const std::size_t head = path_head_position(line);
    const std::size_t end = path_token_end_at(line, head);
    // The optimizer always writes a token followed by "/" and the rest of the path.
    if (end == head || end >= line.size() || line[end] != '/') {
      out.append(text.substr(span.start, span.end - span.start));
      continue;
    }
    const std::string* path = dictionary.resolve(line.substr(head, end - head));
    if (path == nullptr) {
      out.append(text.substr(span.start, span.end - span.start));
      continue;
    }
    if (literal_with == nullptr) {
      out.append(line.substr(0, head));
      out.append(*path);
      out.append(text.substr(span.start + end, span.end - span.start - end));
      continue;
    }
    rewritten.assign(line.substr(0, head));
    rewritten.append(*path);
    rewritten.append(line.substr(end));
    append_literal_line(out, rewritten, *literal_with);
  }
  return out;
}

}  // namespace

namespace {

// Only a line exactly in the writer's form counts as an inline dictionary: every
// piece is "$P<digits>=<path>". A line of ordinary text that merely starts with
// "paths: " (a YAML key, an environment dump) is never taken for one.
bool is_written_inline_dictionary(std::string_view line) {
  const std::string_view rest = line.substr(kInlinePathsPrefix.size());
  if (rest.empty()) return false;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    const std::size_t end = std::min(rest.find("; ", pos), rest.size());
    const std::string_view piece = rest.substr(pos, end - pos);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq < 3 || eq + 1 == piece.size() || !piece.starts_with("$P")) return false;
    for (char c : piece.substr(2, eq - 2)) {
      if (!text::is_ascii_digit(c)) return false;
    }
    if (end == rest.size()) break;
    pos = end + 2;
  }
  return true;
}

// Calls visit(line index, entries) for every inline dictionary line of `text`
// that expand_inline_path_blocks takes for one, in order.
template <typename Visit>
void for_each_inline_dictionary(std::string_view text, const std::vector<LineSpan>& spans, Visit visit) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::string_view line = text.substr(spans[i].start, spans[i].content_end - spans[i].start);
    if (!line.starts_with(kInlinePathsPrefix) || !is_written_inline_dictionary(line)) continue;
    std::vector<PathEntry> entries = read_inline_path_entries(line);
    if (!entries.empty()) visit(i, std::move(entries));
  }
}

}  // namespace

std::vector<InlinePathSpan> inline_path_spans(std::string_view text) {
  std::vector<InlinePathSpan> out;
  if (text.find(kInlinePathsPrefix) == std::string_view::npos) return out;
  const std::vector<LineSpan> spans = line_spans(text);
  std::size_t block_start = 0;
  for_each_inline_dictionary(text, spans, [&](std::size_t i, std::vector<PathEntry> entries) {
    InlinePathSpan& span = out.emplace_back();
    for (PathEntry& entry : entries) span.names.push_back(std::move(entry.first));
    const auto listed = [&](std::string_view token) {
      return std::find(span.names.begin(), span.names.end(), token) != span.names.end();
    };
    span.begin = spans[i].start;
    // The head tokens that expand_block would take from the line.
    for (std::size_t k = block_start; k < i; ++k) {
      const std::string_view line = text.substr(spans[k].start, spans[k].content_end - spans[k].start);
      const std::size_t head = path_head_position(line);
      const std::size_t end = path_token_end_at(line, head);
      if (end == head || end >= line.size() || line[end] != '/' || !listed(line.substr(head, end - head))) continue;
      span.begin = std::min(span.begin, spans[k].start);
      span.own.emplace_back(spans[k].start + head, spans[k].start + end);
    }
    span.own.emplace_back(spans[i].start, spans[i].content_end);
    span.end = spans[i].end;
    block_start = i + 1;
  });
  return out;
}

std::string expand_inline_path_blocks(std::string_view text, const Dictionary* literal_with) {
  if (text.find(kInlinePathsPrefix) == std::string_view::npos) return std::string(text);
  const std::vector<LineSpan> spans = line_spans(text);
  std::string out;
  out.reserve(text.size());
  std::size_t block_start = 0;
  for_each_inline_dictionary(text, spans, [&](std::size_t i, std::vector<PathEntry> entries) {
    InlineDictionary dictionary(std::move(entries), expansion_limit(text.size()));
    if (auto expanded = expand_block(text, spans, block_start, i, dictionary, literal_with)) {
      // The line has done its work: the paths stand in the lines again.
      out.append(*expanded);
    } else {
      const std::size_t from = spans[block_start].start;
      out.append(text.substr(from, spans[i].end - from));
    }
    block_start = i + 1;
  });
  if (block_start < spans.size()) out.append(text.substr(spans[block_start].start));
  return out;
}

}  // namespace brevitron
