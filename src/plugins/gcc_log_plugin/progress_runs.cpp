// Runs of build progress lines that compile one directory's sources, as CMake's
// Makefiles ("[ 42%] Building CXX object dir/a.cpp.o") and Ninja ("[3/40] ...")
// print them: one line per run, each object's name kept.

#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/text/ascii.hpp"

#include <algorithm>

namespace brevitron::gcc_log {

namespace {

struct ProgressLine {
  std::string_view step;   // "42%" (blanks dropped) or "3/40"
  std::string_view total;  // "/40" for Ninja, "%" for Makefiles
  std::string_view verb;   // "Building CXX object "
  std::string_view path;   // the object, "dir/a.cpp.o"
  std::string_view ext;    // its name from the name's first "." on: ".cpp.o"
};

// Reads "[ 42%] Building <LANG> object <path>" or "[3/40] ..." exactly, with
// nothing around it; nullopt for any other line.
std::optional<ProgressLine> read_progress_line(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view step = line.substr(1, close - 1);
  while (!step.empty() && step.front() == ' ') step.remove_prefix(1);
  ProgressLine p;
  if (step.ends_with('%')) {
    if (!text::is_ascii_digits(step.substr(0, step.size() - 1))) return std::nullopt;
    p.total = "%";
  } else {
    const std::size_t slash = step.find('/');
    if (slash == std::string_view::npos || !text::is_ascii_digits(step.substr(0, slash)) ||
        !text::is_ascii_digits(step.substr(slash + 1))) {
      return std::nullopt;
    }
    p.total = step.substr(slash);
  }
  p.step = step;
  const std::string_view msg = line.substr(close + 2);
  constexpr std::string_view kBuilding = "Building ";
  constexpr std::string_view kObject = " object ";
  if (!msg.starts_with(kBuilding)) return std::nullopt;
  const std::size_t object = msg.find(kObject);
  if (object == std::string_view::npos) return std::nullopt;
  const std::string_view language = msg.substr(kBuilding.size(), object - kBuilding.size());
  if (language.empty() || !std::ranges::all_of(language, text::is_ascii_letter)) return std::nullopt;
  p.verb = msg.substr(0, object + kObject.size());
  p.path = msg.substr(object + kObject.size());
  // A name that the brace list would make ambiguous, or a line with more on it, stays as it is.
  if (p.path.empty() || p.path.find_first_of(" \t{},") != std::string_view::npos) return std::nullopt;
  const std::size_t slash = p.path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::size_t dot = p.path.find('.', slash + 1);
  if (dot == std::string_view::npos || dot == slash + 1) return std::nullopt;
  p.ext = p.path.substr(dot);
  return p;
}

// The length of the directories `a` and `b` open with alike, each up to and
// with its "/".
std::size_t common_dirs(std::string_view a, std::string_view b) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '/') end = i + 1;
  }
  return end;
}

std::string_view step_number(std::string_view step) { return step.substr(0, step.find_first_of("/%")); }

}  // namespace

std::optional<ProgressRun> progress_run_at(const std::vector<std::string_view>& lines, std::size_t index) {
  const std::optional<ProgressLine> first = read_progress_line(lines[index]);
  if (!first) return std::nullopt;
  std::vector<ProgressLine> run{*first};
  // The objects share a directory at least: the braces then stand for a path under it.
  std::size_t prefix = first->path.rfind('/') + 1;
  bool one_ext = true;
  for (std::size_t i = index + 1; i < lines.size(); ++i) {
    std::optional<ProgressLine> next = read_progress_line(lines[i]);
    if (!next || next->total != first->total || next->verb != first->verb) break;
    const std::size_t shared = std::min(prefix, common_dirs(first->path, next->path));
    if (shared == 0) break;
    prefix = shared;
    one_ext = one_ext && next->ext == first->ext;
    run.push_back(*next);
  }
  if (run.size() < 2) return std::nullopt;

  // "[0..2%]" or "[1..9/40]": the run's first and last step; one step when they are alike.
  std::string record = "[";
  const std::string_view from = step_number(first->step);
  const std::string_view to = step_number(run.back().step);
  record.append(from);
  if (to != from) record.append("..").append(to);
  record.append(first->total).append("] ").append(first->verb).append(first->path.substr(0, prefix));
  record.push_back('{');
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (i > 0) record.push_back(',');
    std::string_view member = run[i].path.substr(prefix);
    if (one_ext) member.remove_suffix(first->ext.size());
    record.append(member);
  }
  record.push_back('}');
  if (one_ext) record.append(first->ext);
  return ProgressRun{std::move(record), run.size()};
}

}  // namespace brevitron::gcc_log
