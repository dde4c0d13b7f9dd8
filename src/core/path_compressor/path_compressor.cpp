#include "core/path_compressor/path_compressor.hpp"

#include "core/path_compressor/path_word.hpp"

#include "core/common/arena.hpp"
#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/ascii.hpp"
#include "core/text/replace.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <unordered_map>

namespace brevitron {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Characters of a path as the prefix compressor reads one: "/" and then these.
bool is_path_byte(char c) {
  return text::is_ascii_alnum(c) || c == '_' || c == '.' || c == '/' || c == '-';
}

// The paths of a text: a "/" followed by at least one path character, as long
// as possible, left to right without overlap.
std::vector<std::string_view> find_paths(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = text.find('/');
  while (pos != std::string_view::npos) {
    std::size_t end = pos + 1;
    while (end < text.size() && is_path_byte(text[end])) ++end;
    if (end > pos + 1) {
      out.push_back(text.substr(pos, end - pos));
      pos = text.find('/', end);
    } else {
      pos = text.find('/', pos + 1);
    }
  }
  return out;
}

// A prefix is written as its token only where the path does not go on with a
// name character: the end of the text, or a character that is neither
// alphanumeric nor one of "#+-.=@_~".
bool ends_at_path_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return true;
  std::size_t next = pos;
  const char32_t c = text::decode_at(text, next);
  if (text::is_alphanumeric(c)) return false;
  return !(c < 0x80 && std::string_view("#+-.=@_~").find(static_cast<char>(c)) != std::string_view::npos);
}

// One table entry applied to a text, left to right without overlap.
// `end_is_boundary` decides for an occurrence that ends the text.
std::string apply_prefix(std::string_view text, std::string_view prefix, std::string_view token,
                         bool end_is_boundary) {
  return text::replace_where_ending(text, prefix, token, [&](std::size_t end) {
    return end >= text.size() ? end_is_boundary : ends_at_path_boundary(text, end);
  });
}

using TableEntry = std::pair<std::string, std::string>;

// The table applied entry after entry over the whole text.
std::string apply_table(std::string_view text, const std::vector<const TableEntry*>& order) {
  std::string current(text);
  for (const TableEntry* entry : order) {
    const std::string& prefix = entry->second;
    if (prefix.empty() || current.find(prefix) == std::string::npos) continue;
    current = apply_prefix(current, prefix, entry->first, true);
  }
  return current;
}

// Past this many separators in one run of path characters, the run is
// searched for every entry instead of looking up each of its slash-to-slash pieces.
constexpr std::size_t kMaxRunSlashes = 64;

// The same result run by run, for a table of prefixes that begin with "/" and
// hold only path characters. Such a prefix occurs only inside a maximal run
// of path characters, a token written into a run creates no new occurrence
// (it holds no "/"), and the byte after an occurrence is "/" or the token's
// "$" either way; so each run can take the entries that end in it at a "/" or
// at its end, in the same order, on its own. That keeps the work near the
// text's length instead of the table's size times the text's length.
std::string apply_table_by_word(std::string_view text, const std::vector<const TableEntry*>& order) {
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> entries_of;
  for (std::uint32_t e = 0; e < order.size(); ++e) entries_of[order[e]->second].push_back(e);

  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::vector<std::size_t> slashes;
  std::vector<std::uint32_t> touching;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_path_byte(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && is_path_byte(text[end])) ++end;
    const std::string_view word = text.substr(pos, end - pos);
    slashes.clear();
    touching.clear();
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '/') slashes.push_back(i);
    }
    if (slashes.size() <= kMaxRunSlashes) {
      for (std::size_t a = 0; a < slashes.size(); ++a) {
        for (std::size_t b = a + 1; b <= slashes.size(); ++b) {
          const std::size_t stop = b < slashes.size() ? slashes[b] : word.size();
          auto it = entries_of.find(word.substr(slashes[a], stop - slashes[a]));
          if (it != entries_of.end()) touching.insert(touching.end(), it->second.begin(), it->second.end());
        }
      }
      std::sort(touching.begin(), touching.end());
      touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
    } else {
      for (std::uint32_t e = 0; e < order.size(); ++e) {
        if (word.find(order[e]->second) != std::string_view::npos) touching.push_back(e);
      }
    }
    if (!touching.empty()) {
      out.append(text.substr(copied, pos - copied));
      const bool end_is_boundary = ends_at_path_boundary(text, end);
      std::string current(word);
      for (std::uint32_t e : touching) {
        if (current.find(order[e]->second) == std::string::npos) continue;
        current = apply_prefix(current, order[e]->second, order[e]->first, end_is_boundary);
      }
      out.append(current);
      copied = end;
    }
    pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

