#include "plugins/ndjson_plugin/ndjson_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/ascii.hpp"
#include "core/text/json_nesting.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "core/utils/json.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"
#include "plugins/rust_go_plugin/rust_go_plugin.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <iterator>
#include <span>
#include <string>
#include <unordered_set>

namespace brevitron {
namespace {

using nlohmann::json;

// Share of object lines among the non-blank lines from which a text is NDJSON.
constexpr float kNdjsonShare = 0.8F;
constexpr float kGoTestConfidence = 0.95F;
constexpr float kNdjsonConfidence = 0.85F;
// A passing test is worth a line only when it took longer than this.
constexpr double kSlowPassSeconds = 1.0;
// Generic NDJSON keeps this many lines at each end; the numbers do not follow the options.
constexpr std::size_t kGenericKeepLines = 5;
// How deep reports_failure looks into nested objects and arrays: a log
// library's "log": {"level": ...}, a runner's "hosts": {"db1": {"failed": true}}.
constexpr int kFailureSearchDepth = 4;
// pino and bunyan write levels as numbers: 40 is warn, 50 error, 60 fatal.
constexpr double kWarnLevelNumber = 40;
// Python's logging numbers its levels in "levelno": 30 is WARNING, 50 CRITICAL.
constexpr double kWarnLevelNo = 30;
// syslog and journald priorities: 0 emerg to 4 warning report a fault; 5 is
// a notice, 6 info and 7 debug are routine. A notice is a normal but
// significant event (a config reload, an admin's action) that a reader must
// see, so no gap counts it.
constexpr double kWarnPriority = 4;
constexpr double kNoticePriority = 5;
// An HTTP status from 400 on answers a request that did not succeed: a client
// error (a 404, a 499 of a client that gave up) is a warning of an access log.
constexpr double kClientErrorStatus = 400;

const Regex& go_test_event_re() {
  static const Regex& re = *new Regex(R"re("Action":"(run|pass|fail|skip|output)")re");
  return re;
}

// The members an event reads; any other member is ignored.
constexpr std::array<std::string_view, 6> kEventMembers = {"Time", "Action", "Package", "Test", "Output", "Elapsed"};

bool read_optional_text(const json& object, std::string_view key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Reads one object as an event; none when "Action" is missing, a known member
// is given twice or has the wrong type.
std::optional<GoTestEvent> read_event(std::string_view object_text) {
  std::array<bool, kEventMembers.size()> seen{};
  bool duplicate = false;
  const json::parser_callback_t watch_members = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      for (std::size_t i = 0; i < kEventMembers.size(); ++i) {
        if (key != kEventMembers[i]) continue;
        duplicate = duplicate || seen[i];
        seen[i] = true;
      }
    }
    return true;
  };
  if (text::json_nesting_deeper_than(object_text, text::kMaxRecordJsonDepth)) return std::nullopt;
  const json object = json::parse(object_text.begin(), object_text.end(), watch_members, /*allow_exceptions=*/false);
  if (duplicate || !object.is_object()) return std::nullopt;
  GoTestEvent event;
  auto action = object.find("Action");
  if (action == object.end() || !action->is_string()) return std::nullopt;
  event.action = action->get<std::string>();
  if (!read_optional_text(object, "Time", event.time) || !read_optional_text(object, "Package", event.package) ||
      !read_optional_text(object, "Test", event.test) || !read_optional_text(object, "Output", event.output)) {
    return std::nullopt;
  }
  if (auto elapsed = object.find("Elapsed"); elapsed != object.end() && !elapsed->is_null()) {
    if (!elapsed->is_number()) return std::nullopt;
    event.elapsed = elapsed->get<double>();
  }
  return event;
}

std::uint64_t& counter(PackageInfo& info, TestOutcome outcome) {
  switch (outcome) {
    case TestOutcome::kPass: return info.passed;
    case TestOutcome::kFail: return info.failed;
    case TestOutcome::kSkip: return info.skipped;
  }
  return info.passed;
}

void append_line(std::string& out, std::string_view line) {
  if (!out.empty()) out.push_back('\n');
  out += line;
}

// A line that frames go test output rather than being output of the test.
bool is_go_test_framing(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.empty() || t.starts_with("=== RUN") || t.starts_with("=== PAUSE") || t.starts_with("=== CONT") ||
         t.starts_with("=== NAME") || t.starts_with("--- PASS:") || t.starts_with("--- FAIL:") ||
         t.starts_with("--- SKIP:");
}

// A package's own closing lines ("PASS", "FAIL", "ok  \tpkg\t0.1s", "FAIL\tpkg\t0.1s").
bool is_go_package_verdict(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t == "PASS" || t == "FAIL" || t.starts_with("ok  \t") || t.starts_with("FAIL\t") ||
         t.starts_with("coverage: ");
}

// The function line of a goroutine frame of Go's runtime or testing package,
// or of the call that started the goroutine there ("created by testing.(*T).Run").
bool is_go_library_frame(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t.starts_with("created by ")) t.remove_prefix(11);
  return t.starts_with("runtime.") || t.starts_with("testing.") || t.starts_with("panic(") ||
         t.starts_with("reflect.");
}

