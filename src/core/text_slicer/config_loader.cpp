/*
 * Turns JSON rule files into a priority-ordered list of detection configs and tests a line of text
 * against their rules. On the first call, `get_framework_configs` builds a `ConfigLoader`, which
 * picks a directory, parses the files of two sub-directories and sorts the result. Parsing goes
 * through a chain of small readers that mirror the record's nesting; they return nullopt on
 * success or a message with the path of the faulty value, and the first message ends that file.
 * Matching goes the other way down: config, rule, pattern. Problems in single files are logged and
 * skipped, while a directory that cannot be listed fails the whole load.
 */
#include "core/text_slicer/config_loader.hpp"

#include "core/common/log.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/config_file.hpp"
#include "core/utils/i18n.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <system_error>
#include <utility>

namespace brevitron {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The position of a name here is the numeric value of its `FeaturePatternType`, because
// `read_pattern` casts the index. Names and enumerators must therefore be added or reordered
// together: "ends_with" at index 2 becomes `kEndsWith`.
constexpr std::string_view kFeaturePatternTypeNames[] = {
    "contains", "starts_with", "ends_with", "regex", "prefix_char", "paired_delimiters",
};

Result<FrameworkConfigFile> fail(std::string message) { return make_error(ErrorCode::kBadInput, std::move(message)); }

// Where in the document a message points: a path of keys and indexes, "/" for the root.
std::string_view location(std::string_view where) { return where.empty() ? "/" : where; }

// `where` is the path of the offending value itself, not of its parent, so callers that hold the
// parent's path extend it with `child` first.
std::string invalid_type(const Json& value, std::string_view expected, std::string_view where) {
  return fmt::format("invalid type: {}, expected {} at {}", config_file::describe(value), expected, location(where));
}

// Paths grow from the empty root: `child("", "rules")` gives "/rules", then index 2 gives
// "/rules/2" and "patterns" gives "/rules/2/patterns".
std::string child(std::string_view where, std::string_view key) { return fmt::format("{}/{}", where, key); }
std::string child(std::string_view where, std::size_t index) { return fmt::format("{}/{}", where, index); }

// A repeated key is an error only where the record knows the key; other keys are ignored anyway.
std::optional<std::string> repeated_known_key(const Json& object, std::initializer_list<std::string_view> known,
                                              std::string_view where) {
  // The JSON object keeps one value per key, so a repeat cannot be found by counting members here.
  // The document has to be parsed with the tracker that `parse_framework_config_file` passes to
  // the parser.
  const auto name = config_file::repeated_known_key(object, known);
  if (!name) return std::nullopt;
  return fmt::format("duplicate field `{}` at {}", *name, location(where));
}

// Either the member `key` of an object or, for the array form, element `index`.
const Json* field(const Json& record, std::string_view key, std::size_t index) {
  // The bounds test has to come first, because indexing a const array past its end is undefined.
  // The null pointer it gives is reported by the readers as a missing field.
  if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
  // The record must be an object at this point; callers reject other shapes beforehand. A null
  // pointer means the key is absent, which differs from a member whose value is JSON null.
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

std::optional<std::string> read_string(const Json* value, std::string_view key, std::string_view where,
                                       std::string& out) {
  // A required string has two distinct failures: an absent member is "missing", while a JSON null
  // is present and so falls through to the type error.
  if (value == nullptr) return fmt::format("missing field `{}` at {}", key, location(where));
  if (!value->is_string()) return invalid_type(*value, "a string", child(where, key));
  out = value->get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<std::string> read_optional_string(const Json* value, std::string_view key, std::string_view where,
                                                std::optional<std::string>& out) {
  // Absent and null mean the same here: `out` keeps its empty optional and no error is given. An
  // empty string "" is still a value and is stored.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return invalid_type(*value, "a string or null", child(where, key));
  out = value->get_ref<const std::string&>();
  return std::nullopt;
}

// A unit variant: its name as a string, or a map of that name alone to null.
std::optional<std::string> read_variant_name(const Json& value, std::string_view where, std::string& out) {
  if (value.is_string()) {
    out = value.get_ref<const std::string&>();
    return std::nullopt;
  }
  // Accepts {"regex": null} as the name "regex". The size test must precede `begin()`, since an
  // empty object has no first member to look at.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    out = value.begin().key();
    return std::nullopt;
  }
  return invalid_type(value, "variant identifier", where);
}

std::optional<std::string> read_slice_type(const Json* value, std::string_view where, SliceType& out) {
  if (value == nullptr) return fmt::format("missing field `slice_type` at {}", location(where));
  const std::string at = child(where, "slice_type");
  std::string name;
  // `at` already names the member, so both a wrong shape and an unknown name are reported at
  // ".../slice_type" and not at the record.
  if (auto error = read_variant_name(*value, at, name)) return error;
  const auto type = slice_type_from_name(name);
  if (!type) return fmt::format("unknown variant `{}` of SliceType at {}", name, at);
  out = *type;
  return std::nullopt;
}

std::optional<std::string> read_priority(const Json* value, std::string_view where, std::uint8_t& out) {
  if (value == nullptr) return fmt::format("missing field `priority` at {}", location(where));
  const std::string at = child(where, "priority");
  // Unsigned numbers count as integers too; fractions and exponents do not.
  if (!value->is_number_integer()) return invalid_type(*value, "u8", at);
  // An unsigned number above 255 is replaced by 256 before any conversion to a signed type, so
  // huge values cannot wrap. 300 becomes 256 and fails the range test, -1 stays -1 and fails it
  // too, and 255 passes. The message describes the original value, not the 256.
  const std::int64_t number = value->is_number_unsigned() && value->get<std::uint64_t>() > 255
                                  ? 256
                                  : value->get<std::int64_t>();
  const bool in_range = number >= 0 && number <= 255;
  if (!in_range) return fmt::format("invalid value: {}, expected u8 at {}", config_file::describe(*value), at);
  out = static_cast<std::uint8_t>(number);
  return std::nullopt;
}

// Reads a pattern from an object or from an array in the order type, pattern, end delimiter. On an
// error `out` may be partly filled, so the caller must discard it, as `read_patterns` does.
std::optional<std::string> read_pattern(const Json& value, std::string_view where, FeaturePattern& out) {
  constexpr std::string_view kShape = "struct FeaturePattern";
  if (value.is_array()) {
    // The array form needs all three elements, so a pattern without an end delimiter is written
    // ["contains", "foo", null]. The object form may leave that key out.
    if (value.size() != 3) {
      return fmt::format("invalid length {}, expected {} with 3 elements at {}", value.size(), kShape, where);
    }
  } else if (value.is_object()) {
    if (auto error = repeated_known_key(value, {"pattern_type", "pattern", "end_delimiter"}, where)) return error;
  } else {
    return invalid_type(value, kShape, where);
  }
  const Json* type = field(value, "pattern_type", 0);
  if (type == nullptr) return fmt::format("missing field `pattern_type` at {}", where);
  std::string name;
  const std::string type_at = child(where, "pattern_type");
  if (auto error = read_variant_name(*type, type_at, name)) return error;
  const auto* found = std::find(std::begin(kFeaturePatternTypeNames), std::end(kFeaturePatternTypeNames), name);
  if (found == std::end(kFeaturePatternTypeNames)) {
    return fmt::format("unknown variant `{}` of FeaturePatternType at {}", name, type_at);
  }
  // The distance from the start of the name table is the enumeration value; the test above
  // guarantees that it is within the table.
  out.pattern_type = static_cast<FeaturePatternType>(found - std::begin(kFeaturePatternTypeNames));
  if (auto error = read_string(field(value, "pattern", 1), "pattern", where, out.pattern)) return error;
  return read_optional_string(field(value, "end_delimiter", 2), "end_delimiter", where, out.end_delimiter);
}

// `rule` must be an object, which `read_rule` has checked. The list itself is mandatory but may be
// empty, so a "combo" without optional patterns still has to write "optional": [].
std::optional<std::string> read_patterns(const Json& rule, std::string_view key, std::string_view where,
                                         std::string_view variant, std::vector<FeaturePattern>& out) {
  const auto it = rule.find(key);
  if (it == rule.end()) return fmt::format("missing field `{}` of {} at {}", key, variant, where);
  const std::string at = child(where, key);
  if (!it->is_array()) return invalid_type(*it, "a sequence", at);
  out.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    FeaturePattern pattern;
    if (auto error = read_pattern((*it)[i], child(at, i), pattern)) return error;
    out.push_back(std::move(pattern));
  }
  return std::nullopt;
}

// The tag is read first because it decides which other keys matter. Unlike patterns and the root
// record, a rule has no array form, and its tag must be a plain string.
std::optional<std::string> read_rule(const Json& value, std::string_view where, DetectionRule& out) {
  if (!value.is_object()) return invalid_type(value, "internally tagged enum DetectionRuleFile", where);
  if (auto error = repeated_known_key(value, {"type"}, where)) return error;
  const auto tag = value.find("type");
  if (tag == value.end()) return fmt::format("missing field `type` at {}", where);
  if (!tag->is_string()) return invalid_type(*tag, "variant identifier", child(where, "type"));
  const std::string& kind = tag->get_ref<const std::string&>();
  if (kind == "any" || kind == "all") {
    const std::string_view variant = kind == "any" ? "struct variant DetectionRuleFile::Any"
                                                   : "struct variant DetectionRuleFile::All";
    // Repeats are checked for the keys of the chosen kind alone: "required" given twice in an
    // "any" rule is ignored like any other unknown key.
    if (auto error = repeated_known_key(value, {"patterns"}, where)) return error;
    std::vector<FeaturePattern> patterns;
    if (auto error = read_patterns(value, "patterns", where, variant, patterns)) return error;
    if (kind == "any") {
      // The shape is assigned after the list has been read completely, so a failed read leaves
      // `out` as it was.
      out.shape = DetectionRule::Any{std::move(patterns)};
    } else {
      out.shape = DetectionRule::All{std::move(patterns)};
    }
    return std::nullopt;
  }
  if (kind == "combo") {
    constexpr std::string_view kVariant = "struct variant DetectionRuleFile::Combo";
    if (auto error = repeated_known_key(value, {"required", "optional"}, where)) return error;
    DetectionRule::Combo combo;
    if (auto error = read_patterns(value, "required", where, kVariant, combo.required)) return error;
    if (auto error = read_patterns(value, "optional", where, kVariant, combo.optional)) return error;
    out.shape = std::move(combo);
    return std::nullopt;
  }
  return fmt::format("unknown variant `{}`, expected one of `any`, `all`, `combo` at {}", kind, child(where, "type"));
}

// Reads the fields in a fixed order and stops at the first error, so a file with several mistakes
// reports one at a time. The indexes passed to `field` define the array form: name, slice type,
// priority, description, rules.
std::optional<std::string> read_config_file(const Json& root, FrameworkConfigFile& out) {
  constexpr std::string_view kShape = "struct FrameworkConfigFile";
  if (root.is_array()) {
    // The array form has no optional places: a file without a description must hold null at index
    // 3.
    if (root.size() != 5) return fmt::format("invalid length {}, expected {} with 5 elements", root.size(), kShape);
  } else if (root.is_object()) {
    if (auto error = repeated_known_key(root, {"name", "slice_type", "priority", "description", "rules"}, "")) {
      return error;
    }
  } else {
    return invalid_type(root, kShape, "");
  }
  if (auto error = read_string(field(root, "name", 0), "name", "", out.name)) return error;
  if (auto error = read_slice_type(field(root, "slice_type", 1), "", out.slice_type)) return error;
  if (auto error = read_priority(field(root, "priority", 2), "", out.priority)) return error;
  if (auto error = read_optional_string(field(root, "description", 3), "description", "", out.description)) {
    return error;
  }
  const Json* rules = field(root, "rules", 4);
  if (rules == nullptr) return std::string("missing field `rules` at /");
  // An empty list is accepted here, but the resulting config never matches, because
  // `detect_framework_syntax` refuses one without rules.
  if (!rules->is_array()) return invalid_type(*rules, "a sequence", "/rules");
  out.rules.reserve(rules->size());
  for (std::size_t i = 0; i < rules->size(); ++i) {
    DetectionRule rule;
    if (auto error = read_rule((*rules)[i], child("/rules", i), rule)) return error;
    out.rules.push_back(std::move(rule));
  }
  return std::nullopt;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  // The `error_code` overload does not throw and returns false on an error, so a path that cannot
  // be examined counts as absent.
  return fs::exists(path, ec);
}

// The directory of the running executable (for a module, the host
// interpreter's), or "." when it cannot be found.
fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // With "." as the fallback, the paths the constructor builds from it are relative to the working
  // directory.
  if (ec || !exe.has_parent_path()) return ".";
  return exe.parent_path();
}

