#include "plugins/toml_ini_plugin/toml_ini_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/json.hpp"
#include "core/utils/roi.hpp"
#include "core/utils/toml_guard.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kRecordTag = "$TOML|\n";
constexpr std::string_view kRecordTagLine = kRecordTag.substr(0, kRecordTag.size() - 1);
constexpr RestoreTrigger kRestored[] = {{kRecordTagLine, true}};
constexpr float kConfidence = 0.85F;
constexpr std::size_t kExaminedLines = 40;

const Regex& section_re() {
  static const Regex& re = *new Regex(R"(^\s*\[[a-zA-Z0-9_.\-]+\]\s*(#.*)?$)");
  return re;
}

const Regex& key_re() {
  static const Regex& re = *new Regex(R"(^\s*[a-zA-Z0-9_.\-]+\s*(=\s*))");
  return re;
}

// Whether section_re or key_re may match, read over the ASCII head of the
// line: white space, then "[" and a key and "]" for a section, or a key, white
// space and "=" for a key. A byte past ASCII may be Unicode white space, so
// from there on the patterns decide.
bool may_be_section_or_key(std::string_view line) {
  const auto is_key_char = [](unsigned char b) {
    return text::is_ascii_letter(b) || text::is_ascii_digit(b) || b == '_' || b == '.' ||
           b == '-';
  };
  const auto byte = [&](std::size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0; };
  std::size_t i = 0;
  while (text::is_ascii_whitespace(byte(i))) ++i;
  if (byte(i) >= 0x80) return true;
  const bool section = byte(i) == '[';
  if (section) ++i;
  const std::size_t key = i;
  while (is_key_char(byte(i))) ++i;
  if (i == key) return false;
  if (section) return byte(i) == ']';
  while (text::is_ascii_whitespace(byte(i))) ++i;
  return byte(i) == '=' || byte(i) >= 0x80;
}

// Two thirds of the examined lines must be a configuration's own.
constexpr std::size_t kRecognisedShareMultiplier = 2;
constexpr std::size_t kRecognisedShareDivisor = 3;