// The place line under a frame's function: a tab, then "/path/file.go:12 +0x1d".
bool is_goroutine_file_line(std::string_view line) {
  return line.starts_with('\t') && line.contains(".go:");
}

bool is_alnum(char c) { return c != '_' && text::is_ascii_word_byte(static_cast<unsigned char>(c)); }

// The words of a level or state value ("v2_runner_on_failed": v2, runner, on, failed).
bool names_failure(std::string_view value) {
  static constexpr std::string_view kFailureWords[] = {
      "error",  "err",    "fatal",  "critical", "crit",    "panic",   "alert",    "emerg",   "emergency",
      "fail",   "failed", "failure", "failing", "rejected", "reject", "denied",   "errored", "unreachable",
      "aborted", "crashed", "warning", "warn",   "severe"};
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && !is_alnum(value[at])) ++at;
    const std::size_t start = at;
    while (at < value.size() && is_alnum(value[at])) ++at;
    if (at == start) break;
    const std::string word = text::to_ascii_lower(value.substr(start, at - start));
    for (std::string_view failure : kFailureWords) {
      if (word == failure) return true;
    }
  }
  return false;
}

// A number, or a text that is one decimal integer ("2").
std::optional<double> number_of(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string& digits = value.get_ref<const std::string&>();
  if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return text::is_ascii_digit(c);
      })) {
    return std::nullopt;
  }
  return std::stod(digits);
}

// Whether the head of an application's own log line, as a container runtime
// wraps it ({"log":"2024-05-01T10:00:00Z ERROR [consumer] ...\n"}), states a
// level of warning or worse: a word in capitals among its first words
// ("WARN", "[ERROR]", "FATAL:"), or a "level=" pair.
bool log_line_reports_failure(std::string_view line) {
  static constexpr std::string_view kLevelWords[] = {"WARN", "WARNING", "ERROR", "ERR",   "FATAL", "CRITICAL",
                                                     "CRIT", "PANIC",   "ALERT", "EMERG", "SEVERE"};
  // A time, a level, a source: the level is never further in.
  constexpr std::size_t kHeadWords = 4;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  for (std::size_t i = 0; i < words.size() && i < kHeadWords; ++i) {
    std::string_view word = words[i];
    if (word.starts_with("level=")) return names_failure(word.substr(6));
    while (!word.empty() && (word.front() == '[' || word.front() == '<')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ']' || word.back() == '>' || word.back() == ':')) word.remove_suffix(1);
    if (std::find(std::begin(kLevelWords), std::end(kLevelWords), word) != std::end(kLevelWords)) return true;
  }
  return false;
}

// A member's rule: the keys it reads (lower case) and its judgement of the
// value, or nullopt when the value is not of the kind the rule reads and the
// next rule is asked.
struct MemberRule {
  std::span<const std::string_view> keys;
  std::optional<bool> (*judge)(const json& value);
};

constexpr std::string_view kStateKeys[] = {
    "level", "severity", "lvl",    "loglevel", "log_level",  "levelname", "error_severity", "status",
    "state", "outcome",  "result", "event",    "_event",     "phase",     "conclusion"};
