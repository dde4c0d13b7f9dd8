// What the redaction of the whole input costs compress: the built-in rules
// over the 100 MB mixed log of the scaling benchmark (no secret in it, so
// this is the word search alone), with one worker and with every core; over
// the same log with a secret assignment on every hundredth line; and over a
// log whose every line holds words the rules look for ("token", "key") but
// no secret, where the expressions run on every line.

#include "plugins/privacy_plugin/privacy_plugin.hpp"
#include "support/synthetic_log.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>
#include <string>

namespace brevitron {
namespace {

constexpr std::size_t kLogBytes = std::size_t{100} << 20;

const std::string& plain_log() {
  static const std::string& log = *new std::string(bench::synthetic_log(kLogBytes));
  return log;
}

const std::string& log_with_secrets() {
  static const std::string& log = *new std::string([] {
    std::string out;
    out.reserve(kLogBytes + (1 << 20));
    std::size_t line = 0;
    for (std::size_t start = 0; start < plain_log().size(); ++line) {
      const std::size_t lf = plain_log().find('\n', start);
      const std::size_t end = lf == std::string::npos ? plain_log().size() : lf + 1;
      out.append(plain_log(), start, end - start);
      if (line % 100 == 99) out += "export DB_PASSWORD=s3cr3t-Pa55w0rd\n";
      start = end;
    }
    return out;
  }());
  return log;
}

const std::string& wordy_log() {
  static const std::string& log = *new std::string([] {
    std::string out;
    out.reserve(kLogBytes + 256);
    for (std::size_t i = 0; out.size() < kLogBytes; ++i) {
      out += "2026-12-12T10:00:00Z INFO refreshed token cache for key ";
      out += std::to_string(i);
      out += " (3 entries)\n";
    }
    return out;
  }());
  return log;
}

void run(benchmark::State& state, const std::string& log) {
  std::unique_ptr<tbb::global_control> limit;
  if (state.range(0) != 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<std::size_t>(state.range(0)));
  }
  for (auto _ : state) benchmark::DoNotOptimize(redact_builtin(log));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}

void BM_RedactPlainLog(benchmark::State& state) { run(state, plain_log()); }
void BM_RedactLogWithSecrets(benchmark::State& state) { run(state, log_with_secrets()); }
void BM_RedactWordyLog(benchmark::State& state) { run(state, wordy_log()); }
// 1: one worker; 0: the pool's default, every core.
BENCHMARK(BM_RedactPlainLog)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedactLogWithSecrets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedactWordyLog)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevitron
