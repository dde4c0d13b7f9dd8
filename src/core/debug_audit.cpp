/*
 * Turns one finished compression into a single line of JSON and appends it to an audit file. The
 * entry point recomputes the metadata from the output's tokens, builds the whole line in memory
 * and only then touches the disk, so a failed build creates neither directory nor file. The line
 * is put together by hand in a fixed key order: the builder writes the top-level keys, and each
 * append helper adds one complete value to the same string. Input, source path, token JSON and the
 * attribution values other than the provider id pass through the caller's redactor on the way. No
 * state is kept between calls.
 */
#include "core/debug_audit.hpp"

#include "core/common/md5.hpp"
#include "core/text/utf8.hpp"
#include "core/utils/json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

namespace brevitron {
namespace {

constexpr int kSchemaVersion = 4;
// Effects under this plugin name are still listed in the record, but add nothing to the coverage.
constexpr std::string_view kUncountedPlugin = "generic_text";

using AttributionField = std::optional<std::string> DebugAuditAttribution::*;
// Ties a JSON key to the member that holds its value, so one loop can write the whole object. A
// field added to DebugAuditAttribution reaches the record only once it has an entry in the table
// below.
struct AttributionKey {
  std::string_view name;
  AttributionField field;
};
// Key order of the "attribution" object.
constexpr AttributionKey kAttributionKeys[] = {
    {"client_app", &DebugAuditAttribution::client_app},
    {"gateway_kind", &DebugAuditAttribution::gateway_kind},
    {"endpoint_class", &DebugAuditAttribution::endpoint_class},
    {"model_family", &DebugAuditAttribution::model_family},
    {"requested_model", &DebugAuditAttribution::requested_model},
    {"resolved_model", &DebugAuditAttribution::resolved_model},
    {"provider_id_hash", &DebugAuditAttribution::provider_id_hash},
    {"config_fingerprint", &DebugAuditAttribution::config_fingerprint},
    {"ruleset_revision", &DebugAuditAttribution::ruleset_revision},
    {"reviewer_model_id", &DebugAuditAttribution::reviewer_model_id},
};

// The audit record writes its floats plain from 1e-6 up to 1e13, a range
// narrower at the top and wider at the bottom than other JSON of the system:
// audit files already written read that way.
constexpr PlainExponents kAuditPlainExponents{-6, 12};

// Takes the error number as an argument instead of reading errno, because callers may have to
// close the descriptor first, and close can overwrite errno.
Error io_error(int errnum) {
  return Error{ErrorCode::kIo, std::error_code(errnum, std::system_category()).message()};
}

}  // namespace

std::vector<PluginAuditDescriptor> audit_plugin_chain(const PluginList& plugins) {
  std::vector<PluginAuditDescriptor> chain;
  chain.reserve(plugins.size());
  for (const auto& plugin : plugins) chain.push_back({std::string(plugin->name()), plugin->priority()});
  return chain;
}

// Plugins a with priority 10 and b with priority 5 are joined as "a@10|b@5" before hashing, so the
// same plugins in another order give another fingerprint.
std::string plugin_chain_fingerprint(std::span<const PluginAuditDescriptor> chain) {
  std::string joined;
  for (const PluginAuditDescriptor& d : chain) {
    // Every entry contains at least the "@", so the string is empty only before the first one.
    if (!joined.empty()) joined.push_back('|');
    fmt::format_to(std::back_inserter(joined), "{}@{}", d.plugin_id, d.priority);
  }
  return "md5:" + md5_hex(joined);
}

float audit_coverage(std::span<const PluginAuditEffect> effects, std::uint64_t input_bytes) {
  // Without this, empty input would divide zero by zero and give NaN, which JSON has no number
  // for.
  if (input_bytes == 0) return 0.0F;
  std::uint64_t covered = 0;
  for (const PluginAuditEffect& e : effects) {
    if (e.changed && e.plugin != kUncountedPlugin) covered += e.input_bytes;
  }
  // Several effects can count the same input bytes, so the sum may exceed the input. With 100
  // input bytes and changed effects of 80 and 50, the sum 130 is cut to 100 and the share is 1.0;
  // a single changed effect of 30 gives 0.3.
  covered = std::min(covered, input_bytes);
  return static_cast<float>(static_cast<double>(covered) / static_cast<double>(input_bytes));
}

CompressionMetadata audit_metadata(std::uint64_t input_bytes, const CompressionOutput& output) {
  CompressionMetadata m;
  m.original_size = input_bytes;
  // An estimate of four bytes per token, rounded down: 10 bytes count as 2 tokens, 3 bytes as 0.
  m.original_tokens = input_bytes / 4;
  std::uint64_t size = 0;
  std::uint64_t model_tokens = 0;
  for (const Token& t : output.tokens) {
    size += t.size_estimate();
    model_tokens += t.model_tokens();
  }
  // Both totals are summed from the tokens themselves, not taken from output.metadata, so they
  // describe exactly the token list that goes into the record.
  set_output_sizes(m, size, model_tokens);
  m.slice_count = output.metadata.slice_count;
  m.processing_time_ms = output.metadata.processing_time_ms;
  m.order_info = output.metadata.order_info;
  m.base_timestamp = output.metadata.base_timestamp;
  return m;
}

namespace {

// The attribution object: every key, null when unset; the provider id as its
// hash, every other value redacted.
void append_attribution(std::string& out, const DebugAuditAttribution& attribution, const Redactor& redact) {
  out.push_back('{');
  bool first = true;
  for (const AttributionKey& key : kAttributionKeys) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, key.name);
    out.push_back(':');
    const std::optional<std::string>& value = attribution.*key.field;
    // An unset value keeps its key and never reaches the redactor or the hash, so absent stays
    // distinct from an empty string.
    if (!value) {
      out += "null";
    } else if (key.field == &DebugAuditAttribution::provider_id_hash) {
      append_json_string(out, "md5:" + md5_hex(*value));
    } else {
      append_json_string(out, redact(*value));
    }
  }
  out.push_back('}');
}