constexpr std::string_view kNumberLevelKeys[] = {"level", "lvl"};
constexpr std::string_view kLevelNoKeys[] = {"levelno"};
constexpr std::string_view kPriorityKeys[] = {"priority", "syslog_priority"};
// Access logs name the status as their format chose ("st" in a short nginx
// log_format, the upstream's beside the response's).
constexpr std::string_view kStatusCodeKeys[] = {"status",          "status_code", "statuscode",    "st",
                                                "http_status",     "resp_status", "response_status",
                                                "upstream_status", "res_status"};
constexpr std::string_view kLogKeys[] = {"log"};
constexpr std::string_view kFlagKeys[] = {"failed", "fatal"};
constexpr std::string_view kErrorKeys[] = {"error", "err", "exception"};

std::optional<bool> judge_state(const json& value) {
  // A status written as text ("status":"499", as nginx's log_format quotes
  // it) is a code: the status-code rule judges it.
  if (!value.is_string() || number_of(value)) return std::nullopt;
  return names_failure(value.get_ref<const std::string&>());
}

std::optional<bool> judge_number_level(const json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>() >= kWarnLevelNumber;
}

std::optional<bool> judge_level_no(const json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>() >= kWarnLevelNo;
}

// journald writes every field as text: "PRIORITY":"2".
std::optional<bool> judge_priority(const json& value) {
  const std::optional<double> number = number_of(value);
  return number && *number >= 0 && *number <= kWarnPriority;
}

std::optional<bool> judge_status_code(const json& value) {
  const std::optional<double> number = number_of(value);
  if (!number) return std::nullopt;
  return *number >= kClientErrorStatus;
}

std::optional<bool> judge_log(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return log_line_reports_failure(value.get_ref<const std::string&>());
}

std::optional<bool> judge_flag(const json& value) { return value.is_boolean() && value.get<bool>(); }

std::optional<bool> judge_error(const json& value) {
  return (value.is_boolean() && value.get<bool>()) ||
         (value.is_string() && !value.get_ref<const std::string&>().empty()) || (value.is_object() && !value.empty());
}

// In order: the first rule whose key matches and which judges the value decides.
constexpr MemberRule kMemberRules[] = {
    {kStateKeys, judge_state},           {kNumberLevelKeys, judge_number_level},
    {kLevelNoKeys, judge_level_no},      {kPriorityKeys, judge_priority},
    {kStatusCodeKeys, judge_status_code}, {kLogKeys, judge_log},
    {kFlagKeys, judge_flag},             {kErrorKeys, judge_error},
};

bool member_reports_failure(std::string_view key, const json& value) {
  const std::string lower = text::to_ascii_lower(key);
  for (const MemberRule& rule : kMemberRules) {
    if (std::find(rule.keys.begin(), rule.keys.end(), lower) == rule.keys.end()) continue;
    if (const std::optional<bool> verdict = rule.judge(value)) return *verdict;
  }
  return false;
}

bool value_reports_failure(const json& value, int depth) {
  if (depth > kFailureSearchDepth) return false;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (member_reports_failure(key, member) || value_reports_failure(member, depth + 1)) return true;
    }
  } else if (value.is_array()) {
    for (const json& element : value) {
      if (value_reports_failure(element, depth + 1)) return true;
    }
  }
  return false;
}

// PostgreSQL's jsonlog reports at level LOG what a reader looks for: a
// session waiting for a lock ("process 4242 still waiting for ShareLock on
// transaction 740 after 100.1 ms", "... acquired ShareLock ... after 1500.2
// ms") and a statement slower than the server's log_min_duration_statement
// ("duration: 250.5 ms  statement: ..."), which is all that setting logs.
bool postgres_reports_wait_or_slow(const json& object) {
  const auto severity = object.find("error_severity");
  const auto message = object.find("message");
  if (severity == object.end() || message == object.end() || !message->is_string()) return false;
  const std::string& m = message->get_ref<const std::string&>();
  if (m.starts_with("duration: ")) {
    return m.find("  statement: ") != std::string::npos || m.find("  execute ") != std::string::npos;
  }
  return m.starts_with("process ") && (m.find(" still waiting for ") != std::string::npos ||
                                       (m.find(" acquired ") != std::string::npos && m.find(" after ") != std::string::npos));
}

