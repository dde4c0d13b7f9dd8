// The vcs plugin's settings: built-in command words and signature phrases,
// and the override files applied over them in layers.

#include "plugins/vcs_plugin/vcs_plugin.hpp"

#include "core/common/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/config_file.hpp"
#include "core/utils/i18n.hpp"
#include "core/utils/toml_guard.hpp"

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace brevitron {
namespace vcs {
namespace {

using Json = nlohmann::json;
using WordTable = std::array<std::initializer_list<const char*>, kAllTools.size()>;

// The row position is the tool: lists_of copies row i into slot i, and lookups index those slots
// with the numeric value of VcsTool. The rows must therefore stay in the order of the enum's
// values. A row too few still compiles, because the missing array elements become empty lists.
const WordTable kDefaultCommandWords = {{
    {"status", "diff", "log", "show", "branch", "checkout", "switch", "merge", "rebase", "reset", "stash", "fetch",
     "pull", "push", "remote", "tag", "cherry-pick", "revert", "blame", "bisect", "restore", "clean", "submodule"},
    {"status", "diff", "log", "info", "add", "delete", "move", "copy", "commit", "update", "checkout", "revert",
     "merge", "switch", "resolve", "cleanup", "blame", "propget", "proplist", "list", "cat", "mkdir", "export",
     "import", "lock", "unlock", "relocate", "propset"},
    {"status", "diff", "log", "summary", "add", "remove", "rename", "commit", "update", "branch", "pull",
     "push", "annotate", "graft", "rebase", "shelve", "unshelve", "revert", "cat", "heads", "outgoing",
     "incoming", "backout", "uncommit", "forget", "parents", "tip", "tags", "clone", "branches", "merge",
     "rollback", "phase", "bookmarks", "copy", "move", "purge", "archive", "verify", "identify", "paths",
     "config", "summarize", "transplant"},
    {"opened", "changes", "describe", "diff", "submit", "sync", "edit", "add", "delete", "revert", "integrate",
     "resolve", "reconcile", "shelve", "unshelve", "files", "client", "fstat", "print", "where", "info", "have",
     "label", "labels", "dirs", "users", "move", "copy", "branches", "tag", "passwd", "protect", "triggers",
     "depot", "diff2"},
    {"status", "diff", "log", "add", "remove", "commit", "update", "checkout", "tag", "annotate", "edit", "unedit",
     "release", "history"},
    {"status", "diff", "log", "add", "remove", "commit", "update", "branch", "pull", "push", "merge", "resolve",
     "missing", "revert"},
    {"status", "diff", "timeline", "changes", "add", "rm", "commit", "update", "sync", "checkout", "merge", "stash",
     "undo", "tag"},
    {"whatsnew", "status", "diff", "log", "changes", "record", "pull", "push", "rebase", "add", "remove", "revert",
     "tag", "amend", "amend-record", "obliterate"},
}};

// Rows follow the same tool order as the command words above; a row moved here would hand its
// phrases to another tool. The built-in phrases are all in lower case.
const WordTable kDefaultSignatures = {{
    {"on branch", "not a git repository", "diff --git"},
    {"svn:", "checked out revision", "subversion"},
    {"mercurial", "changeset:", "abort: no repository found"},
    {"perforce", "client error:", "... //"},
    {"cvs [", "cvs checkout", "cvs update"},
    {"bzr:", "bazaar", "no working tree"},
    {"fossil", "project-name:", "checkout:"},
    {"darcs", "no repository present", "whatsnew"},
}};

// Fills a slot for each row, even an empty one, so with the built-in tables a tool has a list. An
// unfilled slot, which the lookups return as nullptr, comes from a replacing override.
ToolLists lists_of(const WordTable& table) {
  ToolLists lists;
  for (std::size_t i = 0; i < table.size(); ++i) lists[i].emplace(table[i].begin(), table[i].end());
  return lists;
}

// The diagnostics of the plugin being built on this thread, written together
// once it is built (VcsPlugin::VcsPlugin); nullptr when none is being built.
thread_local std::string* t_pending_report = nullptr;

// While a PendingReport lives on this thread, the message goes into its text with a line feed; at
// other times it goes straight to stderr. Callers need not know which of the two applies.
void report(const std::string& message) {
  if (t_pending_report != nullptr) {
    t_pending_report->append(message).push_back('\n');
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

// Collects what the override layers report while the plugin is built, then
// writes it the first time the process meets it. The plugin is built twice
// on every call, so a broken file would otherwise be reported on every call,
// for as long as the process runs; the report is written again only when it,
// the working directory or the file the environment names changes.
class PendingReport {
 public:
  // Keeps the pointer that was in force before and puts it back on destruction, so nested
  // collectors on one thread each get their own messages and an exception cannot leave the pointer
  // aimed at a dead string.
  PendingReport() : previous_(std::exchange(t_pending_report, &text_)) {}
  ~PendingReport() { t_pending_report = previous_; }

  // Writes nothing when no layer complained. Otherwise the key passed along decides whether this
  // text was already written.
  void write() const {
    if (text_.empty()) return;
    std::error_code ec;
    const char* env = std::getenv("BREVITRON_VCS_CONFIG");
    // The NUL bytes keep the parts apart, since neither a path nor an environment value can
    // contain one. Without them, directory "/a" with value "b" would give the same key as "/ab"
    // with no value. An unset variable and an empty one count as equal, and a failed current_path
    // contributes an empty string.
    const std::string key = std::filesystem::current_path(ec).native() + '\0' + (env != nullptr ? env : "") +
                            '\0' + text_;
    log::write_stderr_once(text_, key);
  }
  // Copying is ruled out because t_pending_report holds the address of this object's own text_.
  PendingReport(const PendingReport&) = delete;
  PendingReport& operator=(const PendingReport&) = delete;

 private:
  std::string text_;
  std::string* previous_;
};

using Fail = std::unexpected<std::string>;

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", config_file::describe(value), expected);
}

// The result is the error: nullopt means success. A missing key or a null leaves `out` untouched,
// so the setting stays unset and a lower layer's value survives.
std::optional<std::string> read_json_flag(const Json& root, const char* key, std::optional<bool>& out) {
  const auto it = root.find(key);
  if (it == root.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) return invalid_type(*it, "a boolean");
  out = it->get<bool>();
  return std::nullopt;
}

// Returns an error text, or nullopt on success. Unlike the flags, a null is refused here as a
// wrong type. Tool names are not checked; an unknown one travels on to apply_lists, which reports
// it without rejecting the file. On an error `out` may be partly filled, which does no harm
// because the caller then drops the whole config.
std::optional<std::string> read_json_lists(const Json& root, const char* key,
                                           std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
  const auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  if (!it->is_object()) return invalid_type(*it, "a map");
  for (auto entry = it->begin(); entry != it->end(); ++entry) {
    // This key is reserved by config_file, so it is passed over before the type check: its value
    // is neither required to be a list nor taken for a tool's words.
    if (entry.key() == config_file::kRepeatedKeys) continue;
    if (!entry->is_array()) return invalid_type(*entry, "a sequence");
    std::vector<std::string> words;
    for (const Json& word : *entry) {
      if (!word.is_string()) return invalid_type(word, "a string");
      words.push_back(word.get<std::string>());
    }
    out.emplace_back(entry.key(), std::move(words));
  }
  return std::nullopt;
}

// Rejects the whole file at the first bad field, so a half-read config never reaches
// apply_overrides. Top-level keys it does not know are ignored without a message, so a misspelt
// setting simply has no effect.
std::expected<VcsOverrideConfig, std::string> parse_json_override(std::string_view text) {
  Json root;
  try {
    config_file::RepeatedKeyTracker<Json> tracker;
    // The parser takes its callback by value; std::ref makes it call this tracker and not a copy,
    // so what the tracker gathers stays in one object. The tracker has to outlive the parse call.
    root = Json::parse(text, std::ref(tracker));
  } catch (const Json::exception& e) {
    return Fail(e.what());
  }
  if (!root.is_object()) return Fail(invalid_type(root, "struct VcsOverrideConfig"));
  // The JSON library accepts a key given twice and keeps a single value, so the repeat has to be
  // looked for separately. A file that sets max_blank_lines to 1 and later to 2 fails with
  // "duplicate field `max_blank_lines`" and neither number is used.
  if (auto key = config_file::repeated_known_key(
          root, {"dictionaryize_paths", "compact_leading_ws", "collapse_blank_lines", "max_blank_lines",
                 "command_whitelists", "signatures", "replace_command_whitelists", "replace_signatures"})) {
    return Fail(fmt::format("duplicate field `{}`", *key));
  }
  VcsOverrideConfig config;
  // The pairs hold pointers, so writing through the copied `slot` still reaches the fields of
  // `config`.
  for (auto [key, slot] : {std::pair{"dictionaryize_paths", &config.dictionaryize_paths},
                           std::pair{"compact_leading_ws", &config.compact_leading_ws},
                           std::pair{"collapse_blank_lines", &config.collapse_blank_lines}}) {
    if (auto error = read_json_flag(root, key, *slot)) return Fail(std::move(*error));
  }
  if (const auto it = root.find("max_blank_lines"); it != root.end() && !it->is_null()) {
    // The library stores a non-negative whole number as unsigned, so 0 and 3 pass while -1, 2.0
    // and "3" are type errors.
    if (!it->is_number_unsigned()) return Fail(invalid_type(*it, "usize"));
    config.max_blank_lines = it->get<std::size_t>();
  }
  if (auto error = read_json_lists(root, "command_whitelists", config.command_whitelists)) return Fail(*error);
  if (auto error = read_json_lists(root, "signatures", config.signatures)) return Fail(*error);
  // These two are plain booleans, not optionals: a missing key keeps the struct's default, and a
  // null is an error, where the three flags above take it as unset.
  for (auto [key, slot] : {std::pair{"replace_command_whitelists", &config.replace_command_whitelists},
                           std::pair{"replace_signatures", &config.replace_signatures}}) {
    const auto it = root.find(key);
    if (it == root.end()) continue;
    if (!it->is_boolean()) return Fail(invalid_type(*it, "a boolean"));
    *slot = it->get<bool>();
  }
  return config;
}

// Names a TOML value for the error messages, using "sequence" and "map" as the JSON messages do.
// Dates, times and date-times all end in the default branch.
std::string toml_type(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "floating point";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "date-time";
  }
}

// The TOML twin of read_json_lists, with the same contract: nullopt is success, tool names go
// through unchecked, and a partly filled `out` is dropped by the caller. Its messages also name
// the key and the tool at fault.
std::optional<std::string> read_toml_lists(const toml::table& root, const char* key,
                                           std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
  const toml::node* node = root.get(key);
  if (node == nullptr) return std::nullopt;
  const toml::table* table = node->as_table();
  if (table == nullptr) return fmt::format("invalid type: {}, expected a map for key `{}`", toml_type(*node), key);
  for (const auto& [tool, value] : *table) {
    const toml::array* array = value.as_array();
    if (array == nullptr) {
      return fmt::format("invalid type: {}, expected a sequence for key `{}.{}`", toml_type(value), key, tool.str());
    }
    std::vector<std::string> words;
    for (const toml::node& word : *array) {
      const auto* s = word.as_string();
      if (s == nullptr) return fmt::format("invalid type: {}, expected a string in `{}.{}`", toml_type(word), key, tool.str());
      words.push_back(s->get());
    }
    out.emplace_back(std::string(tool.str()), std::move(words));
  }
  return std::nullopt;
}

// The guard looks at the raw text first, so a document nested too deeply or with a keyless table
// header becomes an ordinary error and never reaches toml::parse. There is no search for repeated
// keys as in the JSON reader, because TOML forbids them and the parser itself throws.
std::expected<VcsOverrideConfig, std::string> parse_toml_override(std::string_view text) {
  switch (check_toml_guard(text)) {
    case TomlGuard::kFits:
      break;
    case TomlGuard::kTooDeep:
      return Fail(fmt::format("the document nests deeper than {} levels", kMaxTomlNesting));
    case TomlGuard::kHeaderWithoutKey:
      return Fail("a table header without a key");
  }
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  VcsOverrideConfig config;
  // `slot` is generic because the callers pass two types: std::optional<bool> for the three
  // settings and plain bool for the replace flags.
  const auto read_bool = [&](const char* key, auto& slot) -> std::optional<std::string> {
    const toml::node* node = root.get(key);
    if (node == nullptr) return std::nullopt;
    const auto* value = node->as_boolean();
    if (value == nullptr) return fmt::format("invalid type: {}, expected a boolean for key `{}`", toml_type(*node), key);
    slot = value->get();
    return std::nullopt;
  };
  for (auto [key, slot] : {std::pair{"dictionaryize_paths", &config.dictionaryize_paths},
                           std::pair{"compact_leading_ws", &config.compact_leading_ws},
                           std::pair{"collapse_blank_lines", &config.collapse_blank_lines}}) {
    if (auto error = read_bool(key, *slot)) return Fail(std::move(*error));
  }
  for (auto [key, slot] : {std::pair{"replace_command_whitelists", &config.replace_command_whitelists},
                           std::pair{"replace_signatures", &config.replace_signatures}}) {
    if (auto error = read_bool(key, *slot)) return Fail(std::move(*error));
  }
  if (const toml::node* node = root.get("max_blank_lines")) {
    const auto* value = node->as_integer();
    // TOML integers are signed, so the sign is tested before the cast below; -1 would otherwise
    // turn into the largest std::size_t.
    if (value == nullptr || value->get() < 0) {
      return Fail(fmt::format("invalid value for key `max_blank_lines`: {}, expected usize", toml_type(*node)));
    }
    config.max_blank_lines = static_cast<std::size_t>(value->get());
  }
  if (auto error = read_toml_lists(root, "command_whitelists", config.command_whitelists)) return Fail(*error);
  if (auto error = read_toml_lists(root, "signatures", config.signatures)) return Fail(*error);
  return config;
}

// A status error, such as a directory that may not be searched, counts as "not there", so the
// layer skips that candidate silently.
bool exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// An entry takes the place of the tool's whole list and is not added to it: an override naming
// just "status" leaves that tool with one word. An empty sequence gives an empty list, which
// differs from having no list. If two keys resolve to the same tool, the later one wins. An
// unknown key is reported and the remaining entries still apply.
void apply_lists(ToolLists& lists, std::vector<std::pair<std::string, std::vector<std::string>>> entries,
                 std::string_view unknown_key_message) {
  for (auto& [key, words] : entries) {
    if (const auto tool = from_key(key)) {
      lists[static_cast<std::size_t>(*tool)] = std::move(words);
    } else {
      report(i18n::t1(unknown_key_message, key));
    }
  }
}

}  // namespace

// Built once, on the first call, and shared by the plugins that start from the defaults. The
// shared_ptr sits on the heap behind a reference and is never destroyed, so it can still be used
// while other statics are being torn down at exit.
const std::shared_ptr<const ToolLists>& default_command_whitelists() {
  static const std::shared_ptr<const ToolLists>& lists =
      *new std::shared_ptr<const ToolLists>(std::make_shared<const ToolLists>(lists_of(kDefaultCommandWords)));
  return lists;
}

const std::shared_ptr<const ToolLists>& default_signatures() {
  static const std::shared_ptr<const ToolLists>& lists =
      *new std::shared_ptr<const ToolLists>(std::make_shared<const ToolLists>(lists_of(kDefaultSignatures)));
  return lists;
}

// Reads first and picks the format afterwards, so an unreadable file gives the read error whatever
// its name. The extension decides alone, in either case: "a.JSON" yields ".JSON", then "json". A
// file named just ".json" has no extension by the rules of std::filesystem and is refused as
// unsupported.
std::expected<VcsOverrideConfig, std::string> read_override_file(const std::filesystem::path& path) {
  auto text = config_file::read_utf8(path, config_file::kRecordFileMaxBytes);
  if (!text) return Fail(fmt::format("E_VCS_OVERRIDE_READ:{}:{}", path.string(), text.error().message));
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = text::to_ascii_lower(extension);
  if (extension == "json") return parse_json_override(*text);
  if (extension == "toml") return parse_toml_override(*text);
  return Fail("Unsupported VCS config format");
}

}  // namespace vcs

VcsPlugin::VcsPlugin(DefaultsTag)
    : command_whitelists_(vcs::default_command_whitelists()), signatures_(vcs::default_signatures()) {}

// Consults neither the override files nor the environment.
VcsPlugin VcsPlugin::with_defaults() { return VcsPlugin(DefaultsTag{}); }

// The delegated constructor has installed the defaults before this body runs. `pending` must exist
// before the layers are applied, or their messages would go to stderr directly on each
// construction; write() must follow them, or there would be nothing to write.
VcsPlugin::VcsPlugin() : VcsPlugin(DefaultsTag{}) {
  vcs::PendingReport pending;
  apply_override_layers();
  pending.write();
}

// The layers run from weakest to strongest: repo, local, then the file named by the environment. A
// later layer wins only in what it sets: if repo gives max_blank_lines 2 and local gives 1, the
// result is 1, while a flag set by repo alone stays. If the working directory cannot be read, the
// first two are skipped and the environment's file still counts.
void VcsPlugin::apply_override_layers() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec) {
    // `cwd / rest`, joined as text: every call of compress builds this
    // plugin, and the path's own operator splits both sides into components.
    const auto under_cwd = [&](std::string_view rest) {
      std::string joined = cwd.native();
      // In the root directory the path is already "/", and a second slash would make
      // "//config/...".
      if (!joined.ends_with('/')) joined.push_back('/');
      joined.append(rest);
      return std::filesystem::path(std::move(joined));
    };
    // The order matters: with both files valid, the JSON one is applied and the TOML one is not
    // read.
    const std::filesystem::path repo[] = {under_cwd("config/vcs_plugin.json"), under_cwd("config/vcs_plugin.toml")};
    apply_first_valid_in_layer(repo, "repo");
    const std::filesystem::path local[] = {under_cwd(".brevitron/vcs_plugin.json"),
                                           under_cwd(".brevitron/vcs_plugin.toml")};
    apply_first_valid_in_layer(local, "local");
  }
  const char* env = std::getenv("BREVITRON_VCS_CONFIG");
  if (env == nullptr) return;
  const std::string_view value(env);
  // A blank value or one that is not UTF-8 is treated like an unset variable, with no message.
  if (!text::is_valid_utf8(value) || text::is_blank(value)) return;
  // Existence is not tested first, as it is for the layers: a file named explicitly but missing is
  // reported as a read error.
  auto config = vcs::read_override_file(std::filesystem::path(std::string(value)));
  if (config) {
    apply_overrides(std::move(*config));
  } else {
    vcs::report(i18n::t1("vcs_invalid_env_config", config.error()));
  }
}

