// Cost of every constant pattern of the code on subjects made to slow a
// backtracking engine down: for each pattern, the worst time per subject byte
// of find_all and is_match at a large size, and how much that time grows when
// the subject grows fourfold (4x is linear). Sorted worst first.
//
//   brevitron_pattern_cost [size-in-bytes]   (default 16384; the large size is 4x)
//
// A plain program rather than a Google Benchmark: it sweeps a few hundred
// patterns times a hundred subjects and prints one table.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/regex.hpp"
#include "support/pattern_sources.hpp"

namespace {

using brevitron::Regex;
using brevitron::test_support::PatternSource;
using Clock = std::chrono::steady_clock;

// Each measurement runs at least kMinRepeats times and until it has run for
// kMinMeasure, and keeps the fastest run: on a shared machine a single run can
// lose tens of milliseconds to another process.
constexpr auto kMinMeasure = std::chrono::milliseconds(3);
constexpr int kMinRepeats = 5;
constexpr int kMaxRepeats = 50;

template <typename F>
double fastest_ns(F&& body) {
  double best = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kMaxRepeats; ++i) {
    const auto t0 = Clock::now();
    body();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    if (i == 0 || ns < best) best = ns;
    if (i + 1 >= kMinRepeats && Clock::now() - start > kMinMeasure) break;
  }
  return best;
}

struct Row {
  std::string where;
  std::string pattern;
  std::string subject;
  const char* operation = "";
  double ns_per_byte = 0;  // at the large size
  double growth = 0;       // large time over small time
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t small_size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16384;
  const std::size_t large_size = 4 * small_size;
  const std::vector<PatternSource> patterns =
      brevitron::test_support::constant_patterns(brevitron::test_support::source_root());

  std::vector<Row> rows;
  for (const PatternSource& p : patterns) {
    auto compiled = Regex::compile(p.pattern, p.options);
    if (!compiled) continue;
    const Regex& re = *compiled;
    const auto small = brevitron::test_support::pathological_subjects(p.pattern, small_size);
    const auto large = brevitron::test_support::pathological_subjects(p.pattern, large_size);
    Row worst{p.where, p.pattern, "", "", -1, 0};
    for (std::size_t i = 0; i < small.size(); ++i) {
      const struct {
        const char* name;
        double small_ns;
        double large_ns;
      } ops[] = {
          {"find_all", fastest_ns([&] { (void)re.find_all(small[i].text); }),
           fastest_ns([&] { (void)re.find_all(large[i].text); })},
          {"is_match", fastest_ns([&] { (void)re.is_match(small[i].text); }),
           fastest_ns([&] { (void)re.is_match(large[i].text); })},
      };
      for (const auto& op : ops) {
        const double per_byte = op.large_ns / static_cast<double>(large[i].text.size());
        if (per_byte > worst.ns_per_byte) {
          worst.subject = small[i].name;
          worst.operation = op.name;
          worst.ns_per_byte = per_byte;
          worst.growth = op.large_ns / std::max(op.small_ns, 1.0);
        }
      }
    }
    rows.push_back(std::move(worst));
  }

  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ns_per_byte > b.ns_per_byte; });
  std::printf("%zu patterns, subjects of %zu and %zu bytes\n", rows.size(), small_size, large_size);
  std::printf("%10s %7s  %-9s %-45s %s\n", "ns/byte", "growth", "call", "subject", "pattern");
  for (const Row& r : rows) {
    std::string shown = r.pattern.substr(0, 70);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    std::string subject = r.subject.substr(0, 45);
    std::replace(subject.begin(), subject.end(), '\n', ' ');
    std::printf("%10.2f %6.1fx  %-9s %-45s %s  %s\n", r.ns_per_byte, r.growth, r.operation, subject.c_str(),
                r.where.c_str(), shown.c_str());
  }
  return 0;
}
