#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/common/string_fill.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/text_slicer/text_slicer.hpp"
#include "core/utils/roi.hpp"
#include "plugins/web_log_plugin/nginx_error_line.hpp"
#include "plugins/web_log_plugin/records.hpp"
#include "plugins/web_log_plugin/structured.hpp"
#include "plugins/web_log_plugin/summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace brevitron {
namespace {

// Detection reads only the head of a slice.
constexpr std::size_t kDetectSampleLines = 12;
constexpr float kDetectMinRatio = 0.25F;
constexpr float kDetectBonus = 0.2F;

constexpr std::string_view kDictIpPrefix = "$W|DICT_IP|";
constexpr std::string_view kDictUaPrefix = "$W|DICT_UA|";
constexpr std::string_view kSummaryPrefix = "$W|SUMMARY|";
// Every line of a summary or of the per-line form opens with one of these.
constexpr RestoreTrigger kRestored[] = {{"$W|", true}, {"!$W|", true}};

bool is_dict_line(std::string_view line) {
  return line.starts_with(kDictIpPrefix) || line.starts_with(kDictUaPrefix);
}

// The address and user-agent tokens one summary defines, and a longest-first
// replacement of them (a key that is a prefix of another, "$IP1" of "$IP12",
// never cuts the longer one short).
class AccessDictionary {
 public:
  // Entries are joined by ",", but a user agent may hold "," itself ("(KHTML,
  // like Gecko)"): a piece that does not open with a token key continues the
  // entry before it instead of cutting that value short.
  void add_line(std::string_view line) {
    const std::string_view rest = text::trim_end(line.substr(kDictIpPrefix.size()));
    std::size_t entry_start = std::string_view::npos;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
      const std::size_t comma = std::min(rest.find(',', pos), rest.size());
      if (opens_entry(rest.substr(pos, comma - pos))) {
        if (entry_start != std::string_view::npos) add_piece(rest.substr(entry_start, pos - 1 - entry_start));
        entry_start = pos;
      }
      pos = comma + 1;
    }
    if (entry_start != std::string_view::npos) add_piece(rest.substr(entry_start));
  }

  bool empty() const { return values_.empty(); }

  const std::string* find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }

  // Every occurrence of a key, scanning left to right without overlap, replaced by its value.
  std::string replace_keys(std::string_view line) const {
    std::string out;
    out.reserve(line.size());
    std::size_t pos = 0;
    while (pos < line.size()) {
      if (first_bytes_[static_cast<unsigned char>(line[pos])]) {
        if (const auto* hit = longest_key_at(line, pos)) {
          out += hit->second;
          pos += hit->first.size();
          continue;
        }
      }
      out.push_back(line[pos++]);
    }
    return out;
  }

 private:
  // A token key: "$" then letters, digits and "_" ("$IP1", "$IP_ATK", "$UA_CLI2").
  static bool opens_entry(std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = text::trim(piece.substr(0, eq));
    if (key.size() < 2 || key.front() != '$') return false;
    return std::all_of(key.begin() + 1, key.end(), [](char c) {
      return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_';
    });
  }

  void add_piece(std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = text::trim(piece.substr(0, eq));
    if (key.empty()) return;
    std::string_view value = text::trim(piece.substr(eq + 1));
    // A trailing "(Class)" names the kind of address or agent, not part of the value.
    if (value.ends_with(')')) {
      if (const std::size_t open = value.rfind('('); open != std::string_view::npos) value = value.substr(0, open);
    }
    auto it = values_.find(key);
    if (it == values_.end()) {
      values_.emplace(std::string(key), std::string(value));
      first_bytes_[static_cast<unsigned char>(key.front())] = true;
      if (std::find(lengths_.begin(), lengths_.end(), key.size()) == lengths_.end()) {
        lengths_.insert(std::upper_bound(lengths_.begin(), lengths_.end(), key.size(), std::greater<>()), key.size());
      }
    } else {
      it->second = std::string(value);
    }
  }

  const std::pair<const std::string, std::string>* longest_key_at(std::string_view line, std::size_t pos) const {
    for (std::size_t length : lengths_) {
      if (line.size() - pos < length) continue;
      auto it = values_.find(line.substr(pos, length));
      if (it != values_.end()) return &*it;
    }
    return nullptr;
  }

  std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> values_;
  std::vector<std::size_t> lengths_;  // distinct key lengths, longest first
  bool first_bytes_[256] = {};
};

// Joins `pieces[from..]` with "|".
std::string join_from(const std::vector<std::string_view>& pieces, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (i > from) out.push_back('|');
    out += pieces[i];
  }
  return out;
}