// journald's realtime stamp, microseconds since the epoch ("1734183000123456"),
// as the UTC date and time it stands for; none for any other text.
std::optional<std::string> journal_time(std::string_view micros) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(micros.data(), micros.data() + micros.size(), value);
  if (ec != std::errc{} || end != micros.data() + micros.size() || value < 0) return std::nullopt;
  return format_rfc3339(UtcInstant(std::chrono::microseconds(value)));
}

// The time a record states: the first of the usual time members that holds a
// text or a number (MongoDB's {"$date": ...} read through), as written, but
// for journald's stamp, which is written as the time it stands for.
std::optional<std::string> record_time(const json& object) {
  static constexpr std::string_view kTimeKeys[] = {"timestamp", "@timestamp", "time", "ts", "t", "asctime",
                                                   "date", "datetime", "__REALTIME_TIMESTAMP", "Time"};
  for (std::string_view key : kTimeKeys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    const json* value = &*it;
    if (value->is_object()) {
      auto date = value->find("$date");
      if (date == value->end()) continue;
      value = &*date;
    }
    if (value->is_string()) {
      const std::string& written = value->get_ref<const std::string&>();
      if (key == "__REALTIME_TIMESTAMP") {
        if (auto readable = journal_time(written)) return readable;
      }
      return written;
    }
    if (value->is_number()) return value->dump();
  }
  return std::nullopt;
}

// Level values of routine records, lower case: what a gap may count without
// a reader missing it. A level outside this list (an unknown word, "audit",
// a "notice" of a config reload or an admin's action) keeps its record.
bool is_routine_level_word(std::string_view value) {
  static constexpr std::string_view kRoutine[] = {"trace", "debug",  "debug1", "debug2",        "debug3",
                                                  "debug4", "debug5", "info",   "information",   "informational",
                                                  "log",    "verbose", "fine",         "finer",
                                                  "finest", "d",      "i",      "dbg",           "inf",
                                                  "default"};
  const std::string lower = text::to_ascii_lower(value);
  return std::find(std::begin(kRoutine), std::end(kRoutine), lower) != std::end(kRoutine);
}

// Whether the head of an application's own line, as a container runtime
// wraps it, states a routine level: "INFO", "[debug]", "level=info" among
// its first words.
bool log_line_states_routine_level(std::string_view line) {
  constexpr std::size_t kHeadWords = 4;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  for (std::size_t i = 0; i < words.size() && i < kHeadWords; ++i) {
    std::string_view word = words[i];
    if (word.starts_with("level=")) return is_routine_level_word(word.substr(6));
    while (!word.empty() && (word.front() == '[' || word.front() == '<')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ']' || word.back() == '>' || word.back() == ':')) word.remove_suffix(1);
    for (std::string_view level : {"INFO", "DEBUG", "TRACE", "info", "debug", "trace"}) {
      if (word == level) return true;
    }
  }
  return false;
}

// Whether a record states a level that reads as routine: a level word, a
// pino/bunyan number under 40, a Python levelno under 30, a syslog or
// journald priority of 6 or 7.
bool states_routine_level(const json& object) {
  static constexpr std::string_view kWordKeys[] = {"level",     "severity",       "lvl",      "loglevel", "log_level",
                                                   "levelname", "error_severity", "log.level"};
  for (std::string_view key : kWordKeys) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    if (it->is_string()) return is_routine_level_word(it->get_ref<const std::string&>());
    if (it->is_number() && (key == "level" || key == "lvl")) return it->get<double>() < kWarnLevelNumber;
    return false;
  }
  if (const auto it = object.find("levelno"); it != object.end()) {
    return it->is_number() && it->get<double>() < kWarnLevelNo;
  }
  for (std::string_view key : {"PRIORITY", "priority", "syslog_priority"}) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    const std::optional<double> number = number_of(*it);
    return number && *number > kNoticePriority && *number <= 7;
  }
  if (const auto it = object.find("log"); it != object.end()) {
    if (it->is_object()) return states_routine_level(*it);
    if (it->is_string()) return log_line_states_routine_level(it->get_ref<const std::string&>());
  }
  return false;
}

