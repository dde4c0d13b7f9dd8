#pragma once
// Console output of Ansible playbook runs: the per-host result lines of each
// task or handler fold into one line per task, failed hosts keep their
// messages, error lines and what follows them stay, the play recap becomes
// one line, and a YAML syntax error report becomes one line with its file
// position. One-way: only dictionary references come back on decompress.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class AnsiblePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "ansible"; }
  std::uint8_t priority() const override { return 91; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace ansible {

// The anchor, error blocks, one line per task with host results and the
// recap; the text unchanged when nothing but the anchor came out.
std::string compact_ansible(std::string_view text);
// Plain hosts first, then loop results grouped per host: "web1,web2[a,b]".
std::string compact_ansible_hosts(const std::vector<std::string>& hosts);
// The loop item of a result's text after "=>" ("(item=nginx) => {...}" gives "nginx").
std::optional<std::string> compact_ansible_loop_item(std::string_view text);
// What a result's text after "=>" is worth keeping: its "msg", or the whole
// text for failed and unreachable hosts or when it speaks of an error.
std::optional<std::string> compact_ansible_detail(std::string_view status, std::string_view text);
// "ERROR! YAML syntax: <problem> @<file>:<line>:<column>".
std::string compact_ansible_syntax_error(std::string_view text);

}  // namespace ansible
}  // namespace brevitron
