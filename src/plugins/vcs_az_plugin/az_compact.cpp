/*
 * Shortens the output of az commands to a few coded lines. Both entry points run one dispatcher,
 * which strips escape sequences, reads the command words from the first non-empty line and picks a
 * digest for az repos create, delete, show, list or pr; other commands go through the line filter.
 * Create and delete rewrite line by line, show gathers its fields into one line, and list and pr
 * read JSON, falling back to the line filter when an item cannot be read. No state outlives a
 * call.
 */
#include "plugins/vcs_az_plugin/az_compact.hpp"

#include "core/common/log.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/hosting.hpp"

#include <utility>
#include <vector>

namespace brevitron::vcs_az {

namespace {

constexpr vcs_kit::Replacement kAddresses[] = {{vcs_kit::kAzureDevopsWeb, "az:"},
                                               {vcs_kit::kGithubWeb, "gh:"},
                                               {vcs_kit::kGitlabWeb, "gl:"},
                                               {vcs_kit::kBitbucketWeb, "bb:"}};

// The value is copied as it is, so one holding a colon or a space is neither quoted nor escaped:
// "BR" and "main" give "BR:main".
std::string field(std::string_view code, std::string_view value) {
  std::string out(code);
  out += ':';
  out += value;
  return out;
}

// A repository field of the generic filter, coded by its lower-cased key.
std::string repository_field(std::string_view key, std::string_view value) {
  // Keys are compared in lower case only, so the caller must pass them lower-cased.
  if (key == "weburl" || key == "remoteurl") return "URL:" + abbreviate_az_url(value);
  struct Code {
    std::string_view key;
    std::string_view code;
  };
  static constexpr Code kCodes[] = {
      {"id", "ID"}, {"name", "REPO"}, {"project", "PRJ"}, {"syncstatus", "SS"}, {"defaultbranch", "BR"}};
  for (const Code& row : kCodes) {
    if (row.key == key) return field(row.code, value);
  }
  // An unlisted key serves as its own code, so no field is lost: "size" with "12" gives "size:12".
  return field(key, value);
}

// The fallback for output no digest reads: lone brackets and acknowledgements yield nothing, while
// alerts, fields and plain text each keep a line.
std::string line_filter(std::string_view text) {
  bool echo = true;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t == "[" || t == "]" || t == "{" || t == "}") return std::nullopt;
    // Only the first line opening with "az " counts as the echoed command; a later one takes the
    // same tests as other output.
    if (echo && t.starts_with("az ")) {
      echo = false;
      return std::string(t);
    }
    const std::string_view s = vcs_kit::strip_check_marks(t);
    const std::string lower = text::to_ascii_lower(s);
    if (lower.starts_with("repository created") || lower.starts_with("repository deleted")) return std::nullopt;
    // Tested before the key split, since a line such as "error: denied" could otherwise be coded
    // as an ordinary field.
    if (std::optional<std::string> alert = map_az_alert(s)) return alert;
    const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(s);
    // A key with an empty value is not coded; its line stays as plain text.
    if (kv && !kv->value.empty()) return repository_field(kv->key, kv->value);
    return std::string(s);
  });
}

// Lines after the echo line are kept as they are, once their check marks are gone;
// `rewrite` turns the acknowledgement into its field.
template <typename Rewrite>
std::string compact_acknowledgement(std::string_view text, std::string_view echo, std::string_view phrase,
                                    Rewrite rewrite) {
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with(echo)) return std::string(t);
    const std::string_view s = vcs_kit::strip_check_marks(t);
    // The phrase is matched with its exact case, and `rewrite` gets what follows it without
    // surrounding white space, which may be empty.
    if (s.starts_with(phrase)) return rewrite(text::trim(s.substr(phrase.size())));
    return std::string(s);
  });
}

}  // namespace

// The space belongs to the prefix, so a first line opening with "azure" does not match.
bool is_az_log_block(std::string_view text) {
  log::Span span("is_az_log_block");
  return vcs::first_line_starts_with(text, "az ");
}

std::optional<std::string> map_az_alert(std::string_view line) { return vcs_kit::signal_line(text::trim_start(line)); }

std::string abbreviate_az_url(std::string_view text) { return vcs_kit::replace_each(text, kAddresses); }