// "NAME=value" with the name in capitals and nothing between it and "=": the
// shape of every line of an environment dump.
bool is_environment_assignment(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (const char c : line.substr(0, eq)) {
    if (!(text::is_ascii_upper(c) || text::is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

// A value that goes on over the next lines: an array or inline table whose
// brackets are still open, or a multi-line string still unclosed.
class ValueSpan {
 public:
  bool is_open() const { return depth_ > 0 || in_string_; }

  // Reads one more line of the value.
  void add(std::string_view part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (part.compare(i, 3, "\"\"\"") == 0 || part.compare(i, 3, "\'\'\'") == 0) {
        in_string_ = !in_string_;
        i += 2;
        continue;
      }
      if (in_string_) continue;
      const char c = part[i];
      if (c == '"' || c == '\'') {
        // A one-line string: its brackets are text.
        const std::size_t close = part.find(c, i + 1);
        if (close == std::string_view::npos) return;
        i = close;
      } else if (c == '#') {
        return;
      } else if (c == '[' || c == '{') {
        ++depth_;
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        --depth_;
      }
    }
  }

 private:
  std::size_t depth_ = 0;
  bool in_string_ = false;
};

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool ok = text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Writes a TOML document canonically: in every table the plain values first,
// then the sub-tables and arrays of tables, each group in ascending byte
// order of the keys (the reader's tables keep that order).
class TomlWriter {
 public:
  std::string take() { return std::move(out_); }

  // Writes `table` (at `path`) after all the others instead of in its place:
  // the table a document leaves open, whose keys a following part continues.
  void write_last(const toml::table& table, std::vector<std::string_view> path, bool array_element) {
    last_ = &table;
    last_path_ = std::move(path);
    last_is_element_ = array_element;
  }

  void write_document(const toml::table& document) {
    std::vector<std::string_view> path;
    write_table(document, path, false);
    if (last_ == nullptr) return;
    write_header(last_path_, last_is_element_);
    write_values(*last_);
  }

  void write_table(const toml::table& table, std::vector<std::string_view>& path, bool array_element) {
    bool has_values = false;
    bool has_sections = false;
    for (auto&& [key, node] : table) {
      (is_section(node) ? has_sections : has_values) = true;
    }
    if (&table != last_) {
      // A table that holds only sub-tables needs no header of its own.
      if (!path.empty() && (array_element || has_values || !has_sections)) write_header(path, array_element);
      write_values(table);
    }
    for (auto&& [key, node] : table) {
      if (!is_section(node)) continue;
      path.push_back(key.str());
      if (const toml::table* sub = node.as_table()) {
        write_table(*sub, path, false);
      } else {
        for (const toml::node& element : *node.as_array()) write_table(*element.as_table(), path, true);
      }
      path.pop_back();
    }
  }

 private:
  void write_values(const toml::table& table) {
    for (auto&& [key, node] : table) {
      if (is_section(node)) continue;
      write_key(key.str());
      out_ += " = ";
      write_value(node);
      out_.push_back('\n');
    }
  }

  // A table or an array of tables written under its own header.
  static bool is_section(const toml::node& node) {
    if (const toml::table* table = node.as_table()) return !table->is_inline();
    const toml::array* array = node.as_array();
    if (array == nullptr || !array->is_array_of_tables()) return false;
    for (const toml::node& element : *array) {
      if (element.as_table()->is_inline()) return false;
    }
    return true;
  }

  void write_header(const std::vector<std::string_view>& path, bool array_element) {
    if (!out_.empty()) out_.push_back('\n');
    out_ += array_element ? "[[" : "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i > 0) out_.push_back('.');
      write_key(path[i]);
    }
    out_ += array_element ? "]]\n" : "]\n";
  }

  void write_key(std::string_view key) {
    if (is_bare_key(key)) {
      out_ += key;
    } else {
      write_string(key);
    }
  }

  // A literal string where it spares escapes (Windows paths), else a basic string.
  void write_string(std::string_view s) {
    bool controls = false;
    for (const char c : s) controls = controls || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (!controls && s.find('\'') == std::string_view::npos && s.find_first_of("\\\"") != std::string_view::npos) {
      out_.push_back('\'');
      out_ += s;
      out_.push_back('\'');
      return;
    }
    out_.push_back('"');
    for (const char c : s) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            constexpr char kHex[] = "0123456789ABCDEF";
            out_ += "\\u00";
            out_.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
            out_.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
          } else {
            out_.push_back(c);
          }
      }
    }
    out_.push_back('"');
  }

  void write_float(double value) {
    if (std::isnan(value)) {
      out_ += "nan";
    } else if (std::isinf(value)) {
      out_ += value < 0 ? "-inf" : "inf";
    } else {
      append_json_float(out_, value);  // the same layout is a valid TOML float
    }
  }

  template <typename T>
  void write_printed(const T& value) {
    std::ostringstream printed;
    printed << value;
    out_ += printed.str();
  }

  void write_value(const toml::node& node) {
    switch (node.type()) {
      case toml::node_type::string:
        write_string(node.as_string()->get());
        return;
      case toml::node_type::integer: {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, node.as_integer()->get());
        out_.append(buf, res.ptr);
        return;
      }
      case toml::node_type::floating_point:
        write_float(node.as_floating_point()->get());
        return;
      case toml::node_type::boolean:
        out_ += node.as_boolean()->get() ? "true" : "false";
        return;
      case toml::node_type::date:
        write_printed(node.as_date()->get());
        return;
      case toml::node_type::time:
        write_printed(node.as_time()->get());
        return;
      case toml::node_type::date_time:
        write_printed(node.as_date_time()->get());
        return;
      case toml::node_type::array: {
        out_.push_back('[');
        bool first = true;
        for (const toml::node& element : *node.as_array()) {
          if (!first) out_ += ", ";
          first = false;
          write_value(element);
        }
        out_.push_back(']');
        return;
      }
      case toml::node_type::table: {
        const toml::table& table = *node.as_table();
        if (table.empty()) {
          out_ += "{}";
          return;
        }
        out_ += "{ ";
        bool first = true;
        for (auto&& [key, value] : table) {
          if (!first) out_ += ", ";
          first = false;
          write_key(key.str());
          out_ += " = ";
          write_value(value);
        }
        out_ += " }";
        return;
      }
      case toml::node_type::none:
        return;
    }
  }

  std::string out_;
  const toml::table* last_ = nullptr;
  std::vector<std::string_view> last_path_;
  bool last_is_element_ = false;
};

}  // namespace