struct PartKey {
  std::uint32_t parent;
  std::string_view part;
  friend bool operator==(const PartKey&, const PartKey&) = default;
};

struct PartKeyHash {
  std::size_t operator()(const PartKey& k) const noexcept {
    // Mixed so that keys that differ only in the parent spread over the buckets.
    std::uint64_t h = std::hash<std::string_view>{}(k.part) + 0x9E3779B97F4A7C15ULL * (k.parent + 1ULL);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

// Range minimum over a fixed array in constant time per query.
class RangeMin {
 public:
  explicit RangeMin(std::vector<std::size_t> values) {
    levels_.push_back(std::move(values));
    for (std::size_t width = 1; width * 2 <= levels_[0].size(); width *= 2) {
      const std::vector<std::size_t>& prev = levels_.back();
      std::vector<std::size_t> next(prev.size() - width);
      for (std::size_t i = 0; i < next.size(); ++i) next[i] = std::min(prev[i], prev[i + width]);
      levels_.push_back(std::move(next));
    }
  }
  // Minimum of values[lo..hi], lo <= hi.
  std::size_t min(std::size_t lo, std::size_t hi) const {
    const std::size_t level = std::bit_width(hi - lo + 1) - 1;
    return std::min(levels_[level][lo], levels_[level][hi + 1 - (std::size_t{1} << level)]);
  }

 private:
  std::vector<std::vector<std::size_t>> levels_;
};

// Counts of marked positions, for "is any position of [lo, hi] marked".
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
  void mark(std::size_t i) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }
  std::size_t prefix(std::size_t end) const {  // marks in [0, end)
    std::size_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  std::size_t count(std::size_t lo, std::size_t hi) const { return prefix(hi + 1) - prefix(lo); }

 private:
  std::vector<std::size_t> tree_;
};

// The diff header prefixes; each trailing blank belongs to its prefix.
constexpr std::string_view kDiffHeaderPrefixes[] = {"--- ",    "+++ ",         "*** ",        "=== ",
                                                    "Index: ", "diff --git ",  "diff -r ",    "rename from ",
                                                    "rename to ", "copy from ", "copy to "};

// Lines up to this long are searched from late starts (scan_start): the work
// stays far below the scanner's match limit either way, so no limit hit can
// tell the two apart. Longer lines are searched by the scanner alone, word
// after word.
constexpr std::size_t kMaxLineForLateScan = 1 << 20;

// Where the next path-like word of `line` can begin at the earliest, given
// `sep`, the first "/" or "\\" at or after `floor` (the start of the line or
// the end of the previous word). Every start form reaches its separator through
// bytes that are name characters, ":" (a drive) or "." and "/" themselves, so
// the word begins inside the run of such bytes that ends at `sep`. The run is
// widened over every byte of 0x80 and above (any of them may belong to a name
// character). The byte before the run is then an ASCII byte outside the name
// class, so a search of the text cut at the run's start sees there what the
// look-behind would; and at `floor` itself a search may begin a name run
// anyway (\G), cut there or not.
std::size_t scan_start(std::string_view line, std::size_t sep, std::size_t floor) {
  std::size_t start = sep;
  while (start > floor) {
    const auto c = static_cast<unsigned char>(line[start - 1]);
    const bool may_lead =
        c >= 0x80 || text::is_ascii_alnum(static_cast<char>(c)) || c == '_' || c == '.' || c == '-' || c == ':';
    if (!may_lead) break;
    --start;
  }
  return start;
}

// The first "/" or "\\" of a text at or after a position that only moves
// forward; each of the two is searched again only once passed, so a text
// without one of them is not searched for it over and over.
class NextSeparator {
 public:
  explicit NextSeparator(std::string_view text) : text_(text), slash_(text.find('/')), backslash_(text.find('\\')) {}
  std::size_t at_or_after(std::size_t pos) {
    if (slash_ != std::string_view::npos && slash_ < pos) slash_ = text_.find('/', pos);
    if (backslash_ != std::string_view::npos && backslash_ < pos) backslash_ = text_.find('\\', pos);
    return std::min(slash_, backslash_);
  }

