#include "plugins/smart_code_plugin/smart_code_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/model_tokens.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace brevitron {
namespace {

constexpr float kCodeConfidence = 0.8F;
// The largest slice the slicer makes, so no honest run of spaces is longer.
// Longer runs are written as several markers; longer counts read back stay text.
constexpr std::uint64_t kMaxSpaceRun = 131072;

// Source shapes no log line takes: a slice holding one is given back as written
// (the fallback would trim its trailing blanks and turn its tabs into spaces).
constexpr std::string_view kCodePhrases[] = {"public class", "function ", "const ", "import ", "#include ",
                                             ") {\n", "def ", "func ", "fn "};

const AhoCorasick& code_phrases() {
  static const AhoCorasick& matcher =
      *new AhoCorasick(std::vector<std::string>(std::begin(kCodePhrases), std::end(kCodePhrases)));
  return matcher;
}

bool is_code_slice_type(SliceType type) {
  switch (type) {
    case SliceType::kCodeBlock:
    case SliceType::kVueComponent:
    case SliceType::kReactComponent:
    case SliceType::kAngularComponent:
    case SliceType::kSvelteComponent:
      return true;
    default:
      return false;
  }
}

// Writes `count` spaces as markers (at most kMaxSpaceRun each); a single space stays a space.
void append_space_run(std::string& out, std::uint64_t count) {
  while (count >= 2) {
    const std::uint64_t chunk = count < kMaxSpaceRun ? count : kMaxSpaceRun;
    fmt::format_to(std::back_inserter(out), "$S|{}", chunk);
    count -= chunk;
  }
  if (count == 1) out.push_back(' ');
}

// Whether "$S|" and the length of `run` cost a model fewer tokens than the
// run of spaces itself. Tokenizers read a run of dozens of spaces as one
// token, so only runs of hundreds gain from a marker.
bool marker_pays(std::string_view run) {
  char marker[32];
  const auto written = fmt::format_to_n(marker, sizeof marker, "$S|{}", std::min<std::size_t>(run.size(), kMaxSpaceRun));
  return estimated_model_tokens(std::string_view(marker, written.size)) < estimated_model_tokens(run);
}

// Steps 1 and 2 of a line: "$" doubled where `double_dollars`, runs of
// spaces as markers where they pay.
void escape_line(std::string& out, std::string_view line, bool double_dollars) {
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '$' && double_dollars) {
      out += "$$";
      ++i;
      continue;
    }
    if (c != ' ') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < line.size() && line[end] == ' ') ++end;
    const std::uint64_t run = end - i;
    if (run < 2 || !marker_pays(line.substr(i, run))) {
      out.append(line.substr(i, run));
    } else if (end < line.size() && text::is_ascii_digit(line[end])) {
      // The reader takes the whole digit run as the count, so a digit may not
      // follow a marker: the last space of the run is written as itself.
      append_space_run(out, run - 1);
      out.push_back(' ');
    } else {
      append_space_run(out, run);
    }
    i = end;
  }
}

std::size_t digit_run_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text::is_ascii_digit(text[pos])) ++pos;
  return pos;
}

void restore_into(std::string& out, std::string_view line, const Dictionary& dict) {
  std::size_t copied = 0;
  std::size_t pos = line.find('$');
  while (pos != std::string_view::npos) {
    out.append(line.substr(copied, pos - copied));
    const std::string_view rest = line.substr(pos);
    std::size_t next = pos + 1;
    if (rest.starts_with("$S|") && rest.size() > 3 && text::is_ascii_digit(rest[3])) {
      next = digit_run_end(line, pos + 3);
      const std::string_view digits = line.substr(pos + 3, next - pos - 3);
      const std::optional<std::uint64_t> count = text::parse_decimal(digits);
      const std::size_t written = next - pos;
      if (count && *count <= kMaxSpaceRun && (*count <= written || ExpansionBudget::charge(*count - written))) {
        out.append(*count, ' ');
      } else {
        // Untrusted input: a count no compression writes is not a reason to allocate.
        out.append(line.substr(pos, next - pos));
      }
    } else if (rest.starts_with("$PK") && rest.size() > 3 && text::is_ascii_digit(rest[3])) {
      next = digit_run_end(line, pos + 3);
      out += dict.resolve_or_self(line.substr(pos, next - pos));
    } else if (rest.starts_with("$$")) {
      out.push_back('$');
      next = pos + 2;
    } else {
      out.push_back('$');
    }
    copied = next;
    pos = line.find('$', next);
  }
  out.append(line.substr(copied));
}