// The auth and security facilities, by name and by number (4 auth, 10 authpriv, 13 audit).
bool is_security_facility(const json& value) {
  if (value.is_string()) {
    static constexpr std::string_view kNames[] = {"auth", "authpriv", "security", "audit", "4", "10", "13"};
    const std::string lower = text::to_ascii_lower(value.get_ref<const std::string&>());
    return std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
  }
  return value.is_number() && (value.get<double>() == 4 || value.get<double>() == 10 || value.get<double>() == 13);
}

// What login daemons, sudo and su write about who got in and who did not.
bool names_security_event(std::string_view text) {
  static constexpr std::string_view kPhrases[] = {
      "Failed password",         "Accepted password",       "Accepted publickey",    "Accepted keyboard-interactive",
      "Invalid user",            "invalid user",            "authentication failure", "Failed publickey",
      "BREAK-IN",                "maximum authentication",  "NOT in sudoers",        "COMMAND=",
      "FAILED SU",               "session opened for user", "password changed",      "authentication failed",
      "Connection closed by authenticating user"};
  return std::any_of(std::begin(kPhrases), std::end(kPhrases),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

// An event's own name saying it is about who may do what or what the service
// is set to do ("security.permission_change", "auth.login", "audit",
// "config.reload", "admin.user_created"): an application logs such events at
// its routine level.
bool names_security_kind(const json& object) {
  static constexpr std::string_view kKeys[] = {"event", "event_type", "eventType", "type", "category", "kind",
                                               "channel", "logger", "logger_name", "topic", "event.category"};
  static constexpr std::string_view kWords[] = {"security", "audit", "auth", "permission", "privilege", "login",
                                                "logout", "sudo", "access_denied", "config", "admin", "role",
                                                "password"};
  for (std::string_view key : kKeys) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    const std::string lower = text::to_ascii_lower(it->get_ref<const std::string&>());
    if (std::any_of(std::begin(kWords), std::end(kWords),
                    [&](std::string_view word) { return lower.find(word) != std::string::npos; })) {
      return true;
    }
  }
  return false;
}

// A level word the gaps do not know ("audit", "security", "alert"): a gap
// could not say what it counted, so each such record stays.
bool states_unmapped_level_word(const json& object) {
  for (std::string_view key : {"level", "severity", "lvl", "loglevel", "log_level", "levelname", "log.level"}) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    return it->is_string() && !is_routine_level_word(it->get_ref<const std::string&>());
  }
  return false;
}

// A record a reader must see whatever its level: a security event, a level
// no gap may count, or a PostgreSQL record other than the session bookkeeping
// and statement lines it writes for every connection (a checkpoint, a vacuum,
// a start or stop).
bool must_keep(const json& object) {
  for (std::string_view key : {"facility", "syslog_facility", "SYSLOG_FACILITY", "syslog-facility"}) {
    if (const auto it = object.find(key); it != object.end() && is_security_facility(*it)) return true;
  }
  if (names_security_kind(object) || states_unmapped_level_word(object)) return true;
  for (const auto& [key, member] : object.items()) {
    if (member.is_string() && names_security_event(member.get_ref<const std::string&>())) return true;
  }
  const auto severity = object.find("error_severity");
  const auto message = object.find("message");
  if (severity != object.end() && message != object.end() && message->is_string()) {
    const std::string& m = message->get_ref<const std::string&>();
    return !(m.starts_with("connection ") || m.starts_with("disconnection: ") || m.starts_with("statement: ") ||
             m.starts_with("duration: "));
  }
  return false;
}

// A record's kind where it states no level: its member names and its text
// values with digits dropped, so that two records differing only in counts,
// ids and times are of one kind.
std::string record_kind(const json& object) {
  std::string kind;
  for (const auto& [key, member] : object.items()) {
    kind += key;
    kind += '\x1f';
    if (member.is_string()) {
      for (char c : member.get_ref<const std::string&>()) {
        if (!text::is_ascii_digit(c)) kind += c;
      }
    }
    kind += '\x1e';
  }
  return kind;
}

