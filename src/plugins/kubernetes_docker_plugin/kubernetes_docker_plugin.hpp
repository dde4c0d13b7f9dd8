#pragma once
// Output of Kubernetes and Docker tooling (pod listings and logs, container
// listings, image builds, rollouts and applies, JSON-shipped container logs).
// Shortened, not summarised: a runtime-wrapped JSON log record becomes its message text, and
// namespaces, pod names and container ids become dictionary references, which
// the rehydration's general reference expansion brings back. The result is
// taken even when it is not shorter than the input.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

class KubernetesDockerPlugin final : public Plugin {
 public:
  struct Options {
    bool tokenize_pods = true;           // namespace/pod references become reference tokens
    bool tokenize_container_ids = true;  // container and image ids become reference tokens
    bool extract_json_messages = true;   // JSON log records become their message text
  };

  KubernetesDockerPlugin() = default;
  explicit KubernetesDockerPlugin(Options options) : options_(options) {}

  std::string_view name() const override { return "kubernetes_docker"; }
  std::uint8_t priority() const override { return 130; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Hex ids become "[ID]" and dotted IPv4 addresses "[IP]".
  std::string normalize(std::string_view text) const override;

  // The first non-empty string among the top-level "message", "log",
  // "content" and "msg" members of one JSON object text; nullopt when the
  // text is not a single JSON value, has none of them, or holds a member
  // beyond a runtime's or shipper's wrapping (stream, time, kubernetes, ...):
  // an application's record with a level or an error is kept whole.
  static std::optional<std::string> message_field_of_json(std::string_view object_text);

  // The text after the three rewrites the options enable; without a
  // `manager` references stay as they are.
  std::string rewrite(std::string_view text, DictionaryManager* manager) const;

 private:
  Options options_;
};

namespace kubernetes_docker {

// Both take ASCII-lower-cased text.
bool is_docker_ci_output(std::string_view lower);
bool is_kubernetes_ci_output(std::string_view lower);

}  // namespace kubernetes_docker
}  // namespace brevitron
