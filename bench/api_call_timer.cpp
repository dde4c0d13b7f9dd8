// The library's compress and decompress called from C++ on one file, timed
// round by round on request, so that a script timing the Python module (see
// round_trip_speed.py) can set the C++ call beside it in the same run, under
// the same load. Reads the file, calls each function once to warm up (as the
// script does), then for each line read on standard input times one compress
// of the file and one decompress of its output and prints
//   compress_wall compress_cpu decompress_wall decompress_cpu
// in seconds (cpu: user and system time of every thread), one line per round.
//   build/brevitron_call_timer FILE

#include "api/api.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Took {
  double wall = 0;
  double cpu = 0;
};

template <typename Call>
Took timed(Call call) {
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  call();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return Took{wall.count(), cpu_seconds() - cpu_start};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.eof() && !file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  brevitron::ApiResult packed = brevitron::compress(input);
  if (!packed || !brevitron::decompress(*packed)) {
    std::fprintf(stderr, "the warm-up call failed\n");
    return 1;
  }
  for (std::string line; std::getline(std::cin, line);) {
    // The last round's results are freed before the clocks start.
    packed = std::string();
    const Took c = timed([&] { packed = brevitron::compress(input); });
    brevitron::ApiResult text;
    const Took d = timed([&] { text = brevitron::decompress(*packed); });
    if (!packed || !text) return 1;
    std::printf("%.6f %.6f %.6f %.6f\n", c.wall, c.cpu, d.wall, d.cpu);
    std::fflush(stdout);
  }
  return 0;
}