// One JSON line read once: whether it reports a failure or a warning, its
// time, and whether a gap may count it: a record of a routine level, or
// one of a kind (record_kind) the text showed before; never one must_keep holds.
struct LineFacts {
  bool reports = false;
  std::optional<std::string> time;
  bool routine = false;
  std::optional<std::string> kind;
};

LineFacts read_line_facts(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (!t.starts_with('{') || text::json_nesting_deeper_than(t, text::kMaxRecordJsonDepth)) return {};
  try {
    const json object = json::parse(t.begin(), t.end(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) return {};
    LineFacts facts;
    facts.reports = value_reports_failure(object, 0) || postgres_reports_wait_or_slow(object);
    facts.time = record_time(object);
    if (!facts.reports && !must_keep(object)) {
      facts.routine = states_routine_level(object);
      if (!facts.routine) facts.kind = record_kind(object);
    }
    return facts;
  } catch (const std::exception&) {
    // A value the reader rejects reports nothing.
    return {};
  }
}

}  // namespace

namespace ndjson {

bool is_go_test_json(std::string_view text) { return go_test_event_re().is_match(text); }

std::vector<std::string_view> collect_go_build_reports(std::string_view text, PackageMap& packages) {
  std::vector<std::string_view> reports;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (t.empty() || t.starts_with('{')) continue;
    if (t.starts_with("FAIL") && (t.ends_with("[build failed]") || t.ends_with("[setup failed]"))) {
      const std::vector<std::string_view> parts = text::split_whitespace(t);
      if (parts.size() >= 2) {
        const std::string package(parts[1]);
        auto [it, added] = packages.try_emplace(package);
        if (added) it->second.name = package;
        it->second.build_failed = true;
        it->second.run_failed = true;
      }
      reports.push_back(t);
    } else if (t.starts_with("# ") || rust_go::is_go_diagnostic(t) || infra_tools_common::is_error_line(t)) {
      reports.push_back(t);
    }
  }
  return reports;
}

bool reports_failure(std::string_view line) { return read_line_facts(line).reports; }

std::string compress_generic_ndjson(std::string_view text) {
  const std::vector<std::string_view> all = text::lines(text, text::LineBreaks::kLf);
  if (all.size() <= 2 * kGenericKeepLines) return std::string(text);
  std::string out;
  std::size_t left_out = 0;
  std::optional<std::string> first_time;
  std::optional<std::string> last_time;
  // The count of a gap, and the times of its first and last records where they state one.
  const auto close_gap = [&] {
    if (left_out == 0) return;
    if (!first_time) {
      append_line(out, fmt::format("... {} lines truncated ...", left_out));
    } else if (*first_time == *last_time) {
      append_line(out, fmt::format("... {} lines truncated ({}) ...", left_out, *first_time));
    } else {
      append_line(out, fmt::format("... {} lines truncated ({} to {}) ...", left_out, *first_time, *last_time));
    }
    left_out = 0;
    first_time.reset();
    last_time.reset();
  };
  // Kinds of the unlevelled records shown or counted so far: a record of a
  // new kind stays, as a gap could not say what it was.
  std::unordered_set<std::string> kinds;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool edge = i < kGenericKeepLines || i >= all.size() - kGenericKeepLines;
    LineFacts facts = read_line_facts(all[i]);
    const bool known_kind = facts.kind && !kinds.insert(*facts.kind).second;
    if (!edge) {
      if (!facts.reports && (facts.routine || known_kind)) {
        ++left_out;
        if (facts.time) {
          if (!first_time) first_time = *facts.time;
          last_time = std::move(facts.time);
        }
        continue;
      }
    }
    close_gap();
    append_line(out, all[i]);
  }
  return out;
}

}  // namespace ndjson

