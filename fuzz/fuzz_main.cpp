// Drives the fuzz target without a fuzzing engine: every seed once, then
// random mutations of the seeds from a fixed seed until a run count or a time
// limit is reached. Takes libFuzzer-style flags so the same command line works
// for both:
//   brevitron_fuzz [-max_total_time=S] [-runs=N] [-seed=K] [-timeout=S] [-max_len=N] DIR_OR_FILE...
// Only files given (no directory): each is run once, to replay a finding.
// An input that crashes or runs past -timeout is written to crash-<hash> or
// timeout-<hash> in the working directory before the process dies.

#include "api/api.hpp"
#include "fuzz/compress_fuzz.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The input being run, kept where the crash and hang handlers can reach it.
std::string g_current;
// Steady-clock milliseconds at which the running input started, or -1 between inputs; the death
// handler and the watchdog both take a value of 0 or more to mean that g_current is in use.
std::atomic<std::int64_t> g_started_ms{-1};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Writes the current input to "<kind>-<hash>" with async-signal-safe calls only.
void dump_current(const char* kind) {
  // The name depends on the contents alone, so dumping the same input twice under one kind
  // rewrites the same file instead of adding another.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : g_current) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  char name[64];
  std::size_t n = 0;
  // Capping the kind at 40 characters keeps the name inside its 64 bytes: 40 + 1 dash + 16 hex
  // digits + the terminator is 58.
  for (const char* k = kind; *k != '\0' && n < 40; ++k) name[n++] = *k;
  name[n++] = '-';
  for (int shift = 60; shift >= 0; shift -= 4) name[n++] = "0123456789abcdef"[(hash >> shift) & 0xF];
  name[n] = '\0';
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < g_current.size()) {
      const ssize_t w = ::write(fd, g_current.data() + done, g_current.size() - done);
      // A write may take fewer bytes than asked, so the loop goes on from `done`; an error or a
      // zero count ends it and leaves what was written so far.
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
  const char prefix[] = "brevitron_fuzz: input written to ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, name, n);
  (void)!::write(2, "\n", 1);
}

// A death while no input is running, such as during seed loading, writes no file.
void on_death() {
  if (g_started_ms.load() >= 0) dump_current("crash");
}

void on_signal(int sig) {
  on_death();
  // The default action must be back before the raise, or the signal would enter this handler
  // again; this way the process still dies of the original signal and its parent sees that.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

struct Options {
  double max_total_time = 0;  // seconds; 0: no limit
  std::uint64_t runs = 0;     // mutations; 0: no limit unless a time is given
  std::uint64_t seed = 1;
  double timeout = 20;        // seconds per input
  // Bounds mutated inputs only; seeds run at their full length.
  std::size_t max_len = 8192;
  std::vector<std::string> paths;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Returns the part of the argument after the flag, or null when the flag does not match:
    // "-seed=7" gives "7". It points into argv, so it ends in the terminator that atof and
    // strtoull need.
    auto value = [&](std::string_view flag) -> const char* {
      return arg.starts_with(flag) ? argv[i] + flag.size() : nullptr;
    };
    if (const char* v = value("-max_total_time=")) o.max_total_time = std::atof(v);
    else if (const char* v = value("-runs=")) o.runs = std::strtoull(v, nullptr, 10);
    else if (const char* v = value("-seed=")) o.seed = std::strtoull(v, nullptr, 10);
    else if (const char* v = value("-timeout=")) o.timeout = std::atof(v);
    else if (const char* v = value("-max_len=")) o.max_len = std::strtoull(v, nullptr, 10);
    else if (arg.starts_with("-")) std::fprintf(stderr, "brevitron_fuzz: ignoring flag %s\n", argv[i]);
    else o.paths.emplace_back(arg);
  }
  return o;
}

// A file that cannot be opened reads as an empty string, which then runs as an empty input.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The copy is finished before the start time is set, so a handler that sees a started input finds
// it whole. The target reads g_current itself, so a dump holds the very bytes it was given.
void run(const std::string& input) {
  g_current = input;
  g_started_ms.store(now_ms());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(g_current.data()), g_current.size());
  g_started_ms.store(-1);
}

// Fragments that steer mutations into the shapes the plugins look for.
constexpr std::array<std::string_view, 40> kFragments = {
    "\n", "\r\n", "\t", " ", "\0", "\xff", "\xc3", "\x1b[31m", "\x1b[0m", "{", "}", "[", "]", "\"", "\\", ":",
    "error: ", "warning: ", "src/main.cpp:12:5: ", "Traceback (most recent call last):\n", "  File \"/a/b.py\", line 3, in f\n",
    "    at com.x.Y.z(Y.java:10)\n", "diff --git a/x b/x\n", "@@ -1,3 +1,4 @@\n", "$ ", "~/", "/usr/lib/python3/",
    "2024-01-02T03:04:05Z ", "[INFO] ", "ERROR ", "{\"tokens\":[", "\"dictionary\":{", "\"metadata\":",
    "{\"Text\":\"", "\\u0000", "<?xml version=\"1.0\"?>", "---\n", "[section]\n", "| a | b |\n", "%%",
};

