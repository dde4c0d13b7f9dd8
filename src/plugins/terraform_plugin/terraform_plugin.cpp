#include "plugins/terraform_plugin/terraform_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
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
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {
namespace terraform {
namespace {

// "# aws_instance.web will be created", "# aws_instance.api must be replaced",
// "# terraform_data.migrate is tainted, so must be replaced",
// "# aws_instance.a has moved to aws_instance.b".
const Regex& resource_action_re() {
  static const Regex& re = *new Regex(
      R"re(^\s*#\s+([A-Za-z0-9_./\-\[\]"]+)\s+((?:is tainted, so )?(?:will|must) be\s+.+|has moved to\s+\S+)$)re");
  return re;
}

const Regex& plan_summary_re() {
  static const Regex& re = *new Regex(R"(Plan:\s+(\d+)\s+to add,\s+(\d+)\s+to change,\s+(\d+)\s+to destroy)");
  return re;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

char action_code(std::string_view wording) {
  const std::string lower = text::to_ascii_lower(wording);
  // "destroyed and then created" and "created and then destroyed" replace.
  if (contains(lower, "replaced") || contains(lower, "and then")) return 'R';
  if (contains(lower, "created")) return 'A';
  if (contains(lower, "destroyed")) return 'D';
  if (contains(lower, "updated") || contains(lower, "changed")) return 'M';
  return '*';
}

// Why a resource is replaced, or where it moved, when its action line says so.
std::string action_reason(std::string_view wording) {
  constexpr std::string_view kMoved = "has moved to ";
  if (wording.starts_with(kMoved)) return fmt::format(" (moved to {})", text::trim(wording.substr(kMoved.size())));
  return wording.starts_with("is tainted") ? " (tainted)" : "";
}

// The one line that tells the state of output without resource actions.
std::optional<std::string> state_line(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  if (contains(lower, "no changes.")) return "ST:[CLEAN]";
  if (contains(lower, "import successful")) return "IMPORT: successful";
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  if (contains(lower, "switched to workspace")) {
    for (std::string_view line : lines) {
      if (text::trim_start(line).starts_with('*')) return "WS: " + std::string(text::trim(line));
    }
    return std::nullopt;
  }
  for (std::string_view line : lines) {
    if (line.starts_with("Terraform v")) return std::string(line);
  }
  return std::nullopt;
}


// What a walk over the output is inside of: the paragraph of one planned
// resource, one diagnostic ("Error: ..." with where and why), the outputs a
// plan changes or an apply ends with, or a statement kept to its blank line.
enum class Block : std::uint8_t { kNone, kResource, kDiagnostic, kOutputs, kParagraph };

// The heading of the outputs' paragraph: what a plan changes ("Changes to
// Outputs:") or what an apply or refresh leaves ("Outputs:"). Each value is
// a fact a reader asked the run for.
bool opens_outputs(std::string_view line) { return line == "Changes to Outputs:" || line == "Outputs:"; }

struct Completed {
  std::size_t at = 0;  // index of the line that lists them
  std::vector<std::string> addresses;
};

// "aws_s3_bucket.logs: Creation complete after 2s [id=...]": the address
// and what was completed; the id and the time are left out.
const Regex& completion_re() {
  static const Regex& re = *new Regex(
      R"re(^([\w.\-\[\]"]+\.[\w\-\[\]"]+): ((?:Creation|Destruction|Modifications|Read|Import) complete) after \d)re");
  return re;
}

// A line of a diagnostic without the box Terraform draws around it.
std::string_view strip_box(std::string_view line) {
  constexpr std::string_view kBar = "│";
  return line.starts_with(kBar) ? line.substr(kBar.size()) : line;
}

// The head of a warning ("Warning: Resource targeting is in effect"): it and
// its paragraph are kept as an error's are, since what it warns of (changes
// left out, a deprecated argument) is a fact of the run.
bool opens_warning(std::string_view line) { return text::trim(strip_box(line)).starts_with("Warning:"); }

// The closing lines of an apply or destroy ("Apply complete! Resources: ...").
bool is_outcome_line(std::string_view line) {
  return line.starts_with("Apply complete!") || line.starts_with("Destroy complete!");
}

// What a provisioner's command printed ("x (local-exec): text"); the line
// that shows the command being started is left out.
bool provisioner_output(std::string_view line) {
  const std::size_t mark = line.find(" (local-exec): ");
  if (mark == std::string_view::npos) {
    const std::size_t remote = line.find(" (remote-exec): ");
    if (remote == std::string_view::npos) return false;
    return !line.substr(remote).starts_with(" (remote-exec): Executing");
  }
  return !line.substr(mark).starts_with(" (local-exec): Executing:");
}

// One line of a planned resource's body, as kept: the opening line (its
// address is on the action line already) and lone closing brackets go; an
// attribute keeps its sign, its name and its value exactly, only the blanks
// that align the "=" signs are squeezed.
std::optional<std::string> resource_line(std::string_view line) {
  static constexpr std::string_view kSigns[] = {"-/+", "+/-", "<=", "+", "-", "~"};
  std::string_view sign;
  std::string_view rest = line;
  for (std::string_view s : kSigns) {
    if (rest.starts_with(s) && rest.size() > s.size() && rest[s.size()] == ' ') {
      sign = s;
      rest = text::trim_start(rest.substr(s.size()));
      break;
    }
  }
  if (rest.starts_with("resource \"") || rest.starts_with("data \"")) return std::nullopt;
  if (rest.find_first_not_of("{}[](), ") == std::string_view::npos) return std::nullopt;
  std::string kept(sign);
  if (!sign.empty()) kept.push_back(' ');
  // The name: a bare word, or a quoted key ("Name" in a map of tags).
  std::size_t name_end = rest.front() == '"' ? rest.find('"', 1) : rest.find(' ');
  if (name_end != std::string_view::npos && rest.front() == '"') ++name_end;
  const std::size_t equals = name_end == std::string_view::npos ? name_end : rest.find_first_not_of(' ', name_end);
  if (equals != std::string_view::npos && equals > name_end && rest[equals] == '=') {
    kept.append(rest.substr(0, name_end));
    kept.push_back(' ');
    kept.append(rest.substr(equals));
  } else {
    kept.append(rest);
  }
  return kept;
}

// A line that only closes nested values ("}", "]", "},").
bool is_lone_closer(std::string_view line) {
  return !line.empty() && (line.front() == '}' || line.front() == ']') &&
         line.find_first_not_of("}]), ") == std::string_view::npos;
}

// The column of "resource" or "data" on the line that opens a planned
// resource's block ("  + resource \"aws_instance\" \"web\" {", "-/+ resource
// ..."): its closing brace stands in that column. nullopt for any other line.
std::optional<std::size_t> block_keyword_column(std::string_view raw) {
  static constexpr std::string_view kSigns[] = {"-/+", "+/-", "<=", "+", "-", "~"};
  std::size_t at = raw.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  for (std::string_view sign : kSigns) {
    if (raw.substr(at).starts_with(sign)) {
      at = raw.find_first_not_of(' ', at + sign.size());
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text::trim_end(raw.substr(at));
  if ((!rest.starts_with("resource \"") && !rest.starts_with("data \"")) || !rest.ends_with('{')) return std::nullopt;
  return at;
}

// One line of a machine-readable run ("terraform plan -json"): an object per
// line, with "type" and "@message".
namespace json_line {

enum class Kind : std::uint8_t { kNone, kPlannedChange, kDiagnostic, kMessage, kOutputs };

struct Event {
  Kind kind = Kind::kNone;
  // A planned change: its action code, address and reason.
  char code = '*';
  std::string address;
  std::string reason;
  // Any other event's message.
  std::string message;
  // A diagnostic's lines: its summary, the resource, the place, the detail;
  // or the outputs' heading and one line per output.
  std::vector<std::string> lines;
};

std::string text_at(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

char change_code(std::string_view action) {
  if (action == "create") return 'A';
  if (action == "delete") return 'D';
  if (action == "update") return 'M';
  if (action == "replace") return 'R';
  return '*';
}

Event read(std::string_view line) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  Event event;
  if (!object.is_object()) return event;
  const std::string type = text_at(object, "type");
  if (type == "planned_change") {
    const auto change = object.find("change");
    if (change == object.end() || !change->is_object()) return event;
    const auto resource = change->find("resource");
    if (resource == change->end() || !resource->is_object()) return event;
    event.address = text_at(*resource, "addr");
    if (event.address.empty()) return event;
    event.kind = Kind::kPlannedChange;
    event.code = change_code(text_at(*change, "action"));
    if (const std::string reason = text_at(*change, "reason"); !reason.empty()) {
      event.reason = fmt::format(" ({})", reason);
    }
    return event;
  }
  if (type == "diagnostic") {
    const auto diagnostic = object.find("diagnostic");
    if (diagnostic == object.end() || !diagnostic->is_object()) return event;
    event.kind = Kind::kDiagnostic;
    event.lines.push_back(text_at(object, "@message"));
    if (const std::string address = text_at(*diagnostic, "address"); !address.empty()) {
      event.lines.push_back("with " + address + ",");
    }
    if (const auto range = diagnostic->find("range"); range != diagnostic->end() && range->is_object()) {
      const std::string file = text_at(*range, "filename");
      const auto start = range->find("start");
      if (!file.empty() && start != range->end() && start->is_object() && start->contains("line") &&
          (*start)["line"].is_number_unsigned()) {
        event.lines.push_back(fmt::format("on {} line {}", file, (*start)["line"].get<std::uint64_t>()));
      }
    }
    if (const std::string detail = text_at(*diagnostic, "detail"); !detail.empty()) event.lines.push_back(detail);
    return event;
  }
  if (type == "outputs") {
    const auto outputs = object.find("outputs");
    if (outputs == object.end() || !outputs->is_object()) return event;
    // A plan names each output it changes; an apply gives each value.
    event.kind = Kind::kOutputs;
    std::vector<std::string> entries;
    bool changes = false;
    for (const auto& [name, output] : outputs->items()) {
      if (!output.is_object()) continue;
      const bool sensitive = output.value("sensitive", false);
      if (const std::string action = text_at(output, "action"); !action.empty()) {
        changes = true;
        static constexpr std::pair<std::string_view, std::string_view> kSigns[] = {
            {"create", "+"}, {"update", "~"}, {"delete", "-"}};
        const auto* sign = std::find_if(std::begin(kSigns), std::end(kSigns),
                                        [&](const auto& entry) { return entry.first == action; });
        if (action != "noop") {
          entries.push_back(fmt::format("{} {}", sign != std::end(kSigns) ? sign->second : action, name));
        }
      } else if (sensitive) {
        entries.push_back(name + " = <sensitive>");
      } else if (const auto value = output.find("value"); value != output.end()) {
        entries.push_back(name + " = " + value->dump());
      }
    }
    if (!entries.empty()) {
      event.lines.emplace_back(changes ? "Changes to Outputs:" : "Outputs:");
      event.lines.insert(event.lines.end(), std::make_move_iterator(entries.begin()),
                         std::make_move_iterator(entries.end()));
    }
    return event;
  }
  event.message = text_at(object, "@message");
  if (!event.message.empty()) event.kind = Kind::kMessage;
  return event;
}

}  // namespace json_line

}  // namespace

std::string compact_terraform(std::string_view text, DictionaryManager* manager) {
  const log::Span span("compact_terraform");
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, text);
  std::vector<std::string> actions;
  std::optional<std::string> plan;
  std::uint64_t computed = 0;
  // Resources that apply finished, by what it did, in the order it reported
  // them; the list's line stands where the first of them was reported.
  OrderedMap<Completed> completed;
  Block block = Block::kNone;
  // The column of the open resource block's keyword, where its closing
  // brace stands; npos while the block has not opened.
  std::size_t close_column = std::string_view::npos;
  std::size_t blank_run = 0;
  // Whether the open outputs' paragraph is a plan's, whose entries are
  // indented, or an apply's, whose entries start at the margin.
  bool indented_outputs = false;
  // The closing brackets of nested values met since the block's last kept
  // line: written before its next kept line, so an attribute after a nested
  // map or block is not read as inside it; dropped at the block's end, where
  // the next action line closes everything.
  std::vector<std::string> pending_closers;
  const auto shown_address = [manager](std::string_view address) {
    return manager != nullptr ? to_readable_path_token(*manager, address) : std::string(address);
  };
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    std::string_view line = text::trim(raw);
    if (line.empty()) {
      ++blank_run;
      // The outputs' entries, and a statement's paragraph, end at the first
      // blank line after them.
      if ((block == Block::kOutputs && !actions.back().ends_with(':')) || block == Block::kParagraph) {
        block = Block::kNone;
      }
      // A diagnostic ends at its closing corner or, drawn without a box, two
      // blank lines. A resource's block holds blank lines (before a nested
      // block) and ends at its closing brace; an action line without a block
      // ends at the blank line after it.
      if ((block == Block::kResource && close_column == std::string_view::npos) ||
          (block == Block::kDiagnostic && blank_run >= 2)) {
        block = Block::kNone;
      }
      continue;
    }
    blank_run = 0;
    if (block == Block::kResource && close_column != std::string_view::npos) {
      const std::size_t indent = raw.find_first_not_of(" \t");
      if (indent == close_column && line == "}") {
        block = Block::kNone;
        pending_closers.clear();
        continue;
      }
      // Nothing of a resource's block starts at the margin but its opening:
      // a line there (a cut plan's next paragraph) ends it.
      if (indent == 0) block = Block::kNone;
    }
    std::string message;
    if (line.starts_with('{')) {
      json_line::Event event = json_line::read(line);
      if (event.kind == json_line::Kind::kPlannedChange) {
        actions.push_back(fmt::format("{} {}{}", event.code, shown_address(event.address), event.reason));
        block = Block::kNone;
        continue;
      }
      if (event.kind == json_line::Kind::kDiagnostic || event.kind == json_line::Kind::kOutputs) {
        for (std::string& part : event.lines) actions.push_back(std::move(part));
        block = Block::kNone;
        continue;
      }
      // Any other event is read by its message, as the same line of the
      // plain output would be.
      if (event.kind == json_line::Kind::kMessage) {
        message = std::move(event.message);
        line = message;
      }
    }
    if (block == Block::kOutputs) {
      // An output's value is kept whole, "(known after apply)" and closing
      // brackets too: only the blanks that align the "=" signs go. A plan's
      // changes stand indented, and an apply without a prompt goes on at
      // the margin with no blank line between.
      if ((indented_outputs && raw.find_first_not_of(" \t") == 0) || line.starts_with("\u2500") ||
          line.starts_with("Note: ")) {
        block = Block::kNone;
      } else {
        std::optional<std::string> kept = resource_line(line);
        actions.push_back(kept ? std::move(*kept) : std::string(line));
        continue;
      }
    }
    // What a plan that changes only outputs says of the infrastructure: that
    // it stays as it is.
    if (block == Block::kParagraph ||
        (block != Block::kResource && line.starts_with("You can apply this plan to save these new output values"))) {
      actions.emplace_back(line);
      block = Block::kParagraph;
      continue;
    }
    if (block != Block::kResource && opens_outputs(line)) {
      indented_outputs = line.starts_with("Changes");
      actions.emplace_back(line);
      block = Block::kOutputs;
    } else if (std::optional<Captures> caps = resource_action_re().captures(line)) {
      const std::string_view wording = caps->str(2);
      actions.push_back(fmt::format("{} {}{}", action_code(wording), shown_address(caps->str(1)), action_reason(wording)));
      block = Block::kResource;
      close_column = std::string_view::npos;
      pending_closers.clear();
    } else if (std::optional<Captures> done = completion_re().captures(line)) {
      const std::string_view what = done->str(2);
      if (!completed.contains(what)) {
        completed.insert_or_assign(std::string(what), Completed{actions.size(), {}});
        actions.emplace_back();
      }
      completed.find(what)->addresses.emplace_back(done->str(1));
      block = Block::kNone;
    } else if (contains(line, "(known after apply)") && !contains(line, "# forces replacement")) {
      // Counted, not written; a value that forces the replacement is why the
      // resource is replaced, and stays. A nested value that apply will know
      // ("} -> (known after apply)") still closes its level.
      ++computed;
      if (block == Block::kResource && (line.starts_with('}') || line.starts_with(']'))) {
        pending_closers.emplace_back(1, line.front());
      }
    } else if (std::optional<Captures> summary = plan_summary_re().captures(line)) {
      plan = fmt::format("PLAN: +{} ~{} -{}", summary->str(1), summary->str(2), summary->str(3));
      block = Block::kNone;
    } else if (block == Block::kDiagnostic) {
      if (line.starts_with("╵")) {
        block = Block::kNone;
      } else if (!text::trim(strip_box(line)).empty()) {
        actions.emplace_back(line);
      }
    } else if (block == Block::kResource) {
      if (close_column == std::string_view::npos) {
        if (const std::optional<std::size_t> keyword = block_keyword_column(raw)) {
          close_column = *keyword;
          continue;
        }
      }
      if (is_lone_closer(line)) {
        pending_closers.emplace_back(line);
      } else if (std::optional<std::string> kept = resource_line(line)) {
        for (std::string& closer : pending_closers) actions.push_back(std::move(closer));
        pending_closers.clear();
        actions.push_back(std::move(*kept));
      }
    } else if (infra_tools_common::is_error_line(line) || opens_warning(line)) {
      actions.emplace_back(line);
      block = Block::kDiagnostic;
    } else if (is_outcome_line(line) || provisioner_output(line)) {
      actions.emplace_back(line);
    }
    // An event's message is whole on its line: no later line continues it.
    if (!message.empty()) block = Block::kNone;
  }
  for (const auto& [what, done] : completed) {
    actions[done.at] = fmt::format("{}: {}: {}", what, done.addresses.size(), fmt::join(done.addresses, ","));
  }
  if (plan) out.push_back(std::move(*plan));
  for (std::string& action : actions) out.push_back(std::move(action));
  if (computed != 0) out.push_back(fmt::format("computed: {} attrs", computed));
  if (out.size() <= 1) {
    if (std::optional<std::string> state = state_line(text)) out.push_back(std::move(*state));
  }
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

namespace {

// A plan prints each resource as its own paragraph: the action comment, then
// the block it will write. Both together are Terraform's alone; the comment
// on its own could be anyone's "# x will be y".
const Regex& resource_block_re() {
  static const Regex& re = *new Regex(
      R"re((?m)^[ \t]*#[ \t]+\S+[ \t]+(?:will|must) be[ \t]+\S.*\n[ \t]*(?:[+~-]|-/\+|\+/-|<=)[ \t]+(?:resource|data)[ \t]+"[^"\n]+"[ \t]+"[^"\n]+"[ \t]*\{)re");
  return re;
}

// What apply prints per resource as it goes: "aws_s3_bucket.logs: Creating...",
// "...: Creation complete after 2s [id=...]".
const Regex& apply_progress_re() {
  static const Regex& re = *new Regex(
      R"re((?m)^[\w.\-\[\]"]+\.[\w\-\[\]"]+: (?:(?:Creating|Destroying|Modifying|Reading|Refreshing state|Still creating|Still destroying|Still modifying)\.\.\.|(?:Creation|Destruction|Modifications|Read) complete after \d))re");
  return re;
}

// Where a diagnostic points: a line of a configuration file, which only
// Terraform names this way ("on buckets.tf line 12, in resource ...").
const Regex& configuration_location_re() {
  static const Regex& re = *new Regex(R"((?m)^[ \t]*(?:│[ \t]*)?on \S+\.tf(?:\.json)? line \d+\b)");
  return re;
}

// Whether an input with these first and last bytes is one plan or apply
// run: it opens (after blank lines, a "$ terraform ..." prompt and refresh
// lines) with the plan's header, and its last lines close the run: the plan
// counts, the apply or destroy outcome, a diagnostic, the outputs or the
// note on saving the plan. A second run's header in the tail's closing
// lines means the input holds more than one run.
// An event of a machine-readable run: one object on its line, written by
// Terraform's own interface module.
bool is_json_event(std::string_view line) {
  return line.starts_with('{') && line.ends_with('}') && contains(line, R"("@module":"terraform.ui")");
}

// Whether an input is one run in its machine-readable form: events from its
// first line (after a "$ terraform ..." prompt) to its last. The stream is
// long when a plan is (an event per resource refreshed and planned), and
// read in pieces each would be a log of anonymous records.
bool is_whole_json_run(std::string_view head, std::string_view tail) {
  std::string_view first = first_filled_line(head);
  if (first.starts_with("$ terraform ")) {
    const std::size_t end = head.find('\n', head.find("$ terraform "));
    if (end == std::string_view::npos) return false;
    first = first_filled_line(head.substr(end + 1));
  }
  return is_json_event(first) && is_json_event(last_filled_line(tail));
}

bool is_whole_run(std::string_view head, std::string_view tail) {
  if (is_whole_json_run(head, tail)) return true;
  // The opening: the first line that is not blank, a prompt or a refresh.
  std::string_view rest = head;
  std::string_view first;
  bool refreshed = false;
  // A state of many resources refreshes longer than the head: the head is
  // then refresh lines to its end, where its cut may split the last one.
  bool refresh_to_head_end = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const bool refresh = contains(line, ": Refreshing state...") || contains(line, ": Reading...") ||
                         contains(line, ": Read complete after ");
    refreshed = refreshed || refresh;
    if (line.empty() || line.starts_with("$ terraform ") || refresh || line.starts_with("Acquiring state lock") ||
        line.starts_with("Releasing state lock")) {
      continue;
    }
    if (end == std::string_view::npos && refreshed && head != tail) {
      refresh_to_head_end = true;
      break;
    }
    first = line;
    break;
  }
  refresh_to_head_end = refresh_to_head_end || (first.empty() && refreshed && head != tail);
  if (!refresh_to_head_end &&
      !first.starts_with("Terraform used the selected providers to generate the following execution") &&
      !first.starts_with("Terraform will perform the following actions:")) {
    return false;
  }
  // The close: the last line that states one, and after it only the rest of
  // that statement (a diagnostic's lines, outputs, the note's words).
  std::size_t close = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    const std::size_t end = std::min(tail.find('\n', pos), tail.size());
    const std::string_view line = strip_box(tail.substr(pos, end - pos));
    const std::string_view trimmed = text::trim(line);
    if (is_outcome_line(trimmed) || plan_summary_re().is_match(trimmed) || trimmed.starts_with("Error: ") ||
        trimmed == "Outputs:" || trimmed.starts_with("Note: You didn't use the -out option") ||
        trimmed.starts_with("No changes.")) {
      close = pos;
    }
    pos = end + 1;
  }
  if (close == std::string_view::npos) return false;
  const std::string_view after = tail.substr(close);
  return !contains(after, "Terraform used the selected providers") &&
         !contains(after, "Terraform will perform the following actions:");
}

}  // namespace
}  // namespace terraform

