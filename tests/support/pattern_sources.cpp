#include "support/pattern_sources.hpp"
#include "support/source_tree.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace brevitron::test_support {
namespace {

bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Unescapes the body of an ordinary C++ string literal (the escapes our sources use).
std::string unescape(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out.push_back(body[i]);
      continue;
    }
    const char c = body[++i];
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'x': {
        std::size_t j = i + 1;
        int value = 0;
        while (j < body.size() && j < i + 3 && std::isxdigit(static_cast<unsigned char>(body[j])) != 0) {
          value = value * 16 + std::stoi(std::string(1, body[j]), nullptr, 16);
          ++j;
        }
        out.push_back(static_cast<char>(value));
        i = j - 1;
        break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        std::size_t j = i;
        int value = 0;
        while (j < body.size() && j < i + 3 && body[j] >= '0' && body[j] <= '7') value = value * 8 + (body[j++] - '0');
        out.push_back(static_cast<char>(value));
        i = j - 1;
        break;
      }
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

// A small cursor over one source file that knows C++ comments and literals.
class SourceCursor {
 public:
  explicit SourceCursor(std::string_view src) : src_(src) {}

  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }
  bool done() const { return pos_ >= src_.size(); }
  char peek() const { return done() ? '\0' : src_[pos_]; }