// Applies at most one file per layer. With a broken JSON file beside a valid TOML one, the JSON
// error is reported and the TOML file is applied. If no candidate is valid but at least one
// exists, a closing message for the layer follows the single errors. A layer without files stays
// silent.
void VcsPlugin::apply_first_valid_in_layer(std::span<const std::filesystem::path> candidates, std::string_view layer) {
  bool met_invalid = false;
  for (const std::filesystem::path& path : candidates) {
    if (!vcs::exists(path)) continue;
    auto config = vcs::read_override_file(path);
    if (config) {
      apply_overrides(std::move(*config));
      return;
    }
    vcs::report(i18n::t3("vcs_invalid_layer_config", layer, path, config.error()));
    met_invalid = true;
  }
  if (met_invalid) vcs::report(i18n::t1("vcs_no_valid_layer_config", layer));
}

// Unset optionals leave the current values alone, which is what lets the layers stack.
void VcsPlugin::apply_overrides(vcs::VcsOverrideConfig config) {
  if (config.dictionaryize_paths) dictionaryize_paths_ = *config.dictionaryize_paths;
  if (config.compact_leading_ws) compact_leading_ws_ = *config.compact_leading_ws;
  if (config.collapse_blank_lines) collapse_blank_lines_ = *config.collapse_blank_lines;
  if (config.max_blank_lines) max_blank_lines_ = *config.max_blank_lines;
  // The lists in use stay shared: the changed ones are copies.
  const auto overridden = [](const std::shared_ptr<const vcs::ToolLists>& current, bool replace, auto entries,
                             std::string_view unknown_key_message) {
    // With nothing to change, the same shared table is handed back and no copy is made.
    if (!replace && entries.empty()) return current;
    // Replacing starts from slots without lists, so tools the override does not name lose theirs
    // and their lookup gives nullptr. With the replace flag set and no entries, that holds for all
    // tools. Without the flag, the unnamed tools keep their current words.
    vcs::ToolLists lists = replace ? vcs::ToolLists{} : *current;
    vcs::apply_lists(lists, std::move(entries), unknown_key_message);
    return std::make_shared<const vcs::ToolLists>(std::move(lists));
  };
  command_whitelists_ = overridden(command_whitelists_, config.replace_command_whitelists,
                                   std::move(config.command_whitelists), "vcs_unknown_tool_whitelist");
  signatures_ = overridden(signatures_, config.replace_signatures, std::move(config.signatures),
                           "vcs_unknown_tool_signatures");
}

// Returns nullptr when the tool has no list, which callers must tell apart from an empty one. The
// pointer is borrowed from the shared table, so it should not be kept past a later apply_overrides
// or the life of the plugin.
const std::vector<std::string>* VcsPlugin::commands_for(vcs::VcsTool tool) const {
  const auto& entry = (*command_whitelists_)[static_cast<std::size_t>(tool)];
  return entry ? &*entry : nullptr;
}

// Follows the same rules as commands_for on null results and lifetime.
const std::vector<std::string>* VcsPlugin::signatures_for(vcs::VcsTool tool) const {
  const auto& entry = (*signatures_)[static_cast<std::size_t>(tool)];
  return entry ? &*entry : nullptr;
}

}  // namespace brevitron