// Whether `line` holds a marker: "$S|" or "$PK" and a digit, or "$$".
bool holds_marker(std::string_view line) {
  for (std::size_t pos = line.find('$'); pos != std::string_view::npos; pos = line.find('$', pos + 1)) {
    const std::string_view rest = line.substr(pos);
    if (rest.starts_with("$$")) return true;
    if ((rest.starts_with("$S|") || rest.starts_with("$PK")) && rest.size() > 3 && text::is_ascii_digit(rest[3])) return true;
  }
  return false;
}

// A "$PK" reference alone needs no restore of this plugin's: decompress
// expands it wherever it stands.
constexpr RestoreTrigger kRestored[] = {{"$$", false}, {"$S|", false}};

// Words that start a line of code only: declarations, imports, directives.
constexpr std::string_view kCodeLineStarts[] = {
    "import ", "from ", "def ", "class ", "async def ", "#include ", "#include<", "#define ", "#ifndef ", "#ifdef ",
    "#if ", "#endif", "#pragma ", "package ", "func ", "fn ", "pub ", "use ", "mod ", "impl ", "struct ", "enum ",
    "typedef ", "static ", "extern ", "const ", "let ", "var ", "export ", "function ", "public ", "private ",
    "namespace ", "template", "interface ", "type ", "return ", "void ", "int ", "module.exports",
};

bool is_code_line(std::string_view line) { return text::starts_with_any(text::trim_start(line), kCodeLineStarts); }

// What a shell prompt line typed ("$ make", "dev@box:~/src$ make",
// "~/src$ make"); nullopt for any other line.
std::optional<std::string_view> typed_after_prompt(std::string_view line) {
  if (line.starts_with("$ ")) return line.substr(2);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space < 2) return std::nullopt;
  // A prompt naming the user and host, or the directory: one word ending in "$".
  const std::string_view prompt = line.substr(0, space);
  const bool named = prompt.find('@') != std::string_view::npos || prompt.starts_with('~');
  if (!named || !prompt.ends_with('$')) return std::nullopt;
  return line.substr(space + 1);
}

// The command line of a file viewer ("$ cat main.go", "sed -n 1,80p a.py",
// "dev@box:~/src$ head -n 80 a.py").
bool is_viewer_command(std::string_view line) {
  return text::starts_with_any(typed_after_prompt(line).value_or(line),
                               {"cat ", "head ", "tail ", "sed ", "less ", "more ", "bat ", "nl "});
}

// How a source file opens: a shebang, a comment, a docstring or a line of code.
bool opens_as_source(std::string_view line) {
  return text::starts_with_any(line, {"#!/", "/*", "//", "# ", "\"\"\"", "'''"}) || is_code_line(line);
}

// The example trace of a docstring: a trace's head whose frames are elided
// ("..."), as Python prints none. Inside a source file it is the file's own
// text, which the reader of traces would sum up as if the program had failed.
bool opens_doctest_trace(std::string_view text) {
  const auto lines = text::lines(text.substr(0, 512), text::LineBreaks::kLf);
  return lines.size() >= 2 && text::trim(lines[0]) == "Traceback (most recent call last):" &&
         text::trim(lines[1]) == "...";
}

// A source file's head holds at least this many lines that only code starts with.
constexpr std::size_t kMinCodeLines = 3;

}  // namespace

