#include "plugins/privacy_plugin/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/config_file.hpp"
#include "core/utils/mod.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

namespace brevitron {
namespace {

constexpr float kPrivacyConfidence = 1.0F;
// Fewer labels than this read well enough without a legend.
constexpr std::size_t kLegendMinLabels = 3;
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

// Rule indices in `builtin_rules()` as bits.
using RuleMask = std::uint32_t;
constexpr RuleMask kAllRules = (RuleMask{1} << 10) - 1;

// Words without which a built-in rule cannot match (ASCII case aside): every
// match of the rules named by `rules` holds at least one of the words listing
// them. Rules whose words are all absent are not run, which leaves the text
// as it was, since a rule with no match changes nothing.
struct RuleWord {
  std::string_view word;
  RuleMask rules;
};
constexpr RuleMask kSecretAssignment = 1U << 8;
constexpr RuleMask kSecretFlag = 1U << 9;
constexpr RuleMask kGenericRules = kSecretAssignment | kSecretFlag;
constexpr std::array<RuleWord, 31> kRuleWords = {{
    {"PRIVATE KEY-----", 1U << 0},
    {"secret_", 1U << 1},
    {"AKIA", 1U << 2},
    {"ASIA", 1U << 2},
    {"ghp_", 1U << 3},
    {"gho_", 1U << 3},
    {"ghu_", 1U << 3},
    {"ghs_", 1U << 3},
    {"ghr_", 1U << 3},
    {"authorization", 1U << 4},
    {"eyJ", 1U << 5},
    {"://", 1U << 6},
    {"openai", 1U << 7},
    {"deepseek", 1U << 7},
    {"anthropic", 1U << 7},
    {"gemini", 1U << 7},
    {"google", 1U << 7},
    {"azure", 1U << 7},
    {"groq", 1U << 7},
    {"mistral", 1U << 7},
    {"cohere", 1U << 7},
    {"huggingface", 1U << 7},
    {"openrouter", 1U << 7},
    {"xai", 1U << 7},
    {"replicate", 1U << 7},
    {"key", kGenericRules},
    {"token", kGenericRules},
    {"secret", kGenericRules},
    {"password", kGenericRules},
    // Caseless rules read these as "k" and "s", which an ASCII-caseless word
    // search does not: the Kelvin sign (U+212A) and the long s (U+017F), in UTF-8.
    {"\xE2\x84\xAA", kAllRules},
    {"\xC5\xBF", kAllRules},
}};

// One caseless scan over every rule word. A word is reported only where no
// longer word starts at the same place, so each word also carries the rules
// of every word it contains.
class RuleWordScanner {
 public:
  RuleWordScanner() : words_(sorted_words()), matcher_(texts(words_), /*ascii_case_insensitive=*/true) {}

  // The rules that may match somewhere in `text`.
  RuleMask candidates(std::string_view text) const {
    // Most texts hold no rule word; saying so is cheaper than finding where words are.
    if (!matcher_.contains_any(text)) return 0;
    RuleMask found = 0;
    for (std::optional<PatternMatch> m = matcher_.find(text); m && found != kAllRules;
         m = matcher_.find(text, m->start + 1)) {
      found |= words_[m->pattern].rules;
    }
    return found;
  }

 private:
  static std::vector<RuleWord> sorted_words() {
    std::vector<RuleWord> words(kRuleWords.begin(), kRuleWords.end());
    // Longest first: among words starting at one place the matcher reports the first listed.
    std::stable_sort(words.begin(), words.end(),
                     [](const RuleWord& a, const RuleWord& b) { return a.word.size() > b.word.size(); });
    for (RuleWord& outer : words) {
      const std::string outer_lower = text::to_ascii_lower(outer.word);
      for (const RuleWord& inner : kRuleWords) {
        if (outer_lower.find(text::to_ascii_lower(inner.word)) != std::string::npos) outer.rules |= inner.rules;
      }
    }
    return words;
  }
  static std::vector<std::string> texts(const std::vector<RuleWord>& words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    for (const RuleWord& w : words) out.emplace_back(w.word);
    return out;
  }