// Whether `line` reads back exactly from its "$W|A" record, which holds no
// identity, user, protocol or trailing fields: decompress writes "-", "-" and
// "HTTP/1.1" for the first three, single blanks between the fields, and
// nothing after the agent. Any other line ("mallory", "HTTP/1.0",
// "rt=0.004") is kept as it is rather than come back with values it did not hold.
bool access_record_holds(std::string_view line, const web_log::CombinedFields& f) {
  if (f.tail) return false;
  std::size_t pos = 0;
  const auto piece = [&](std::string_view expected) {
    if (!line.substr(pos).starts_with(expected)) return false;
    pos += expected.size();
    return true;
  };
  return piece(f.ip) && piece(" - - [") && piece(f.time) && piece("] \"") && piece(f.method) && piece(" ") &&
         piece(f.path) && piece(" HTTP/1.1\" ") && piece(f.status) && piece(" ") && piece(f.bytes) &&
         piece(" \"") && piece(f.referer) && piece("\" \"") && piece(f.ua) && piece("\"") && pos == line.size();
}

// Whether an nginx error line reads back exactly from its "$W|E" record,
// which holds no process, thread or connection number: decompress writes
// "0#0: *0" for them, so a line of a real worker is kept as it is.
bool error_record_holds(std::string_view line, std::string_view time, std::string_view level, std::string_view msg) {
  std::size_t pos = 0;
  const auto piece = [&](std::string_view expected) {
    if (!line.substr(pos).starts_with(expected)) return false;
    pos += expected.size();
    return true;
  };
  return piece(time) && piece(" [") && piece(level) && piece("] 0#0: *0 ") && piece(msg) && pos == line.size();
}

// One per-line record: the tag, "|" and each field, and a line break. The
// record's length is known up front, so it is written in one growth of the
// text: a format call, or an append per piece, costs more than the copying.
void append_record(std::string& out, std::string_view tag, std::initializer_list<std::string_view> fields) {
  std::size_t length = tag.size() + fields.size() + 1;
  for (std::string_view field : fields) length += field.size();
  const std::size_t at = out.size();
  overwrite_to_size(out, at + length, [&](char* buf) {
    char* p = std::copy(tag.begin(), tag.end(), buf + at);
    for (std::string_view field : fields) {
      *p++ = '|';
      p = std::copy(field.begin(), field.end(), p);
    }
    *p = '\n';
  });
}

// The dictionary's answer for the last text asked. The dictionary gives a
// text the same token every time once it has one, and neighbouring access
// lines mostly share their user agent (one browser, a health checker, a bot),
// so asking again for the same text is skipped; addresses and paths change
// from line to line too often to gain from it. The key views the slice text,
// which outlives this.
class LastToken {
 public:
  template <typename Make>
  std::string_view get(std::string_view key, Make make) {
    if (!set_ || key != key_) {
      token_ = make(key);
      key_ = key;
      set_ = true;
    }
    return token_;
  }

 private:
  std::string_view key_;
  std::string token_;
  bool set_ = false;
};

// The combined matches detection made on the head of the slice it read last
// on this thread. The dispatcher compresses a slice right after detecting it,
// and compression matches the same lines again: it takes these instead, only
// for a text of exactly the same bytes, with every view moved onto that text.
// A match depends on nothing but the bytes it was made on.
class DetectMemo {
 public:
  // Large slices are not copied: their head is a small part of compressing them.
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  static DetectMemo& of_thread() {
    thread_local DetectMemo memo;
    return memo;
  }

  void keep(std::string_view text, std::span<const web_log::CombinedMatch> seen) {
    seen_.clear();
    kept_ = text.size() <= kMaxBytes;
    text_.assign(text.data(), kept_ ? text.size() : 0);
    if (!kept_) return;
    for (const web_log::CombinedMatch& m : seen) seen_.push_back(moved(m, text.data(), text_.data()));
  }

  // The matches kept for `text`, viewing `text`; none for any other text.
  // They are the memo's own list, handed over as the caller's scratch until
  // the next call on this thread: compressing each slice would otherwise
  // allocate a list of its own.
  std::vector<web_log::CombinedMatch>& take(std::string_view text) {
    if (!kept_ || text != text_) {
      seen_.clear();
    } else {
      for (web_log::CombinedMatch& m : seen_) m = moved(m, text_.data(), text.data());
    }
    kept_ = false;
    return seen_;
  }

