#include "plugins/sql_plugin/dump_rows.hpp"

#include <fmt/format.h>

#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace brevitron::sql {
namespace {

// Rows kept at the head of a block: a table's first rows show its columns
// filled in, and a reader comparing two dumps looks there first.
constexpr std::size_t kHeadRows = 5;
// The last row shows where the table ends (its highest key, as pg_dump
// writes rows in their physical order).
constexpr std::size_t kTailRows = 1;
// A marker costs about a row: fewer rows than this are not worth one.
constexpr std::size_t kMinCutRows = 3;

// One line with its line break, and the line without it (a CR before the LF dropped too).
struct Line {
  std::string_view whole;
  std::string_view text;
};

std::vector<Line> split_keeping_breaks(std::string_view text) {
  std::vector<Line> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view bare = text.substr(pos, (lf == std::string_view::npos ? text.size() : lf) - pos);
    if (lf != std::string_view::npos && bare.ends_with('\r')) bare.remove_suffix(1);
    out.push_back(Line{text.substr(pos, end - pos), bare});
    pos = end;
  }
  return out;
}

// The table of "COPY public.orders (id, note) FROM stdin;", or none.
std::optional<std::string_view> copy_table(std::string_view line) {
  if (!line.starts_with("COPY ") || !line.ends_with(" FROM stdin;")) return std::nullopt;
  line.remove_prefix(5);
  const std::size_t end = line.find(' ');
  return line.substr(0, end);
}

// The table of a one-line "INSERT INTO public.orders (...) VALUES (...);", or none.
std::optional<std::string_view> insert_table(std::string_view line) {
  constexpr std::string_view kHead = "INSERT INTO ";
  if (!line.starts_with(kHead) || !line.ends_with(");")) return std::nullopt;
  line.remove_prefix(kHead.size());
  const std::size_t end = line.find(' ');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return line.substr(0, end);
}

class DumpWriter {
 public:
  explicit DumpWriter(std::size_t size) { out_.reserve(size); }

  void line(const Line& l) { out_ += l.whole; }

  // The rows of one block of `table`, cut when they are many.
  void rows(std::span<const Line> rows, std::string_view table) {
    count(table, rows.size());
    if (rows.size() < kHeadRows + kTailRows + kMinCutRows) {
      for (const Line& row : rows) line(row);
      return;
    }
    for (std::size_t i = 0; i < kHeadRows; ++i) line(rows[i]);
    fmt::format_to(std::back_inserter(out_), "-- ... {} rows of {} left out ...\n",
                   rows.size() - kHeadRows - kTailRows, qualified(table));
    for (std::size_t i = rows.size() - kTailRows; i < rows.size(); ++i) line(rows[i]);
    cut_ = true;
  }

  void connect(std::string_view database) { database_ = database; }

  // The rows of every table, for a whole dump.
  void close_with_counts() {
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
    out_ += "-- rows per table:";
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      fmt::format_to(std::back_inserter(out_), "{} {} {}", i == 0 ? "" : ",", counts_[i].first, counts_[i].second);
    }
    out_.push_back('\n');
  }

  bool cut() const { return cut_; }
  std::string take() { return std::move(out_); }

 private:
  // A table under the database a cluster dump last connected to, so that
  // like-named tables of two databases are told apart.
  std::string qualified(std::string_view table) const {
    return database_.empty() ? std::string(table) : fmt::format("{}:{}", database_, table);
  }

  void count(std::string_view table, std::size_t n) {
    const std::string name = qualified(table);
    for (auto& [seen, rows] : counts_) {
      if (seen == name) {
        rows += n;
        return;
      }
    }
    counts_.emplace_back(name, n);
  }

  std::string out_;
  std::string database_;
  std::vector<std::pair<std::string, std::size_t>> counts_;  // first seen first
  bool cut_ = false;
};

}  // namespace

bool is_whole_dump(std::string_view head, std::string_view tail) {
  // pg_dump opens with "--", its banner and "--"; it closes with the banner's
  // "... dump complete" line (then "--" and, of late, an \unrestrict line).
  // pg_dumpall's banner and closing line name a "cluster dump".
  const auto banner_line = [](std::string_view kind) { return fmt::format("\n-- PostgreSQL database {}", kind); };
  const bool opens = head.starts_with("--") && (head.substr(2).starts_with(banner_line("dump\n")) ||
                                                head.substr(2).starts_with(banner_line("cluster dump\n")));
  return opens && (tail.find(banner_line("dump complete\n")) != std::string_view::npos ||
                   tail.find(banner_line("cluster dump complete\n")) != std::string_view::npos);
}

std::optional<std::string> summarise_dump_rows(std::string_view text) {
  if (!is_whole_dump(text, text)) return std::nullopt;
  const std::vector<Line> lines = split_keeping_breaks(text);
  DumpWriter writer(text.size() / 4);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view bare = lines[i].text;
    if (bare.starts_with("\\connect ")) {
      writer.connect(bare.substr(9));
    }
    if (const auto table = copy_table(bare)) {
      writer.line(lines[i++]);
      const std::size_t first = i;
      while (i < lines.size() && lines[i].text != "\\.") ++i;
      writer.rows(std::span<const Line>(lines).subspan(first, i - first), *table);
      continue;  // the "\." line, when there is one, is written as any other
    }
    if (const auto table = insert_table(bare)) {
      const std::size_t first = i;
      while (i < lines.size() && insert_table(lines[i].text) == table) ++i;
      writer.rows(std::span<const Line>(lines).subspan(first, i - first), *table);
      continue;
    }
    writer.line(lines[i++]);
  }
  if (!writer.cut()) return std::nullopt;
  writer.close_with_counts();
  return writer.take();
}

}  // namespace brevitron::sql
