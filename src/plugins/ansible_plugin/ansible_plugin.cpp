#include "plugins/ansible_plugin/ansible_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/line_search.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace brevitron {
namespace ansible {
namespace {

using infra_tools_common::compact_spaces;

const Regex& task_header_re() {
  static const Regex& re = *new Regex(R"(^TASK \[(.+?)\])");
  return re;
}

const Regex& handler_header_re() {
  static const Regex& re = *new Regex(R"(^RUNNING HANDLER \[(.+?)\])");
  return re;
}

// Current Ansible names a loop's item between the host and the "=>":
// "failed: [db1] (item=foo) => {...}"; older releases after it.
const Regex& host_result_re() {
  static const Regex& re = *new Regex(
      R"(^(ok|changed|failed|unreachable|skipping): \[([^\]]+)\](?:\s+\(item=([^)]*)\))?(?:\s*=>\s*(.+))?)");
  return re;
}

// "fatal: [web1]: FAILED! => {...}", "fatal: [db1]: UNREACHABLE! => {...}":
// a task that failed on a host, outside any loop.
const Regex& fatal_result_re() {
  static const Regex& re = *new Regex(R"(^fatal: \[([^\]]+)\]: (FAILED|UNREACHABLE)!)");
  return re;
}

// An ad-hoc command's result on one host: "web1 | SUCCESS => {", "db | FAILED! => {...}".
const Regex& ad_hoc_result_re() {
  static const Regex& re = *new Regex(R"(^\S+ \| (?:SUCCESS|CHANGED|FAILED!|UNREACHABLE!) => \{$)");
  return re;
}

const Regex& recap_row_re() {
  static const Regex& re = *new Regex(R"(^(\S+)\s+:\s+(.+)$)");
  return re;
}

const Regex& grouped_host_re() {
  static const Regex& re = *new Regex(R"(^([^\[]+)\[([^\]]+)\]$)");
  return re;
}

const Regex& message_field_re() {
  static const Regex& re = *new Regex(R"re("msg"\s*:\s*"([^"]+)")re");
  return re;
}

const Regex& loop_item_re() {
  static const Regex& re = *new Regex(R"(^\(item=([^)]+)\))");
  return re;
}

const Regex& syntax_position_re() {
  static const Regex& re = *new Regex(R"('([^']+)': line (\d+), column (\d+))");
  return re;
}

// The index of the line that closes a result printed over several lines: the
// first "}" at the start of a line after `open`, within the text.
std::optional<std::size_t> result_block_end(const std::vector<std::string_view>& lines, std::size_t open) {
  for (std::size_t at = open + 1; at < lines.size(); ++at) {
    if (text::trim_end(lines[at]) == "}") return at;
  }
  return std::nullopt;
}

// The result as one text: "{", its member lines and the closing "}".
std::string join_result_block(const std::vector<std::string_view>& lines, std::size_t open, std::size_t close) {
  std::string block = "{";
  for (std::size_t at = open + 1; at <= close; ++at) {
    block.push_back('\n');
    block.append(lines[at]);
  }
  return block;
}

// The "msg" of a result that is one JSON object: its text, or the texts of a
// list of messages joined with " | " (a debug task that prints several
// lines). Escapes in the text are read, so a quote inside it stays.
std::optional<std::string> message_of(std::string_view result) {
  if (!result.starts_with('{')) return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(result, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  const auto msg = value.find("msg");
  if (msg == value.end()) return std::nullopt;
  // A detail stands on its task's line: line breaks in a message become blanks.
  const auto one_line = [](std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return compact_spaces(text);
  };
  if (msg->is_string()) return one_line(msg->get<std::string>());
  if (!msg->is_array()) return std::nullopt;
  std::vector<std::string> parts;
  for (const nlohmann::json& part : *msg) parts.push_back(one_line(part.is_string() ? part.get<std::string>() : part.dump()));
  return fmt::format("{}", fmt::join(parts, " | "));
}

// A result block on one line: its JSON written compactly, or its lines with
// runs of blanks made one when it is no JSON.
std::string one_line_block(std::string_view block) {
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(block, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value.dump();
  std::string flat(block);
  std::replace_if(flat.begin(), flat.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return compact_spaces(flat);
}

// What a command task printed, from a result that is one JSON object:
// "stdout=" and "stderr=" with each stream's lines joined by " | ", or none
// when it printed nothing.
std::optional<std::string> printed_of(std::string_view result) {
  if (!result.starts_with('{')) return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(result, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  std::vector<std::string> streams;
  for (std::string_view name : {"stdout", "stderr"}) {
    const auto found = value.find(name);
    if (found == value.end() || !found->is_string() || text::is_blank(found->get_ref<const std::string&>())) continue;
    std::vector<std::string> parts;
    for (std::string_view line : text::lines(found->get_ref<const std::string&>(), text::LineBreaks::kLf)) {
      parts.emplace_back(text::trim_end(line));
    }
    streams.push_back(fmt::format("{}={}", name, fmt::join(parts, " | ")));
  }
  if (streams.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(streams, " "));
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// A rule of asterisks alone under a banner: it says nothing.
bool is_asterisk_rule(std::string_view line) { return line.find_first_not_of('*') == std::string_view::npos; }

void remember_task(std::vector<std::string>& order, const std::string& key) {
  if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
}

}  // namespace

std::string compact_ansible_hosts(const std::vector<std::string>& hosts) {
  const log::Span span("compact_ansible_hosts");
  std::vector<std::string> entries;
  std::map<std::string, std::vector<std::string>, std::less<>> grouped;
  for (const std::string& host : hosts) {
    if (std::optional<Captures> caps = grouped_host_re().captures(host)) {
      grouped[std::string(caps->str(1))].emplace_back(caps->str(2));
    } else {
      entries.push_back(host);
    }
  }
  for (const auto& [host, items] : grouped) entries.push_back(fmt::format("{}[{}]", host, fmt::join(items, ",")));
  return fmt::format("{}", fmt::join(entries, ","));
}

std::optional<std::string> compact_ansible_loop_item(std::string_view text) {
  const log::Span span("compact_ansible_loop_item");
  const std::optional<Captures> caps = loop_item_re().captures(text::trim(text));
  if (!caps) return std::nullopt;
  return compact_spaces(caps->str(1));
}

std::optional<std::string> compact_ansible_detail(std::string_view status, std::string_view text) {
  const log::Span span("compact_ansible_detail");
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  const std::optional<std::string> message = message_of(trimmed);
  // A command's empty message says less than what the command printed.
  if (message && message->empty()) {
    if (std::optional<std::string> printed = printed_of(trimmed)) return *printed;
  }
  if (message) return "msg=" + *message;
  if (std::optional<Captures> caps = message_field_re().captures(trimmed)) {
    return "msg=" + compact_spaces(caps->str(1));
  }
  if (status == "failed" || status == "unreachable") return compact_spaces(trimmed);
  const std::string lower = text::to_ascii_lower(trimmed);
  for (std::string_view word : {"error", "exception", "stderr", "traceback"}) {
    if (contains(lower, word)) return compact_spaces(trimmed);
  }
  return std::nullopt;
}

std::string compact_ansible_syntax_error(std::string_view text) {
  const log::Span span("compact_ansible_syntax_error");
  std::string description = "unknown syntax problem";
  bool header_seen = false;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with("ERROR!")) {
      header_seen = true;
      continue;
    }
    if (header_seen && !trimmed.empty() && !trimmed.starts_with("The ")) {
      description = compact_spaces(trimmed);
      break;
    }
  }
  std::string out = "ERROR! YAML syntax: " + description;
  if (std::optional<Captures> caps = syntax_position_re().captures(text)) {
    fmt::format_to(std::back_inserter(out), " @{}:{}:{}", caps->str(1), caps->str(2), caps->str(3));
  }
  return out;
}

namespace {

// What a play's run gathered: each task's hosts by status and the details of
// their results, in the order the tasks first appeared, and the recap rows.
struct PlayRun {
  std::vector<std::string> task_order;
  std::map<std::string, std::map<std::string, std::vector<std::string>, std::less<>>, std::less<>> results;
  std::map<std::string, std::vector<std::string>, std::less<>> details;
  // The lines a task printed besides its hosts' results, written under the
  // task's line: its error blocks ("fatal: [h]: FAILED! => ...", the lines
  // under them) and what it printed that no result line holds (the diff of a
  // --diff run, a warning, an include).
  std::map<std::string, std::vector<std::string>, std::less<>> errors;
  std::vector<std::string> recap;
};

// One "status: [host] ..." line into `run` under `task`. A result printed over
// several lines that follow it is read whole, and `at` moves to its last line.
void read_host_result(const Captures& result, const std::vector<std::string_view>& lines, std::size_t& at,
                      const std::string& task, PlayRun& run) {
  const std::string_view status = result.str(1);
  const std::optional<std::string_view> named_item = result.get(3);
  const std::optional<std::string_view> rest = result.get(4);
  std::optional<std::string> item = named_item ? std::optional(compact_spaces(*named_item))
                                    : rest       ? compact_ansible_loop_item(*rest)
                                                 : std::nullopt;
  // The result after the "=>": for a loop item written after the arrow
  // ("ok: [h] => (item=x) => {...}"), what follows its own arrow.
  std::optional<std::string_view> outcome = rest;
  if (rest && item && !named_item) {
    const std::size_t arrow = rest->find(") =>");
    outcome = arrow == std::string_view::npos ? std::nullopt : std::optional(text::trim(rest->substr(arrow + 4)));
  }
  // The result printed over several lines ("=> {", the members, "}"):
  // read whole, so a debug message or a failure's reason is not lost.
  std::string block;
  if (outcome && text::trim(*outcome) == "{") {
    if (std::optional<std::size_t> close = result_block_end(lines, at)) {
      block = join_result_block(lines, at, *close);
      outcome = block;
      at = *close;
    }
  }
  std::string host = item ? fmt::format("{}[{}]", result.str(2), *item) : std::string(result.str(2));
  if (!task.empty()) remember_task(run.task_order, task);
  run.results[task][std::string(status)].push_back(std::move(host));
  if (!outcome) return;
  std::optional<std::string> detail = compact_ansible_detail(status, *outcome);
  // A result printed over several lines with no message is what a task was
  // asked to show (a debug task's variable): its members stay, on one line.
  if (!detail && !block.empty()) detail = one_line_block(block);
  if (detail) {
    // For one item of a loop: why it failed, or what it printed.
    run.details[task].push_back(item ? fmt::format("{}[{}] {}", result.str(2), *item, *detail) : std::move(*detail));
  }
}

// A result's line without the result it opens over the lines below
// ("changed: [h] => (item=a) => {" is "changed: [h] => (item=a)").
std::string result_line_head(std::string_view line, bool opens_block) {
  std::string_view head = text::trim_end(line);
  if (opens_block && head.ends_with('{')) {
    head = text::trim_end(head.substr(0, head.size() - 1));
    if (head.ends_with("=>")) head = text::trim_end(head.substr(0, head.size() - 2));
  }
  return std::string(head);
}

// One "TASK [name] status:hosts ... detail:..." line per task in order.
void write_tasks(PlayRun& run, std::vector<std::string>& out) {
  for (const std::string& key : run.task_order) {
    const auto entry = run.results.find(key);
    const auto failures = run.errors.find(key);
    if (entry == run.results.end()) {
      if (failures != run.errors.end()) {
        out.insert(out.end(), failures->second.begin(), failures->second.end());
        run.errors.erase(failures);
      }
      continue;
    }
    std::vector<std::string> by_status;
    for (const auto& [status, hosts] : entry->second) {
      by_status.push_back(fmt::format("{}:{}", status, compact_ansible_hosts(hosts)));
    }
    std::string task_line = fmt::format("TASK [{}] {}", key, fmt::join(by_status, " "));
    run.results.erase(entry);
    if (const auto found = run.details.find(key); found != run.details.end()) {
      fmt::format_to(std::back_inserter(task_line), " detail:{}", fmt::join(found->second, "; "));
      run.details.erase(found);
    }
    out.push_back(std::move(task_line));
    // The failure stands under the task that raised it.
    if (failures != run.errors.end()) {
      out.insert(out.end(), failures->second.begin(), failures->second.end());
      run.errors.erase(failures);
    }
  }
  run.task_order.clear();
}

// The tasks, then the recap.
void write_play_run(PlayRun& run, std::vector<std::string>& out) {
  write_tasks(run, out);
  if (!run.recap.empty()) out.push_back(fmt::format("RECAP: {}", fmt::join(run.recap, " | ")));
}

// "PLAY [web] ****" without its rule of asterisks.
std::string play_name_line(std::string_view line) {
  const std::size_t close = line.find(']');
  return std::string(close == std::string_view::npos ? text::trim_end(line) : line.substr(0, close + 1));
}

}  // namespace

std::string compact_ansible(std::string_view text) {
  const log::Span span("compact_ansible");
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, text);
  if (contains(text, "ERROR! Syntax Error")) {
    out.push_back(compact_ansible_syntax_error(text));
    return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
  }

  PlayRun run;
  std::string task;
  bool in_error = false;
  bool in_recap = false;
  // Whether the current task printed lines of its own since its last result.
  bool printed_since_result = false;
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  // The anchor stands first already.
  bool anchor_seen = false;
  bool anchor_rewritten = false;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string_view line = text::trim(lines[at]);
    const bool anchor = !anchor_seen && !line.empty();
    anchor_seen = anchor_seen || anchor;
    // A new play's run begins after the last one's recap; its name heads the
    // tasks it ran, which stand under it and not under the play before.
    if (line.starts_with("PLAY [")) {
      in_recap = false;
      in_error = false;
      // No task of the play before runs in this one.
      task.clear();
      write_tasks(run, out);
      if (!anchor) out.push_back(play_name_line(line));
      continue;
    }
    if (line.starts_with("PLAY RECAP")) {
      in_error = false;
      in_recap = true;
    } else if (std::optional<Captures> caps = task_header_re().captures(line)) {
      task = caps->str(1);
      remember_task(run.task_order, task);
      in_error = false;
      printed_since_result = false;
    } else if (std::optional<Captures> handler = handler_header_re().captures(line)) {
      task = fmt::format("HANDLER {}", handler->str(1));
      remember_task(run.task_order, task);
      in_error = false;
      printed_since_result = false;
    } else if (in_recap) {
      if (std::optional<Captures> row = recap_row_re().captures(line)) {
        run.recap.push_back(fmt::format("{} {}", row->str(1), compact_spaces(row->str(2))));
      } else if (!line.empty()) {
        // What follows the recap is no part of the run (the next command's
        // output, a warning): it stays as it stands, under the recap, so the
        // run's summary never stands under another command.
        write_play_run(run, out);
        run.recap.clear();
        out.emplace_back(text::trim_end(lines[at]));
      }
    } else if (std::optional<Captures> result = task.empty() ? std::nullopt : host_result_re().captures(line)) {
      // A result is counted under its task; one whose task's header the
      // text does not hold (a run cut at its head) stays as it stands.
      const std::size_t first = at;
      read_host_result(*result, lines, at, task, run);
      // What a task printed for a host or a loop's item (its diff) comes
      // before that result's line, which stays after it to say whose it is.
      if (printed_since_result) run.errors[task].push_back(result_line_head(lines[first], at != first));
      printed_since_result = false;
    } else if (ad_hoc_result_re().is_match(line)) {
      // The host's status line stays, with the result it heads on one line.
      const std::optional<std::size_t> close = result_block_end(lines, at);
      write_tasks(run, out);
      if (!close) {
        if (!anchor) out.emplace_back(text::trim_end(lines[at]));
        continue;
      }
      std::string result = std::string(line.substr(0, line.size() - 1)) + one_line_block(join_result_block(lines, at, *close));
      // The first line of the text stands first already.
      if (anchor) {
        anchor_rewritten = true;
        out.front() = std::move(result);
      } else {
        out.push_back(std::move(result));
      }
      at = *close;
    } else if (infra_tools_common::is_error_line(line)) {
      // The error block keeps the failure's message; the task's line names
      // the host among its results, so the reader sees which task failed.
      if (std::optional<Captures> fatal = fatal_result_re().captures(line)) {
        if (!task.empty()) remember_task(run.task_order, task);
        run.results[task][fatal->str(2) == "FAILED" ? "failed" : "unreachable"].emplace_back(fatal->str(1));
      }
      // The block is written under its task's line, after the tasks before it.
      if (task.empty()) {
        write_tasks(run, out);
        out.emplace_back(line);
      } else {
        remember_task(run.task_order, task);
        run.errors[task].emplace_back(line);
      }
      in_error = true;
    } else if (!line.empty() && in_error) {
      if (task.empty()) {
        write_tasks(run, out);
        out.push_back(compact_spaces(line));
      } else {
        remember_task(run.task_order, task);
        run.errors[task].push_back(compact_spaces(line));
      }
    } else if (!line.empty() && !anchor && !is_asterisk_rule(line)) {
      // A line of no shape a run's summary accounts for stays as it stands.
      // Printed inside a task (the diff of a --diff run, a warning), it
      // stands under that task's line, so it is not read as the task
      // before's; outside any task (another command's output, an ad-hoc
      // result), after the tasks printed above it.
      if (task.empty()) {
        write_tasks(run, out);
        out.emplace_back(text::trim_end(lines[at]));
      } else {
        remember_task(run.task_order, task);
        run.errors[task].emplace_back(text::trim_end(lines[at]));
        printed_since_result = true;
      }
    }
  }
  write_play_run(run, out);
  if (anchor_rewritten && out.size() == 1) return std::move(out.front());
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

}  // namespace ansible

namespace {

// Ansible writes its banners at a line's head, and the command is typed there,
// after a prompt or a shell's trace sign; said inside a line ("see TASK [x]
// below", "run ansible-playbook again") they are another text's words.
bool has_banner_marker(std::string_view text, const AhoCorasick& markers) {
  for (std::size_t from = 0;;) {
    const std::optional<PatternMatch> m = markers.find(text, from);
    if (!m) return false;
    const std::string_view before = text::trim_end(text::line_before(text, m->start));
    if (before.find_first_not_of(" \t+") == std::string_view::npos ||
        std::string_view("$#>%").find(before.back()) != std::string_view::npos) {
      return true;
    }
    from = m->end;
  }
}

}  // namespace

Detection AnsiblePlugin::detect(const Slice& slice) const {
  // ASCII case ignored, as on a lower-cased copy of the text.
  static const AhoCorasick& markers =
      *new AhoCorasick({"play [", "task [", "play recap", "ansible-playbook"}, /*ascii_case_insensitive=*/true);
  // What an ad-hoc command prints for each host, in its own capitals.
  static const AhoCorasick& ad_hoc =
      *new AhoCorasick({" | SUCCESS => {", " | CHANGED => {", " | FAILED! => {", " | UNREACHABLE! => {"},
                       /*ascii_case_insensitive=*/false);
  // The same confidence whether or not the text matched; only the flag tells.
  constexpr float kConfidence = 0.9F;
  // A YAML document that mentions a play or the command (a playbook, a
  // collection's changelog, a workflow that runs it) is its reader's, not a run.
  // A commit log or blame that mentions a play or a task is no playbook run either.
  const std::string_view text = slice.text();
  return Detection{(has_banner_marker(text, markers) || ad_hoc.contains_any(text)) &&
                       !has_yaml_document_shape(text) && !opens_as_git_history(text),
                   kConfidence};
}

bool AnsiblePlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's markers, which it finds in any ASCII case, looked up only
  // where a byte they hold occurs ("play" stands for "play [", "play recap"
  // and "ansible-playbook").
  return ((profile.has_byte('y') || profile.has_byte('Y')) && profile.may_contain("play")) ||
         (profile.has_byte('[') && profile.may_contain("task [")) ||
         (profile.has_byte('|') && profile.has_byte('{') && profile.may_contain("=> {"));
}

PluginResult AnsiblePlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  return CompressResult::single_text(infra_tools_common::compact_tool_output(slice.text(), ansible::compact_ansible),
                                     name());
}

}  // namespace brevitron
