#include "plugins/vcs_parser_kit/status_groups.hpp"

#include "core/text/lines.hpp"
#include "core/utils/model_tokens.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace brevitron::vcs_kit {
namespace {

// The status letters of git, hg and svn listings.
constexpr std::string_view kStatusLetters = "MADRCU?!IX~";
// Svn prints seven flag columns before its path.
constexpr std::size_t kSvnFlagColumns = 7;

struct StatusLine {
  std::string code;
  std::string_view dir;  // with its final "/", empty at the root
  std::string_view name;
};

bool is_letter(char c) { return kStatusLetters.find(c) != std::string_view::npos; }
// A column of a two-column status: a letter, or blank (or "." as the compact forms write a blank).
bool is_column(char c) { return is_letter(c) || c == ' ' || c == '.'; }

// A path the grouped form gives back unambiguously: no blanks (names are
// separated by one), no quoting, no rename arrow.
bool is_plain_path(std::string_view path) {
  return !path.empty() && path.find_first_of(" \t\"\\") == std::string_view::npos && !path.ends_with('/');
}

// "<code> <path>" with the code in one column (hg), two (git's short form)
// or seven (svn, only the first one set); nullopt for any other line.
std::optional<StatusLine> read_status_line(std::string_view line) {
  std::size_t width = 0;
  if (line.size() > 2 && is_letter(line[0]) && line[1] == ' ' && line[2] != ' ') {
    width = 1;
  } else if (line.size() > 3 && is_column(line[0]) && is_column(line[1]) && line[2] == ' ' && line[3] != ' ' &&
             is_letter(line[0] == ' ' || line[0] == '.' ? line[1] : line[0])) {
    width = 2;
  } else if (line.size() > kSvnFlagColumns + 1 && is_letter(line[0]) &&
             line.find_first_not_of(' ', 1) == kSvnFlagColumns + 1) {
    width = kSvnFlagColumns;
  } else {
    return std::nullopt;
  }
  const std::string_view path = line.substr(width + 1);
  if (!is_plain_path(path)) return std::nullopt;
  StatusLine out;
  if (width == 2) {
    out.code = std::string(line.substr(0, 2));
    std::replace(out.code.begin(), out.code.end(), ' ', '.');
  } else {
    out.code = std::string(1, line[0]);
  }
  const std::size_t slash = path.rfind('/');
  out.dir = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
  out.name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return out;
}

// One run of status lines as groups of status and directory, in the order each group first shows.
void append_groups(const std::vector<StatusLine>& run, std::string& out) {
  struct Group {
    const StatusLine* first;
    std::vector<std::string_view> names;
  };
  std::vector<Group> groups;
  for (const StatusLine& line : run) {
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return !line.dir.empty() && g.first->code == line.code && g.first->dir == line.dir;
    });
    if (same != groups.end()) {
      same->names.push_back(line.name);
    } else {
      groups.push_back(Group{&line, {line.name}});
    }
  }
  for (const Group& group : groups) {
    out += group.first->code;
    out += ' ';
    out += group.first->dir;
    if (group.names.size() == 1) {
      out += group.names.front();
    } else {
      out += ':';
      for (std::string_view name : group.names) {
        out += ' ';
        out += name;
      }
    }
    out += '\n';
  }
}

}  // namespace

std::string group_status_lines(std::string_view text) {
  std::string out;
  std::vector<StatusLine> run;
  bool grouped = false;
  const auto flush = [&] {
    if (run.size() > 1) grouped = true;
    append_groups(run, out);
    run.clear();
  };
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (std::optional<StatusLine> status = read_status_line(line)) {
      run.push_back(std::move(*status));
      continue;
    }
    flush();
    out.append(line);
    out += '\n';
  }
  flush();
  if (!text.ends_with('\n') && out.ends_with('\n')) out.pop_back();
  if (!grouped || estimated_model_tokens(out) >= estimated_model_tokens(text)) return std::string(text);
  return out;
}

}  // namespace brevitron::vcs_kit
