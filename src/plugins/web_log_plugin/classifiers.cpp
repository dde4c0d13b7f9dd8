#include "plugins/web_log_plugin/classifiers.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/text/ascii.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace brevitron::web_log {
namespace {

bool is_hex_or_dash(char c) {
  return text::is_ascii_hex(c) || c == '-';
}

// Numeric ids (4+ digits) and hash or UUID-like ids (16+ hex digits and dashes) vary per request.
bool is_variable_segment(std::string_view piece) {
  if (piece.size() >= 4 && std::all_of(piece.begin(), piece.end(), text::is_ascii_digit)) return true;
  return piece.size() >= 16 && std::all_of(piece.begin(), piece.end(), is_hex_or_dash);
}


// The second octet of a "172." address, read as an unsigned 8-bit number.
bool is_private_172(std::string_view ip) {
  if (!ip.starts_with("172.")) return false;
  std::string_view part = ip.substr(4);
  part = part.substr(0, std::min(part.find('.'), part.size()));
  const auto value = parse_u64(part);
  return value && *value <= 255 && *value >= 16 && *value <= 31;
}

// A server listening on a dual-stack socket writes an IPv4 client as
// "::ffff:" and its dotted address: that address is the one to class.
std::string_view unmapped_ip(std::string_view ip) {
  constexpr std::string_view kMapped = "::ffff:";
  if (ip.starts_with(kMapped) && ip.find('.') != std::string_view::npos) ip.remove_prefix(kMapped.size());
  return ip;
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
  // A closing slash names another resource to the server (one often
  // redirects to the other), so it stays as the request wrote it.
  if (route.empty() || rest.ends_with('/')) route.push_back('/');
}

bool is_sensitive_probe(std::string_view route) {
  static constexpr std::string_view kMarkers[] = {".env",   "wp-",        "wp/",  "admin",  "config",
                                                  "backup", "phpmyadmin", ".git", "passwd", "secret"};
  static const AhoCorasick& markers =
      *new AhoCorasick(std::vector<std::string>(std::begin(kMarkers), std::end(kMarkers)), true);
  return markers.contains_any(route);
}

bool is_internal_ip(std::string_view ip) {
  ip = unmapped_ip(ip);
  // All of 127.0.0.0/8 is this host's loopback, not 127.0.0.1 alone.
  if (ip == "::1" || ip.starts_with("127.")) return true;
  if (ip.starts_with("10.") || ip.starts_with("192.168.")) return true;
  if (ip.starts_with("fc") || ip.starts_with("fd")) return true;
  return is_private_172(ip);
}

std::string_view ip_class(std::string_view ip) {
  if (ip.empty() || ip == "-") return "Unknown";
  if (is_internal_ip(ip)) return "Internal";
  ip = unmapped_ip(ip);
  if (ip.starts_with("203.0.113.")) return "Documentation/Scanner";
  if (ip.starts_with("198.51.100.")) return "Documentation/Edge";
  return "External";
}

std::string_view ua_class(std::string_view ua) {
  if (ua.empty()) return "Unknown";
  if (ua == "-") return "Unknown";
  // Every word found in one pass over the agent, ASCII letters in either case;
  // the first class in this order whose word occurs wins.
  static const AhoCorasick& words = *new AhoCorasick(
      {"kube-probe", "elb-healthchecker", "googlebot", "bingbot", "python-requests", "curl/", "wget/",
       "go-http-client", "mozilla/"},
      true);
  enum : std::uint64_t { kKube = 1, kElb = 2, kGoogle = 4, kBing = 8, kScript = 0xF0, kMozilla = 0x100 };
  const std::uint64_t found = words.occurring(ua);
  if ((found & kKube) != 0) return "Health/Kubernetes";
  if ((found & kElb) != 0) return "Health/ALB";
  if ((found & kGoogle) != 0) return "Bot/Google";
  if ((found & kBing) != 0) return "Bot/Bing";
  if ((found & kScript) != 0) return "Bot/Script";
  if ((found & kMozilla) != 0) return "Browser";
  return "Other";
}

}  // namespace brevitron::web_log