 private:
  std::string_view text_;
  std::size_t slash_;
  std::size_t backslash_;
};

// Hands `visit` the scanner's matches in `line`, left to right without overlap,
// as find_all gives them, without collecting them: a line of megabytes holds
// hundreds of thousands of words, and a list of them grown to that size costs
// more in fresh pages than the search. Each search begins at scan_start instead
// of where the previous word ended, so the text between words is not tried
// byte by byte.
template <typename Visit>
void path_words(const Regex& scanner, std::string_view line, Visit&& visit) {
  if (line.size() > kMaxLineForLateScan) {
    scanner.for_each(line, [&](const Captures& caps) {
      visit(*caps.match(0));
      return true;
    });
    return;
  }
  std::size_t floor = 0;
  NextSeparator next(line);
  const bool ascii = text::is_ascii(line);
  for (std::size_t sep = next.at_or_after(0); sep != std::string_view::npos; sep = next.at_or_after(floor)) {
    const std::size_t from = scan_start(line, sep, floor);
    std::optional<Match> m = ascii ? find_ascii_path_word(line.substr(from)) : scanner.find(line.substr(from));
    if (!m) break;
    visit(Match{m->start + from, m->end + from, m->text});
    floor = m->end + from;
  }
}

}  // namespace

// Path-like words: a start (drive, "//", "./", "../", "/" or a name and "/"),
// a run of name characters, and further segments after "/" or "\". The word
// class is spelled out so that marks, connector punctuation and the two
// joiners count as word characters whatever the engine's own \w holds.
// A leading directory name starts where its run of name characters starts
// (or where the search does): a match inside the run implies one at its
// start, and a long run without "/" is then scanned once instead of per byte.
const Regex& path_scanner_re() {
  static const Regex& re = *new Regex(
      R"((?:[a-zA-Z]:\\|//|\./|\.\./|/|(?:\G|(?<![\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-]))[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-]+/))"
      R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-+_~=@#]+)"
      R"((?:[/\\][\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}.\-+_~=@#]+)*)");
  return re;
}

namespace {

// ASCII bytes of the pattern's name class (letters, digits, "_", ".", "-")
// and of its body class (those and "+", "~", "=", "@", "#").
constexpr bool is_name_byte(unsigned char c) { return text::is_ascii_word_byte(c) || c == '.' || c == '-'; }
constexpr bool is_body_byte(unsigned char c) {
  return is_name_byte(c) || c == '+' || c == '~' || c == '=' || c == '@' || c == '#';
}

}  // namespace

namespace {

// The start forms made of fixed bytes, in the order the pattern tries them.
constexpr std::array<std::string_view, 4> kFixedStartForms = {"//", "./", "../", "/"};

// Where the body begins when one of the pattern's start forms, followed by a
// body byte, opens at `i`; 0 when none does. The forms in the pattern's order:
// a drive ("C:\\"), the fixed forms, and a run of name bytes that "/" ends.
std::size_t body_after_start_form(std::string_view subject, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
  const std::size_t n = subject.size();
  const auto body_at = [&](std::size_t p) { return p < n && is_body_byte(s[p]); };
  const unsigned char c = s[i];
  if (text::is_ascii_letter(static_cast<char>(c))) {
    if (i + 2 < n && s[i + 1] == ':' && s[i + 2] == '\\' && body_at(i + 3)) return i + 3;
  } else if (c == '/' || c == '.') {
    for (const std::string_view form : kFixedStartForms) {
      if (subject.substr(i).starts_with(form) && body_at(i + form.size())) return i + form.size();
    }
  }
  if (!is_name_byte(c) || (i > 0 && is_name_byte(s[i - 1]))) return 0;
  // A name run begins here (the search's start counts as a boundary); it is a
  // start form only when "/" and a body byte follow its whole length.
  std::size_t e = i;
  while (e < n && is_name_byte(s[e])) ++e;
  return e < n && s[e] == '/' && body_at(e + 1) ? e + 1 : 0;
}

// The end of a path whose body begins at `body`: the body, then every
// further segment ("/" or "\\" and body bytes), each read greedily.
std::size_t path_end(std::string_view subject, std::size_t body) {
  const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
  const std::size_t n = subject.size();
  std::size_t end = body;
  while (end < n && is_body_byte(s[end])) ++end;
  while (end + 1 < n && (s[end] == '/' || s[end] == '\\') && is_body_byte(s[end + 1])) {
    ++end;
    while (end < n && is_body_byte(s[end])) ++end;
  }
  return end;
}

}  // namespace

// The pattern tried at each position from the left, as the engine tries it:
// its start forms in their order, the first one followed by a body byte wins
// (after a start, the body and its segments always match, greedily).
std::optional<Match> find_ascii_path_word(std::string_view subject) {
  for (std::size_t i = 0; i < subject.size(); ++i) {
    const std::size_t body = body_after_start_form(subject, i);
    if (body == 0) continue;
    const std::size_t end = path_end(subject, body);
    return Match{i, end, subject.substr(i, end - i)};
  }
  return std::nullopt;
}