// Applies one to four random edits, each working on the result of the one before. `seeds` must not
// be empty, since the splice step indexes it; main makes sure of that.
std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng, std::size_t max_len) {
  // Gives 0 to bound - 1, and 0 for a bound of 0. Insert positions use size + 1 as the bound so
  // that the end of the string can be chosen too.
  auto pick = [&](std::size_t bound) { return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % bound); };
  const std::size_t steps = 1 + pick(4);
  for (std::size_t step = 0; step < steps; ++step) {
    switch (pick(8)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1U << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 2: {
        std::string bytes(1 + pick(16), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        s.insert(pick(s.size() + 1), bytes);
        break;
      }
      case 3:
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          // At least one byte goes and at most 64, never past the end: with 10 bytes left after
          // `at`, 1 to 10 are erased.
          s.erase(at, 1 + pick(std::min<std::size_t>(64, s.size() - at)));
        }
        break;
      case 4:
        if (!s.empty()) {  // repeat a stretch, which is how real logs grow
          const std::size_t at = pick(s.size());
          // substr clips at the end of the string, so a stretch may be shorter than drawn. With up
          // to 128 bytes and 32 copies, one step adds at most 4096 bytes.
          const std::string part = s.substr(at, 1 + pick(128));
          std::string copies;
          for (std::size_t k = 1 + pick(32); k > 0; --k) copies += part;
          s.insert(pick(s.size() + 1), copies);
        }
        break;
      case 5: {
        const std::string& other = seeds[pick(seeds.size())];
        if (!other.empty()) {
          const std::size_t at = pick(other.size());
          s.insert(pick(s.size() + 1), other.substr(at, 1 + pick(256)));
        }
        break;
      }
      case 6:
        s.insert(pick(s.size() + 1), kFragments[pick(kFragments.size())]);
        break;
      default:
        // The new length is below the old one, so this edit always shortens and may leave nothing.
        if (!s.empty()) s.resize(pick(s.size()));
        break;
    }
  }
  // Cutting once at the end lets the steps grow the string past the limit in between.
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, on_signal);
  // An exception that escapes the target ends here, and its input is saved before the abort.
  std::set_terminate([] {
    on_death();
    std::abort();
  });
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer may end the process itself after a report, without one of the signals above, so
  // it needs its own way to the dump.
  __sanitizer_set_death_callback(on_death);
#endif
  // The limit is captured by value in milliseconds, 20 s becoming 20000. Polling every 100 ms
  // means an overrun is noticed slightly late.
  std::thread watchdog([limit_ms = static_cast<std::int64_t>(options.timeout * 1000)] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::int64_t started = g_started_ms.load();
      if (started >= 0 && now_ms() - started > limit_ms) {
        dump_current("timeout");
        std::fprintf(stderr, "brevitron_fuzz: an input ran longer than the timeout, in %s\n",
                     brevitron::fuzz::current_stage());
        // The main thread is still inside the input, so the process leaves without running
        // destructors or exit handlers, which could race with it or block.
        std::_Exit(70);
      }
    }
  });
  // The loop has no end, so the thread cannot be joined, and destroying it while joinable would
  // call std::terminate when main returns.
  watchdog.detach();

  std::vector<std::string> seeds;
  bool any_directory = false;
  for (const std::string& path : options.paths) {
    if (std::filesystem::is_directory(path)) {
      any_directory = true;
      std::vector<std::filesystem::path> files;
      // Only regular files directly in the directory are taken; subdirectories are not entered.
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());  // the same order on every machine, for a repeatable run
      for (const auto& file : files) seeds.push_back(read_file(file));
    } else {
      seeds.push_back(read_file(path));
    }
  }
  // With nothing to load, one empty input stands in, which also keeps the modulo and the indexing
  // by seed below valid.
  if (seeds.empty()) seeds.emplace_back();

  const auto start = Clock::now();
  // Tested between inputs, so a running one is not cut short; a limit of 0 never expires.
  auto out_of_time = [&] {
    return options.max_total_time > 0 &&
           std::chrono::duration<double>(Clock::now() - start).count() >= options.max_total_time;
  };
  std::uint64_t executed = 0;
  // Fixed before the loop, because the loop appends compressed outputs to `seeds`; testing the
  // growing size would feed those outputs back in and compress them in turn without end.
  const std::size_t plain_seeds = seeds.size();
  for (std::size_t i = 0; i < plain_seeds && !out_of_time(); ++i) {
    run(seeds[i]);
    ++executed;
    // A seed's compressed output is a well-formed document to mutate for decompress.
    if (any_directory) {
      if (auto json = brevitron::compress(seeds[i])) seeds.push_back(std::move(*json));
    }
  }
  std::uint64_t mutations = 0;
  if (any_directory) {
    std::mt19937_64 rng(options.seed);
    // With neither a run count nor a time limit, no mutations are made and the seeds alone are
    // run.
    const bool bounded = options.runs > 0 || options.max_total_time > 0;
    // Seeds do not count towards -runs: 5 seeds with -runs=100 allow 105 inputs if time permits.
    while (bounded && !out_of_time() && (options.runs == 0 || mutations < options.runs)) {
      run(mutate(seeds[rng() % seeds.size()], seeds, rng, options.max_len));
      ++mutations;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Plugin calls that threw are reported here but do not change the exit status.
  std::printf("brevitron_fuzz: %zu seeds, %llu inputs run (%llu mutations) in %.1f s, %zu plugin calls threw\n",
              plain_seeds, static_cast<unsigned long long>(executed + mutations),
              static_cast<unsigned long long>(mutations), seconds, brevitron::fuzz::plugin_throws());
  return 0;
}