bool any_pattern(std::string_view text, const std::vector<FeaturePattern>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const FeaturePattern& p) { return match_pattern(text, p); });
}

bool all_patterns(std::string_view text, const std::vector<FeaturePattern>& patterns) {
  return std::all_of(patterns.begin(), patterns.end(), [&](const FeaturePattern& p) { return match_pattern(text, p); });
}

// The variant has three alternatives, so once `Any` and `All` are ruled out the `std::get` below
// cannot throw. A fourth alternative would need its own test before it.
bool rule_holds(std::string_view text, const DetectionRule& rule) {
  if (const auto* any = std::get_if<DetectionRule::Any>(&rule.shape)) return any_pattern(text, any->patterns);
  if (const auto* all = std::get_if<DetectionRule::All>(&rule.shape)) return all_patterns(text, all->patterns);
  const auto& combo = std::get<DetectionRule::Combo>(rule.shape);
  // The test for an empty list is needed because `any_pattern` is false for one; without it, a
  // combo with only required patterns could never hold.
  return all_patterns(text, combo.required) && (combo.optional.empty() || any_pattern(text, combo.optional));
}

// "$name": the piece after the first occurrence of the marker (up to its next
// occurrence) starts with a letter. An empty marker occurs before every
// character, so the piece is then the first character.
bool prefix_char_matches(std::string_view text, std::string_view marker) {
  // With marker "$", "$name" gives the piece "name" and matches. "$5 or $x" gives "5 or " and
  // fails, since later occurrences are not tried. "$$x" gives an empty piece and fails as well.
  std::string_view piece;
  if (marker.empty()) {
    piece = text;
  } else {
    const std::size_t first = text.find(marker);
    if (first == std::string_view::npos) return false;
    piece = text.substr(first + marker.size());
    // When the marker does not occur again, `find` returns npos and `substr` keeps the whole rest.
    piece = piece.substr(0, piece.find(marker));
  }
  // There must be a character to decode, so an empty piece is turned away first. It arises from an
  // empty text, a marker at the very end, or two markers in a row.
  if (piece.empty()) return false;
  std::size_t pos = 0;
  return text::is_alphabetic(text::decode_at(piece, pos));
}

}  // namespace

