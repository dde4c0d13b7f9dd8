/*
 * Locates the configuration directories, loads command-route capabilities from JSON files and uses
 * them to reduce a version-control command line to its keyword and subcommand words. Loading runs
 * from the directory listing through the JSON parser into small typed readers, which return
 * nothing on success and a message on failure; one bad file costs only that file. The sorted
 * result is kept for the whole process, unless a scope on the current thread puts its own list in
 * front. A command line is split, its program word normalised and matched against that list, and
 * its leading options skipped with the matching capability's hints.
 */
#include "core/plugin_config_loader/plugin_config_loader.hpp"

#include "core/common/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/config_file.hpp"
#include "core/utils/shell_words.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <system_error>
#include <vector>

// Empty: the directory of the file that holds this code (see route_capability_dir).
#ifndef BREVITRON_ROUTE_CONFIG_BASE
#define BREVITRON_ROUTE_CONFIG_BASE ""
#endif

namespace brevitron {
namespace {

constexpr const char* kDefaultConfigDir = "./config/plugins";
constexpr const char* kPluginsUnderRoot = "config/plugins";
constexpr const char* kFallbackRoot = "config";

// The path without its last component, or nullopt for a root or empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (path.empty() || !path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

// The directory of the file that holds this code: the module's own (inside
// its installed package) when the module holds it, else the program's. The
// loader names a program by how it was started, so a program is found through
// the system instead; "." when neither answers.
std::filesystem::path code_file_directory() {
  Dl_info info{};
  link_map* object = nullptr;
  // The function's own address is looked up, so the answer is whichever loaded object contains
  // this code. For the main program the link map holds an empty name, which fails the last test
  // and leads on to the executable look-up.
  if (dladdr1(reinterpret_cast<void*>(&code_file_directory), &info, reinterpret_cast<void**>(&object),
              RTLD_DL_LINKMAP) != 0 &&
      object != nullptr && object->l_name != nullptr && object->l_name[0] != '\0') {
    if (auto dir = parent_of(object->l_name)) return *dir;
  }
  if (const auto executable = running_executable()) {
    if (auto dir = parent_of(*executable)) return *dir;
  }
  return ".";
}

// Exists when its metadata can be read, symbolic links followed; a failing
// query counts as absence.
bool is_present(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace

std::filesystem::path PluginConfigLoader::find_config_dir_for(const std::optional<std::filesystem::path>& executable) {
  // kPluginsUnderRoot relative to the working directory names the same entry
  // as kDefaultConfigDir, so it is not looked up a second time.
  std::vector<std::filesystem::path> candidates = {kDefaultConfigDir};
  if (executable) {
    if (const auto exe_dir = parent_of(*executable)) {
      candidates.push_back(*exe_dir / kPluginsUnderRoot);
      // For /opt/app/bin/tool this adds /opt/app/config/plugins after /opt/app/bin/config/plugins.
      // An executable directly under / has the root as its directory, which has no parent, so
      // nothing is added.
      if (const auto exe_parent = parent_of(*exe_dir)) candidates.push_back(*exe_parent / kPluginsUnderRoot);
    }
  }
  candidates.emplace_back("../../config/plugins");
  for (const std::filesystem::path& candidate : candidates) {
    if (is_present(candidate)) return candidate;
  }
  return kDefaultConfigDir;
}

std::filesystem::path PluginConfigLoader::find_config_dir() { return find_config_dir_for(running_executable()); }

std::filesystem::path PluginConfigLoader::resolve_config_dir() {
  const std::filesystem::path dir = find_config_dir();
  // A path of one component has an empty parent; returning it would name no directory, so the
  // fallback root is used.
  if (auto parent = parent_of(dir); parent && !parent->empty()) return *parent;
  return kFallbackRoot;
}

namespace {

using Json = nlohmann::json;
using Error = std::optional<std::string>;

// Fields are read from an object by key or, in the array form of a record, by position.
struct RecordShape {
  std::string_view name;  // "struct RunRouteCapability"
  // The upper limit for the array form and the count quoted in errors. A shorter array is accepted
  // as long as its required positions are filled.
  std::size_t fields;
};

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", config_file::describe(value), expected);
}

// Checks the record's own JSON type and its repeated keys.
Error check_record(const Json& record, const RecordShape& shape, std::initializer_list<std::string_view> keys) {
  if (record.is_array()) {
    if (record.size() > shape.fields) {
      return fmt::format("invalid length {}, expected {} with {} elements", record.size(), shape.name, shape.fields);
    }
    // Only the length can be wrong at this point. Absent trailing elements show up later, when
    // field() finds no value at their index.
    return std::nullopt;
  }
  if (!record.is_object()) return invalid_type(record, shape.name);
  // Duplicates are checked against the listed keys only, so a reader that gains a field must also
  // add its key to this list.
  if (auto name = config_file::repeated_known_key(record, keys)) return fmt::format("duplicate field `{}`", *name);
  return std::nullopt;
}

// The result points into `record` and is valid only while that lives. Null means absent; a JSON
// null that is written out is present and comes back as a pointer, so most readers reject it as a
// wrong type.
const Json* field(const Json& record, std::string_view key, std::size_t index) {
  if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// An array has no key to name, so its length is reported instead: an empty array read as a
// capability gives "invalid length 0, expected struct RunRouteCapability with 10 elements".
Error missing(const Json& record, const RecordShape& shape, std::string_view key) {
  if (record.is_array()) {
    return fmt::format("invalid length {}, expected {} with {} elements", record.size(), shape.name, shape.fields);
  }
  return fmt::format("missing field `{}`", key);
}

Error read_string(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get_ref<const std::string&>();
  return std::nullopt;
}

Error read_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

Error read_u32(const Json& value, std::uint32_t& out) {
  // Fractions and exponents are floating point to the reader, so they fail here too.
  if (!value.is_number_integer()) return invalid_type(value, "u32");
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each kind
  // is compared in its own type; a huge unsigned value read as signed could wrap. 4294967295
  // passes, 4294967296 and -1 fail.
  const bool in_range = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                            : value.get<std::int64_t>() >= 0 &&
                                  value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!in_range) return fmt::format("invalid value: {}, expected u32", config_file::describe(value));
  out = static_cast<std::uint32_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// Replaces what `out` held. The first element that is no string ends the read and leaves the
// earlier ones in `out`, so the content is meaningful only on success.
Error read_strings(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const Json& element : value) {
    if (auto error = read_string(element, out.emplace_back())) return error;
  }
  return std::nullopt;
}

// A free-form map: a repeated key is no error there, the later value stands.
template <typename V>
Error read_map(const Json& value, OrderedMap<V>& out, const std::function<Error(const Json&, V&)>& read_value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  out.clear();
  // This JSON type keeps object keys sorted, so entries arrive in key order and not in the order
  // of the file.
  for (auto it = value.begin(); it != value.end(); ++it) {
    // An entry under this reserved key is dropped before its value is read, so it neither lands in
    // the map nor fails read_value.
    if (it.key() == config_file::kRepeatedKeys) continue;
    V item{};
    if (auto error = read_value(it.value(), item)) return error;
    out.insert_or_assign(it.key(), std::move(item));
  }
  return std::nullopt;
}

// "command" is required and "args" optional: ["git"] and {"command": "git"} both give an empty
// argument list.
Error read_arg_prefix(const Json& value, RunRouteArgPrefix& out) {
  static constexpr RecordShape kShape{"struct RunRouteArgPrefix", 2};
  if (auto error = check_record(value, kShape, {"command", "args"})) return error;
  const Json* command = field(value, "command", 0);
  if (command == nullptr) return missing(value, kShape, "command");
  if (auto error = read_string(*command, out.command)) return error;
  if (const Json* args = field(value, "args", 1)) return read_strings(*args, out.args);
  return std::nullopt;
}

// No field is required, so {} is a valid route. A route without keywords loads, but
// serves_vcs_route later turns it down.
Error read_route(const Json& value, RunRouteConfig& out) {
  static constexpr RecordShape kShape{"struct RunRouteConfig", 4};
  if (auto error = check_record(value, kShape,
                                {"command_keywords", "command_regex", "command_arg_prefixes", "route_group"})) {
    return error;
  }
  if (const Json* v = field(value, "command_keywords", 0)) {
    if (auto error = read_strings(*v, out.command_keywords)) return error;
  }
  // Null is accepted for this field alone and means the same as leaving it out: the optional stays
  // empty.
  if (const Json* v = field(value, "command_regex", 1); v != nullptr && !v->is_null()) {
    if (auto error = read_string(*v, out.command_regex.emplace())) return error;
  }
  if (const Json* v = field(value, "command_arg_prefixes", 2)) {
    if (!v->is_array()) return invalid_type(*v, "a sequence");
    for (const Json& element : *v) {
      // Elements are appended without clearing first, which relies on `out` being fresh;
      // parse_run_route_capability resets the whole record before reading.
      if (auto error = read_arg_prefix(element, out.command_arg_prefixes.emplace_back())) return error;
    }
  }
  if (const Json* v = field(value, "route_group", 3)) return read_string(*v, out.route_group);
  return std::nullopt;
}

Error read_hints(const Json& value, RunParseHints& out) {
  static constexpr RecordShape kShape{"struct RunParseHints", 2};
  if (auto error = check_record(value, kShape, {"options_with_value", "inline_value_prefixes"})) return error;
  if (const Json* v = field(value, "options_with_value", 0)) {
    if (auto error = read_strings(*v, out.options_with_value)) return error;
  }
  if (const Json* v = field(value, "inline_value_prefixes", 1)) return read_strings(*v, out.inline_value_prefixes);
  return std::nullopt;
}

// Only "name" and "route" are required; an absent field keeps the default from the struct, such as
// enabled = true and priority = 10. The index given to each field() call is its position in the
// array form, so renumbering or inserting fields changes the meaning of array-style files.
Error read_capability(const Json& value, RunRouteCapability& out) {
  static constexpr RecordShape kShape{"struct RunRouteCapability", 10};
  if (auto error = check_record(value, kShape,
                                {"name", "enabled", "priority", "route", "skills", "workspace_commands",
                                 "run_parse_hints", "run_tool_aliases", "run_intents", "is_fallback"})) {
    return error;
  }
  const Json* name = field(value, "name", 0);
  if (name == nullptr) return missing(value, kShape, "name");
  if (auto error = read_string(*name, out.name)) return error;
  if (const Json* v = field(value, "enabled", 1)) {
    if (auto error = read_bool(*v, out.enabled)) return error;
  }
  if (const Json* v = field(value, "priority", 2)) {
    if (auto error = read_u32(*v, out.priority)) return error;
  }
  const Json* route = field(value, "route", 3);
  if (route == nullptr) return missing(value, kShape, "route");
  if (auto error = read_route(*route, out.route)) return error;
  if (const Json* v = field(value, "skills", 4)) {
    if (auto error = read_strings(*v, out.skills)) return error;
  }
  if (const Json* v = field(value, "workspace_commands", 5)) {
    // The value type is spelled out because it cannot be deduced while a plain function is being
    // converted to the std::function parameter.
    if (auto error = read_map<std::vector<std::string>>(*v, out.workspace_commands, read_strings)) return error;
  }
  if (const Json* v = field(value, "run_parse_hints", 6)) {
    if (auto error = read_map<RunParseHints>(*v, out.run_parse_hints, read_hints)) return error;
  }
  if (const Json* v = field(value, "run_tool_aliases", 7)) {
    if (auto error = read_map<std::string>(*v, out.run_tool_aliases, read_string)) return error;
  }
  if (const Json* v = field(value, "run_intents", 8)) {
    // The outer map hands each value to this adapter, which reads it as a map of its own, so an
    // error two levels down still comes back as one message.
    const auto read_inner = [](const Json& inner, OrderedMap<std::string>& table) {
      return read_map<std::string>(inner, table, read_string);
    };
    if (auto error = read_map<OrderedMap<std::string>>(*v, out.run_intents, read_inner)) return error;
  }
  if (const Json* v = field(value, "is_fallback", 9)) return read_bool(*v, out.is_fallback);
  return std::nullopt;
}

constexpr std::string_view kRouteSuffixes[] = {"_route.json", ".route.json"};

// Both suffixes are 11 bytes long, so a bare "_route.json" still qualifies. The match is
// case-sensitive, and a name that is not valid UTF-8 is passed over without a warning.
bool is_route_file_name(std::string_view name) {
  if (!text::is_valid_utf8(name) || name.size() < 11) return false;
  return std::any_of(std::begin(kRouteSuffixes), std::end(kRouteSuffixes),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// Head of this thread's chain of scopes, linked through previous_; null while no scope is alive.
// It does not own the scope it points to.
thread_local const ScopedRouteCapabilities* tls_route_scope = nullptr;

constexpr std::string_view kShellSuffixes[] = {".exe", ".cmd", ".bat", ".com", ".ps1"};

// The last normal component of `path` read with "/" as separator; "." parts
// are skipped and a final ".." has none.
std::optional<std::string_view> last_path_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The bound is inclusive so that empty text and a trailing "/" yield one last empty part, which
  // is ignored: "/usr/bin/git/" gives "git". Setting start to end + 1 then passes the size and
  // ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// `lower_arg` must already be lower case; only the hint is lowered here. Ignoring case means that
// a hint "-C" also covers "-c".
bool is_option_with_value(const RunParseHints& hints, std::string_view lower_arg) {
  return std::any_of(hints.options_with_value.begin(), hints.options_with_value.end(),
                     [&](const std::string& option) { return text::to_ascii_lower(option) == lower_arg; });
}

bool has_inline_value_prefix(const RunParseHints& hints, std::string_view lower_arg) {
  return std::any_of(hints.inline_value_prefixes.begin(), hints.inline_value_prefixes.end(),
                     [&](const std::string& prefix) {
                       const std::string lower = text::to_ascii_lower(prefix);
                       // The word must be longer than the prefix, since the value has to follow in
                       // the same word: with the prefix "-c", "-cuser" matches while a bare "-c"
                       // is left to the test for options with a separate value.
                       return lower_arg.starts_with(lower) && lower_arg.size() > lower.size();
                     });
}

// Either the name or the route group may mark the capability. The fallback is excluded even if it
// carries that mark.
bool serves_vcs_route(const RunRouteCapability& capability) {
  return capability.enabled && !capability.is_fallback &&
         (capability.name == "vcs" || capability.route.route_group == "vcs") &&
         !capability.route.command_keywords.empty();
}

bool equals_ascii_caseless(std::string_view a, std::string_view b) {
  // Sizes are compared first because this form of std::equal reads as many characters from `b` as
  // `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return text::ascii_lower(c); };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::optional<std::string> parse_run_route_capability(std::string_view json, RunRouteCapability& out) {
  // The JSON reader would skip a byte-order mark; a capability file may only hold JSON.
  if (json.starts_with("\xEF\xBB\xBF")) return std::string("expected value at line 1 column 1");
  Json root;
  try {
    // The parser takes its callback by value, so the tracker goes in by reference to have the
    // callbacks reach this object and not a copy.
    config_file::RepeatedKeyTracker<Json> tracker;
    root = Json::parse(json, std::ref(tracker));
  } catch (const Json::exception& e) {
    return std::string(e.what());
  }
  // The reset comes after parsing: a syntax error leaves `out` as it was, while a field error can
  // leave it partly filled. Callers should use it only when no error is returned.
  out = RunRouteCapability{};
  return read_capability(root, out);
}

RunRouteCapabilities builtin_run_route_capabilities() {
  RunRouteCapability generic;
  generic.name = "generic_text";
  generic.priority = 0;
  generic.route.route_group = "generic";
  generic.is_fallback = true;
  return {std::move(generic)};
}

RunRouteCapabilities load_run_route_capabilities(const std::optional<std::filesystem::path>& dir) {
  const std::filesystem::path base = dir ? *dir : PluginConfigLoader::find_config_dir();
  RunRouteCapabilities loaded;
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec);
  // An unreadable or absent directory sets `ec` and skips the loop. An error in the middle of the
  // listing ends it and keeps the capabilities read so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path path = it->path();
    if (!is_route_file_name(path.filename().native())) continue;
    auto text = config_file::read_utf8(path, config_file::kRecordFileMaxBytes);
    if (!text) {
      log::warn("{}:{}:{}", "E_PLUGIN_CONFIG_READ", config_file::quoted(path), text.error().message);
      continue;
    }
    RunRouteCapability capability;
    if (auto error = parse_run_route_capability(*text, capability)) {
      log::warn("{}:{}:{}", "E_PLUGIN_CONFIG_PARSE", config_file::quoted(path), *error);
      continue;
    }
    // A disabled file is still parsed in full, so its mistakes are logged. Since it is dropped
    // here, a disabled fallback does not keep the built-in one from being added below.
    if (capability.enabled) loaded.push_back(std::move(capability));
  }
  if (loaded.empty()) return builtin_run_route_capabilities();
  if (std::none_of(loaded.begin(), loaded.end(), [](const RunRouteCapability& c) { return c.is_fallback; })) {
    for (RunRouteCapability& builtin : builtin_run_route_capabilities()) {
      if (builtin.is_fallback) {
        loaded.push_back(std::move(builtin));
        break;
      }
    }
  }
  // Priorities 10, 50, 10 and the built-in 0 become 50, 10, 10, 0, with the two tens in listing
  // order. The file system does not promise that order, so files that must outrank one another
  // need different priorities.
  std::stable_sort(loaded.begin(), loaded.end(),
                   [](const RunRouteCapability& a, const RunRouteCapability& b) { return a.priority > b.priority; });
  return loaded;
}

std::filesystem::path route_capability_dir() {
  constexpr std::string_view kBase = BREVITRON_ROUTE_CONFIG_BASE;
  if (!kBase.empty()) return std::filesystem::path(kBase) / "config" / "plugins";
  // No existence check is made, unlike in find_config_dir. If the directory is absent, the loader
  // finds no files and returns the built-in list.
  return code_file_directory() / "config" / "plugins";
}

const RunRouteCapabilities& route_capabilities_cache() {
  // Asked before the static is reached, so a thread with a live scope does not trigger the file
  // load. The reference returned here lasts only as long as that scope, whereas the process-wide
  // list is never destroyed.
  if (const ScopedRouteCapabilities* scope = ScopedRouteCapabilities::current()) return scope->capabilities();
  // Built once, on first use, and never reloaded: later changes to the files are not seen.
  static const RunRouteCapabilities& cache = *new RunRouteCapabilities(load_run_route_capabilities(route_capability_dir()));
  return cache;
}

// previous_ is taken in the initialiser list, before the body overwrites the head, so the
// destructor can bring the outer scope back.
ScopedRouteCapabilities::ScopedRouteCapabilities(RunRouteCapabilities capabilities)
    : capabilities_(std::move(capabilities)), previous_(tls_route_scope) {
  tls_route_scope = this;
}

// The head belongs to the thread, so a scope has to end on the thread that created it. Ending
// elsewhere or out of order would leave a pointer to a dead scope behind.
ScopedRouteCapabilities::~ScopedRouteCapabilities() { tls_route_scope = previous_; }

const ScopedRouteCapabilities* ScopedRouteCapabilities::current() { return tls_route_scope; }

std::string command_keyword_for_route(std::string_view word) {
  std::string_view unquoted = word;
  while (unquoted.starts_with('"')) unquoted.remove_prefix(1);
  while (unquoted.ends_with('"')) unquoted.remove_suffix(1);
  // Lowering comes first, so the suffix table needs only lower-case entries: "/opt/Git.EXE"
  // becomes "git.exe" and then "git". When no component remains, as for "..", the whole original
  // word is used, quotes included.
  std::string keyword = text::to_ascii_lower(last_path_component(unquoted).value_or(word));
  for (std::string_view suffix : kShellSuffixes) {
    if (keyword.size() >= suffix.size() && keyword.ends_with(suffix)) {
      keyword.resize(keyword.size() - suffix.size());
      // Only one suffix is removed, so "git.cmd.exe" becomes "git.cmd".
      break;
    }
  }
  return keyword;
}

std::optional<std::size_t> find_subcommand_index_for_route(const RunRouteCapability& capability,
                                                           std::string_view keyword,
                                                           const std::vector<std::string>& args) {
  // Null when the capability has no hints for this keyword. Options are then skipped one word at a
  // time, so a separate option value is taken for the subcommand.
  const RunParseHints* hints = capability.run_parse_hints.find(keyword);
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // The word after "--" is the subcommand even if it starts with "-"; a "--" at the end leaves
      // none.
      if (i + 1 < args.size()) return i + 1;
      return std::nullopt;
    }
    const std::string lower = text::to_ascii_lower(arg);
    // A long option with "=" carries its own value, so it takes up one word whatever the hints
    // say.
    if (lower.starts_with("--") && lower.find('=') != std::string::npos) {
      ++i;
    } else if (hints != nullptr && has_inline_value_prefix(*hints, lower)) {
      ++i;
    } else if (hints != nullptr && is_option_with_value(*hints, lower)) {
      // Steps over the option and its value: for {"-C", "/repo", "status"} with the hint "-C" the
      // result is 2, without it 1. If the value is missing, the index passes the end and the loop
      // finishes without a subcommand.
      i += 2;
    } else if (arg.starts_with('-')) {
      // A lone "-" is also skipped here as if it were an option.
      ++i;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::vector<std::string>>> parse_vcs_command_words_from_argv_with_caps(
    const std::vector<std::string>& words, const RunRouteCapabilities& caps) {
  if (words.empty()) return std::nullopt;
  // The first word is taken as the program as it stands, so {"env", "git", "status"} looks up
  // "env" and not "git".
  std::string keyword = command_keyword_for_route(words.front());
  const std::vector<std::string> args(words.begin() + 1, words.end());
  for (const RunRouteCapability& capability : caps) {
    if (!serves_vcs_route(capability)) continue;
    const auto& keywords = capability.route.command_keywords;
    // The keyword is already lower case, but the configured ones keep the case of their file, so
    // "Git" in a file has to match "git" here.
    if (std::none_of(keywords.begin(), keywords.end(),
                     [&](const std::string& k) { return equals_ascii_caseless(k, keyword); })) {
      continue;
    }
    const auto index = find_subcommand_index_for_route(capability, keyword, args);
    // The first capability that names the program settles the outcome. Without a subcommand the
    // search stops, and later capabilities are not tried with their own hints.
    if (!index) return std::nullopt;
    std::vector<std::string> rest;
    rest.reserve(args.size() - *index);
    // Every remaining word is lowered, including paths and messages, so the result suits matching
    // and not running the command again. With "-C" hinted, {"Git", "-C", "/Repo", "Commit", "-m",
    // "Fix"} gives "git" and {"commit", "-m", "fix"}.
    for (std::size_t i = *index; i < args.size(); ++i) rest.push_back(text::to_ascii_lower(args[i]));
    return std::pair{std::move(keyword), std::move(rest)};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::vector<std::string>>> parse_vcs_command_words_from_line(
    std::string_view line) {
  auto words = text::split_command_words(text::trim(line));
  // A failed split and a line without words both end here, before the capability list is asked
  // for, so such a line does not cause the first load.
  if (!words || words->empty()) return std::nullopt;
  return parse_vcs_command_words_from_argv_with_caps(*words, route_capabilities_cache());
}

}  // namespace brevitron