bool is_config_like(std::string_view text, std::size_t min_keys) {
  std::size_t sections = 0;
  std::size_t keys = 0;
  std::size_t counted = 0;     // lines that are no blank and no comment
  std::size_t recognised = 0;  // sections, keys and the lines of a value that spans lines
  bool env_style_only = true;
  bool keys_all_indented = true;
  ValueSpan open_value;
  std::size_t pos = 0;
  for (std::size_t examined = 0; examined < kExaminedLines && pos < text.size(); ++examined) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (open_value.is_open()) {
      ++counted;
      ++recognised;
      open_value.add(line);
      continue;
    }
    const std::string_view body = text::trim_start(line);
    if (body.empty() || body.front() == ';' || body.front() == '#') continue;
    // A unified diff of a config file holds key lines as context: it is a diff.
    if (line.starts_with("@@ -")) return false;
    ++counted;
    if (!may_be_section_or_key(line)) continue;
    if (section_re().is_match(line)) {
      ++sections;
      ++recognised;
    } else if (auto key = key_re().captures(line)) {
      ++keys;
      ++recognised;
      env_style_only = env_style_only && is_environment_assignment(line);
      keys_all_indented = keys_all_indented && body.size() != line.size();
      open_value = ValueSpan{};
      open_value.add(line.substr(key->end()));
    }
  }
  // An environment dump ("PATH=/usr/bin" on every line) is no configuration
  // file; neither is source code or a test report with a few assignments in
  // it: two thirds of the lines must be sections, keys or their values.
  if (sections == 0 && env_style_only) return false;
  // Assignments that are all indented and stand under no section are the
  // body of a function or block of source code ("        self._level = 0"),
  // which a rendering as a document would regroup.
  if (sections == 0 && keys_all_indented) return false;
  if (kRecognisedShareDivisor * recognised < kRecognisedShareMultiplier * counted) return false;
  return (sections > 0 && keys > 0) || keys >= min_keys;
}

std::optional<std::string> render_toml(std::string_view text) {
  if (check_toml_guard(text) != TomlGuard::kFits) return std::nullopt;
  try {
    const toml::table document = toml::parse(text);
    TomlWriter writer;
    std::vector<std::string_view> path;
    writer.write_table(document, path, false);
    return writer.take();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Detection TomlIniPlugin::detect(const Slice& slice) const {
  return Detection{is_config_like(slice.text(), min_keys_), kConfidence};
}

// A match needs a key line, which holds a "=". With two or more keys needed
// (or a section line and a key line) it also needs two lines.
bool TomlIniPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  if (min_keys_ == 0) return true;
  return profile.has_byte('=') && (min_keys_ == 1 || profile.has_byte('\n'));
}

namespace {

// Whether a TOML text holds a comment: a "#" outside its strings (basic,
// literal, and their multi-line forms).
bool holds_toml_comment(std::string_view text) {
  if (text.find('#') == std::string_view::npos) return false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '#') return true;
    if (c != '"' && c != '\'') {
      ++i;
      continue;
    }
    const bool multi = text.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''");
    const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
    std::size_t at = i + close.size();
    while (at < text.size() && text.substr(at, close.size()) != close) {
      if (!multi && text[at] == '\n') break;
      at += c == '"' && text[at] == '\\' ? 2 : 1;
    }
    i = std::min(text.size(), at + close.size());
  }
  return false;
}

constexpr std::string_view kOpenTable = "[brevitron-context-table]\n";
constexpr std::string_view kTrailingKey = "\nbrevitron-context-key = 0\n";

// The path of the table that holds `key` in `table`, the last element of an
// array of tables standing for the array (a key after the document lands
// there); false when no table holds it.
bool find_key_path(const toml::table& table, std::string_view key, std::vector<std::string>& path) {
  if (table.contains(key)) return true;
  for (auto&& [name, node] : table) {
    const toml::table* sub = node.as_table();
    if (const toml::array* array = node.as_array(); array != nullptr && array->is_array_of_tables() && !array->empty()) {
      sub = array->back().as_table();
    }
    if (sub == nullptr || sub->is_inline()) continue;
    path.emplace_back(name.str());
    if (find_key_path(*sub, key, path)) return true;
    path.pop_back();
  }
  return false;
}