namespace {

// A cumulative prefix of the paths (cut at a "/"): how many paths have it,
// one of them, and its length in bytes.
struct PrefixNode {
  std::uint64_t count = 0;
  std::uint32_t path = kNone;
  std::size_t length = 0;
};

// Counts every cumulative prefix of at least `min_prefix_len` bytes, once per
// path. A trie of the parts makes equal prefixes one node without hashing
// each prefix in full.
std::vector<PrefixNode> count_prefixes(const std::vector<std::string_view>& paths, std::size_t min_prefix_len) {
  std::vector<PrefixNode> nodes;
  std::unordered_map<PartKey, std::uint32_t, PartKeyHash> children;
  for (std::uint32_t p = 0; p < paths.size(); ++p) {
    const std::string_view path = paths[p];
    std::uint32_t node = kNone;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
      const PartKey key{node, path.substr(start, end - start)};
      auto [it, inserted] = children.try_emplace(key, static_cast<std::uint32_t>(nodes.size()));
      if (inserted) nodes.push_back({0, p, end});
      node = it->second;
      if (end >= min_prefix_len) ++nodes[node].count;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  return nodes;
}

// The paths in byte order, each path's place in it, and the common-prefix
// length of each path with the one before it. The paths that begin with a
// prefix are one run of this order around any path that has it; the
// neighbours' common lengths find its ends.
class SortedPaths {
 public:
  explicit SortedPaths(const std::vector<std::string_view>& paths)
      : sorted_(paths.size()), rank_(paths.size()), common_min_(common_lengths(paths, sort(paths))) {}

  // The first and last place of the run of paths that share the first
  // `length` bytes of the path `path`.
  std::pair<std::size_t, std::size_t> run_sharing(std::uint32_t path, std::size_t length) const {
    const std::size_t at = rank_[path];
    std::size_t lo = at;
    std::size_t hi = at;
    for (std::size_t step = std::bit_floor(sorted_.size()); step > 0; step /= 2) {
      if (hi + step < sorted_.size() && common_min_.min(at + 1, hi + step) >= length) hi += step;
      if (lo >= step && common_min_.min(lo - step + 1, at) >= length) lo -= step;
    }
    return {lo, hi};
  }

 private:
  const std::vector<std::uint32_t>& sort(const std::vector<std::string_view>& paths) {
    for (std::uint32_t p = 0; p < paths.size(); ++p) sorted_[p] = p;
    std::sort(sorted_.begin(), sorted_.end(), [&](std::uint32_t a, std::uint32_t b) { return paths[a] < paths[b]; });
    for (std::size_t i = 0; i < sorted_.size(); ++i) rank_[sorted_[i]] = i;
    return sorted_;
  }

  // common[i]: the common-prefix length of sorted[i - 1] and sorted[i].
  static std::vector<std::size_t> common_lengths(const std::vector<std::string_view>& paths,
                                                 const std::vector<std::uint32_t>& sorted) {
    std::vector<std::size_t> common(sorted.size(), 0);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      const std::string_view a = paths[sorted[i - 1]];
      const std::string_view b = paths[sorted[i]];
      const auto limit = std::min(a.size(), b.size());
      std::size_t k = 0;
      while (k < limit && a[k] == b[k]) ++k;
      common[i] = k;
    }
    return common;
  }

  // Declared in this order: common_min_ is built from the first two.
  std::vector<std::uint32_t> sorted_;
  std::vector<std::size_t> rank_;
  RangeMin common_min_;
};

// Chooses the prefixes that several of `paths` share, longest first; a shorter
// prefix is passed over once any path under it is covered by a longer choice.
// Adds a token for each choice to the compressor's table.
void extract_common_prefixes(PathCompressor& compressor, const std::vector<std::string_view>& paths) {
  const std::vector<PrefixNode> nodes = count_prefixes(paths, compressor.min_prefix_len);
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].length >= compressor.min_prefix_len && nodes[n].count > 0 &&
        nodes[n].count >= compressor.min_occurrences) {
      candidates.push_back(n);
    }
  }
  if (candidates.empty()) return;
  auto text_of = [&](std::uint32_t n) { return paths[nodes[n].path].substr(0, nodes[n].length); };
  std::sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (nodes[a].length != nodes[b].length) return nodes[a].length > nodes[b].length;
    return text_of(a) < text_of(b);
  });

  const SortedPaths order(paths);
  Fenwick covered(paths.size());
  std::size_t covered_count = 0;
  for (std::uint32_t n : candidates) {
    if (covered_count == paths.size()) break;  // every later candidate would be passed over
    const auto [lo, hi] = order.run_sharing(nodes[n].path, nodes[n].length);
    if (covered.count(lo, hi) > 0) continue;
    std::string token = fmt::format("$P{}", compressor.next_id);
    ++compressor.next_id;
    compressor.prefixes.insert_or_assign(std::move(token), std::string(text_of(n)));
    for (std::size_t i = lo; i <= hi; ++i) covered.mark(i);
    covered_count += hi - lo + 1;
  }
}

}  // namespace