  void skip_space_and_comments() {
    while (!done()) {
      if (std::isspace(static_cast<unsigned char>(src_[pos_])) != 0) {
        ++pos_;
      } else if (src_.substr(pos_, 2) == "//") {
        const std::size_t eol = src_.find('\n', pos_);
        pos_ = eol == std::string_view::npos ? src_.size() : eol;
      } else if (src_.substr(pos_, 2) == "/*") {
        const std::size_t close = src_.find("*/", pos_ + 2);
        pos_ = close == std::string_view::npos ? src_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  // Reads one string literal at the cursor (raw or ordinary); nullopt when there is none.
  std::optional<std::string> literal() {
    if (src_.substr(pos_, 2) == "R\"") {
      const std::size_t open = src_.find('(', pos_ + 2);
      if (open == std::string_view::npos) return std::nullopt;
      const std::string close = ")" + std::string(src_.substr(pos_ + 2, open - pos_ - 2)) + "\"";
      const std::size_t end = src_.find(close, open + 1);
      if (end == std::string_view::npos) return std::nullopt;
      pos_ = end + close.size();
      return std::string(src_.substr(open + 1, end - open - 1));
    }
    if (peek() != '"') return std::nullopt;
    std::size_t i = pos_ + 1;
    while (i < src_.size() && src_[i] != '"') i += src_[i] == '\\' ? 2 : 1;
    if (i >= src_.size()) return std::nullopt;
    std::string body = unescape(src_.substr(pos_ + 1, i - pos_ - 1));
    pos_ = i + 1;
    return body;
  }

  // Text up to the bracket that closes the call (depth 0), cursor left on it.
  std::string_view rest_of_call() {
    const std::size_t start = pos_;
    int depth = 0;
    while (!done()) {
      const char c = src_[pos_];
      if (c == '(' || c == '{' || c == '[') ++depth;
      if (c == ')' || c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
      }
      ++pos_;
    }
    return src_.substr(start, pos_ - start);
  }

 private:
  std::string_view src_;
  std::size_t pos_ = 0;
};

RegexOptions read_options(std::string_view args) {
  auto set = [&](std::string_view name) {
    const std::size_t at = args.find(name);
    if (at == std::string_view::npos) return false;
    std::size_t i = at + name.size();
    while (i < args.size() && (args[i] == ' ' || args[i] == '=')) ++i;
    return args.substr(i, 4) == "true";
  };
  return RegexOptions{.caseless = set(".caseless"), .multiline = set(".multiline"), .dotall = set(".dotall")};
}

// Names after which a string literal is a pattern: `Regex(`, `Regex{`, `Regex name(`,
// `Regex::compile(` and the slicer's `build_pattern(`.
std::optional<std::size_t> construction_at(std::string_view src, std::size_t at) {
  if (at > 0 && is_ident(src[at - 1])) return std::nullopt;
  std::size_t i = at;
  for (std::string_view head :
       {std::string_view("Regex::compile"), std::string_view("build_pattern"), std::string_view("Regex")}) {
    if (src.substr(at, head.size()) != head) continue;
    i = at + head.size();
    if (i < src.size() && is_ident(src[i])) return std::nullopt;
    while (i < src.size() && src[i] == ' ') ++i;
    if (head == "Regex" && i < src.size() && is_ident(src[i])) {  // a named variable
      while (i < src.size() && is_ident(src[i])) ++i;
      while (i < src.size() && src[i] == ' ') ++i;
    }
    if (i < src.size() && (src[i] == '(' || src[i] == '{')) return i + 1;
    return std::nullopt;
  }
  return std::nullopt;
}

// The object-like macros of a file whose body is string literals alone
// (`#define NAME R"(...)" "..."`, continued over lines), by name: a pattern
// may be assembled from them, and the compiler joins their literals as if
// they stood in the call.
std::map<std::string, std::string, std::less<>> literal_macros(std::string_view src) {
  std::map<std::string, std::string, std::less<>> macros;
  for (std::size_t at = src.find("#define "); at != std::string_view::npos; at = src.find("#define ", at + 1)) {
    std::size_t i = at + 8;
    const std::size_t name_start = i;
    while (i < src.size() && is_ident(src[i])) ++i;
    if (i == name_start || i >= src.size() || src[i] == '(') continue;
    // The body runs to the first line end that no backslash continues.
    std::size_t end = i;
    while (end < src.size() && src[end] != '\n') end += src.substr(end, 2) == "\\\n" ? 2 : 1;
    std::string body(src.substr(i, end - i));
    for (std::size_t bs = body.find("\\\n"); bs != std::string::npos; bs = body.find("\\\n", bs)) body.replace(bs, 2, " ");
    SourceCursor cursor(body);
    std::string joined;
    bool any = false;
    for (;;) {
      cursor.skip_space_and_comments();
      auto piece = cursor.literal();
      if (!piece) break;
      joined += *piece;
      any = true;
    }
    cursor.skip_space_and_comments();
    if (any && cursor.done()) macros.emplace(std::string(src.substr(name_start, i - name_start)), std::move(joined));
  }
  return macros;
}

// The macro named at the cursor, cursor moved past its name; nullopt when none is.
std::optional<std::string> macro_at(std::string_view src, SourceCursor& cursor,
                                    const std::map<std::string, std::string, std::less<>>& macros) {
  std::size_t end = cursor.pos();
  while (end < src.size() && is_ident(src[end])) ++end;
  const auto it = macros.find(src.substr(cursor.pos(), end - cursor.pos()));
  if (end == cursor.pos() || it == macros.end()) return std::nullopt;
  cursor.seek(end);
  return it->second;
}

void scan_file(const std::filesystem::path& file, const std::filesystem::path& root, std::vector<PatternSource>& out) {
  std::ifstream in(file, std::ios::binary);
  const std::string src{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string rel = file.lexically_relative(root).generic_string();
  const auto macros = literal_macros(src);
  for (std::size_t at = src.find_first_of("Rb"); at != std::string::npos; at = src.find_first_of("Rb", at + 1)) {
    const auto open = construction_at(src, at);
    if (!open) continue;
    SourceCursor cursor(src);
    cursor.seek(*open);
    std::string pattern;
    bool any = false;
    for (;;) {
      cursor.skip_space_and_comments();
      auto piece = cursor.literal();
      if (!piece) piece = macro_at(src, cursor, macros);
      if (!piece) break;
      pattern += *piece;
      any = true;
    }
    if (!any) continue;
    RegexOptions options;
    if (cursor.peek() == ',') options = read_options(cursor.rest_of_call());
    const auto line = 1 + std::count(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    out.push_back({rel + ":" + std::to_string(line), std::move(pattern), options});
    at = cursor.pos();
  }
}

std::string repeat_to(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() + unit.size() <= size) out.append(unit);
  if (out.empty()) out.append(unit);
  return out;
}

// Runs of literal characters of a pattern ("Initializing ", "://", "HTTP/") in
// pattern order, the text a near-miss subject is made of. Crude on purpose: escapes of
// punctuation count as literals, anything else ends a run.
std::vector<std::string> literal_pieces(std::string_view pattern) {
  std::vector<std::string> pieces;
  std::string run;
  auto flush = [&] {
    if (run.size() >= 2) pieces.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '(' && next == '?') {
      flush();
      // Skip the group's lead-in: (?:  (?i)  (?P<name>  (?<name>  (?=  (?!  (?<=  (?<!
      std::size_t j = i + 2;
      while (j < pattern.size() && pattern[j] != ')' && pattern[j] != ':' && pattern[j] != '>' && pattern[j] != '=' &&
             pattern[j] != '!')
        ++j;
      i = j;
      continue;
    }
    if (next == '*' || next == '+' || next == '?' || next == '{') {
      flush();  // a quantified character is no fixed text
      continue;
    }
    if (c == '\\') {
      if (std::ispunct(static_cast<unsigned char>(next)) != 0 &&
          !(i + 2 < pattern.size() && std::string_view("*+?{").find(pattern[i + 2]) != std::string_view::npos)) {
        run.push_back(next);
      } else {
        flush();
      }
      ++i;
      continue;
    }
    if (c == '[') {
      flush();
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      while (j < pattern.size() && pattern[j] != ']') j += pattern[j] == '\\' ? 2 : 1;
      i = j;
      continue;
    }
    if (std::string_view("()|^$.*+?{}").find(c) != std::string_view::npos) {
      flush();
      if (c == '{') {
        while (i < pattern.size() && pattern[i] != '}') ++i;
      }
      continue;
    }
    run.push_back(c);
  }
  flush();
  return pieces;
}

}  // namespace

std::filesystem::path source_root() { return brevitron::test_support::source_tree() / "src"; }

std::vector<PatternSource> constant_patterns(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext == ".cpp" || ext == ".hpp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<PatternSource> found;
  for (const auto& file : files) scan_file(file, root, found);
  return found;
}

std::vector<Subject> pathological_subjects(std::string_view pattern, std::size_t size) {
  // Each unit repeated fills the subject; the runs and mixtures are what log
  // patterns meet in a long line that holds no record.
  static constexpr std::string_view kUnits[] = {
      "a",      "Z",          "1",       " ",    "\t",  "/",      ".",    ":",   "-",    "\"",      "'",    "[",  "]",
      "{",      "}",          "(",       ")",    "<",   "=",      "_",    "\\",  ",",    "@",       "#",    "$",  "*",
      "+",      "é",          "a a ",    "a/",   "1.",  "a.",     "a:",   "a-",  "a_",   "a1",      "aA",   "a=", "a,",
      "a\t",    "a'",         "a\"",     "a\\",  "a(",  "a\n",    " \n",  "1:",  "1-",   "1 ",      ": ",   " -", "- a",
      "a: a ",  "key=value ", "{\"a\":", "[a] ", "<a>", "0x1",    "a.b/", "/a/", "a@b.", "10.0.0.", "--a ", "$a", "%a",
      "1.1.1 ", "a a a\n",    "[[",      "{{",   "((",  "\"a\",", "a;",   "a|",  "${a",  "a>",      "1/1/"};
  std::vector<Subject> out;
  std::set<std::string> seen;
  auto add = [&](std::string name, std::string_view unit) {
    if (unit.empty() || !seen.insert(std::string(unit)).second) return;
    out.push_back({std::move(name), repeat_to(unit, size)});
  };
  for (std::string_view unit : kUnits) add("run of \"" + std::string(unit) + "\"", unit);
  // A run framed by a word on either side: what a line of padding looks like.
  for (std::string_view unit : {" ", "\t", ":", "-", "/", "."}) {
    for (std::string_view frame : {"a", "[a]"}) {
      std::string text(frame);
      text += repeat_to(unit, size > 2 * frame.size() ? size - 2 * frame.size() : 1);
      text += frame;
      if (seen.insert(text).second) {
        out.push_back(
            {"a run of \"" + std::string(unit) + "\" between two \"" + std::string(frame) + "\"", std::move(text)});
      }
    }
  }
  const std::vector<std::string> pieces = literal_pieces(pattern);
  for (const std::string& piece : pieces) {
    add("run of its literal \"" + piece + "\"", piece);
    add("its literal \"" + piece + "\" then a space", piece + " ");
    add("its literal \"" + piece + "\" then a letter", piece + "a");
    add("its literal \"" + piece + "\" then a digit", piece + "1");
  }
  // Its literals in order, with and without the last: a match all but made,
  // again and again.
  std::string all;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 == pieces.size() && i > 0) add("its literals but the last, in order", all);
    all += pieces[i];
  }
  add("its literals in order", all);
  add("its literals in order then a space", all + " ");
  // One opening literal, then a long run: the shape that costs an anchored pattern most.
  if (!pieces.empty()) {
    for (std::string_view unit : {" ", "a", "a ", "1.", "/", "-", ":", "\t", "a:", "(", ")"}) {
      std::string text =
          pieces.front() + repeat_to(unit, size > pieces.front().size() ? size - pieces.front().size() : 1);
      if (seen.insert(text).second)
        out.push_back({"its first literal then a run of \"" + std::string(unit) + "\"", std::move(text)});
    }
  }
  return out;
}

}  // namespace brevitron::test_support