std::optional<std::string> extract_az_json_string(std::string_view json, std::string_view key) {
  return vcs_kit::json_field(json, key);
}

std::string compact_az_create(std::string_view text) {
  return compact_acknowledgement(text, "az repos create", "Repository created:", [](std::string_view rest) {
    std::size_t start = rest.find("http://");
    if (start == std::string_view::npos) start = rest.find("https://");
    if (start == std::string_view::npos) return field("A", rest);
    const std::string_view address = rest.substr(start);
    constexpr std::string_view kGitPath = "/_git/";
    const std::size_t git = address.rfind(kGitPath);
    // The last "/_git/" marks the name: in "host/p/_git/web" it is found at 6, and 6 + 6 = 12 is
    // where "web" starts. Without it the name is the whole address, unshortened.
    const std::string_view name = git == std::string_view::npos ? address : address.substr(git + kGitPath.size());
    return field("A", name) + " " + field("URL", abbreviate_az_url(address));
  });
}

std::string compact_az_delete(std::string_view text) {
  return compact_acknowledgement(text, "az repos delete", "Repository deleted:",
                                 [](std::string_view rest) { return field("D", rest); });
}

// Echo and alert lines keep their order, while the coded fields are collected apart and joined by
// spaces as the last line, wherever they stood in the input.
std::string compact_az_show(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::string> fields;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(raw);
    if (t.empty()) continue;
    if (t.starts_with("az repos show")) {
      out.emplace_back(t);
    } else if (std::optional<std::string> alert = map_az_alert(t)) {
      out.push_back(std::move(*alert));
    } else if (const std::optional<vcs_kit::KeyValue> kv = vcs_kit::split_key_value(t); !kv) {
      // A line that does not split into key and value is taken as the project.
      fields.push_back(field("PRJ", t));
    } else if (kv->key == "remoteurl") {
      fields.push_back(field("URL", abbreviate_az_url(kv->value)));
    } else if (kv->key == "syncstatus") {
      fields.push_back(field("SS", kv->value));
    } else if (kv->key == "defaultbranch") {
      // Pairs with any other key, such as an id, are left out of the digest.
      fields.push_back(field("BR", kv->value));
    }
  }
  if (!fields.empty()) out.push_back(vcs_kit::join(fields, " "));
  return vcs_kit::join(out, "\n");
}

