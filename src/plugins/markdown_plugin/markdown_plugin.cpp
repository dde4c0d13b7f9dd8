#include "plugins/markdown_plugin/markdown_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <utility>

namespace brevitron {
namespace {

// Evidence weights. A match needs more than a link alone: a link turns up in
// any prose, a heading or a link together with a list or an image is Markdown.
constexpr float kHeadingWeight = 0.4F;
constexpr float kLinkWeight = 0.3F;
constexpr float kImageWeight = 0.3F;
constexpr float kListWeight = 0.2F;
constexpr float kThreshold = 0.3F;

const Regex& query_link_re() {
  static const Regex& re = *new Regex(R"((\[[^\]\n]*\]\([^)\s]*)\?[^)\n]*\))");
  return re;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// An inline http(s) link, an inline http(s) image and a one-line HTML
// comment. Built once, shared read-only.
const Regex& markdown_link_re() {
  static const Regex& re = *new Regex(R"(\[(?P<text>.*?)\]\((?P<url>https?://[^\s\)]+)\))");
  return re;
}

const Regex& markdown_image_re() {
  static const Regex& re = *new Regex(R"(!\[(?P<alt>.*?)\]\((?P<url>https?://[^\s\)]+)\))");
  return re;
}

const Regex& markdown_comment_re() {
  static const Regex& re = *new Regex(R"(<!--.*?-->)");
  return re;
}

// An ATX heading: one to six "#", a space and a title ("#!/bin/sh",
// "#include" and "#define" have no space after their sign).
bool is_atx_heading(std::string_view line) {
  const std::size_t level = line.find_first_not_of('#');
  return level >= 1 && level <= 6 && level != std::string_view::npos && line.size() > level + 1 && line[level] == ' ' &&
         line.find_first_not_of(' ', level) != std::string_view::npos;
}

// The underline of a heading written over two lines: "===" or "---" and longer.
bool is_setext_underline(std::string_view line) {
  const std::string_view trimmed = text::trim_end(line);
  return trimmed.size() >= 3 && (trimmed.find_first_not_of('=') == std::string_view::npos ||
                                 trimmed.find_first_not_of('-') == std::string_view::npos);
}

// The command line of a file viewer ("$ cat README.md", "sed -n 1,80p
// docs/api.md"), as an agent's tool returns a file under it.
bool is_viewer_command(std::string_view line) {
  if (line.starts_with("$ ")) line.remove_prefix(2);
  return text::starts_with_any(line, {"cat ", "head ", "tail ", "sed ", "less ", "more ", "bat ", "nl "});
}

// Whether a line holds a command's option ("-l", "--diff") after its first
// word: a command line, not a title, though a rule may stand under it (a
// log's first rule of "-" under `svn log --diff -l 2`).
bool has_command_option(std::string_view line) {
  bool first_word = true;
  for (std::string_view word : text::split_whitespace(line)) {
    if (!std::exchange(first_word, false) && word.size() > 1 && word[0] == '-') {
      const char c = word[1] == '-' && word.size() > 2 ? word[2] : word[1];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    }
  }
  return false;
}

// Whether the first lines of `head` open a document with its title: a
// heading, after a viewer's command line, a title block ("% Title") or
// one-line comments if any.
bool opens_with_heading(std::string_view head) {
  std::string_view previous;
  bool first = true;
  for (std::string_view line : text::lines(head.substr(0, 4096), text::LineBreaks::kLf)) {
    line = text::trim_end(line);
    if (line.empty()) {
      if (!previous.empty()) return false;
      continue;
    }
    if (std::exchange(first, false) && (line.starts_with("$ ") || is_viewer_command(line))) {
      // Another command's output is no document, though a rule of "-" may follow its line (`svn log`).
      if (!is_viewer_command(line)) return false;
      continue;
    }
    if (!previous.empty()) return is_setext_underline(line) && !has_command_option(previous);
    if (is_atx_heading(line)) return true;
    if (line.starts_with("% ") || (line.starts_with("<!--") && line.ends_with("-->"))) continue;
    previous = line;
  }
  return false;
}

// What the lines of a piece of a document show of Markdown: headings below
// the first level, and lines of its other constructs (a link, a list item, a
// fenced block's fence, a table row).
struct MarkdownEvidence {
  std::size_t sections = 0;
  std::size_t constructs = 0;
};

MarkdownEvidence markdown_evidence(std::string_view text) {
  MarkdownEvidence found;
  std::string_view previous;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if ((line.starts_with("##") && is_atx_heading(line)) ||
        (!text::trim(previous).empty() && is_setext_underline(line))) {
      ++found.sections;
    }
    previous = line;
    if (line.starts_with("```") || line.starts_with("- ") || line.starts_with("* ") || line.starts_with("1. ") ||
        line.starts_with("| ") || contains(line, "](")) {
      ++found.constructs;
    }
  }
  return found;
}

}  // namespace

// Read in slices, a long document's pieces went to the readers of the
// outputs their words resemble: a Rust path ("io::Error") to the CI log
// reader, a list of types to the compiler log reader, each rewriting it.
bool MarkdownPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  // svn's and cvs's diffs open with "Index: <file>" over a rule of "=", which reads as a heading.
  if (!opens_with_heading(head) || is_whole_diff(head, tail)) return false;
  const MarkdownEvidence opening = markdown_evidence(head);
  if (opening.sections == 0 || opening.constructs == 0) return false;
  const MarkdownEvidence closing = markdown_evidence(tail);
  return closing.sections + closing.constructs != 0;
}

Detection MarkdownPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // Headings and list items start lines: one pass over the line breaks finds both.
  bool heading = text.starts_with("# ");
  bool list = false;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos && !(heading && list);
       lf = text.find('\n', lf + 1)) {
    const std::string_view after = text.substr(lf + 1);
    heading = heading || after.starts_with("# ");
    list = list || after.starts_with("- ") || after.starts_with("* ") || after.starts_with("1. ");
  }
  float score = heading ? kHeadingWeight : 0.0F;
  // An image also matches the link pattern, so an image alone counts twice.
  // Both patterns need a "](http" in the text; most slices have none.
  if (contains(text, "](http")) {
    if (markdown_link_re().is_match(text)) score += kLinkWeight;
    if (markdown_image_re().is_match(text)) score += kImageWeight;
  }
  if (list) score += kListWeight;
  return Detection{score > kThreshold, std::min(score, 1.0F)};
}

// Above the bar are a heading ("# " at a line start), or a link (its "](http")
// with an image ("![") or a list item (after a line break); a link alone sits
// at the bar, and a list item alone below it.
bool MarkdownPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return profile.may_contain("# ") ||
         (profile.may_contain("](http") && profile.may_contain_any({"![", "\n- ", "\n* ", "\n1. "}));
}

std::string MarkdownPlugin::compress_text(std::string_view text) const {
  // Text without a comment opening is returned as it is, unscanned.
  if (!strip_comments_ || !contains(text, "<!--")) return std::string(text);
  return markdown_comment_re().replace_all(text, "");
}

PluginResult MarkdownPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                      Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text()), name());
}

std::string MarkdownPlugin::normalize(std::string_view text) const {
  return query_link_re().replace_all(text, "${1}?...)");
}

}  // namespace brevitron
