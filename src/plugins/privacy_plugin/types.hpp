#pragma once
// Replaces secrets by short bracketed labels before anything else sees them:
// ten built-in rules (cloud and code-hosting credentials, bearer and JSON web
// tokens, private-key blocks, connection-URI credentials, model-service API
// keys, secret assignments and flags), then the user's rules from the working
// directory, sparing the user's allow-listed strings. Not reversible: a legend
// line says so when several labels occur.

#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/plugin.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brevitron {

class PrivacyPlugin final : public Plugin {
 public:
  using AllowList = std::unordered_set<std::string, StringViewHash, std::equal_to<>>;

  // The user's rule and allow-list files, relative to the working directory.
  static constexpr std::string_view kRulesFile = ".brevitron-redact.toml";
  static constexpr std::string_view kAllowlistFile = ".brevitron-redact-allowlist";

  // The registry's instance: the built-in rules plus the two files of the
  // working directory, read anew each time (a missing file adds nothing).
  PrivacyPlugin();
  PrivacyPlugin(std::vector<Regex> user_rules, AllowList allowlist);
  PrivacyPlugin(PrivacyPlugin&&) = default;

  // The built-in rules only; reads no file.
  static PrivacyPlugin base();

  // One regular expression per line (trimmed; blank lines and "#" comments
  // skipped). Only regular files are read, so a FIFO or a directory at the
  // path never blocks. A file that is unreadable, too large or not UTF-8 gives
  // no rules, and lines that do not compile are skipped; each is logged.
  static std::vector<Regex> load_custom_patterns(const std::filesystem::path& path);
  // One allowed string per line, read by the same rules.
  static AllowList load_allowlist(const std::filesystem::path& path);

  // The built-in rules in their fixed order, then every user rule (a whole
  // match becomes "[UR]" unless the allow-list holds exactly that text).
  std::string redact_text(std::string_view text) const;
  // The same, or nullopt when the redacted text equals `text`.
  std::optional<std::string> redact_if_changed(std::string_view text) const;
  std::size_t user_rule_count() const { return user_rules_.size(); }

  std::string_view name() const override { return "privacy"; }
  std::uint8_t priority() const override { return 0; }
  // Matched when redaction changes the text; the confidence is always 1.0.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The redacted text plus, when three or more labels occur, its legend line.
  std::string compress_text(std::string_view text) const;

 private:
  std::vector<Regex> user_rules_;
  AllowList allowlist_;
};

// The process-wide redactor with the built-in rules only, built on first use
// and shared read-only by every thread (also outside the registry, e.g. by
// the SQL plugin and the audit record).
const PrivacyPlugin& builtin_redactor();

}  // namespace brevitron
