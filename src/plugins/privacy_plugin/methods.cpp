#include "plugins/privacy_plugin/types.hpp"

#include "core/common/log.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace brevitron {
namespace {

constexpr float kPrivacyConfidence = 1.0F;
// Fewer labels than this read well enough without a legend.
constexpr std::size_t kLegendMinLabels = 3;
// The rule files are read on every call; anything larger is no hand-written rule list.
constexpr std::size_t kMaxRuleFileBytes = 1 << 20;
constexpr std::string_view kUserRuleLabel = "[UR]";

struct BuiltinRule {
  Regex pattern;
  std::string_view replacement;
};

// In the order they are applied: the key block first, so its base64 body is
// gone before the token rules look at it; the generic assignment and flag
// rules last, so a specific label wins where both would match.
const std::array<BuiltinRule, 10>& builtin_rules() {
  static const auto& rules = *new std::array<BuiltinRule, 10>{{
      // Without an END after the first BEGIN there is none after any later BEGIN
      // either: the search stops there instead of rescanning from each BEGIN.
      {Regex(R"((?s)-----BEGIN (?:[A-Z0-9 ]+ )?PRIVATE KEY-----(*COMMIT).*?-----END (?:[A-Z0-9 ]+ )?PRIVATE KEY-----)"),
       "[PK]"},
      {Regex(R"((?im)\b((?:aws_)?secret(?:_access)?_key\s*[=:]\s*)([A-Za-z0-9/+=]{24,}))"), "${1}[AWSKEY]"},
      // Long-term (AKIA) and temporary (ASIA) access key IDs.
      {Regex(R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)"), "[AWSID]"},
      // Personal access, OAuth, user-to-server, server-to-server and refresh tokens.
      {Regex(R"(\bgh[pousr]_[A-Za-z0-9_]{20,}\b)"), "[GHTOK]"},
      {Regex(R"((?i)(authorization\s*:\s*bearer\s+)([A-Za-z0-9._~+/=-]{8,}))"), "${1}[BEARER]"},
      // "eyJ" is the base64url form of the header's opening `{"`.
      {Regex(R"(\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\b)"), "[JWT]"},
      {Regex(R"((?i)\b((?:postgres(?:ql)?|mysql|mongodb(?:\+srv)?|redis|mssql)://)[^@\s/]+@)"), "${1}[DBCRED]@"},
      {Regex(R"RE((?im)((?:["']?)(?:openai|deepseek|anthropic|gemini|google|azure[_-]?openai|groq|mistral|cohere|huggingface|openrouter|xai|replicate)[_-]?(?:api[_-]?key|token)(?:["']?)\s*[:=]\s*["']?)([A-Za-z0-9_-][^\s,"'}\]]*))RE"),
       "${1}[LLMKEY]"},
      // The generic assignment rule, started only at a quote or where a run of
      // key characters begins (its leading digits, dots and hyphens captured and
      // written back). A match that starts later in such a run implies one that
      // starts at the run's first letter, so the matches are those of the plain
      // rule, but a long run that holds no assignment costs one scan instead of
      // one scan per character. A look-ahead then checks in one pass that the key
      // run is followed by a separator and a value: without it a run holding many
      // keywords was rescanned from each of them.
      {Regex(R"RE((?im)(?:(?=["'])|(?<![A-Za-z0-9_.-])([0-9.-]*+))((?:["']?)(?=[A-Za-z_][A-Za-z0-9_.-]*+["']?\s*+[:=]\s*+["']?[A-Za-z0-9_-])(?:[A-Za-z_][A-Za-z0-9_.-]*)?(?:api[_-]?key|token|secret|password|client[_-]?secret|private[_-]?key)[A-Za-z0-9_.-]*(?:["']?)\s*[:=]\s*["']?)([A-Za-z0-9_-][^\s,"'}\]]*))RE"),
       "${1}${2}[SEC]"},
      {Regex(R"((?i)(--(?:api[_-]?key|token|secret|password|client[_-]?secret|private[_-]?key)(?:=|\s+))([A-Za-z0-9_-][^\s]+))"),
       "${1}[SEC]"},
  }};
  return rules;
}

struct Label {
  std::string_view text;
  std::string_view description;
};

// Legend order; also the labels that are counted.
constexpr std::array<Label, 10> kLabels = {{
    {"[UR]", "user-rule-redaction"},
    {"[SEC]", "secret-redaction"},
    {"[LLMKEY]", "llm-api-key-redaction"},
    {"[AWSKEY]", "aws-secret-key-redaction"},
    {"[AWSID]", "aws-access-key-id-redaction"},
    {"[GHTOK]", "github-token-redaction"},
    {"[BEARER]", "bearer-token-redaction"},
    {"[JWT]", "jwt-redaction"},
    {"[DBCRED]", "db-credential-redaction"},
    {"[PK]", "private-key-redaction"},
}};

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void report(const std::filesystem::path& path, std::string_view problem) {
  log::warn("W_PRIVACY_RULE_FILE:\"{}\":{}", path.string(), problem);
}

// The file's text, or nothing. A missing file is the normal case and says
// nothing; everything else that keeps a present file from being used is logged.
// The file is opened without blocking and read only when it is a regular file,
// so a FIFO or a device at the path can neither hang nor fail a call.
std::optional<std::string> read_rule_file(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno != ENOENT && errno != ENOTDIR) report(path, std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    report(path, std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    report(path, "not a regular file");
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxRuleFileBytes) {
    report(path, fmt::format("larger than {} bytes", kMaxRuleFileBytes));
    return std::nullopt;
  }
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      report(path, std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank while we read it
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  if (!text::is_valid_utf8(content)) {
    report(path, "not valid UTF-8, ignored");
    return std::nullopt;
  }
  return content;
}

// Calls `visit` with each trimmed line that is neither blank nor a "#" comment, and its line number.
template <typename Visit>
void for_each_entry(std::string_view content, Visit visit) {
  std::size_t number = 0;
  for (std::string_view line : text::lines(content)) {
    ++number;
    const std::string_view entry = text::trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    visit(entry, number);
  }
}

}  // namespace

PrivacyPlugin::PrivacyPlugin()
    : PrivacyPlugin(load_custom_patterns(std::filesystem::path(kRulesFile)),
                    load_allowlist(std::filesystem::path(kAllowlistFile))) {}

PrivacyPlugin::PrivacyPlugin(std::vector<Regex> user_rules, AllowList allowlist)
    : user_rules_(std::move(user_rules)), allowlist_(std::move(allowlist)) {
  builtin_rules();  // compile the built-in patterns at construction, not on the first slice
}

PrivacyPlugin PrivacyPlugin::base() { return PrivacyPlugin(std::vector<Regex>{}, AllowList{}); }

std::vector<Regex> PrivacyPlugin::load_custom_patterns(const std::filesystem::path& path) {
  std::vector<Regex> rules;
  const std::optional<std::string> content = read_rule_file(path);
  if (!content) return rules;
  for_each_entry(*content, [&](std::string_view entry, std::size_t number) {
    Result<Regex> compiled = Regex::compile(entry);
    if (compiled) {
      rules.push_back(std::move(*compiled));
    } else {
      report(path, fmt::format("line {} skipped: {}", number, compiled.error().message));
    }
  });
  return rules;
}

PrivacyPlugin::AllowList PrivacyPlugin::load_allowlist(const std::filesystem::path& path) {
  AllowList allowed;
  const std::optional<std::string> content = read_rule_file(path);
  if (!content) return allowed;
  for_each_entry(*content, [&](std::string_view entry, std::size_t) { allowed.emplace(entry); });
  return allowed;
}

std::string PrivacyPlugin::redact_text(std::string_view text) const {
  std::string out(text);
  for (const BuiltinRule& rule : builtin_rules()) out = rule.pattern.replace_all(out, rule.replacement);
  for (const Regex& rule : user_rules_) {
    out = rule.replace_all(out, [&](const Captures& caps) {
      const std::string_view matched = caps.str(0);
      return allowlist_.contains(matched) ? std::string(matched) : std::string(kUserRuleLabel);
    });
  }
  return out;
}

Detection PrivacyPlugin::detect(const Slice& slice) const {
  return Detection{redact_text(slice.text()) != slice.text(), kPrivacyConfidence};
}

std::string PrivacyPlugin::compress_text(std::string_view text) const {
  std::string redacted = redact_text(text);
  std::size_t total = 0;
  for (const Label& label : kLabels) total += count_occurrences(redacted, label.text);
  if (total < kLegendMinLabels) return redacted;
  std::string legend = "[legend]";
  for (const Label& label : kLabels) {
    if (redacted.find(label.text) != std::string::npos) {
      fmt::format_to(std::back_inserter(legend), " {}={}", label.text, label.description);
    }
  }
  legend += " (irreversible)";
  redacted.push_back('\n');
  redacted += legend;
  return redacted;
}

PluginResult PrivacyPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  CompressResult result = CompressResult::single_text(compress_text(slice.text()), name());
  ResultMetadata metadata;
  metadata.insert_or_assign("privacy.redacted", "true");
  metadata.insert_or_assign("privacy.mode", "irreversible");
  metadata.insert_or_assign("privacy.user_rule_count", std::to_string(user_rules_.size()));
  result.metadata = std::move(metadata);
  return result;
}

const PrivacyPlugin& builtin_redactor() {
  static const PrivacyPlugin& redactor = *new PrivacyPlugin(PrivacyPlugin::base());
  return redactor;
}

}  // namespace brevitron
