#include "plugins/spring_boot_plugin/spring_boot_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker.
const Regex& maven_download_re() {
  static const Regex& re = *new Regex(
      R"((?m)^(?P<verb>Download(?:ing|ed))\s+from\s+(?P<repo>[\w\-]+):\s+(?P<url>https?://\S+)(?:\s*\((?P<meta>[^()]*)\))?$)");
  return re;
}

const Regex& bean_init_re() {
  static const Regex& re = *new Regex(R"(Initializing (?:ExecutorService|Bean) '(?P<name>.*?)')");
  return re;
}

const Regex& thread_name_re() {
  static const Regex& re = *new Regex(R"(\[[\w\-]{2,}\])");
  return re;
}

const Regex& context_segment_re() {
  static const Regex& re = *new Regex(R"(/[a-f0-9]{8,16}/)");
  return re;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// A Spring console line: its logger and its message.
struct ConsoleLine {
  std::string_view logger;
  std::string_view message;
};

bool space_at(std::string_view line, std::size_t pos) {
  if (pos >= line.size()) return false;
  return text::is_unicode_whitespace(text::decode_at(line, pos));
}

// Whether the character that ends just before `pos` is white space.
bool space_before(std::string_view line, std::size_t pos) {
  if (pos == 0) return false;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
  std::size_t next = start;
  return text::is_unicode_whitespace(text::decode_at(line, next)) && next == pos;
}

std::size_t skip_spaces(std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    std::size_t next = pos;
    if (!text::is_unicode_whitespace(text::decode_at(line, next))) break;
    pos = next;
  }
  return pos;
}

std::size_t skip_logger_chars(std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    std::size_t next = pos;
    const char32_t c = text::decode_at(line, next);
    if (c != '.' && c != '_' && !text::is_alphanumeric(c)) break;
    pos = next;
  }
  return pos;
}

// "]", blanks, logger, blanks, ":", blanks, message: the tail of a console line
// after its thread name, read from the "]" at `close`.
std::optional<ConsoleLine> console_tail(std::string_view line, std::size_t close) {
  const std::size_t logger_start = skip_spaces(line, close + 1);
  if (logger_start == close + 1) return std::nullopt;
  const std::size_t logger_end = skip_logger_chars(line, logger_start);
  if (logger_end == logger_start) return std::nullopt;
  const std::size_t colon = skip_spaces(line, logger_end);
  if (colon == logger_end || colon >= line.size() || line[colon] != ':') return std::nullopt;
  const std::size_t message = skip_spaces(line, colon + 1);
  if (message == colon + 1) return std::nullopt;
  return ConsoleLine{line.substr(logger_start, logger_end - logger_start), line.substr(message)};
}

// One line read as the console-line pattern
//   ^(?P<ts>.*)\s+(?P<level>INFO|DEBUG)\s+.*\s+---\s+\[.*\]\s+(?P<logger>[\w\.]+)\s+:\s+(?P<msg>.*)$
// would read it, written out by hand: a backtracking engine needs time cubic
// in the line length on long lines that almost match, which no match limit
// bounds in time. The greedy thread-name group makes the logger and message
// those after the last "]" whose tail fits; the level and the "---" only have
// to exist in the right order before it, so each is searched once.
std::optional<ConsoleLine> read_console_line(std::string_view line) {
  std::optional<ConsoleLine> tail;
  std::size_t close = line.size();
  while (!tail && close > 0 && (close = line.rfind(']', close - 1)) != std::string_view::npos) {
    tail = console_tail(line, close);
  }
  if (!tail) return std::nullopt;

  // The first level word with white space on both sides leaves the most room for the "---".
  std::size_t level_end = std::string_view::npos;
  for (std::size_t pos = 1; pos < line.size() && level_end == std::string_view::npos; ++pos) {
    for (std::string_view level : {std::string_view("INFO"), std::string_view("DEBUG")}) {
      if (line.substr(pos).starts_with(level) && space_before(line, pos) && space_at(line, pos + level.size())) {
        level_end = pos + level.size();
        break;
      }
    }
  }
  if (level_end == std::string_view::npos) return std::nullopt;
  std::size_t after_blank = level_end;
  (void)text::decode_at(line, after_blank);

  // One blank after the level, then anything, then another blank before "---".
  constexpr std::string_view kDashes = "---";
  for (std::size_t dash = line.find(kDashes, after_blank + 1); dash != std::string_view::npos && dash < close;
       dash = line.find(kDashes, dash + 1)) {
    if (!space_before(line, dash)) continue;
    const std::size_t open = skip_spaces(line, dash + kDashes.size());
    if (open > dash + kDashes.size() && open < close && line[open] == '[') return tail;
  }
  return std::nullopt;
}

// Only lines with a "---" can be console lines: the lines are visited from
// one "---" to the next, without a list of them, and a slice without one
// is not split at all.
bool has_console_line(std::string_view text) {
  for (std::size_t dash = text.find("---"); dash != std::string_view::npos;) {
    // The line around the "---", as text::lines cuts it.
    const std::size_t lf_before = text.rfind('\n', dash);
    const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf = text.find('\n', dash);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (read_console_line(line)) return true;
    if (lf == std::string_view::npos) break;
    dash = text.find("---", lf + 1);
  }
  return false;
}

}  // namespace

namespace {

// A line of the banner: its version line, or the last line of its art.
// Found in one pass: searched by its first byte, the version line stopped at
// every blank of a text that holds neither.
bool printed_banner(std::string_view text) {
  static const AhoCorasick& lines =
      *new AhoCorasick({" :: Spring Boot :: ", "=========|_|==============|___/=/_/_/_/"});
  return lines.contains_any(text);
}

}  // namespace

Detection SpringBootPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  constexpr float kDownloads = 0.6F;
  constexpr float kBannerWithLog = 0.5F;
  constexpr float kConsoleLog = 0.4F;
  constexpr float kThreshold = 0.3F;
  const bool downloads = contains(text, "Downloaded from") || contains(text, "Downloading from");
  const bool console_log = has_console_line(text);
  float score = downloads ? kDownloads : 0.0F;
  if ((downloads || console_log) && (contains(text, "Spring Boot") || contains(text, "Starting application"))) {
    score += kBannerWithLog;
  }
  if (console_log) score += kConsoleLog;
  // The banner the application prints first stands apart from its log, art
  // and version line each a paragraph of their own; it names the framework
  // as surely as it does above a log line.
  constexpr float kPrintedBanner = kBannerWithLog + kConsoleLog;
  if (score <= kThreshold && printed_banner(text)) score = kPrintedBanner;
  return Detection{score > kThreshold, std::min(score, 1.0F)};
}

bool SpringBootPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Nothing scores without a download line, the banner or a console line; a console
  // line holds a level word, "---", a bracketed thread name and a colon.
  if (profile.may_contain_any({"Downloaded from", "Downloading from", " :: Spring Boot :: ", "|___/=/_/_/_/"})) {
    return true;
  }
  return profile.may_contain("---") && profile.has_byte('[') && profile.has_byte(']') && profile.has_byte(':') &&
         profile.may_contain_any({"INFO", "DEBUG"});
}

PluginResult SpringBootPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                        Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  std::string out;
  out.reserve(input.size() + 1);
  for (std::string_view line : text::lines(input, text::LineBreaks::kLf)) {
    if (const std::optional<Captures> c = maven_download_re().captures(line)) {
      const std::optional<std::string_view> meta = c->name("meta");
      fmt::format_to(std::back_inserter(out), "{} from {} {}{}\n", c->str("verb"), c->str("repo"),
                     dict.add_path_layered(c->str("url")), meta ? fmt::format(" ({})", *meta) : std::string());
      continue;
    }
    if (const std::optional<ConsoleLine> c = read_console_line(line)) {
      // Registered before the message is looked at: a bean line still leaves
      // its logger in the dictionary.
      const std::string logger = dict.add_package(c->logger);
      const std::string_view message = c->message;
      if (const std::optional<Captures> bean = bean_init_re().captures(message)) {
        fmt::format_to(std::back_inserter(out), "  Init bean {}\n", dict.add_macro(bean->str("name")));
      } else {
        fmt::format_to(std::back_inserter(out), "{} {}\n", logger, message);
      }
      continue;
    }
    out += line;
    out.push_back('\n');
  }
  return CompressResult::single_text(std::move(out), name());
}

std::string SpringBootPlugin::normalize(std::string_view text) const {
  return context_segment_re().replace_all(thread_name_re().replace_all(text, "[THREAD]"), "/[CTX]/");
}

}  // namespace brevitron