void PackageInfo::update_test(std::string_view test, TestOutcome outcome, std::optional<double> elapsed) {
  auto it = tests.find(std::string(test));
  if (it == tests.end()) {
    std::vector<std::string> logged;
    if (auto pending = pending_output.find(std::string(test)); pending != pending_output.end()) {
      logged = std::move(pending->second);
      pending_output.erase(pending);
    }
    tests.emplace(std::string(test), TestInfo{std::string(test), outcome, elapsed, std::move(logged)});
    ++counter(*this, outcome);
    return;
  }
  TestInfo& info = it->second;
  if (info.outcome != outcome) {
    std::uint64_t& old_count = counter(*this, info.outcome);
    if (old_count > 0) --old_count;
    ++counter(*this, outcome);
    info.outcome = outcome;
  }
  info.elapsed = elapsed;
}

void PackageInfo::add_test_output(std::string_view test, std::string line) {
  if (is_go_test_framing(line)) return;
  if (auto it = tests.find(std::string(test)); it != tests.end()) {
    it->second.output.push_back(std::move(line));
  } else {
    pending_output[std::string(test)].push_back(std::move(line));
  }
}

std::vector<GoTestEvent> NdjsonPlugin::parse_go_test_events(std::string_view text) const {
  std::vector<GoTestEvent> events;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    line = text::trim(line);
    if (line.empty()) continue;
    const auto object = extract_json_object(line);
    if (!object) continue;
    try {
      if (auto event = read_event(object->text)) events.push_back(std::move(*event));
    } catch (const std::exception&) {
      // An object the JSON reader rejects is no event.
    }
  }
  return events;
}

PackageMap NdjsonPlugin::aggregate_go_test_events(const std::vector<GoTestEvent>& events) const {
  PackageMap packages;
  for (const GoTestEvent& event : events) {
    const std::string& name = event.package ? *event.package : std::string("unknown");
    auto [it, added] = packages.try_emplace(name);
    PackageInfo& info = it->second;
    if (added) info.name = name;
    if (!event.test) {
      if (event.action == "fail") info.run_failed = true;
      if (event.action == "output" && event.output && !is_go_test_framing(*event.output) &&
          !is_go_package_verdict(*event.output)) {
        info.output.push_back(*event.output);
      }
      continue;
    }
    if (event.action == "run") {
      // Known from its start: a test the binary died in has no result event.
      info.pending_output.try_emplace(*event.test);
    } else if (event.action == "pass") {
      info.update_test(*event.test, TestOutcome::kPass, event.elapsed);
    } else if (event.action == "fail") {
      info.update_test(*event.test, TestOutcome::kFail, event.elapsed);
    } else if (event.action == "skip") {
      info.update_test(*event.test, TestOutcome::kSkip, event.elapsed);
    } else if (event.action == "output" && event.output && options_.include_test_output) {
      info.add_test_output(*event.test, *event.output);
    }
  }
  // A panic outside a test's goroutine or a timeout ends the binary while
  // tests run: those tests failed, and their output (the panic) is why.
  for (auto& [name, info] : packages) {
    if (!info.run_failed || info.build_failed) continue;
    std::vector<std::string> unfinished;
    for (const auto& [test, output] : info.pending_output) unfinished.push_back(test);
    for (const std::string& test : unfinished) info.update_test(test, TestOutcome::kFail, std::nullopt);
  }
  return packages;
}