  std::vector<RuleWord> words_;
  AhoCorasick matcher_;
};

const RuleWordScanner& rule_words() {
  static const RuleWordScanner& scanner = *new RuleWordScanner();
  return scanner;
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

void report(const std::filesystem::path& path, std::string_view problem) {
  log::warn("W_PRIVACY_RULE_FILE:\"{}\":{}", path.string(), problem);
}

// The file's text, or nothing. A missing file is the normal case and says
// nothing; everything else that keeps a present file from being used is logged.
std::optional<std::string> read_rule_file(const std::filesystem::path& path) {
  auto content = config_file::read_bytes(path, config_file::kRuleListMaxBytes);
  if (!content) {
    if (content.error().kind != config_file::ReadError::Kind::kAbsent) report(path, content.error().message);
    return std::nullopt;
  }
  if (!text::is_valid_utf8(*content)) {
    report(path, "not valid UTF-8, ignored");
    return std::nullopt;
  }
  return std::move(*content);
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
  // Compile the built-in patterns at construction, not on the first slice.
  builtin_rules();
  rule_words();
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

std::optional<std::string> PrivacyPlugin::redact_if_changed(std::string_view text) const {
  // `out` holds the text once a rule has changed it; until then `current` is the input itself.
  std::string out;
  std::string_view current = text;
  const auto take = [&](std::string next) {
    if (next == current) return false;
    out = std::move(next);
    current = out;
    return true;
  };
  const auto& rules = builtin_rules();
  RuleMask candidates = rule_words().candidates(current);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if ((candidates & (RuleMask{1} << i)) == 0) continue;
    if (take(rules[i].pattern.replace_all(current, rules[i].replacement))) {
      candidates = rule_words().candidates(current);
    }
  }
  for (const Regex& rule : user_rules_) {
    take(rule.replace_all(current, [&](const Captures& caps) {
      const std::string_view matched = caps.str(0);
      return allowlist_.contains(matched) ? std::string(matched) : std::string(kUserRuleLabel);
    }));
  }
  if (current == text) return std::nullopt;
  return out;
}

std::string PrivacyPlugin::redact_text(std::string_view text) const {
  std::optional<std::string> redacted = redact_if_changed(text);
  return redacted ? std::move(*redacted) : std::string(text);
}

Detection PrivacyPlugin::detect(const Slice& slice) const {
  return Detection{redact_if_changed(slice.text()).has_value(), kPrivacyConfidence};
}

bool PrivacyPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // A user rule may match anything.
  if (!user_rules_.empty()) return true;
  // The redaction changes nothing unless some built-in rule matches the text
  // as it comes, and each rule needs a word: the key block "KEY", the caseless
  // rules "key", "token", "secret", "password" or "authorization" (a "k" may
  // be the Kelvin sign, an "s" the long s, whose UTF-8 is looked for), the
  // case-sensitive ones "AKIA" or "ASIA", "gh?_", "eyJ", and the credentials
  // in a URI "://". Each word is looked up only where a byte it holds occurs.
  const auto has = [&](unsigned char c) { return profile.has_byte(c); };
  return profile.may_contain_any({"secret", "password"}) ||
         ((has('k') || has('K')) && profile.may_contain_any({"key", "token"})) ||
         ((has('z') || has('Z')) && profile.may_contain("authorization")) ||
         (has('A') && has('I') && profile.may_contain_any({"AKIA", "ASIA"})) ||
         (has('_') && profile.may_contain_any({"ghp_", "gho_", "ghu_", "ghs_", "ghr_"})) ||
         (has('J') && profile.may_contain("eyJ")) || (has('/') && profile.may_contain("://")) ||
         (has(0xE2) && profile.may_contain("\xE2\x84\xAA")) || (has(0xC5) && profile.may_contain("\xC5\xBF"));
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