 private:
  static std::string_view moved(std::string_view v, const char* from, const char* to) {
    return v.data() == nullptr ? v : std::string_view(to + (v.data() - from), v.size());
  }
  static web_log::CombinedMatch moved(const web_log::CombinedMatch& m, const char* from, const char* to) {
    web_log::CombinedMatch out{moved(m.subject, from, to), std::nullopt};
    if (const auto& f = m.fields) {
      out.fields = web_log::CombinedFields{moved(f->ip, from, to),     moved(f->time, from, to),
                                           moved(f->method, from, to), moved(f->path, from, to),
                                           moved(f->status, from, to), moved(f->bytes, from, to),
                                           moved(f->referer, from, to), moved(f->ua, from, to),
                                           std::nullopt};
      if (f->tail) out.fields->tail = moved(*f->tail, from, to);
    }
    return out;
  }

  std::string text_;
  std::vector<web_log::CombinedMatch> seen_;  // views into text_, per line of its head, while kept_
  bool kept_ = false;
};

// What compressing a slice needs only while it runs, kept by the thread so
// that each slice does not allocate it again: the slice's lines (a list
// grown line by line costs several allocations for a short slice), and the
// per-line form, built for every slice but copied out only when it is the
// shorter form. Any slice the slicer cuts fits: a call on one such slice
// would allocate as much anyway, and allocating it afresh for each slice of a
// long log cost more than reading the slice. Only larger texts (a caller's own
// slice) use lists of their own, so that no thread holds on to those for good.
constexpr std::size_t kMaxScratchBytes = kMaxParagraphBytes;
// The same for the combined matches of a slice, one per line.
constexpr std::size_t kMaxScratchLines = 2048;

struct CompressScratch {
  std::vector<std::string_view> lines;
  std::string per_line;

  static CompressScratch& of_thread() {
    thread_local CompressScratch scratch;
    return scratch;
  }
};

}  // namespace

namespace {

// A line of nginx's own about its processes, written to the error log at
// notice level ("start worker process 19064", "worker process 19066 exited
// with code 0"): no connection, so no "*N", but an nginx error log all the same.
const Regex& nginx_process_line_re() {
  static const Regex& re = *new Regex(R"re(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[[a-z]+\] \d+#\d+: \S)re");
  return re;
}

}  // namespace

Detection WebLogPlugin::detect(const Slice& slice) const {
  std::optional<CsvState> csv;
  std::optional<CsvState> w3c;
  // Rows after a cut read under the header of their document; the header itself is no line of the slice.
  web_log::read_context_headers(slice.context, csv, w3c);
  std::size_t count = 0;
  std::array<web_log::CombinedMatch, kDetectSampleLines> seen;
  std::size_t index = 0;
  // Only whether a line reads as a record counts here, so none is built.
  const std::size_t sampled = text::for_each_head_line(slice.text(), text::LineBreaks::kLf, kDetectSampleLines, [&](std::string_view line) {
    web_log::CombinedMatch& line_seen = seen[index++];
    const std::string_view t = text::trim(line);
    if (auto fields = web_log::w3c_header(t)) {
      w3c = std::move(fields);
      ++count;
    } else if (t.starts_with('#')) {  // as trim_start(line) does
      return;
    } else if (auto header = web_log::csv_header(t)) {
      csv = std::move(header);
      ++count;
    } else if (web_log::is_access_record(line, csv ? &*csv : nullptr, w3c ? &*w3c : nullptr, &line_seen)) {
      ++count;
    } else if (web_log::may_be_nginx_error(line) &&
               (web_log::nginx_error_re().is_match(line) || nginx_process_line_re().is_match(line))) {
      ++count;
    }
  });
  if (sampled == 0) return Detection{false, 0.0F};
  const float ratio = static_cast<float>(count) / static_cast<float>(sampled);
  const bool matched = ratio >= kDetectMinRatio;
  // Only a slice that matched may be compressed next.
  if (matched) DetectMemo::of_thread().keep(slice.text(), std::span(seen.data(), sampled));
  return Detection{matched, std::min(ratio + kDetectBonus, 1.0F)};
}

