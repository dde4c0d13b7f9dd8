// Paths of build logs: include directories, object and source files become
// readable path tokens while lines are standardised, and the finished text
// gets an inline "paths: " dictionary, or its tokens expanded back when that
// is the shorter form.

#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/path_optimizer/path_optimizer.hpp"
#include "core/path_optimizer/token_boundary.hpp"
#include "core/text/ascii.hpp"
#include "core/utils/roi.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// Per thread: chunks compressed on several workers never share one compiled
// instance. A path needs a lead-in, so a path that starts a text is left alone.
const Regex& path_re() {
  thread_local const Regex re(
      R"re((?P<pre>-[IL]|[ \t("'\(])(?P<path>(?:[a-zA-Z]:\\|[/.])[\w\.\-\+_~=@#]+(?:[/\\][\w\.\-\+_~=@#]+)*))re");
  return re;
}

const Regex& path_token_re() {
  static const Regex& re = *new Regex(R"(\$P\d+)");
  return re;
}

// The inline dictionary of build logs lists a token used only once as well
// (the process-wide default asks for two uses).
constexpr PathDictionaryOptions kGccPathDictionaryOptions{2, 2, 0, 0, 1, 1, true, true};

// Whether path_token_re matches: a "$P" followed by an ASCII digit settles it;
// its "\d" takes digits beyond ASCII as well, so a "$P" followed by a byte
// beyond ASCII leaves the answer to the pattern.
bool holds_path_token(std::string_view text) {
  bool unsure = false;
  for (std::size_t at = text.find("$P"); at != std::string_view::npos; at = text.find("$P", at + 2)) {
    if (at + 2 >= text.size()) break;
    const unsigned char next = static_cast<unsigned char>(text[at + 2]);
    if (text::is_ascii_digit(next)) return true;
    unsure = unsure || next >= 0x80;
  }
  return unsure && path_token_re().is_match(text);
}

// Whether a path of path_re may start at `at`: right after one of its
// lead-ins.
bool follows_lead_in(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  const char b = text[at - 1];
  if (b == ' ' || b == '\t' || b == '(' || b == '"' || b == '\'') return true;
  return (b == 'I' || b == 'L') && at >= 2 && text[at - 2] == '-';
}

// Whether path_re may match: a lead-in, then "/", "." or a drive ("C:\").
// Those parts of the pattern are ASCII and it is not caseless, so the bytes
// settle it. Most lines of a build log hold paths only at their start, where
// no lead-in stands, and searching them for the few bytes a path starts with
// costs far less than running the pattern.
bool may_hold_path(std::string_view text) {
  for (const char start : {'/', '.'}) {
    for (std::size_t at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
      if (follows_lead_in(text, at)) return true;
    }
  }
  for (std::size_t at = text.find(":\\", 1); at != std::string_view::npos; at = text.find(":\\", at + 1)) {
    if (text::is_ascii_letter(text[at - 1]) && follows_lead_in(text, at - 1)) return true;
  }
  return false;
}

bool has_separator(std::string_view path) {
  return path.find('/') != std::string_view::npos || path.find('\\') != std::string_view::npos;
}

}  // namespace

std::string_view GccLogPlugin::replace_paths_in_text(std::string_view text, const DictionaryEngine& dict,
                                                     Arena& arena) {
  // A match changes the text only with a path separator in its path or a
  // "-I" or "-L" lead-in; without any of them the text comes back as it is.
  if (text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos &&
      text.find("-I") == std::string_view::npos && text.find("-L") == std::string_view::npos) {
    return text;
  }
  if (!may_hold_path(text)) return text;
  // Looked up once: a lookup by name on every match scans the name table.
  static const std::size_t kPre = *path_re().group_index("pre");
  static const std::size_t kPath = *path_re().group_index("path");
  bool matched = false;
  std::string out = path_re().replace_all(text, [&](const Captures& c) {
    matched = true;
    const std::string_view pre = c.str(kPre);
    const std::string_view path = c.str(kPath);
    if (!has_separator(path) && pre != "-I" && pre != "-L") return std::string(c.str(0));
    std::string replacement(pre);
    replacement += dict.skeletonize_path(dict.add_path_layered(path));
    return replacement;
  });
  if (!matched) return text;
  return arena.store(out);
}

namespace gcc_log {

std::string finalize_gcc_compaction(std::string_view input, std::string_view compacted, const DictionaryEngine& dict) {
  DictionaryManager* manager = dict.manager();
  std::string chosen = prefer_non_expanding(
      input, append_optimized_inline_path_dictionary_with_options(compacted, manager, kGccPathDictionaryOptions));
  if (chosen != input || !holds_path_token(compacted)) return chosen;
  // The records may still win without the dictionary line's overhead.
  if (manager == nullptr) return chosen;
  return prefer_non_expanding(input, expand_known_path_tokens(compacted, [manager](std::string_view token) {
                                return manager->path_of(token);
                              }));
}

}  // namespace gcc_log
}  // namespace brevitron
