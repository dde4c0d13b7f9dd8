#pragma once
// Entries that a reader of configuration files must refuse without blocking:
// each kind is made at a given path, for tests of every place that reads one.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace brevitron::testing {

enum class HostileKind { kFifo, kDevZero, kDirectory, kUnreadable, kOversized };

struct HostileCase {
  const char* name;
  HostileKind kind;
};

inline constexpr HostileCase kHostileCases[] = {
    {"Fifo", HostileKind::kFifo},
    {"DevZero", HostileKind::kDevZero},
    {"Directory", HostileKind::kDirectory},
    {"Unreadable", HostileKind::kUnreadable},
    {"Oversized", HostileKind::kOversized},
};

// Makes an entry of `kind` at `path` (its parent must exist). `limit` is the
// reader's size limit: the oversized file holds one byte more, as a sparse file.
// The unreadable file is a link to /proc/self/mem, a regular file whose first
// bytes cannot be read by anyone, root included (permission bits do not stop root).
inline void make_hostile(const std::filesystem::path& path, HostileKind kind, std::size_t limit) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  switch (kind) {
    case HostileKind::kFifo:
      ::mkfifo(path.c_str(), 0600);
      break;
    case HostileKind::kDevZero:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case HostileKind::kDirectory:
      std::filesystem::create_directory(path);
      break;
    case HostileKind::kUnreadable:
      std::filesystem::create_symlink("/proc/self/mem", path);
      break;
    case HostileKind::kOversized:
      std::ofstream(path, std::ios::binary) << "{";
      std::filesystem::resize_file(path, limit + 1);
      break;
  }
}

}  // namespace brevitron::testing