// The canonical rendering, but with the table the text leaves open written
// last, as it stands in the text: a key that follows the text (in the next
// part of a long document) then lands in the same table. An element of an
// array of tables moves only when it has no sub-tables, which would land on
// the element before it.
std::optional<std::string> render_toml_leaving_open(std::string_view text) {
  if (check_toml_guard(text) != TomlGuard::kFits) return std::nullopt;
  try {
    const toml::table document = toml::parse(text);
    std::string probed(text);
    probed.append(kTrailingKey);
    const toml::table probe = toml::parse(probed);
    std::vector<std::string> open_path;
    TomlWriter writer;
    if (find_key_path(probe, "brevitron-context-key", open_path) && !open_path.empty()) {
      const toml::table* open = &document;
      bool element = false;
      for (const std::string& name : open_path) {
        const toml::node* node = open->get(name);
        element = node != nullptr && node->is_array();
        open = node == nullptr ? nullptr : element ? node->as_array()->back().as_table() : node->as_table();
        if (open == nullptr) return std::nullopt;
      }
      const bool has_sections = std::any_of(open->begin(), open->end(), [](auto&& member) {
        const toml::table* sub = member.second.as_table();
        const toml::array* array = member.second.as_array();
        return (sub != nullptr && !sub->is_inline()) || (array != nullptr && array->is_array_of_tables());
      });
      if (!element || !has_sections) {
        writer.write_last(*open, std::vector<std::string_view>(open_path.begin(), open_path.end()), element);
      }
    }
    // The path's names live in `open_path` until the writer is done.
    writer.write_document(document);
    return writer.take();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether `rendering` means what `text` means where the text stands: a long
// document is read in parts, so keys before a part's first table header belong
// to the table the part before left open, and keys after it to the table this
// part leaves open. The rendering reorders tables (and may write dotted keys
// as tables), so both are parsed between an open table and a trailing key; a
// rendering that moves either to another table is not used.
bool keeps_meaning_in_context(std::string_view text, std::string_view rendering) {
  const auto in_context = [&](std::string_view body) {
    std::string framed;
    framed.reserve(kOpenTable.size() + body.size() + kTrailingKey.size());
    framed.append(kOpenTable).append(body).append(kTrailingKey);
    return toml::parse(framed);
  };
  try {
    return in_context(text) == in_context(rendering);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string TomlIniPlugin::compress_text(std::string_view text) const {
  // Comments are what a reader of a configuration file is told by hand (why a
  // version is pinned, what a commented-out key would do): the rendering
  // drops them, so a commented document stays as it is.
  if (holds_toml_comment(text)) return std::string(text);
  std::optional<std::string> rendering = render_toml_leaving_open(text);
  if (!rendering || !keeps_meaning_in_context(text, *rendering)) return std::string(text);
  // A printed file comes back as written: its key order, its arrays over
  // several lines and its spacing are what the reader asked to see. Only a
  // text that already is the rendering is written as a record.
  if (*rendering != text) return std::string(text);
  std::string record;
  record.reserve(kRecordTag.size() + rendering->size());
  record.append(kRecordTag);
  record.append(*rendering);
  return prefer_non_expanding(text, std::move(record));
}

PluginResult TomlIniPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text()), name());
}

// The record's tag line goes wherever it stands (a document cut into several
// slices has one in front of each part); the document's lines are final as
// they are, apart from their references, which decompress expands last.
std::optional<std::string> TomlIniPlugin::restore(std::string_view text, const Dictionary& /*dict*/) const {
  return rewrite_tagged_lines(kRestored, text,
                              [](std::string_view line, std::string& /*out*/) { return line == kRecordTagLine; });
}

RestoreShapes TomlIniPlugin::restore_shapes() const { return {kRestored, {}, false}; }

std::string TomlIniPlugin::normalize(std::string_view text) const {
  return render_toml(text).value_or(std::string(text));
}

}  // namespace brevitron