std::string NdjsonPlugin::render_go_test_summary(const PackageMap& packages, DictionaryManager* manager,
                                                 const std::vector<std::string_view>& reports) const {
  std::string out = "go test -json";
  auto sink = std::back_inserter(out);
  // What the compiler said about packages that did not build.
  for (std::string_view report : reports) fmt::format_to(sink, "\n{}", report);
  const auto write_output = [&](const std::vector<std::string>& all) {
    // A panic's trace opens with the testing and runtime frames that caught
    // it; the frames of the code under test sit below them, and are the ones
    // that tell where it failed. Those frames of Go's own packages go first.
    std::vector<std::string_view> lines;
    std::size_t library_lines = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (is_go_library_frame(all[i]) && i + 1 < all.size() && is_goroutine_file_line(all[i + 1])) {
        library_lines += 2;
        ++i;
        continue;
      }
      lines.push_back(all[i]);
    }
    const std::size_t shown = std::min(lines.size(), options_.max_output_lines);
    for (std::size_t i = 0; i < shown; ++i) fmt::format_to(sink, "\n    {}", text::trim(lines[i]));
    if (library_lines != 0) fmt::format_to(sink, "\n    ... {} lines of runtime and testing frames omitted ...", library_lines);
    if (lines.size() > shown) fmt::format_to(sink, "\n    ... {} more lines truncated ...", lines.size() - shown);
  };
  std::uint64_t tests = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed_packages = 0;  // failed without a failing test
  for (const auto& [name, info] : packages) {
    const std::string display = manager != nullptr ? to_readable_path_token(*manager, name) : name;
    fmt::format_to(sink, "\nPKG: {} | {} tests, {} passed, {} failed, {} skipped", display, info.tests.size(),
                   info.passed, info.failed, info.skipped);
    if (info.build_failed) {
      out += " | build failed";
    } else if (info.run_failed && info.failed == 0) {
      // A package that failed outside its tests (a crash, a timeout, a
      // failing TestMain): what it printed tells why.
      out += " | FAIL";
      if (options_.include_test_output) write_output(info.output);
    }
    for (const auto& [test_name, test] : info.tests) {
      if (test.outcome == TestOutcome::kPass) {
        if (test.elapsed && *test.elapsed > kSlowPassSeconds) {
          fmt::format_to(sink, "\n  ✓ {} ({:.2f}s)", test_name, *test.elapsed);
        }
      } else if (test.outcome == TestOutcome::kFail) {
        fmt::format_to(sink, "\n  ✗ {}", test_name);
        if (test.elapsed) fmt::format_to(sink, " ({:.2f}s)", *test.elapsed);
        if (options_.include_test_output) write_output(test.output);
      }
    }
    tests += info.tests.size();
    passed += info.passed;
    failed += info.failed;
    skipped += info.skipped;
    if (info.run_failed && info.failed == 0) ++failed_packages;
  }
  fmt::format_to(sink, "\nSUMMARY: {} packages, {} tests, {} passed, {} failed, {} skipped", packages.size(), tests,
                 passed, failed, skipped);
  // The test counts alone would read as a success when a package failed to
  // build or failed outside its tests: those packages are counted.
  if (failed_packages != 0) fmt::format_to(sink, ", {} packages failed", failed_packages);
  return out;
}

Detection NdjsonPlugin::detect(const Slice& slice) const {
  const std::string_view trimmed = text::trim(slice.text());
  std::size_t non_blank = 0;
  std::size_t objects = 0;
  for (std::string_view line : text::lines(trimmed, text::LineBreaks::kLf)) {
    line = text::trim(line);
    if (line.empty()) continue;
    ++non_blank;
    if (line.starts_with('{') && line.ends_with('}')) ++objects;
  }
  if (non_blank < 2) return {};
  if (static_cast<float>(objects) / static_cast<float>(non_blank) < kNdjsonShare) return {};
  return Detection{true, ndjson::is_go_test_json(trimmed) ? kGoTestConfidence : kNdjsonConfidence};
}

bool NdjsonPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // At least two braced lines: two lines need a line feed between them.
  return profile.has_byte('\n') && profile.has_byte('{') && profile.has_byte('}');
}

bool NdjsonPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return options_.summarize_go_test && is_whole_go_test_stream(head, tail);
}

PluginResult NdjsonPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  std::string candidate;
  if (options_.summarize_go_test && ndjson::is_go_test_json(input)) {
    PackageMap packages = aggregate_go_test_events(parse_go_test_events(input));
    const std::vector<std::string_view> reports = ndjson::collect_go_build_reports(input, packages);
    candidate = render_go_test_summary(packages, dict.manager(), reports);
    // The command line the stream was printed under stays, in place of the
    // summary's own heading: a reader must see which command ran.
    const std::string_view first = text::trim(input.substr(0, input.find('\n')));
    if (first.starts_with("$ ") && candidate.starts_with("go test -json")) {
      candidate.replace(0, std::string_view("go test -json").size(), first);
    }
  } else {
    candidate = ndjson::compress_generic_ndjson(input);
  }
  return CompressResult::single_text(prefer_non_expanding(input, std::move(candidate)), name());
}

}  // namespace brevitron
