/*
 * Loads benchmark inputs whole into memory and locates the folder of the generated log mix,
 * running the generator when the mix is not there. Failures are not thrown from a missing file or
 * a failed generator: the caller gets an empty string or a folder without the mix, and has to
 * check for empty text.
 */
#include "support/input_files.hpp"
#include "configured_source_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace brevitron::bench {

std::string read_file(const std::filesystem::path& path) {
  if (path.extension() == ".gz") {
    std::string out;
    const std::string command = "gzip -dc '" + path.string() + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[65536];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }
  // Read straight into the string: a stream buffer and its copy would hold the
  // file twice, which the peak-memory figure of a fresh process would count.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::string out(size, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(out.data(), static_cast<std::streamsize>(size));
  // Cuts the string to what was really read; a file that has a size but cannot be opened gives
  // zero bytes and so an empty result.
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

std::filesystem::path real_log_dir() {
  const char* chosen = std::getenv("BREVITRON_REAL_LOG_DIR");
  // A variable that is set but empty counts as unset.
  const std::filesystem::path dir = chosen != nullptr && *chosen != '\0'
                                        ? std::filesystem::path(chosen)
                                        : std::filesystem::temp_directory_path() / "brevitron-real-log";
  // Only the mix decides whether the generator runs; the single-kind files are not looked at.
  if (!std::filesystem::exists(dir / "real_log.log")) {
    const std::string command = "python3 '" + std::string(BREVITRON_SOURCE_DIR) +
                                "/bench/real_log/make_real_log.py' --out '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "real-log generator failed: %s\n", command.c_str());
  }
  return dir;
}

}  // namespace brevitron::bench
