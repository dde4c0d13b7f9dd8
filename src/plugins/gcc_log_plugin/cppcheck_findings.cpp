// A static analyser's findings in the compiler's shape, closed by a rule id
// ("a.c:3:7: style: Variable 'n' is never used. [unusedVariable]"), each with
// the quoted source and a caret under it. The quote goes; a finding whose
// severity, message and id recur at other places is written once with every
// place; a finding with notes under it stays in its place with them; the
// "Checking a.c ..." lines go and only the last "k/N files checked" stays.

#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace brevitron::gcc_log {

namespace {

constexpr std::array<std::string_view, 7> kSeverities = {"error",       "warning", "style", "performance",
                                                          "portability", "information", "note"};
// The severities only the analyser writes: a build's diagnostics have none.
bool is_analyser_severity(std::string_view severity) {
  return severity == "style" || severity == "performance" || severity == "portability" || severity == "information";
}

// "nofile:0:0", "src/a.c:12:5": the end of a finding's place, at the ": " after
// its line and column; npos when the line opens with none.
std::size_t place_end(std::string_view line) {
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    std::size_t at = colon + 1;
    const auto digits = [&] {
      const std::size_t from = at;
      while (at < line.size() && text::is_ascii_digit(line[at])) ++at;
      return at > from;
    };
    if (colon == 0 || !digits() || at >= line.size() || line[at] != ':') continue;
    ++at;
    if (!digits() || !line.substr(at).starts_with(": ")) continue;
    return at;
  }
  return std::string_view::npos;
}

bool is_rule_id(std::string_view id) {
  return !id.empty() && text::is_ascii_letter(id.front()) &&
         std::ranges::all_of(id, [](char c) { return text::is_ascii_alnum(c) || c == '_'; });
}

}  // namespace

std::optional<AnalyserFinding> read_analyser_finding(std::string_view line) {
  if (line.empty() || text::is_ascii_whitespace(static_cast<unsigned char>(line.front()))) return std::nullopt;
  const std::size_t end = place_end(line);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(end + 2);
  const std::size_t colon = rest.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view severity = rest.substr(0, colon);
  if (std::ranges::find(kSeverities, severity) == kSeverities.end()) return std::nullopt;
  AnalyserFinding finding{line.substr(0, end), severity, rest, {}};
  if (rest.ends_with(']')) {
    const std::size_t open = rest.rfind(" [");
    if (open != std::string_view::npos && is_rule_id(rest.substr(open + 2, rest.size() - open - 3))) {
      finding.id = rest.substr(open + 2, rest.size() - open - 3);
    }
  }
  return finding;
}

bool reads_as_analyser_findings(std::string_view text) {
  // Cheap refusals first: every finding is closed by "]".
  if (!text.contains("]\n") && !text.ends_with(']')) return false;
  std::size_t ruled = 0;
  bool own_severity = false;
  bool compiler_id = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (const std::optional<AnalyserFinding> f = read_analyser_finding(line)) {
      if (!f->id.empty()) ++ruled;
      own_severity = own_severity || is_analyser_severity(f->severity);
      // A compiler names its warning's flag ("[-Wunused]"), which is no rule id.
      compiler_id = compiler_id || (f->id.empty() && f->rest.ends_with(']') && f->rest.contains(" [-W"));
    }
    return true;
  });
  return ruled >= 2 && own_severity && !compiler_id;
}

namespace {

// "Checking src/a.c ...", "Checking src/a.c: DEBUG=1...": the analyser names each file as it starts it.
bool is_checking_line(std::string_view line) {
  return line.starts_with("Checking ") && line.ends_with("...") && !line.contains(": error");
}

// "3/60 files checked 5% done".
bool is_files_checked_line(std::string_view line) {
  const std::size_t slash = line.find('/');
  if (slash == std::string_view::npos || slash == 0 || !text::is_ascii_digits(line.substr(0, slash))) return false;
  const std::size_t space = line.find(' ', slash);
  return space != std::string_view::npos && text::is_ascii_digits(line.substr(slash + 1, space - slash - 1)) &&
         line.substr(space).starts_with(" files checked ") && line.ends_with("% done");
}

// The source line and the caret line under a finding: how many of them follow `index`.
std::size_t quote_lines_after(const std::vector<std::string_view>& lines, std::size_t index) {
  if (index + 1 < lines.size() && is_caret_line(lines[index + 1])) return 1;
  if (index + 2 < lines.size() && is_caret_line(lines[index + 2]) && !read_analyser_finding(lines[index + 1])) {
    return 2;
  }
  return 0;
}

// The length of the directory part `a` and `b` share, with its "/".
std::size_t shared_dirs(std::string_view a, std::string_view b) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '/') end = i + 1;
  }
  return end;
}

struct Group {
  std::vector<std::string_view> places;
  std::string_view rest;
};

}  // namespace

std::string compact_analyser_findings(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::size_t last_count_line = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_files_checked_line(lines[i])) last_count_line = i;
  }
  // What goes out, in order: a line as written, or a group of findings
  // written once at the place of its first.
  struct Item {
    std::string_view line;
    std::size_t group = SIZE_MAX;
  };
  std::vector<Item> items;
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (is_checking_line(line) || (is_files_checked_line(line) && i != last_count_line)) continue;
    const std::optional<AnalyserFinding> finding = read_analyser_finding(line);
    if (!finding) {
      items.push_back({line});
      continue;
    }
    std::size_t next = i + 1 + quote_lines_after(lines, i);
    // Notes under a finding explain it: the finding and its notes stay together where they stand.
    bool has_notes = false;
    while (next < lines.size()) {
      const std::optional<AnalyserFinding> note = read_analyser_finding(lines[next]);
      if (!note || note->severity != "note") break;
      has_notes = true;
      next += 1 + quote_lines_after(lines, next);
    }
    if (has_notes || finding->id.empty()) {
      for (std::size_t j = i; j < next; ++j) {
        if (j == i || read_analyser_finding(lines[j])) items.push_back({lines[j]});
      }
    } else {
      auto [it, inserted] = group_of.try_emplace(finding->rest, groups.size());
      if (inserted) {
        groups.push_back({{}, finding->rest});
        items.push_back({{}, it->second});
      }
      groups[it->second].places.push_back(finding->place);
    }
    i = next - 1;
  }

  std::string out;
  out.reserve(text.size() / 2);
  for (const Item& item : items) {
    if (item.group == SIZE_MAX) {
      out.append(item.line).push_back('\n');
      continue;
    }
    const Group& group = groups[item.group];
    if (group.places.size() == 1) {
      out.append(group.places.front()).append(": ").append(group.rest).push_back('\n');
      continue;
    }
    // "src/{a.c:3:7, b.c:9:1}: style: ...": the directory the places share, then each place under it.
    std::size_t shared = group.places.front().rfind('/') + 1;
    for (std::string_view place : group.places) shared = std::min(shared, shared_dirs(group.places.front(), place));
    out.append(group.places.front().substr(0, shared)).push_back('{');
    for (std::size_t p = 0; p < group.places.size(); ++p) {
      if (p > 0) out.append(", ");
      out.append(group.places[p].substr(shared));
    }
    out.append("}: ").append(group.rest).push_back('\n');
  }
  if (!text.ends_with('\n') && !out.empty()) out.pop_back();
  return out;
}

}  // namespace brevitron::gcc_log
