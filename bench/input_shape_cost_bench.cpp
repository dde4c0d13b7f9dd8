// Cost linear in input size, for every input shape: each shape is compressed at
// N and 2N bytes and the benchmark reports both times and their ratio, which
// stays near 2 when the cost is linear. N is 4 MiB (the parallel road, on one
// worker and on every core) and 384 KiB (the sequential road: 2N stays under
// the parallel threshold). Shapes: lines ended by a
// carriage return alone, one line without any break, long lines that nearly
// match each plugin's line shape (the line grows with the input, so a per-line
// quadratic cost shows), millions of tiny lines, and nesting that deepens with
// the input. Each size runs three times, alternating, and the fastest counts.
// Arguments: workers (1 for one, 0 for every core), then N in KiB.
//   build/brevitron_bench --benchmark_filter=InputShape

#include "api/api.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int kRounds = 3;

// Small deterministic numbers, so repeated pieces differ as in real output.
struct Numbers {
  std::uint64_t state = 88172645463325252ULL;
  unsigned next(unsigned bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<unsigned>(state % bound);
  }
};

template <typename Piece>
std::string repeat_until(std::size_t bytes, Piece piece) {
  std::string out;
  out.reserve(bytes + 256);
  Numbers numbers;
  while (out.size() < bytes) piece(out, numbers);
  return out;
}

// `count` lines of about bytes / count each, each a head then pieces up to its length.
template <typename Piece>
std::string long_lines(std::size_t bytes, int count, std::string_view head, Piece piece) {
  std::string out;
  out.reserve(bytes + 256);
  Numbers numbers;
  for (int i = 0; i < count; ++i) {
    const std::size_t end = bytes * static_cast<std::size_t>(i + 1) / static_cast<std::size_t>(count);
    out += head;
    while (out.size() + 1 < end) piece(out, numbers);
    out += '\n';
  }
  return out;
}

std::string cr_only(std::size_t bytes) {
  return repeat_until(bytes, [](std::string& out, Numbers& n) {
    const unsigned percent = n.next(101);
    fmt::format_to(std::back_inserter(out), "Downloading pkg_{}-1.{}.whl {:3}% |{:<20}| {} kB {}.{} MB/s eta 0:00:{:02}\r",
                   n.next(400), n.next(30), percent, std::string(percent / 5, '#'), n.next(9000), n.next(20),
                   n.next(10), n.next(60));
  });
}

std::string one_line(std::size_t bytes) {
  return repeat_until(bytes, [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "worker {} took {} ms on item-{} at /srv/data/{}/part-{} ", n.next(64),
                   n.next(5000), n.next(100000), n.next(999), n.next(99));
  });
}

std::string access_log_near(std::size_t bytes) {
  return long_lines(bytes, 2, "10.0.4.17 - - [11/Mar/2024:09:00:02 +0000] \"GET /",
                    [](std::string& out, Numbers& n) { fmt::format_to(std::back_inserter(out), "seg{}/", n.next(1000)); });
}

std::string compiler_near(std::size_t bytes) {
  return long_lines(bytes, 2, "src/core/parser.cpp:", [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "{}:{}: src/util/file_{}.cpp:", n.next(900), n.next(80), n.next(50));
  });
}

std::string stack_frame_near(std::size_t bytes) {
  return long_lines(bytes, 2, "\tat com.example.", [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "pkg{}.Service{}$", n.next(100), n.next(100));
  });
}

std::string python_frame_near(std::size_t bytes) {
  return long_lines(bytes, 2, "  File \"/srv/app/", [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "mod_{}/sub_{}.py, line {}, in ", n.next(100), n.next(100), n.next(900));
  });
}

std::string syslog_near(std::size_t bytes) {
  return long_lines(bytes, 2, "Mar 11 06:25:01 ip-10-0-3-117 ", [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "worker[{}] Mar {} 06:{:02}:{:02} ", n.next(50000), n.next(28) + 1,
                   n.next(60), n.next(60));
  });
}

std::string sql_near(std::size_t bytes) {
  return long_lines(bytes, 2, "INSERT INTO orders (id, customer, total) VALUES ", [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "({}, 'customer {}', {}.{:02}), ", n.next(1000000), n.next(5000),
                   n.next(900), n.next(100));
  });
}

