// Redaction cost doubles when the input doubles, on the shapes that once made
// a rule rescan from every start: a run of "eyJ-" (each "eyJ" a place a web
// token may begin), long runs of key characters full of rule words, long
// base64 runs after a secret key, runs of escaped quotes (backslashed or as
// code points) and of backslashes, runs of "=" and of unclosed quoted flag
// values, chains of "Password=" and of keys given plain names, and a
// catastrophic user rule over many paragraphs. Each shape is redacted at 1, 2, 4 and 8 MB;
// the counters give the time of each size and the ratio of each step, which
// stays near 2 when the cost is linear. The fastest of three rounds counts.
//   build/brevitron_bench --benchmark_filter=RedactionDoubling

#include "core/common/regex.hpp"
#include "plugins/privacy_plugin/privacy_plugin.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace brevitron {
namespace {

constexpr int kRounds = 3;
constexpr std::size_t kMegabyte = 1000 * 1000;

std::string repeated(std::string_view head, std::string_view unit, std::string_view tail, std::size_t bytes) {
  std::string out(head);
  while (out.size() + tail.size() < bytes) out += unit;
  out += tail;
  return out;
}

// One shape at `bytes` bytes.
std::string shape(int which, std::size_t bytes) {
  switch (which) {
    case 0:  // one line of "eyJ-" with one dot at its end
      return repeated("", "eyJ-", ".abcdef", bytes);
    case 1:  // one run of key characters full of rule words, no assignment
      return repeated("", "secret_token.api-key_password-", " x", bytes);
    case 2:  // a secret key's assignment followed by one long base64 run
      return repeated("aws_secret_access_key=", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+/", "!", bytes);
    case 3:  // escaped quotes and keys, as JSON inside a JSON string
      return repeated("", R"(\"token\\\"password\"key)", "", bytes);
    case 4:  // one line of "a=" and unclosed quoted flag values before a password-file word
      return repeated("", "a=--password \"x ", " :5432:", bytes);
    case 5:  // one chain of "Password=" (every key a value's start)
      return repeated("", "Password=", "", bytes);
    case 6:  // one chain of "Password: " and of plain names given to keys
      return repeated("", "Password: passwd token=printtoken secret: a.b.c ", "", bytes);
    case 7:  // one run of backslashes between a key and its value
      return repeated("password", "\\", "\"=x", bytes);
    case 8:  // keys and values quoted as escaped code points, as some JSON writers quote
      return repeated("", R"(\u0022token\u0022:\u0022\u0027password\u0027=\u0022)", "", bytes);
    default:  // lines of words the rules look for, each holding a secret
      return repeated("", "2026-12-14 INFO Authorization: Bearer abcdefgh12345 token=t0k sk-proj-abcdefghijklmnop\n",
                      "", bytes);
  }
}

constexpr const char* kShapeNames[] = {"EyjRun",          "KeyRun",         "Base64Run",
                                       "EscapedQuotes",   "EqualsAndFlags", "PasswordChain",
                                       "PlainValueChain", "BackslashRun",   "CodePointQuotes",
                                       "SecretLines"};

double seconds_to_redact(const PrivacyPlugin& plugin, const std::string& text) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::string out = plugin.redact_text(text);
    benchmark::DoNotOptimize(out);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void report(benchmark::State& state, const PrivacyPlugin& plugin, int which) {
  const std::size_t sizes[] = {1 * kMegabyte, 2 * kMegabyte, 4 * kMegabyte, 8 * kMegabyte};
  for (auto _ : state) {
    double previous = 0;
    for (const std::size_t size : sizes) {
      const double t = seconds_to_redact(plugin, shape(which, size));
      state.counters[fmt::format("s_{}MB", size / kMegabyte)] = t;
      if (previous > 0) state.counters[fmt::format("ratio_{}MB", size / kMegabyte)] = t / previous;
      previous = t;
    }
  }
}

void BM_RedactionDoubling(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(kShapeNames[which]);
  report(state, PrivacyPlugin::base(), which);
}
BENCHMARK(BM_RedactionDoubling)->DenseRange(0, 9)->Iterations(1)->Unit(benchmark::kSecond);

// A catastrophic user rule over paragraphs: one match budget for the call.
void BM_RedactionDoublingUserRule(benchmark::State& state) {
  std::vector<Regex> rules;
  rules.push_back(*Regex::compile("(x|xx)+y"));
  const PrivacyPlugin plugin(std::move(rules), {});
  state.SetLabel("CatastrophicUserRule");
  const std::string paragraph = std::string(40, 'x') + "!y\n\n";
  double previous = 0;
  for (auto _ : state) {
    for (const std::size_t size : {1 * kMegabyte, 2 * kMegabyte, 4 * kMegabyte, 8 * kMegabyte}) {
      const double t = seconds_to_redact(plugin, repeated("", paragraph, "", size));
      state.counters[fmt::format("s_{}MB", size / kMegabyte)] = t;
      if (previous > 0) state.counters[fmt::format("ratio_{}MB", size / kMegabyte)] = t / previous;
      previous = t;
    }
  }
}
BENCHMARK(BM_RedactionDoublingUserRule)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brevitron