namespace {

// One repository's line; nullopt when `json` is no valid JSON.
std::optional<std::string> repository_line(std::string_view json) {
  // The shallowest field wins, so a repository's own name and id are read,
  // not those of the project object it holds.
  static constexpr std::string_view kKeys[] = {"project", "name", "id", "defaultBranch"};
  const auto values = vcs_kit::json_fields(json, kKeys);
  if (!values) return std::nullopt;
  std::vector<std::string> fields;
  // The project is coded only when its value is an object with a name; a plain string is skipped.
  if (const auto& project = (*values)[0]; project && project->starts_with('{')) {
    if (std::optional<std::string> name = extract_az_json_string(*project, "name")) fields.push_back(field("PRJ", *name));
  }
  // Runs parallel to kKeys, so both must change together. The empty first entry holds the place of
  // the project, handled above, and the loop starts at 1.
  static constexpr std::string_view kCodes[] = {"", "REPO", "ID", "BR"};
  for (std::size_t i = 1; i < std::size(kKeys); ++i) {
    if ((*values)[i]) fields.push_back(field(kCodes[i], *(*values)[i]));
  }
  return vcs_kit::join(fields, " ");
}

// "refs/heads/" is 11 characters long, so "refs/heads/main" gives "main"; other refs stay whole.
// The result points into `ref`, which must outlive it.
std::string_view branch_name(std::string_view ref) { return ref.starts_with("refs/heads/") ? ref.substr(11) : ref; }

// One pull request: "#57 ST:active REPO:web BR:feature/x->main title".
std::optional<std::string> pull_request_line(std::string_view json) {
  static constexpr std::string_view kKeys[] = {"pullRequestId", "status",        "repository", "sourceRefName",
                                               "targetRefName", "title",         "isDraft"};
  const auto values = vcs_kit::json_fields(json, kKeys);
  // The number is required: one item without it sends the entire answer to the line filter. The
  // other fields are optional. Indexes below follow the order of kKeys.
  if (!values || !(*values)[0]) return std::nullopt;
  std::string out = "#" + *(*values)[0];
  if ((*values)[1]) out += " ST:" + *(*values)[1];
  if ((*values)[6] && *(*values)[6] == "true") out += " (draft)";
  if (const auto& repository = (*values)[2]; repository && repository->starts_with('{')) {
    if (std::optional<std::string> name = extract_az_json_string(*repository, "name")) out += " REPO:" + *name;
  }
  // Branches appear only as a pair; with one missing, neither is written.
  if ((*values)[3] && (*values)[4]) {
    out += " BR:" + std::string(branch_name(*(*values)[3])) + "->" + std::string(branch_name(*(*values)[4]));
  }
  if ((*values)[5]) out += " " + *(*values)[5];
  return out;
}

// The answer after the echo line, one line per object of the JSON (each element
// of an array), through `line_of`; the line filter when it is no JSON.
std::string compact_json_answer(std::string_view text, std::optional<std::string> (*line_of)(std::string_view)) {
  const std::size_t line_end = text.find('\n');
  const std::string_view header = text::trim(text.substr(0, line_end));
  const std::string_view body = line_end == std::string_view::npos ? std::string_view{} : text.substr(line_end + 1);
  if (text::is_blank(body)) return std::string(header);
  std::vector<std::string> items;
  // A body that is not read as an array is tried as one single object.
  if (std::optional<std::vector<std::string>> array = vcs_kit::json_array_items(body)) {
    items = std::move(*array);
  } else {
    items.emplace_back(body);
  }
  std::string out(header);
  for (const std::string& item : items) {
    const std::optional<std::string> line = line_of(item);
    // One unreadable item discards the lines built so far, and the filter starts again from the
    // full text, header included.
    if (!line) return line_filter(text);
    // An object with none of the wanted fields gives an empty line, which is skipped.
    if (line->empty()) continue;
    out += '\n';
    out += *line;
  }
  return out;
}

}  // namespace

std::string compact_az_list(std::string_view text) { return compact_json_answer(text, repository_line); }

namespace {

// "az repos pr create/show/update/list": one line per pull request with its
// number, state, repository, branches and title.
std::string compact_az_pr(std::string_view text) { return compact_json_answer(text, pull_request_line); }

std::string compact_az_dispatch(std::string_view text) {
  constexpr std::size_t kMinDispatchBytes = 50;
  const std::string cleaned = text::strip_ansi(text);
  // Measured after stripping: 49 bytes come back without further change, 50 go on to the digests.
  if (cleaned.size() < kMinDispatchBytes) return cleaned;
  const auto parsed = parse_vcs_command_words_from_line(vcs::first_non_empty_line_trimmed(cleaned));
  if (parsed && parsed->first == "az" && parsed->second.size() >= 2 && parsed->second[0] == "repos") {
    const std::string& verb = parsed->second[1];
    static constexpr vcs_kit::CommandDigest kRoutes[] = {{"repos", "create", &compact_az_create},
                                                         {"repos", "delete", &compact_az_delete},
                                                         {"repos", "show", &compact_az_show},
                                                         {"repos", "list", &compact_az_list}};
    if (const auto digest = vcs_kit::pick_digest(kRoutes, parsed->second[0], verb)) return digest(cleaned);
    // "pr" is followed by its own verb, so a third word is needed; other pr verbs reach the line
    // filter.
    if (verb == "pr" && parsed->second.size() >= 3 &&
        (parsed->second[2] == "create" || parsed->second[2] == "show" || parsed->second[2] == "update" ||
         parsed->second[2] == "list")) {
      return compact_az_pr(cleaned);
    }
  }
  return line_filter(cleaned);
}

}  // namespace

std::string compact_az_log_for_ai(std::string_view text) {
  log::Span span("compact_az_log_for_ai");
  return compact_az_dispatch(text);
}

std::string compact_az_other_for_ai(std::string_view text) {
  log::Span span("compact_az_other_for_ai");
  return compact_az_dispatch(text);
}

}  // namespace brevitron::vcs_az