std::string PathCompressor::extract_and_compress_from_text(std::string_view text) {
  const std::vector<std::string_view> paths = find_paths(text);
  if (paths.empty()) return std::string(text);
  extract_common_prefixes(*this, paths);

  std::vector<const TableEntry*> order;
  order.reserve(prefixes.size());
  bool by_word = true;
  for (const TableEntry& entry : prefixes) {
    order.push_back(&entry);
    const std::string& prefix = entry.second;
    by_word = by_word && prefix.starts_with('/') && std::all_of(prefix.begin(), prefix.end(), is_path_byte);
  }
  // Longest first, so a shorter prefix never cuts into a longer one; equal
  // lengths bytewise; a prefix held twice keeps its first token.
  std::stable_sort(order.begin(), order.end(), [](const TableEntry* a, const TableEntry* b) {
    if (a->second.size() != b->second.size()) return a->second.size() > b->second.size();
    return a->second < b->second;
  });
  return by_word ? apply_table_by_word(text, order) : apply_table(text, order);
}

bool is_vcs_diff_header_line(std::string_view line) {
  log::Span span("is_vcs_diff_header_line");
  const std::string_view rest = text::trim_start(line);
  return text::starts_with_any(rest, kDiffHeaderPrefixes);
}

MaybeOwnedText replace_paths_in_text_scoped(std::string_view text, DictionaryManager* manager, Arena* arena) {
  NextSeparator next(text);
  // Without a registry every match would be written back as it is.
  if (manager == nullptr || next.at_or_after(0) == std::string_view::npos) {
    return MaybeOwnedText::borrowed(text);
  }
  const Regex& scanner = path_scanner_re();
  // The text is copied out only once a line changes, and then in runs up to
  // each changed line: most lines (and many whole texts) stay as they are.
  std::string out;
  std::size_t flushed = 0;  // where the text not yet in `out` starts
  bool changed = false;
  std::string replaced;     // the current line with its paths replaced
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Every path-like word holds a "/" or a "\\", so the lines up to the next
    // such byte stay as they are without running the scanner over them.
    const std::size_t sep = next.at_or_after(pos);
    if (sep == std::string_view::npos) break;
    const std::size_t line_begin = text.rfind('\n', sep);
    if (line_begin != std::string_view::npos && line_begin + 1 > pos) pos = line_begin + 1;
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::size_t content_end = lf == std::string_view::npos ? text.size() : lf;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    const std::size_t line_pos = pos;
    const std::string_view line = text.substr(pos, content_end - pos);
    pos = end;

    if (is_vcs_diff_header_line(line)) continue;
    replaced.clear();
    std::size_t copied = 0;
    path_words(scanner, line, [&](const Match& m) {
      replaced.append(line.substr(copied, m.start - copied));
      copied = m.end;
      const std::string_view before = line.substr(0, m.start);
      // The host and path of a web address, and words that carry "@" or "=" (an
      // address or an assignment), are not file paths.
      if (before.ends_with("http:") || before.ends_with("https:") ||
          m.text.contains('@') || m.text.contains('=')) {
        replaced.append(m.text);
        return;
      }
      replaced.append(to_readable_path_token(*manager, m.text));
    });
    if (copied == 0) continue;  // no path word: the line is as it was
    replaced.append(line.substr(copied));
    if (replaced == line) continue;
    if (!changed) {
      out.reserve(text.size());
      changed = true;
    }
    out.append(text.substr(flushed, line_pos - flushed));
    out.append(replaced);
    flushed = line_pos + line.size();
  }
  if (!changed) return MaybeOwnedText::borrowed(text);
  out.append(text.substr(flushed));
  if (arena != nullptr) return MaybeOwnedText::borrowed(arena->store(out));
  return MaybeOwnedText::owned(std::move(out));
}

}  // namespace brevitron