// A line counts only as one of these, each needing the bytes named:
// - a "#Fields:" list, or a W3C row under one;
// - a CSV header row: a comma, and "message" or "status" in a cell (a cell
//   word split by quotes leaves a quote in the line), or a CSV row under one;
// - a text access line (every text pattern has a quote, and "HTTP/" or the
//   brackets around the time), alone, or as the part of a CloudWatch line;
// - such a line in a CSV cell, where reading drops quotes that may split
//   "HTTP/" but the quote of the pattern itself comes from the line, and a
//   cell means a comma;
// - a JSON object, whose strings may spell any byte as an escape;
// - a line of key=value fields, one of them a status ("status=", "code=");
// - an nginx error line, with "#" and "*" in its fixed part, or a line of
//   nginx about its processes, with "#" and the brackets of its level.
//
// A slice that continues a document with a header may hold nothing but rows
// (a W3C row needs no quote, a CSV row no header word): the header decides.
bool WebLogPlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  if (slice.context.find("#Fields:") != std::string::npos || slice.context.find(',') != std::string::npos) return true;
  const bool quote = profile.has_byte('"');
  const bool comma = profile.has_byte(',');
  return profile.has_byte('{') || profile.may_contain("#Fields:") || profile.may_contain_any({"status=", "code="}) ||
         (profile.has_byte('#') && (profile.has_byte('*') || (profile.has_byte('[') && profile.has_byte(']')))) ||
         (comma && (quote || profile.may_contain_any({"message", "status"}))) ||
         (quote && (profile.may_contain("HTTP/") || (profile.has_byte('[') && profile.has_byte(']'))));
}

namespace {

// The lines of each end looked at, and the fewest that make an end an access log's.
constexpr std::size_t kWholeEndLines = 8;
constexpr std::size_t kWholeMinEndLines = 3;

// Whether the complete lines of one end of the input are all access lines,
// in text form or as JSON records, and at least a few. `drop_first` and
// `drop_last` leave out a line the end's cut may have split. Headed forms
// (CSV, W3C) are not known by their ends.
bool end_is_access_log(std::string_view end, bool drop_first, bool drop_last, bool from_back) {
  std::vector<std::string_view> lines;
  text::for_each_line(end, text::LineBreaks::kLf, [&](std::string_view line) { lines.push_back(line); });
  if (drop_first && !lines.empty()) lines.erase(lines.begin());
  if (drop_last && !lines.empty()) lines.pop_back();
  while (!lines.empty() && text::trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() > kWholeEndLines) {
    if (from_back) {
      lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kWholeEndLines));
    } else {
      lines.resize(kWholeEndLines);
    }
  }
  if (lines.size() < kWholeMinEndLines) return false;
  return std::all_of(lines.begin(), lines.end(), [](std::string_view line) {
    return web_log::is_access_record(line, nullptr, nullptr);
  });
}

}  // namespace

bool WebLogPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  // The ends overlap on a short input, and are then the same text, cut nowhere.
  const bool whole = head == tail;
  return end_is_access_log(head, false, !whole, false) && end_is_access_log(tail, !whole, false, true);
}

std::string WebLogPlugin::compress_text(std::string_view text, DictionaryManager* manager,
                                        std::string_view context) const {
  std::size_t record_count = 0;
  // Detection matched the combined pattern on the head lines, and reading the
  // records matches it on the others: reading and the per-line form take the
  // matches made before instead of running it again.
  std::vector<web_log::CombinedMatch>& kept = DetectMemo::of_thread().take(text);
  CompressScratch own_scratch;
  CompressScratch& scratch = text.size() <= kMaxScratchBytes ? CompressScratch::of_thread() : own_scratch;
  // Cut once: reading the records and the per-line form walk the same lines.
  std::vector<std::string_view>& lines = scratch.lines;
  lines.clear();
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) { lines.push_back(line); });
  std::vector<web_log::CombinedMatch> own_seen;
  if (lines.size() > kMaxScratchLines) {
    own_seen = std::move(kept);
    kept.clear();
  }
  std::vector<web_log::CombinedMatch>& seen = lines.size() > kMaxScratchLines ? own_seen : kept;
  // A text longer than any slice (a log read whole) keeps no matches while its
  // records are read: its summary is nearly always the form chosen, and a
  // match per line would take about as much memory as the records.
  std::optional<std::string> summary = web_log::compress_access_records(
      lines, &record_count, lines.size() > kMaxScratchLines ? nullptr : &seen, context);

  // A summary shorter than the text over more than one record is chosen
  // whatever the size of the per-line form (counted while reading: a
  // passed-through line ahead of the summary may say "records=" itself).
  const bool summary_chosen = summary && summary->size() < text.size() && record_count > 1;
  // The per-line form is not built then: the tokens it would register are
  // referred to nowhere, and the output keeps only entries it refers to.
  if (summary_chosen) return std::move(*summary);

  std::string& per_line = scratch.per_line;
  per_line.clear();
  per_line.reserve(text.size() + 16);
  LastToken agent_token;
  const auto macro = [&](std::string_view value) { return manager->get_or_add_macro(value); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto combined = [&]() -> std::optional<web_log::CombinedFields> {
      if (!web_log::may_be_access_line(line)) return std::nullopt;
      if (i < seen.size() && seen[i].is_of(line)) return seen[i].fields;
      return web_log::match_combined(line);
    };
    if (auto c = combined()) {
      const std::string_view time = c->time;
      const std::string_view path = c->path;
      const std::string_view referer = c->referer;
      // Fields are split at "|" on the way back: a "|" inside one of these would
      // shift the fields after it, so such a line is kept as it is.
      if (time.find('|') == std::string_view::npos && path.find('|') == std::string_view::npos &&
          referer.find('|') == std::string_view::npos && access_record_holds(line, *c)) {
        const std::string_view ip = c->ip;
        const std::string_view ua = c->ua;
        // Asked in this order (address, path, agent): the dictionary numbers new tokens as it meets them.
        const std::string client = manager != nullptr ? manager->get_or_add_macro(ip) : std::string(ip);
        const std::string path_token = manager != nullptr ? to_readable_path_token(*manager, path) : std::string(path);
        const std::string_view agent = manager != nullptr ? agent_token.get(ua, macro) : ua;
        append_record(per_line, "$W|A", {client, time, c->method, path_token, c->status, c->bytes, referer, agent});
        continue;
      }
    } else if (auto e = web_log::may_be_nginx_error(line) ? web_log::match_nginx_error(line) : std::nullopt) {
      if (error_record_holds(line, e->time, e->level, e->msg)) {
        append_record(per_line, "$W|E", {e->time, e->level, e->msg});
        continue;
      }
    }
    per_line += line;
    per_line.push_back('\n');
  }

  if (summary && summary->size() < per_line.size()) return std::move(*summary);
  return &scratch == &own_scratch ? std::move(per_line) : std::string(per_line);
}

