/*
 * Wraps the timed loops of the benchmarks with readings of time and memory and turns the
 * differences into counters. The readings cover the whole process, so work on other threads during
 * a loop is counted too. run_compress resets the memory peak before its loop and reads it
 * afterwards; the worker limit is the caller's to hold for the whole run.
 */
#include "support/measure.hpp"

#include "api/api.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brevitron::bench {

bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the write, so a refusal by the kernel shows in its state only after the
  // flush.
  clear.flush();
  return static_cast<bool>(clear);
}

std::uint64_t peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel reports kB: for "VmHWM:    2048 kB", stoull skips the blanks, stops before the
    // unit and gives 2048, which becomes 2097152 bytes.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

std::uint64_t current_rss_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::unique_ptr<tbb::global_control> limit_workers(std::size_t workers) {
  // No control object is made for 0, so a limit set elsewhere stays in force.
  if (workers == 0) return nullptr;
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, workers);
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void run_compress(benchmark::State& state, const std::string& log) {
  reset_peak_rss();
  std::size_t output_bytes = 0;
  const double cpu_start = cpu_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto out = brevitron::compress(log);
    // Keeps the last pass's size; a failed call counts as 0 and shows as an output_x_input of 0.
    output_bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  const double cpu = cpu_seconds() - cpu_start;
  // For example, 8 processor seconds over 2 seconds of wall time are 4 busy cores.
  state.counters["busy_cores"] = cpu / wall.count();
  // Throughput per processor second: on a machine shared with other work the
  // wall-clock figure drifts with their load, this one far less.
  state.counters["MB_per_cpu_s"] =
      static_cast<double>(state.iterations()) * static_cast<double>(log.size()) / (1024.0 * 1024.0) / cpu;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
  const auto peak = static_cast<double>(peak_rss_bytes());
  const auto input = static_cast<double>(log.size());
  state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
  state.counters["peak_rss_x_input"] = peak / input;
  state.counters["output_x_input"] = static_cast<double>(output_bytes) / input;
}

void run_decompress(benchmark::State& state, const std::string& log) {
  auto packed = brevitron::compress(log);
  if (!packed) {
    state.SkipWithError("compress failed");
    return;
  }
  // The better of two calls of a process that has compressed before, the
  // steady figure a long-running caller sees.
  double compress_seconds = 0;
  for (int round = 0; round < 2; ++round) {
    const auto start = std::chrono::steady_clock::now();
    packed = brevitron::compress(log);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The first round must be stored as it is, because the initial 0 would win every min.
    compress_seconds = round == 0 ? took.count() : std::min(compress_seconds, took.count());
  }
  // Warm once as well: the first call also pays for memory never touched before.
  benchmark::DoNotOptimize(brevitron::decompress(*packed));
  const double cpu_start = cpu_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(brevitron::decompress(*packed));
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  const double cpu = cpu_seconds() - cpu_start;
  // Wall time covers all iterations, so it is divided first: 2 passes in 3 s are 1.5 s per call,
  // and against a best compress of 0.75 s the ratio is 2.
  const double per_call = wall.count() / static_cast<double>(state.iterations());
  state.counters["busy_cores"] = cpu / wall.count();
  state.counters["compress_MB_per_s"] = static_cast<double>(log.size()) / (1024.0 * 1024.0) / compress_seconds;
  state.counters["decompress_x_compress_time"] = per_call / compress_seconds;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

void run_external(benchmark::State& state, const char* command, const std::filesystem::path& file) {
  // The program name ends at the first space ("gzip -6 -c" gives "gzip"), so the command needs at
  // least one argument.
  const std::string program(command, std::string_view(command).find(' '));
  const std::string probe = "command -v " + program + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    state.SkipWithError("compressor not installed");
    return;
  }
  const auto input_bytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
  // The output goes beside the input, real_log.log to real_log.packed, so that folder must be
  // writable. Each pass overwrites it, and it is removed at the end.
  const std::filesystem::path packed = std::filesystem::path(file).replace_extension(".packed");
  const std::string run = std::string(command) + " < '" + file.string() + "' > '" + packed.string() + "'";
  for (auto _ : state) {
    if (std::system(run.c_str()) != 0) state.SkipWithError("compressor failed");
  }
  state.SetBytesProcessed(state.iterations() * input_bytes);
  std::error_code error;
  const auto packed_bytes = std::filesystem::file_size(packed, error);
  // Without a readable output size the counter is left out; the error-code overloads keep this and
  // the removal from throwing.
  if (!error) state.counters["output_x_input"] = static_cast<double>(packed_bytes) / static_cast<double>(input_bytes);
  std::filesystem::remove(packed, error);
}

}  // namespace brevitron::bench