void append_plugin_chain(std::string& out, std::span<const PluginAuditDescriptor> plugin_chain) {
  out.push_back('[');
  for (std::size_t i = 0; i < plugin_chain.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += R"({"plugin_id":)";
    append_json_string(out, plugin_chain[i].plugin_id);
    // In a fmt format string "}}" stands for one brace, so this writes the number and then closes
    // the object: priority 10 ends the entry with "priority":10}.
    fmt::format_to(std::back_inserter(out), R"(,"priority":{}}})", plugin_chain[i].priority);
  }
  out.push_back(']');
}

void append_plugin_effects(std::string& out, std::span<const PluginAuditEffect> effects) {
  out.push_back('[');
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const PluginAuditEffect& e = effects[i];
    if (i != 0) out.push_back(',');
    out += R"({"plugin_id":)";
    append_json_string(out, e.plugin);
    fmt::format_to(std::back_inserter(out),
                   R"(,"priority":{},"invocation_count":{},"input_bytes":{},"output_estimated_bytes":{},"changed":{}}})",
                   e.priority, e.invocations, e.input_bytes, e.output_estimated_bytes, e.changed);
  }
  out.push_back(']');
}

// How often each plugin fell back, as an object in the map's order.
void append_plugin_fallback(std::string& out, const OrderedMap<std::uint64_t>& plugin_fallback) {
  out.push_back('{');
  bool first = true;
  for (const auto& [plugin, count] : plugin_fallback) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, plugin);
    fmt::format_to(std::back_inserter(out), ":{}", count);
  }
  out.push_back('}');
}

}  // namespace

