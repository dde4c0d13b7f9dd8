#pragma once
// The audit record: when the pipeline's settings name an audit file, every
// successful compression appends one compact JSON line to it with what came
// in and went out (secrets redacted), the run's metadata, the attribution,
// the plugin chain, what each plugin did, the fallbacks, the stripped escape
// bytes and the share of the input that plugins other than generic_text
// changed. Nothing reads the record back; it serves offline review.

#include "core/common/ordered_map.hpp"
#include "core/common/result.hpp"
#include "core/compression/json_io.hpp"
#include "core/compression/plugin.hpp"
#include "core/compression/records.hpp"
#include "core/plugin_dispatcher/dispatcher.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

// Who asked for a compression; absent values are written as null.
struct DebugAuditAttribution {
  std::optional<std::string> client_app;
  std::optional<std::string> gateway_kind;
  std::optional<std::string> endpoint_class;
  std::optional<std::string> model_family;
  std::optional<std::string> requested_model;
  std::optional<std::string> resolved_model;
  std::optional<std::string> provider_id_hash;  // written as the MD5 of the raw value, never redacted
  std::optional<std::string> config_fingerprint;
  std::optional<std::string> ruleset_revision;
  std::optional<std::string> reviewer_model_id;
};

struct PluginAuditDescriptor {
  std::string plugin_id;
  std::uint8_t priority = 0;
};

// Turns a text into its redacted form. The core cannot see the privacy
// plugin, so whoever writes the record hands its redaction in; build it fresh
// for every record, because the plugin rereads the working directory's
// redaction files each time it is built.
using Redactor = std::function<std::string(std::string_view)>;

// One descriptor per plugin, in registry order.
std::vector<PluginAuditDescriptor> audit_plugin_chain(const PluginList& plugins);

// "md5:" and the hex digest of "name@priority" entries joined by "|".
std::string plugin_chain_fingerprint(std::span<const PluginAuditDescriptor> chain);

// Share of the input changed by plugins other than generic_text: the input
// bytes of changed effects, capped at the input length, over the input length.
float audit_coverage(std::span<const PluginAuditEffect> effects, std::uint64_t input_bytes);

// The metadata of the record, recomputed from the output's tokens and the
// input length; slice count, time, order info and base timestamp are copied,
// the source encoding is left out.
CompressionMetadata audit_metadata(std::uint64_t input_bytes, const CompressionOutput& output);

// Builds the record (without its line feed). `tokens_json` and
// `metadata_json` are the compact JSON of the output's tokens and of
// audit_metadata(); the token JSON is redacted as a whole and must still
// parse afterwards, else the record fails with an invalid-data error.
[[nodiscard]] Result<std::string> build_compression_event_line(
    std::optional<std::string_view> source_path, std::string_view input, std::string_view tokens_json,
    std::string_view metadata_json, const DebugAuditAttribution& attribution,
    std::span<const PluginAuditDescriptor> plugin_chain, std::span<const PluginAuditEffect> effects,
    const OrderedMap<std::uint64_t>& plugin_fallback, std::uint64_t ansi_strip_bytes_removed,
    const Redactor& redact);

// Appends `line` and a line feed to the file, creating missing parent
// directories (0777) and the file (0666), both subject to the umask. Fails
// with the operating system's error; the file is never truncated.
[[nodiscard]] Result<void> append_audit_line(const std::filesystem::path& audit_path, std::string_view line);

// Appends one audit record for a finished compression. `source_path` holds raw
// bytes (decoded as UTF-8, invalid sequences replaced). Errors carry the
// display text of the I/O error; the caller fails its call with them.
[[nodiscard]] Result<void> write_compression_event(
    const std::filesystem::path& audit_path, std::optional<std::string_view> source_path, std::string_view input,
    const CompressionOutput& output, const DebugAuditAttribution& attribution,
    std::span<const PluginAuditDescriptor> plugin_chain, std::span<const PluginAuditEffect> effects,
    const OrderedMap<std::uint64_t>& plugin_fallback, std::uint64_t ansi_strip_bytes_removed,
    const Redactor& redact);

}  // namespace brevitron