// Cut into slices, a source file's pieces were read as the outputs they
// resemble (a docstring's example trace, a comment's list, a block of aligned
// declarations) and rewritten: read whole, every line comes back as written.
bool SmartCodePlugin::reads_whole(std::string_view head, std::string_view tail) const {
  if (opens_doctest_trace(head)) return true;
  std::size_t code_lines = 0;
  bool opened = false;
  bool under_command = false;
  std::size_t command_end = 0;
  for (std::string_view line : text::lines(head, text::LineBreaks::kLf)) {
    if (!opened) {
      if (text::trim(line).empty()) continue;
      if (!under_command && is_viewer_command(line)) {
        under_command = true;
        command_end = static_cast<std::size_t>(line.data() - head.data()) + line.size();
        continue;
      }
      if (!opens_as_source(line)) return false;
      opened = true;
    } else if (typed_after_prompt(line)) {
      return false;  // the next command of a shell transcript
    }
    if (is_code_line(line)) ++code_lines;
  }
  if (code_lines < kMinCodeLines) return false;
  // A short input's tail is all of it: the viewer's own command line at its
  // head is no later command.
  if (under_command && tail.starts_with(head)) tail.remove_prefix(command_end);
  const auto prompts = text::lines(tail, text::LineBreaks::kLf);
  return std::none_of(prompts.begin(), prompts.end(),
                      [](std::string_view line) { return typed_after_prompt(line).has_value(); });
}

std::string restore_line(std::string_view line, const Dictionary& dict) {
  std::string out;
  out.reserve(line.size());
  restore_into(out, line, dict);
  return out;
}

Detection SmartCodePlugin::detect(const Slice& slice) const {
  if (is_code_slice_type(slice.slice_type)) return Detection{true, kCodeConfidence};
  return Detection{code_phrases().contains_any(slice.text()), kCodeConfidence};
}

// Code slices match whatever they hold; other slices need a code phrase.
bool SmartCodePlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  return is_code_slice_type(slice.slice_type) ||
         std::any_of(std::begin(kCodePhrases), std::end(kCodePhrases),
                     [&](std::string_view phrase) { return profile.may_contain(phrase); });
}

std::string SmartCodePlugin::compress_text(std::string_view input, const DictionaryEngine& /*dict*/) const {
  std::string candidate;
  candidate.reserve(input.size() + 16);
  // Decompress unescapes only the lines that hold a marker, so a "$" is
  // doubled only on those: a line of shell or Perl keeps its "$" as written,
  // where doubling each cost a model a token or more apiece.
  std::string comparison;
  comparison.reserve(input.size());
  std::string plain;
  for (std::string_view line : text::lines(input, text::LineBreaks::kLf)) {
    const bool marked = holds_marker(line);
    // Identifiers stay as written: they are no package names, and a
    // reference to one costs a model about as many tokens as the name.
    plain.clear();
    escape_line(plain, line, marked);
    if (!marked && holds_marker(plain)) {
      // A space marker went in: the line is now unescaped on the way back.
      plain.clear();
      escape_line(plain, line, true);
    }
    candidate += plain;
    candidate.push_back('\n');
  }
  // The fallback is the input as written, escaped on the same lines.
  for (std::size_t begin = 0; begin < input.size();) {
    const std::size_t lf = input.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? input.size() : lf + 1;
    const std::string_view raw = input.substr(begin, end - begin);
    if (holds_marker(raw)) {
      for (char c : raw) {
        if (c == '$') comparison.push_back('$');
        comparison.push_back(c);
      }
    } else {
      comparison.append(raw);
    }
    begin = end;
  }
  return prefer_non_expanding(comparison, std::move(candidate));
}

PluginResult SmartCodePlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                       Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text(), dict), name());
}

std::optional<std::string> SmartCodePlugin::restore(std::string_view text, const Dictionary& dict) const {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos;) {
    const std::size_t begin = dollar == 0 || text.rfind('\n', dollar - 1) == std::string_view::npos
                                  ? 0
                                  : text.rfind('\n', dollar - 1) + 1;
    const std::size_t lf = text.find('\n', dollar);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text.substr(begin, end - begin);
    if (!is_literal_line(line) && holds_marker(line)) {
      if (out.empty()) out.reserve(text.size() + text.size() / 4);
      out.append(text.substr(copied, begin - copied));
      out.push_back(kLiteralMark);
      restore_into(out, line, dict);
      out.push_back('\n');
      copied = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    dollar = lf == std::string_view::npos ? std::string_view::npos : text.find('$', lf);
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

RestoreShapes SmartCodePlugin::restore_shapes() const { return {kRestored, {}, false}; }

}  // namespace brevitron