Result<std::string> build_compression_event_line(std::optional<std::string_view> source_path, std::string_view input,
                                                 std::string_view tokens_json, std::string_view metadata_json,
                                                 const DebugAuditAttribution& attribution,
                                                 std::span<const PluginAuditDescriptor> plugin_chain,
                                                 std::span<const PluginAuditEffect> effects,
                                                 const OrderedMap<std::uint64_t>& plugin_fallback,
                                                 std::uint64_t ansi_strip_bytes_removed, const Redactor& redact) {
  // Calling an empty std::function throws std::bad_function_call; the check turns that into an
  // ordinary error before any text is handled.
  if (!redact) return make_error(ErrorCode::kIo, "invalid input: no redactor for the audit record");

  // A secret that survived compression inside a token must not reach the file
  // either: the token JSON is redacted as a whole and read back.
  nlohmann::ordered_json tokens;
  try {
    // Redaction works on the JSON text, so a replacement that swallows a closing quote, for
    // example, makes the parse throw and the record fail. The ordered type keeps the object keys
    // in the order they were written. Only JSON exceptions are caught here; others thrown by the
    // redactor pass to the caller.
    tokens = nlohmann::ordered_json::parse(redact(tokens_json));
  } catch (const nlohmann::json::exception& e) {
    return make_error(ErrorCode::kIo, fmt::format("invalid data: {}", e.what()));
  }

  std::string out;
  out.reserve(2 * input.size() + tokens_json.size() + metadata_json.size() + 1024);
  fmt::format_to(std::back_inserter(out), R"({{"schema_version":{},"event":"compression","source_kind":"{}",)",
                 kSchemaVersion, source_path ? "file" : "text");
  out += R"("source_path_redacted":)";
  if (source_path) {
    append_json_string(out, redact(text::lossy_utf8(*source_path)));
  } else {
    out += "null";
  }
  // The size is that of the input before redaction, so it can differ from the length of the text
  // that follows it.
  fmt::format_to(std::back_inserter(out), R"(,"input_bytes":{},"input_redacted":)", input.size());
  append_json_string(out, redact(input));
  out += R"(,"compressed_tokens":)";
  // Indent -1 selects the compact form without line breaks, which a record of one line needs. The
  // replace handler substitutes invalid UTF-8, where the default handler would throw, and this
  // call is outside the try block.
  out += tokens.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += R"(,"compression_metadata":)";
  // Spliced in without parsing or redaction: the caller must pass complete JSON without line
  // breaks, or the record would no longer be one valid line.
  out += metadata_json;

  out += R"(,"attribution":)";
  append_attribution(out, attribution, redact);
  out += R"(,"plugin_chain":)";
  append_plugin_chain(out, plugin_chain);
  out += R"(,"plugin_chain_fingerprint":)";
  append_json_string(out, plugin_chain_fingerprint(plugin_chain));
  out += R"(,"plugin_effects":)";
  append_plugin_effects(out, effects);
  out += R"(,"plugin_fallback":)";
  append_plugin_fallback(out, plugin_fallback);
  fmt::format_to(std::back_inserter(out), R"(,"ansi_strip_bytes_removed":{},"cov":)", ansi_strip_bytes_removed);
  // Uses the same length as the input_bytes field, so the share can be related to the sizes in the
  // record.
  append_json_float(out, audit_coverage(effects, input.size()), kAuditPlainExponents);
  out.push_back('}');
  return out;
}

Result<void> append_audit_line(const std::filesystem::path& audit_path, std::string_view line) {
  // A bare file name has an empty parent path, and then there is no directory to create.
  if (const std::filesystem::path parent = audit_path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(Error{ErrorCode::kIo, ec.message()});
  }
  // Opened without blocking and checked after opening, as every file we read
  // is: a FIFO without a reader would otherwise hold the call, and a device
  // would swallow the records.
  const int fd = ::open(audit_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  // A FIFO without a reader ends here with ENXIO; one that has a reader opens normally and is
  // turned away by the file type check below.
  if (fd < 0) return std::unexpected(io_error(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before close, which may set errno itself.
    const int err = errno;
    ::close(fd);
    return std::unexpected(io_error(err));
  }
  // The type comes from the open descriptor, not from the path, so it describes the file that will
  // be written even if the path is replaced meanwhile.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(Error{ErrorCode::kIo, "not a regular file"});
  }

  // One write of the whole line where the system allows it, so that lines of
  // processes sharing the file are not cut into each other.
  std::string record;
  record.reserve(line.size() + 1);
  record.append(line);
  record.push_back('\n');
  std::size_t written = 0;
  // write may accept only part of the data: if it takes 60 of 100 bytes, the next round offers the
  // remaining 40 starting at offset 60.
  while (written < record.size()) {
    const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
    if (n < 0) {
      // Interrupted before any byte was transferred, so the same range can be offered again
      // without duplicating data.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(io_error(err));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close, so success is returned only
  // after close has succeeded too.
  if (::close(fd) != 0) return std::unexpected(io_error(errno));
  return {};
}

Result<void> write_compression_event(const std::filesystem::path& audit_path,
                                     std::optional<std::string_view> source_path, std::string_view input,
                                     const CompressionOutput& output, const DebugAuditAttribution& attribution,
                                     std::span<const PluginAuditDescriptor> plugin_chain,
                                     std::span<const PluginAuditEffect> effects,
                                     const OrderedMap<std::uint64_t>& plugin_fallback,
                                     std::uint64_t ansi_strip_bytes_removed, const Redactor& redact) {
  // The two JSON strings are temporaries passed as views. They live until the end of this full
  // expression, and the returned line owns its text, so nothing refers to them afterwards.
  Result<std::string> line = build_compression_event_line(
      source_path, input, write_tokens_json(output.tokens), write_metadata_json(audit_metadata(input.size(), output)),
      attribution, plugin_chain, effects, plugin_fallback, ansi_strip_bytes_removed, redact);
  if (!line) return std::unexpected(std::move(line.error()));
  return append_audit_line(audit_path, *line);
}

}  // namespace brevitron
