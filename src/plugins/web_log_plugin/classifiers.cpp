#include "plugins/web_log_plugin/classifiers.hpp"

#include "core/utils/mod.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include <algorithm>
#include <cstdint>

namespace brevitron::web_log {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_or_dash(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Numeric ids (4+ digits) and hash or UUID-like ids (16+ hex digits and dashes) vary per request.
bool is_variable_segment(std::string_view piece) {
  if (piece.size() >= 4 && std::all_of(piece.begin(), piece.end(), is_ascii_digit)) return true;
  return piece.size() >= 16 && std::all_of(piece.begin(), piece.end(), is_hex_or_dash);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The second octet of a "172." address, read as an unsigned 8-bit number.
bool is_private_172(std::string_view ip) {
  if (!ip.starts_with("172.")) return false;
  std::string_view part = ip.substr(4);
  part = part.substr(0, std::min(part.find('.'), part.size()));
  const auto value = parse_u64(part);
  return value && *value <= 255 && *value >= 16 && *value <= 31;
}

}  // namespace

std::string_view status_bucket(std::string_view status) {
  if (status.empty()) return "other";
  switch (status.front()) {
    case '2': return "2xx";
    case '3': return "3xx";
    case '4': return "4xx";
    case '5': return "5xx";
    default: return "other";
  }
}

std::string normalize_route(std::string_view url) {
  std::string route;
  assign_route(route, url);
  return route;
}

void assign_route(std::string& route, std::string_view url) {
  const std::string_view path = path_from_url(url);
  const std::string_view rest = path.substr(0, std::min(path.find('?'), path.size()));
  route.clear();
  route.reserve(rest.size() + 1);
  // Pieces between slashes, found by a plain loop: they are a few bytes
  // each, shorter than a library search pays off for.
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = start;
    while (end < rest.size() && rest[end] != '/') ++end;
    const std::string_view piece = rest.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    route.push_back('/');
    if (is_variable_segment(piece)) {
      route += ":id";
    } else {
      route += piece;
    }
  }
  if (route.empty()) route.push_back('/');
}

bool is_sensitive_probe(std::string_view route) {
  static constexpr std::string_view kMarkers[] = {".env",   "wp-",        "wp/",  "admin",  "config",
                                                  "backup", "phpmyadmin", ".git", "passwd", "secret"};
  const std::string folded = text::to_ascii_lower(route);
  return std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](std::string_view m) { return contains(folded, m); });
}

bool is_internal_ip(std::string_view ip) {
  if (ip == "::1" || ip == "127.0.0.1") return true;
  if (ip.starts_with("10.") || ip.starts_with("192.168.")) return true;
  if (ip.starts_with("fc") || ip.starts_with("fd")) return true;
  return is_private_172(ip);
}

std::string_view ip_class(std::string_view ip) {
  if (ip.empty() || ip == "-") return "Unknown";
  if (is_internal_ip(ip)) return "Internal";
  if (ip.starts_with("203.0.113.")) return "Documentation/Scanner";
  if (ip.starts_with("198.51.100.")) return "Documentation/Edge";
  return "External";
}

std::string_view ua_class(std::string_view ua) {
  if (ua.empty()) return "Unknown";
  const std::string folded = text::to_ascii_lower(ua);
  if (folded == "-") return "Unknown";
  if (contains(folded, "kube-probe")) return "Health/Kubernetes";
  if (contains(folded, "elb-healthchecker")) return "Health/ALB";
  if (contains(folded, "googlebot")) return "Bot/Google";
  if (contains(folded, "bingbot")) return "Bot/Bing";
  if (contains(folded, "python-requests") || contains(folded, "curl/") || contains(folded, "wget/") ||
      contains(folded, "go-http-client")) {
    return "Bot/Script";
  }
  if (contains(folded, "mozilla/")) return "Browser";
  return "Other";
}

}  // namespace brevitron::web_log
