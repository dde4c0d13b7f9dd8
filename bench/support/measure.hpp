#pragma once
// What the compress benchmarks measure beside time. Peak resident memory is
// taken per benchmark: the kernel's high-water mark is reset before a benchmark
// runs, so each reports its own peak rather than the largest of every benchmark
// run before it in the process.

#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace benchmark {
class State;
}

namespace brevitron::bench {

// Resets the high-water mark to the current resident size (Linux 4.0 and later);
// false when the kernel does not allow it, and the peak then counts from process start.
bool reset_peak_rss();
// The high-water mark of resident memory in bytes since the last reset.
std::uint64_t peak_rss_bytes();
// Resident memory in bytes now.
std::uint64_t current_rss_bytes();

// Limits the worker pool to `workers` threads for as long as the result lives;
// 0 leaves it at its default, every core.
std::unique_ptr<tbb::global_control> limit_workers(std::size_t workers);

// Processor time (user and system, every thread) the process has used so far, in seconds.
double cpu_seconds();

// Times compress on `log` and reports bytes processed, the average number of
// busy cores (processor time over wall time), megabytes per processor second,
// the peak resident
// memory of the benchmark (in MiB and as a multiple of the input, the input
// included) and the output's size as a multiple of the input.
void run_compress(benchmark::State& state, const std::string& log);

// Compresses `log` (once to warm, then timed by hand), and times decompress of
// that output. Bytes processed are the input's, as for compress, so the two
// throughputs compare directly; beside them: compress's throughput in the same
// run, decompress time over compress time, and the average number of busy
// cores while decompressing.
void run_decompress(benchmark::State& state, const std::string& log);

// Times an external compressor (`command` reads standard input, writes standard
// output) on `file`; skipped when the program is not installed.
void run_external(benchmark::State& state, const char* command, const std::filesystem::path& file);

}  // namespace brevitron::bench
