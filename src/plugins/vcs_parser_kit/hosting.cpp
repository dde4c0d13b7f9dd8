#include "plugins/vcs_parser_kit/hosting.hpp"

#include "core/text/json_nesting.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace brevitron::vcs_kit {
namespace {

using Json = nlohmann::ordered_json;

// Deeper JSON than this is not an answer of the tool; refusing it keeps the
// recursive walks of the JSON library far from the stack's end.
constexpr std::size_t kMaxJsonDepth = 64;

std::optional<Json> parse_json(std::string_view text) {
  if (text::json_nesting_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The shallowest member named `key`, the first in document order among those
// of equal depth, so an object's own field wins over a nested object's.
const Json* find_field(const Json& root, std::string_view key) {
  std::vector<const Json*> level{&root};
  while (!level.empty()) {
    std::vector<const Json*> next;
    for (const Json* node : level) {
      if (node->is_object()) {
        for (const auto& [name, value] : node->items()) {
          if (name == key) return &value;
          if (value.is_structured()) next.push_back(&value);
        }
      } else if (node->is_array()) {
        for (const Json& value : *node) {
          if (value.is_structured()) next.push_back(&value);
        }
      }
    }
    level = std::move(next);
  }
  return nullptr;
}

std::string json_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> json_field(std::string_view json, std::string_view key) {
  const std::string_view keys[] = {key};
  std::optional<std::vector<std::optional<std::string>>> values = json_fields(json, keys);
  if (!values) return std::nullopt;
  return std::move(values->front());
}

std::optional<std::vector<std::optional<std::string>>> json_fields(std::string_view json,
                                                               std::span<const std::string_view> keys) {
  const std::optional<Json> document = parse_json(json);
  if (!document) return std::nullopt;
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  for (std::string_view key : keys) {
    const Json* value = find_field(*document, key);
    values.push_back(value ? std::optional<std::string>(json_text(*value)) : std::nullopt);
  }
  return values;
}

std::optional<std::vector<std::string>> json_array_items(std::string_view json) {
  const std::optional<Json> document = parse_json(json);
  if (!document || !document->is_array()) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(document->size());
  for (const Json& item : *document) items.push_back(item.dump(-1, ' ', false, Json::error_handler_t::replace));
  return items;
}

bool is_rule_line(std::string_view line) {
  constexpr std::size_t kMinRule = 10;
  return line.size() >= kMinRule && line.find_first_not_of("-=") == std::string_view::npos;
}

std::string compact_reviewers(std::string_view value) {
  std::string out;
  bool first = true;
  for (std::string_view piece : text::split_n(value, ',', value.size() + 1)) {
    if (!first) out += ',';
    // A reviewer's state in parentheses ("approved", "requested changes") is
    // whether the request may merge: it stays, against the name.
    const std::size_t open = piece.find('(');
    out += text::trim(piece.substr(0, open));
    if (open != std::string_view::npos) out += text::trim(piece.substr(open));
    first = false;
  }
  return out;
}

}  // namespace brevitron::vcs_kit