FrameworkDetectionConfig FrameworkDetectionConfig::from_file(FrameworkConfigFile file) {
  FrameworkDetectionConfig config;
  config.rules = std::move(file.rules);
  config.name = std::move(file.name);
  config.slice_type = file.slice_type;
  config.priority = file.priority;
  return config;
}

// Syntax errors and errors of shape both come back as `kBadInput`. The readers run outside the
// `try`, so they must test a value's type before `get_ref`, which throws on a mismatch.
Result<FrameworkConfigFile> parse_framework_config_file(std::string_view json) {
  Json root;
  try {
    config_file::RepeatedKeyTracker<Json> tracker;
    // The parser takes its callback by value; `std::ref` makes it work on this tracker and not on
    // a copy.
    root = Json::parse(json, std::ref(tracker));
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  FrameworkConfigFile file;
  if (auto error = read_config_file(root, file)) return fail(std::move(*error));
  return file;
}

ConfigLoader::ConfigLoader() {
  // This path is relative and stays so: it is resolved against the working directory both here and
  // again when the files are loaded.
  if (path_exists("./config")) {
    config_dir_ = "./config";
    return;
  }
  const fs::path base = executable_dir();
  fs::path beside = base / "config";
  // For an executable in /opt/app/bin the candidates are /opt/app/bin/config and then
  // /opt/app/bin/../../config, that is /opt/config. The last one is taken without a test; if it is
  // absent, `load_all_configs` logs that.
  config_dir_ = path_exists(beside) ? std::move(beside) : base / "../../config";
}

Result<std::vector<FrameworkDetectionConfig>> ConfigLoader::load_all_configs() const {
  const fs::path frameworks = config_dir_ / "frameworks";
  const fs::path languages = config_dir_ / "languages";
  const bool have_frameworks = path_exists(frameworks);
  const bool have_languages = path_exists(languages);
  // Both directories missing is logged as an error but is still a success with an empty list. Just
  // one of them missing passes silently.
  if (!have_frameworks && !have_languages) {
    log::error(
        "E_FRAMEWORK_CONFIG_DIR_MISSING:{} (frameworks/ and languages/ both absent;                  "
        "framework/language detection will run with ZERO configs)",
        config_file::quoted(config_dir_));
  }
  std::vector<FrameworkDetectionConfig> configs;
  // Frameworks are loaded before languages, and the stable sort below keeps that order among equal
  // priorities. The pairs hold pointers, so the paths are not copied.
  for (const auto& [dir, present] : {std::pair{&frameworks, have_frameworks}, std::pair{&languages, have_languages}}) {
    if (!present) continue;
    auto loaded = load_configs_from_dir(*dir);
    // One directory that cannot be listed discards what the other has already delivered.
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    for (FrameworkDetectionConfig& config : *loaded) configs.push_back(std::move(config));
  }
  // Stability matters because the comparison looks at priority alone. A framework at 50 followed
  // by languages at 90 and 50 ends up as 90, the framework at 50, the language at 50.
  std::stable_sort(configs.begin(), configs.end(),
                   [](const FrameworkDetectionConfig& a, const FrameworkDetectionConfig& b) {
                     return a.priority > b.priority;
                   });
  return configs;
}

Result<std::vector<FrameworkDetectionConfig>> ConfigLoader::load_configs_from_dir(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    return make_error(ErrorCode::kIo,
                      fmt::format("{}:{}:{}", "E_FRAMEWORK_CONFIG_READ_DIR", config_file::quoted(dir), ec.message()));
  }
  std::vector<FrameworkDetectionConfig> configs;
  // `ec` carries listing errors out of the loop to the test after it, so the body must not use it
  // for anything else. Sub-directories are not entered.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    // The comparison is exact: "a.JSON" is passed over, and so is a file named just ".json", whose
    // extension is empty by the rules of `std::filesystem`.
    if (path.extension() != ".json") continue;
    // A file that cannot be read or parsed costs only itself: it is logged with its path, and the
    // loop goes on.
    auto text = config_file::read_utf8(path, config_file::kRecordFileMaxBytes);
    if (!text) {
      log::warn("{}", i18n::t2("core_framework_config_load_failed", config_file::quoted(path),
                               fmt::format("{}:{}:{}", "E_FRAMEWORK_CONFIG_READ_FILE", config_file::quoted(path),
                                           text.error().message)));
      continue;
    }
    auto file = parse_framework_config_file(*text);
    if (!file) {
      log::warn("{}", i18n::t2("core_framework_config_load_failed", config_file::quoted(path),
                               fmt::format("{}:{}:{}", "E_FRAMEWORK_CONFIG_PARSE_JSON", config_file::quoted(path),
                                           file.error().message)));
      continue;
    }
    FrameworkDetectionConfig config = FrameworkDetectionConfig::from_file(std::move(*file));
    log::info("{}", i18n::t2("core_framework_config_loaded", config.name, config_file::quoted(path)));
    configs.push_back(std::move(config));
  }
  // An error in the middle of the listing fails the whole directory, including the configs already
  // read from it.
  if (ec) return make_error(ErrorCode::kIo, fmt::format("{}:{}", "E_FRAMEWORK_CONFIG_READ_ENTRY", ec.message()));
  return configs;
}

