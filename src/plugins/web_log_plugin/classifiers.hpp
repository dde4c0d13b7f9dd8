#pragma once
// Labels for access records: status buckets, route keys, probe paths, client
// address classes and user-agent classes. Pure functions; labels are static texts.

#include <string>
#include <string_view>

namespace brevitron::web_log {

// "2xx" to "5xx" by the first character; "other" for anything else (empty, "-", 1xx).
std::string_view status_bucket(std::string_view status);
// The request path without its query, empty segments dropped, and variable
// segments (4+ digits, or 16+ hex digits and dashes) replaced by ":id".
std::string normalize_route(std::string_view url);
// normalize_route(url), assigned to `route`. REQUIRES: `url` does not view `route`.
void assign_route(std::string& route, std::string_view url);
// Whether the route asks for secrets, admin pages or well-known vulnerable software.
bool is_sensitive_probe(std::string_view route);
// Loopback, private IPv4 ranges and IPv6 unique-local prefixes, by plain text tests.
bool is_internal_ip(std::string_view ip);
// "Internal", "External", "Documentation/Scanner", "Documentation/Edge" or "Unknown".
std::string_view ip_class(std::string_view ip);
// "Health/Kubernetes", "Health/ALB", "Bot/Google", "Bot/Bing", "Bot/Script", "Browser", "Other" or "Unknown".
std::string_view ua_class(std::string_view ua);

}  // namespace brevitron::web_log
