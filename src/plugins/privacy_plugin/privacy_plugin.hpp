#pragma once
// Replaces secrets by short bracketed labels before anything else sees them:
// ten built-in rules (cloud and code-hosting credentials, bearer and JSON web
// tokens, private-key blocks, connection-URI credentials, model-service API
// keys, secret assignments and flags), then the user's rules from the working
// directory, sparing the user's allow-listed strings. Not reversible: a legend
// line says so when several labels occur. Through compress the whole input is
// redacted once, before any other step (see the input redactor of src/api), so
// the plugin itself then finds nothing left; called directly it works alone.

#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/plugin.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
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
  // A rule file is read whole up to this size (a long generated list of
  // rules is still a real one); a larger file is reported and gives nothing.
  static constexpr std::size_t kRuleFileMaxBytes = std::size_t{16} << 20;

  // The registry's instance: the built-in rules plus the two files of the
  // working directory, read anew each time (a missing file adds nothing).
  PrivacyPlugin();
  PrivacyPlugin(std::vector<Regex> user_rules, AllowList allowlist);
  // A copy shares the user's rules, which are never changed once read: the
  // input redactor of a call and the registry's instance use one reading.
  PrivacyPlugin(const PrivacyPlugin&) = default;
  PrivacyPlugin(PrivacyPlugin&&) = default;

  // The built-in rules only; reads no file.
  static PrivacyPlugin base();
  // This plugin for the slices of an input it has redacted whole: the user's
  // rules ran over that input once, with one budget, and do not run again
  // per slice (the built-in rules do, over what each slice holds).
  PrivacyPlugin for_redacted_input() const {
    PrivacyPlugin copy(*this);
    copy.input_redacted_ = true;
    return copy;
  }

  // One regular expression per line (trimmed; blank lines and "#" comments
  // skipped). Only regular files are read, so a FIFO or a directory at the
  // path never blocks. A UTF-8 byte-order mark is dropped and a UTF-16 file
  // (with its mark) decoded. A file that is unreadable or too large gives no
  // rules; a line that is not UTF-8 or does not compile is skipped alone. Each
  // problem is logged once per file.
  static std::vector<Regex> load_custom_patterns(const std::filesystem::path& path);
  // One allowed string per line, read by the same rules.
  static AllowList load_allowlist(const std::filesystem::path& path);

  // The built-in rules in their fixed order (see redact_builtin), then every
  // user rule over the whole text: a whole match becomes "[UR]" unless the
  // allow-list holds exactly that text or the match lies inside a label, so
  // that a redacted text comes back unchanged when it is redacted again. A
  // line that holds terminal escape sequences is read without them, and
  // written so where it holds a secret. A user rule that hits the match limit
  // goes on line by line after that place; all user rules together spend at
  // most a few limits in one call, and each hit is logged.
  std::string redact_text(std::string_view text) const;
  // The same, or nullopt when the redacted text equals `text`.
  std::optional<std::string> redact_if_changed(std::string_view text) const;
  std::size_t user_rule_count() const { return user_->rules.size(); }

  // The legend line for a redacted text ("[legend] … (irreversible)", without
  // a line break), or "" when fewer than three labels occur in it. Labels the
  // text held before redaction count as well.
  static std::string legend(std::string_view redacted);

  std::string_view name() const override { return "privacy"; }
  std::uint8_t priority() const override { return 0; }
  // Matched when redaction changes the text; the confidence is always 1.0.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The redacted text plus, when three or more labels occur, a line feed and its legend.
  std::string compress_text(std::string_view text) const;

 private:
  struct UserRules {
    std::vector<Regex> rules;
    AllowList allowlist;
  };
  // Shared by every instance without user rules, so that building one allocates nothing.
  static const std::shared_ptr<const UserRules>& no_user_rules();

  // The user's rules over `text`, or nullopt when they change nothing.
  std::optional<std::string> apply_user_rules(std::string_view text) const;

  std::shared_ptr<const UserRules> user_;
  bool input_redacted_ = false;
};

// From this size on, the built-in rules scan and redact a text in line-aligned
// blocks on the worker pool.
inline constexpr std::size_t kParallelRedactBytes = std::size_t{1} << 20;

// The ten built-in rules, or nullopt when they change nothing. One pass of a
// word automaton finds the lines that hold a word without which some rule
// cannot match; the rules' expressions run only over those lines and the few
// after them that a match can reach, and over a private-key block to its end.
// Texts of `parallel_bytes` or more are handled in blocks on the worker pool.
// The result equals redact_builtin_whole's.
std::optional<std::string> redact_builtin(std::string_view text,
                                          std::size_t parallel_bytes = kParallelRedactBytes);
// The ten rules one after the other, each over the whole text: what
// redact_builtin computes, without its search for the places worth looking at.
std::string redact_builtin_whole(std::string_view text);

// Every match of `pattern` in `text` replaced by `replacement` ("${n}" for
// group n, and a label): what the built-in rules write. A label that would
// stand as the whole plain value of a YAML-shaped entry ("key: [SEC]", which
// reads as a list) is written in single quotes, so the value stays a string.
std::string replace_with_labels(const Regex& pattern, std::string_view text, std::string_view replacement);

// The process-wide redactor with the built-in rules only, built on first use
// and shared read-only by every thread (also outside the registry, e.g. by
// the SQL plugin).
const PrivacyPlugin& builtin_redactor();

}  // namespace brevitron