// The initialization of a function-local static runs once even when several threads arrive
// together; the others wait for it. The working directory at that first call decides whether
// "./config" is found.
const std::vector<FrameworkDetectionConfig>& get_framework_configs() {
  // Loaded once; later changes to the files are not seen, and a failed load is not retried.
  static const std::vector<FrameworkDetectionConfig>& configs = *[] {
    // The list is never deleted, so the returned reference stays valid even while other static
    // objects are being destroyed at exit.
    auto* list = new std::vector<FrameworkDetectionConfig>();
    auto loaded = ConfigLoader().load_all_configs();
    if (loaded) {
      log::info("{}", i18n::t1("core_framework_config_summary_loaded", loaded->size()));
      *list = std::move(*loaded);
    } else {
      log::warn("{}", i18n::t1("core_framework_config_summary_failed", loaded.error().message));
    }
    return list;
  }();
  return configs;
}

bool detect_framework_syntax(std::string_view text, const FrameworkDetectionConfig& config) {
  // Needed because `std::all_of` is true for an empty range: a config without rules would
  // otherwise match every text.
  if (config.rules.empty()) return false;
  return std::all_of(config.rules.begin(), config.rules.end(),
                     [&](const DetectionRule& rule) { return rule_holds(text, rule); });
}

// Tests one pattern against the text. Comparisons are by exact bytes, so case matters, and an
// empty `pattern` is found in any text by the contains, starts-with and ends-with tests.
bool match_pattern(std::string_view text, const FeaturePattern& pattern) {
  switch (pattern.pattern_type) {
    case FeaturePatternType::kContains:
      return text.find(pattern.pattern) != std::string_view::npos;
    case FeaturePatternType::kStartsWith:
      // Only the text is trimmed, and only at the side being tested. A pattern that itself begins
      // with white space therefore cannot match here; the same goes for one ending in white space
      // below.
      return text::trim_start(text).starts_with(pattern.pattern);
    case FeaturePatternType::kEndsWith:
      return text::trim_end(text).ends_with(pattern.pattern);
    case FeaturePatternType::kRegex:
      // Accepted in rule files, but this system gives it no test of its own.
      return false;
    case FeaturePatternType::kPrefixChar:
      return prefix_char_matches(text, pattern.pattern);
    case FeaturePatternType::kPairedDelimiters:
      // The two searches are independent, so neither order nor distance counts: with "(" and ")",
      // the text ")x(" matches. Without an end delimiter the first search decides alone.
      return text.find(pattern.pattern) != std::string_view::npos &&
             (!pattern.end_delimiter || text.find(*pattern.end_delimiter) != std::string_view::npos);
  }
  // Each case above returns, so this is reached only for a value outside the enumerators.
  return false;
}

}  // namespace brevitron