PluginResult WebLogPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  // A log longer than a slice (one read whole) is read as one text too: one
  // summary over all of its records (read in parts at once), or else, where a
  // redirect keeps the summary away, its per-line form whole; never a summary
  // per piece, each counting only its own records.
  const std::string_view text = slice.text();
  return CompressResult::single_text(prefer_non_expanding(text, compress_text(text, dict.manager(), slice.context)),
                                     name());
}

std::optional<std::string> WebLogPlugin::restore(std::string_view text, const Dictionary& dict) const {
  // Each summary's dictionary lines define the tokens of that summary only: a
  // long log is summarised slice by slice, and every summary numbers its
  // addresses and agents from 1 again. A summary's lines run from its SUMMARY
  // line to the next one; lines ahead of the first belong to the first.
  std::vector<AccessDictionary> dictionaries(1);
  bool seen_summary = false;
  const auto next_segment = [&](std::string_view line) {
    if (!line.starts_with(kSummaryPrefix)) return false;
    const bool next = seen_summary;
    seen_summary = true;
    return next;
  };
  (void)rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& /*out*/) {
    if (next_segment(line)) dictionaries.emplace_back();
    if (is_dict_line(line)) dictionaries.back().add_line(line);
    return false;
  });

  std::size_t segment = 0;
  seen_summary = false;
  std::string scratch;
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    if (next_segment(line)) ++segment;
    const AccessDictionary& map = dictionaries[segment];
    if (is_dict_line(line)) return true;
    if (line.starts_with("$W|A|")) {
      const std::vector<std::string_view> p = text::split_n(line, '|', std::string_view::npos);
      if (p.size() >= 10) {
        const std::string* client = map.find(p[2]);
        const std::string agent_text = join_from(p, 9);
        const std::string* agent = map.find(agent_text);
        scratch.clear();
        fmt::format_to(std::back_inserter(scratch), "{} - - [{}] \"{} {} HTTP/1.1\" {} {} \"{}\" \"{}\"",
                       client != nullptr ? *client : dict.resolve_or_self(p[2]), p[3], p[4],
                       dict.resolve_or_self(p[5]), p[6], p[7], p[8],
                       agent != nullptr ? *agent : dict.resolve_or_self(agent_text));
        append_literal_line(out, scratch, dict);
        return true;
      }
    } else if (line.starts_with("$W|E|")) {
      const std::vector<std::string_view> p = text::split_n(line, '|', 5);
      if (p.size() == 5) {
        append_literal_line(out, fmt::format("{} [{}] 0#0: *0 {}", p[2], p[3], p[4]), dict);
        return true;
      }
    }
    append_literal_line(out, map.empty() ? std::string(line) : map.replace_keys(line), dict);
    return true;
  });
}

RestoreShapes WebLogPlugin::restore_shapes() const { return {kRestored, {}, /*whole_text=*/true}; }

}  // namespace brevitron
