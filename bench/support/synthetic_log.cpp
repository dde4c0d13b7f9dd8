/*
 * Fills a string of exactly the requested length with made-up developer output. Six block shapes
 * take turns by block number, while one generator seeded from the size picks the varying fields,
 * so block order is fixed and only details are random. Blocks are appended until the length is
 * reached, then the surplus is cut off.
 */
#include "support/synthetic_log.hpp"

#include <fmt/format.h>

#include <array>
#include <random>

namespace brevitron::bench {
namespace {

// Drawn on by both the build block and the version-control block, so the same paths recur across
// different kinds of output.
constexpr std::array kFiles = {"src/core/parser.cpp", "src/core/lexer.cpp",  "src/net/socket.cpp",
                               "src/storage/btree.cpp", "src/util/strings.cpp", "include/engine/api.hpp"};
constexpr std::array kPaths = {"/api/v1/items", "/api/v1/items/42", "/healthz", "/static/app.js", "/login"};

void append_block(std::string& out, std::mt19937& rng, std::size_t n) {
  // Gives 0 to size - 1; size must be at least 1, because size - 1 would wrap at 0.
  auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
  switch (n % 6) {
    case 0:
      for (int i = 0; i < 8; ++i) {
        const char* f = kFiles[pick(kFiles.size())];
        fmt::format_to(std::back_inserter(out), "[{:3}%] Building CXX object CMakeFiles/engine.dir/{}.o\n",
                       pick(100), f);
      }
      // The + 1 keeps line and column numbers from being 0: pick(900) + 1 gives 1 to 900.
      fmt::format_to(std::back_inserter(out),
                     "/home/dev/projects/engine/{}:{}:{}: warning: unused variable 'tmp{}' [-Wunused-variable]\n",
                     kFiles[pick(kFiles.size())], pick(900) + 1, pick(40) + 1, pick(50));
      break;
    case 1:
      for (int i = 0; i < 6; ++i) {
        fmt::format_to(std::back_inserter(out), "tests/test_module_{}.py::test_case_{} {}\n", pick(20), pick(300),
                       pick(10) == 0 ? "FAILED" : "PASSED");
      }
      break;
    case 2:
      for (int i = 0; i < 10; ++i) {
        fmt::format_to(std::back_inserter(out),
                       "10.0.{}.{} - - [12/Dec/2026:10:{:02}:{:02} +0000] \"GET {} HTTP/1.1\" {} {} \"-\" "
                       "\"Mozilla/5.0 (X11; Linux x86_64)\"\n",
                       pick(4), pick(255), pick(60), pick(60), kPaths[pick(kPaths.size())],
                       pick(8) == 0 ? 500 : 200, pick(9000) + 100);
      }
      break;
    case 3:
      out += "Exception in thread \"main\" java.lang.IllegalStateException: pool exhausted\n";
      for (int i = 0; i < 6; ++i) {
        fmt::format_to(std::back_inserter(out), "\tat com.example.engine.Pool.acquire(Pool.java:{})\n", pick(400));
      }
      break;
    case 4:
      out += "On branch main\nChanges not staged for commit:\n";
      for (int i = 0; i < 4; ++i) {
        fmt::format_to(std::back_inserter(out), "\tmodified:   {}\n", kFiles[pick(kFiles.size())]);
      }
      break;
    default:
      fmt::format_to(std::back_inserter(out), "2026-12-12T10:{:02}:{:02}.{:03}Z INFO worker-{} processed batch {}\n",
                     pick(60), pick(60), pick(1000), pick(8), pick(100000));
      out += "\n";
      break;
  }
}

}  // namespace

std::string synthetic_log(std::size_t bytes) {
  std::mt19937 rng(static_cast<unsigned>(bytes));
  std::string out;
  // The extra 4096 bytes leave room for the last block to overshoot without a reallocation.
  out.reserve(bytes + 4096);
  for (std::size_t n = 0; out.size() < bytes; ++n) append_block(out, rng, n);
  // The cut can fall in the middle of a line; for 0 bytes no block is made and the result is
  // empty.
  out.resize(bytes);
  return out;
}

}  // namespace brevitron::bench
