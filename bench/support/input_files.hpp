#pragma once
// Inputs the benchmarks read from disk: corpus files and the generated
// real-log mix (built on first use by its generator, then reused).

#include <filesystem>
#include <string>

namespace brevitron::bench {

// The whole file; a .gz file is read through gzip -dc. Empty when unreadable.
std::string read_file(const std::filesystem::path& path);

// The folder holding the real-log mix (real_log.log) and the single-kind
// inputs (kinds/KIND.log): $BREVITRON_REAL_LOG_DIR, else a folder in the
// temporary directory. The generator under bench/real_log runs when the mix is
// missing; it is deterministic, so a kept folder gives the same input.
std::filesystem::path real_log_dir();

}  // namespace brevitron::bench
