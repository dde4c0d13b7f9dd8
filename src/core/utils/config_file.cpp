#include "core/utils/config_file.hpp"

#include "core/text/quoted.hpp"
#include "core/text/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace brevitron::config_file {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<ReadError> failure(ReadError::Kind kind, std::string message) {
  return std::unexpected(ReadError{kind, std::move(message)});
}

std::unexpected<ReadError> os_failure(int error) {
  const ReadError::Kind kind =
      error == ENOENT || error == ENOTDIR ? ReadError::Kind::kAbsent : ReadError::Kind::kUnreadable;
  return failure(kind, std::error_code(error, std::generic_category()).message());
}

std::unexpected<ReadError> too_large(std::size_t max_bytes) {
  return failure(ReadError::Kind::kTooLarge, fmt::format("larger than {} bytes", max_bytes));
}

}  // namespace

std::expected<std::string, ReadError> read_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  // It has no effect on the reads of a regular file.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return os_failure(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
  if (S_ISDIR(info.st_mode)) return failure(ReadError::Kind::kNotRegular, std::error_code(EISDIR, std::generic_category()).message());
  if (!S_ISREG(info.st_mode)) return failure(ReadError::Kind::kNotRegular, "not a regular file");
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large(max_bytes);

  // The size is a hint, not a bound: files of /proc report 0, and a file may
  // grow while it is read. Reading one byte past the limit tells "too large"
  // from "exactly at the limit".
  std::string content;
  content.resize(static_cast<std::size_t>(info.st_size) + 1 <= max_bytes
                     ? static_cast<std::size_t>(info.st_size) + 1
                     : max_bytes + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (filled > max_bytes) return too_large(max_bytes);
      content.resize(std::min(max_bytes + 1, std::max<std::size_t>(content.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure(errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  return content;
}

std::expected<std::string, ReadError> read_utf8(const std::filesystem::path& path, std::size_t max_bytes) {
  auto content = read_bytes(path, max_bytes);
  if (content && !text::is_valid_utf8(*content)) {
    return failure(ReadError::Kind::kNotUtf8, "stream did not contain valid UTF-8");
  }
  return content;
}

std::string quoted(const std::filesystem::path& path) {
  std::string out;
  text::append_quoted(out, path.native());
  return out;
}

}  // namespace brevitron::config_file