bool TerraformPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return terraform::is_whole_run(head, tail);
}

namespace {

// The opening line of one of Terraform's diagnostics as it stands alone
// after a blank line: in the box Terraform draws ("│ Error: ..."), or as a
// provider writes a failed change ("Error: creating S3 Bucket (name): ...").
bool is_diagnostic_opening(std::string_view line) {
  constexpr std::string_view kBoxed = "│ Error: ";
  if (line.starts_with(kBoxed)) return true;
  if (!line.starts_with("Error: ")) return false;
  const std::string_view summary = line.substr(7);
  static constexpr std::string_view kVerbs[] = {"creating ", "reading ", "updating ", "deleting ", "waiting for "};
  if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](std::string_view v) { return summary.starts_with(v); })) {
    return false;
  }
  const std::size_t open = summary.find(" (");
  const std::size_t close = summary.find("): ");
  return open != std::string_view::npos && close != std::string_view::npos && open < close;
}

// What every diagnostic opening holds.
constexpr std::string_view kDiagnosticWord = "Error: ";

bool has_diagnostic_opening(std::string_view text) {
  return text::any_line_containing(text, kDiagnosticWord, is_diagnostic_opening);
}

}  // namespace

Detection TerraformPlugin::detect(const Slice& slice) const {
  // The words each test needs, found in one pass over the slice: a search per
  // group costs a pass each, and most slices hold none of them. The markers
  // and "plan:" ignore ASCII case, as on a lower-cased copy of the text; the
  // other words are case-sensitive, so a group of them found in some case is
  // searched again exactly.
  static constexpr std::string_view kMarkers[] = {"terraform will perform", "terraform plan", "terraform apply",
                                                  "terraform used the selected providers"};
  static constexpr std::string_view kPlanWord = "plan:";
  // The plan's later paragraphs and the apply that follows name no command:
  // their own shapes tell.
  static constexpr std::string_view kProgressWords[] = {
      ": Creating...",      ": Destroying...",      ": Modifying...",      ": Reading...", ": Refreshing state...",
      ": Still creating...", ": Still destroying...", ": Still modifying...", " complete after "};
  // The literals the other patterns need: searched one by one, words
  // starting with a blank or a dot stopped at nearly every word.
  static constexpr std::string_view kLiterals[] = {" will be", " must be", "resource \"", "data \"", ".tf line ",
                                                   ".tf.json line "};
  enum : std::uint64_t { kWillBe = 1, kMustBe = 2, kResource = 4, kData = 8, kTfLine = 16, kTfJsonLine = 32 };
  constexpr std::size_t kMarkerBits = std::size(kMarkers);
  constexpr std::size_t kPlanBit = kMarkerBits;
  constexpr std::size_t kProgressBits = kPlanBit + 1;
  constexpr std::size_t kLiteralBits = kProgressBits + std::size(kProgressWords);
  constexpr std::size_t kDiagnosticBit = kLiteralBits + std::size(kLiterals);
  static const AhoCorasick& any_case = *new AhoCorasick(
      [] {
        std::vector<std::string> all(std::begin(kMarkers), std::end(kMarkers));
        all.emplace_back(kPlanWord);
        all.insert(all.end(), std::begin(kProgressWords), std::end(kProgressWords));
        all.insert(all.end(), std::begin(kLiterals), std::end(kLiterals));
        all.emplace_back(kDiagnosticWord);
        return all;
      }(),
      /*ascii_case_insensitive=*/true);
  static const AhoCorasick& progress_words =
      *new AhoCorasick(std::vector<std::string>(std::begin(kProgressWords), std::end(kProgressWords)));
  static const AhoCorasick& literals =
      *new AhoCorasick(std::vector<std::string>(std::begin(kLiterals), std::end(kLiterals)));
  static const Regex& plan_summary =
      *new Regex(R"((?i)plan:\s+\d+\s+to add,\s+\d+\s+to change,\s+\d+\s+to destroy)");
  // The same confidence whether or not the text matched; only the flag tells.
  constexpr float kConfidence = 0.9F;
  const std::string_view text = slice.text();
  const auto in = [](std::uint64_t found, std::size_t first, std::size_t count) {
    return (found >> first & ((std::uint64_t{1} << count) - 1)) != 0;
  };
  const auto matched = [&] {
    const std::uint64_t found = any_case.occurring(text);
    if (in(found, 0, kMarkerBits)) return true;
    // "Plan:" counts as the plan's summary only: a document's "..._plan:" key is no plan.
    if (in(found, kPlanBit, 1) && plan_summary.is_match(text)) return true;
    const std::uint64_t exact = in(found, kLiteralBits, std::size(kLiterals)) ? literals.occurring(text) : 0;
    return ((exact & (kWillBe | kMustBe)) != 0 && (exact & (kResource | kData)) != 0 &&
            terraform::resource_block_re().is_match(text)) ||
           (in(found, kProgressBits, std::size(kProgressWords)) && progress_words.contains_any(text) &&
            terraform::apply_progress_re().is_match(text)) ||
           ((exact & (kTfLine | kTfJsonLine)) != 0 && terraform::configuration_location_re().is_match(text)) ||
           (in(found, kDiagnosticBit, 1) && has_diagnostic_opening(text));
  };
  // A YAML document that names Terraform (a workflow that runs it, a
  // collection's routing table) is its reader's: this plugin would cut it to
  // a few lines it cannot write back.
  return Detection{matched() && !has_yaml_document_shape(text), kConfidence};
}

bool TerraformPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The markers detection looks for, in any ASCII letter case, and the words
  // each shape it reads needs: a resource block both of its pairs, apply
  // progress one of its phrases, a diagnostic its opening. "..." alone is in
  // most test and build logs.
  return profile.may_contain_any({"terraform will perform", "terraform plan", "terraform apply", "plan:",
                                  "terraform used the selected providers", ".tf line ", ".tf.json line "}) ||
         (profile.may_contain_any({" will be", " must be"}) && profile.may_contain_any({"resource \"", "data \""})) ||
         profile.may_contain_any({": Creating...", ": Destroying...", ": Modifying...", ": Reading...",
                                  ": Refreshing state...", ": Still creating...", ": Still destroying...",
                                  ": Still modifying...", " complete after "}) ||
         (profile.has_byte('E') && profile.may_contain("Error: ") &&
          (profile.has_byte('(') || profile.may_contain("\u2502 Error: ")));
}

PluginResult TerraformPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  DictionaryManager* manager = dict.manager();
  return CompressResult::single_text(
      infra_tools_common::compact_tool_output(
          slice.text(), [manager](std::string_view text) { return terraform::compact_terraform(text, manager); }),
      name());
}

}  // namespace brevitron
