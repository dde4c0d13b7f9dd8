#include "core/utils/config_file.hpp"

#include "core/utils/mod.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace brevitron::config_file {

Result<std::string> read_utf8(const std::filesystem::path& path) {
  auto os_error = [] { return std::error_code(errno, std::generic_category()).message(); };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return make_error(ErrorCode::kIo, os_error());
  std::string text;
  char buffer[1 << 14];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const std::string reason = failed ? os_error() : std::string();
  std::fclose(file);
  if (failed) return make_error(ErrorCode::kIo, reason);
  if (!text::is_valid_utf8(text)) return make_error(ErrorCode::kIo, "stream did not contain valid UTF-8");
  return text;
}

std::string quoted(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out = "\"";
  for (unsigned char c : raw) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace brevitron::config_file