std::string json_near(std::size_t bytes) {
  return long_lines(bytes, 2, "{\"items\": [", [](std::string& out, Numbers& n) {
    fmt::format_to(std::back_inserter(out), "{{\"id\": {}, \"name\": \"item \\\"{}\\\"\", \"tags\": [\"a\", \"b{}\"]}}, ",
                   n.next(100000), n.next(1000), n.next(10));
  });
}

std::string tiny_lines(std::size_t bytes) {
  return repeat_until(bytes, [](std::string& out, Numbers& n) {
    out += static_cast<char>('a' + n.next(26));
    out += '\n';
  });
}

std::string tiny_number_lines(std::size_t bytes) {
  return repeat_until(bytes, [](std::string& out, Numbers& n) { fmt::format_to(std::back_inserter(out), "{}\n", n.next(10000)); });
}

std::string deep_json(std::size_t bytes) {
  std::string out;
  const std::size_t depth = bytes / 8;
  for (std::size_t i = 0; i < depth; ++i) out += "{\"a\":[";
  out += "1";
  for (std::size_t i = 0; i < depth; ++i) out += "]}";
  out += '\n';
  return out;
}

std::string deep_yaml(std::size_t bytes) {
  // Each level indents by two more spaces, so the depth grows as the square root of the size.
  const auto depth = static_cast<std::size_t>(std::sqrt(static_cast<double>(bytes)));
  std::string out;
  out.reserve(bytes + depth * 8);
  for (std::size_t i = 0; i < depth; ++i) {
    out.append(2 * i, ' ');
    fmt::format_to(std::back_inserter(out), "key{}:\n", i % 10);
  }
  out.append(2 * depth, ' ');
  out += "leaf: 1\n";
  return out;
}

std::string deep_xml(std::size_t bytes) {
  std::string out;
  const std::size_t depth = bytes / 16;
  for (std::size_t i = 0; i < depth; ++i) out += "<node a=\"1\">\n";
  out += "text\n";
  for (std::size_t i = 0; i < depth; ++i) out += "</node>\n";
  return out;
}

std::string deep_parentheses(std::size_t bytes) {
  std::string out = "result = ";
  const std::size_t depth = bytes / 4;
  for (std::size_t i = 0; i < depth; ++i) out += "f(x,";
  out += "0";
  out.append(depth, ')');
  out += '\n';
  return out;
}

double compress_seconds(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(brevitron::compress(text));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InputShape(benchmark::State& state, std::string (*make)(std::size_t)) {
  std::unique_ptr<tbb::global_control> limit;
  if (state.range(0) != 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<std::size_t>(state.range(0)));
  }
  const auto base = static_cast<std::size_t>(state.range(1)) << 10;
  const std::string small = make(base);
  const std::string large = make(2 * base);
  double best_small = 1e30;
  double best_large = 1e30;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      best_small = std::min(best_small, compress_seconds(small));
      best_large = std::min(best_large, compress_seconds(large));
    }
  }
  state.counters["ms_N"] = best_small * 1e3;
  state.counters["ms_2N"] = best_large * 1e3;
  state.counters["ratio"] = best_large / best_small;
  state.counters["MB_per_s_2N"] = static_cast<double>(large.size()) / (1024.0 * 1024.0) / best_large;
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t);
};

constexpr Shape kShapes[] = {
    {"cr_only_lines", cr_only},
    {"one_line_no_break", one_line},
    {"long_line_access_log", access_log_near},
    {"long_line_compiler", compiler_near},
    {"long_line_java_frame", stack_frame_near},
    {"long_line_python_frame", python_frame_near},
    {"long_line_syslog", syslog_near},
    {"long_line_sql", sql_near},
    {"long_line_json", json_near},
    {"tiny_lines", tiny_lines},
    {"tiny_number_lines", tiny_number_lines},
    {"deep_json", deep_json},
    {"deep_yaml", deep_yaml},
    {"deep_xml", deep_xml},
    {"deep_parentheses", deep_parentheses},
};

const int registered = [] {
  for (const Shape& shape : kShapes) {
    benchmark::RegisterBenchmark((std::string("BM_InputShape/") + shape.name).c_str(), BM_InputShape, shape.make)
        ->Args({1, 4096})
        ->Args({0, 4096})
        ->Args({1, 384})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace
