#include "plugins/syslog_plugin/types.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace brevitron {
namespace {

// Detection looks at the head of a slice only.
constexpr std::size_t kDetectLines = 5;
constexpr float kDetectThreshold = 0.5F;
// Tag, time, host, process, pid and message; the message keeps any further "|".
constexpr std::size_t kRecordFields = 6;
constexpr std::string_view kRecordPrefix = "$SYS|";
constexpr RestoreTrigger kRestored[] = {{kRecordPrefix, true}};

// The time is BSD's "Mar  3 01:02:03" or RFC 3339's "2024-05-01T10:00:01.001117+00:00",
// which Debian's rsyslog writes by default.
const Regex& line_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<time>[A-Z][a-z]{2}\s+\d+\s+\d{2}:\d{2}:\d{2}|\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?(?:Z|[+-]\d{2}:\d{2}))\s+(?P<host>[a-zA-Z0-9_\-\.]+)\s+(?P<proc>[a-zA-Z0-9_\-\.]+)(?:\[(?P<pid>\d+)\])?:\s+(?P<msg>.*)$)");
  return re;
}

// Host and process go through the run's macros when there is a registry; short ones stay as they are.
std::string field_text(std::string_view field, DictionaryManager* manager) {
  return manager != nullptr ? manager->get_or_add_macro(field) : std::string(field);
}

// Written a field at a time, with the groups' numbers looked up once: a
// lookup by name scans the pattern's name table, on every line of a log.
void append_record(std::string& out, const Captures& c, DictionaryManager* manager) {
  static const std::size_t kTime = *line_re().group_index("time");
  static const std::size_t kHost = *line_re().group_index("host");
  static const std::size_t kProc = *line_re().group_index("proc");
  static const std::size_t kPid = *line_re().group_index("pid");
  static const std::size_t kMsg = *line_re().group_index("msg");
  out += kRecordPrefix;
  out += c.str(kTime);
  out.push_back('|');
  out += field_text(c.str(kHost), manager);
  out.push_back('|');
  out += field_text(c.str(kProc), manager);
  out.push_back('|');
  out += c.str(kPid);
  out.push_back('|');
  out += c.str(kMsg);
  out.push_back('\n');
}

}  // namespace

Detection SyslogPlugin::detect(const Slice& slice) const {
  // The head lines only: cutting a long slice into all its lines cost more than matching five.
  std::size_t hits = 0;
  const std::size_t taken = text::for_each_head_line(slice.text(), kDetectLines, [&](std::string_view line) {
    if (line_re().is_match(line)) ++hits;
  });
  if (taken == 0) return {};
  const float confidence = static_cast<float>(hits) / static_cast<float>(taken);
  return Detection{confidence >= kDetectThreshold, confidence};
}

bool SyslogPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // A record line has a colon followed by white space before its message
  // ("\s" in the pattern takes Unicode blanks, whose UTF-8 lead bytes are these).
  if (!profile.may_contain_any({": ", ":\t", ":\v", ":\f", ":\r", ":\xC2", ":\xE1", ":\xE2", ":\xE3"})) return false;
  // A slice of one line is ranked only when that line is a record, which
  // opens with a month's name and white space, or with an RFC 3339 date.
  const std::string_view text = profile.text();
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos && lf + 1 < text.size()) return true;
  const auto in = [](char c, char low, char high) { return c >= low && c <= high; };
  if (text.size() >= 5 && in(text[0], '0', '9') && in(text[1], '0', '9') && in(text[2], '0', '9') &&
      in(text[3], '0', '9') && text[4] == '-') {
    return true;
  }
  return text.size() >= 4 && in(text[0], 'A', 'Z') && in(text[1], 'a', 'z') && in(text[2], 'a', 'z') &&
         std::string_view("\t\v\f\r \xC2\xE1\xE2\xE3").find(text[3]) != std::string_view::npos;
}

PluginResult SyslogPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  DictionaryManager* manager = dict.manager();
  std::string out;
  out.reserve(input.size() + 16);
  for (std::string_view line : text::lines(input)) {
    if (auto c = line_re().captures(line)) {
      append_record(out, *c, manager);
    } else {
      out += line;
      out.push_back('\n');
    }
  }
  return CompressResult::single_text(prefer_non_expanding(input, std::move(out)), name());
}

std::optional<std::string> SyslogPlugin::restore(std::string_view text, const Dictionary& dict) const {
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    const std::vector<std::string_view> f = text::split_n(line, '|', kRecordFields);
    if (f.size() != kRecordFields) return false;
    if (!f[4].empty()) {
      append_literal_line(out, fmt::format("{} {} {}[{}]: {}", f[1], f[2], f[3], f[4], f[5]), dict);
    } else {
      append_literal_line(out, fmt::format("{} {} {}: {}", f[1], f[2], f[3], f[5]), dict);
    }
    return true;
  });
}

RestoreShapes SyslogPlugin::restore_shapes() const { return {kRestored, {}, false}; }

std::optional<std::pair<std::string, std::string>> SyslogPlugin::peel_document(std::string_view text) const {
  const std::vector<std::string_view> all = text::lines(text);
  if (all.size() < 2) return std::nullopt;
  std::string envelope(all.front());
  envelope.push_back('\n');
  std::string body;
  bool has_body = false;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (auto c = line_re().captures(all[i])) {
      append_record(envelope, *c, nullptr);
    } else {
      if (has_body) body.push_back('\n');
      body += all[i];
      has_body = true;
    }
  }
  if (!has_body) return std::nullopt;
  return std::pair{std::move(envelope), std::move(body)};
}

}  // namespace brevitron
