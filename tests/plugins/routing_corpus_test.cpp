// Which plugin takes which output, with the real plugins: a table of outputs
// that a generic or a sticky plugin used to take from the plugin that knows
// them, and the whole pipeline with every plugin over the routing corpus: real tool
// outputs under tests/corpus, each part of each file labelled in ROUTING.tsv
// with the plugin a user expects to handle it. The winner of every slice is
// read from the pipeline's slice records and compared with the labels of the
// slice's lines. Mismatches that are already known (ROUTING_KNOWN.tsv) are
// allowed; any other mismatch, and a known one that no longer happens, fails.
//
// BREVITRON_ROUTING_FIGURES=1 prints, per kind of output, the share of slices
// won by their labelled plugin and the size of the whole output (tokens and
// dictionary as JSON) against the input; BREVITRON_ROUTING_DUMP=1 prints the
// winner of every slice.

#include "core/common/arena.hpp"
#include "core/compression/json_io.hpp"
#include "core/compression_pipeline/pipeline.hpp"
#include "core/content_analyzer/content_analyzer.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/metrics/metrics_collector.hpp"
#include "core/plugin_dispatcher/dispatcher.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/timestamp_converter/timestamp_converter.hpp"
#include "plugins/plugin_registry.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "support/source_tree.hpp"
#include "support/metrics_probe.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace brevitron {
namespace {

const std::string kCorpus = brevitron::test_support::source_tree().string() + "/tests/corpus/";
// What a label says for text that no plugin should take.
constexpr std::string_view kPassthroughLabel = "passthrough";
// Below this the pipeline takes the whole input as one slice, whose record
// spans line 1 only (or the lines of a peeled body): it stands for every line.
constexpr std::size_t kSmallInputBytes = 2048;

bool env_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = lf + 1;
  }
  return lines;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

// `sample` repeated until it holds at least `bytes`, each copy's numbers moved
// on so that the copies read as further entries rather than repeats: a run of
// two or more digits keeps its first digit and counts the others up, except
// where it is part of a date, a time, an address or a version (a neighbour is
// one of ":-./T").
std::string grow(std::string_view sample, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + sample.size());
  const auto fixed_neighbour = [](char c) { return std::string_view(":-./T").find(c) != std::string_view::npos; };
  for (std::uint64_t copy = 0; out.size() < bytes; ++copy) {
    for (std::size_t i = 0; i < sample.size();) {
      if (sample[i] < '0' || sample[i] > '9') {
        out.push_back(sample[i++]);
        continue;
      }
      std::size_t end = i;
      while (end < sample.size() && sample[end] >= '0' && sample[end] <= '9') ++end;
      const std::string_view run = sample.substr(i, end - i);
      const bool fixed = run.size() < 2 || run.size() > 18 || (i > 0 && fixed_neighbour(sample[i - 1])) ||
                         (end < sample.size() && fixed_neighbour(sample[end]));
      if (fixed || copy == 0) {
        out.append(run);
      } else {
        std::uint64_t modulus = 1;
        for (std::size_t d = 1; d < run.size(); ++d) modulus *= 10;
        const std::uint64_t rest = std::stoull(std::string(run.substr(1)));
        out.push_back(run[0]);
        out += fmt::format("{:0{}}", (rest + copy * 7) % modulus, run.size() - 1);
      }
      i = end;
    }
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
  }
  return out;
}

// One labelled part of a file: its lines (from 1, inclusive) and the plugins
// that may handle it.
struct Part {
  std::size_t first = 1;
  std::size_t last = 0;  // 0: to the end of the file
  std::string plugins;   // registry names joined with "|"
};

struct Entry {
  std::string file;
  std::vector<Part> parts;
  std::size_t grow_kib = 0;  // also run a copy grown to this size
};

std::vector<Entry> read_labels() {
  std::vector<Entry> entries;
  for (const auto& row : read_tsv(kCorpus + "ROUTING.tsv")) {
    if (!row.empty() && row[0] == "file") continue;  // the header
    if (row.size() < 3) {
      ADD_FAILURE() << "ROUTING.tsv: short row for " << (row.empty() ? "" : row[0]);
      continue;
    }
    if (entries.empty() || entries.back().file != row[0]) entries.push_back(Entry{row[0], {}, 0});
    Part part;
    part.plugins = row[2];
    if (row[1] != "*") {
      const std::size_t dash = row[1].find('-');
      part.first = std::stoul(row[1].substr(0, dash));
      part.last = dash == std::string::npos ? part.first
                  : dash + 1 == row[1].size() ? 0
                                              : std::stoul(row[1].substr(dash + 1));
    }
    entries.back().parts.push_back(part);
    if (row.size() > 3 && !row[3].empty()) entries.back().grow_kib = std::stoul(row[3]);
  }
  return entries;
}

struct Mismatch {
  std::string file;
  std::uint64_t first;
  std::uint64_t last;
  std::string wanted;
  std::string got;
};

struct Figures {
  std::size_t files = 0;
  std::size_t slices = 0;
  std::size_t won = 0;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

bool allows(std::string_view labels, std::string_view plugin) {
  if (plugin == kDispatcherPassthroughKey) plugin = kPassthroughLabel;
  for (std::size_t pos = 0; pos <= labels.size();) {
    std::size_t bar = labels.find('|', pos);
    if (bar == std::string_view::npos) bar = labels.size();
    if (labels.substr(pos, bar - pos) == plugin) return true;
    pos = bar + 1;
  }
  return false;
}

// Compresses `text` and compares each slice's producer with the labels of its lines.
void route(const std::string& name, std::string_view text, const std::vector<std::string>& line_labels,
           std::vector<Mismatch>& mismatches, Figures& figures) {
  PipelineConfig config = PipelineConfig::built_in();
  // Every input is read on the sequential road: on the parallel road, which
  // of two equal lines in different chunks is folded as the repeat depends on
  // which chunk runs first, and with it how the chunks are sliced.
  config.parallel_threshold_bytes = std::numeric_limits<std::uint64_t>::max();
  CompressionPipeline pipeline(config, get_plugins());
  auto out = pipeline.compress_str(text);
  ASSERT_TRUE(out) << name;
  const std::size_t line_count = line_labels.size();
  ++figures.files;
  figures.input += text.size();
  figures.output += write_output_json(*out).size();
  for (const SliceRecord& r : MetricsProbe::slice_records(MetricsProbe::of(pipeline))) {
    std::uint64_t first = r.start_line;
    std::uint64_t last = std::min<std::uint64_t>(r.end_line, line_count);
    if (text.size() < kSmallInputBytes) {
      first = 1;
      last = line_count;
    }
    std::set<std::string> wanted;
    for (std::uint64_t l = first; l <= last; ++l) {
      if (!line_labels[l - 1].empty()) wanted.insert(line_labels[l - 1]);
    }
    if (env_on("BREVITRON_ROUTING_DUMP")) {
      std::cout << fmt::format("{}\t{}-{}\t{}\t{}\n", name, first, last, r.plugin, fmt::join(wanted, "+"));
    }
    if (wanted.empty()) continue;  // blank lines only
    ++figures.slices;
    // A slice over several parts must go to a plugin that every part allows.
    if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return allows(w, r.plugin); })) {
      ++figures.won;
      continue;
    }
    const std::string_view got = r.plugin == kDispatcherPassthroughKey ? kPassthroughLabel : r.plugin;
    mismatches.push_back(Mismatch{name, first, last, fmt::format("{}", fmt::join(wanted, "+")), std::string(got)});
  }
}

// The winner of one slice among every plugin, with `sticky` as the sticky plugin.
std::string winner_of(std::string text, std::optional<std::string_view> sticky) {
  PluginDispatcher dispatcher(get_plugins(), 1000);
  DictionaryEngine engine(std::make_shared<DictionaryManager>());
  DedupEngine dedup{DedupConfig{}};
  Arena arena;
  TimestampConverter converter;
  Slice slice;
  slice.content = std::move(text);
  const ContentAnalyzer analyzer;
  const CompressResult r = dispatcher.dispatch_slice_sticky(
      slice, [&] { return analyzer.candidate_plugins_for_slice(slice); },
      DispatchContext{engine, dedup, arena, converter}, sticky);
  return std::string(r.plugin.value_or(kDispatcherPassthroughKey));
}

TEST(RoutingTest, OutputsReachThePluginThatKnowsThem) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string_view> sticky;
    std::string want;
  };
  const Case cases[] = {
      // Every end tag holds a "/", which the path plugin matched at 0.9.
      {"XmlEndTags",
       "<?xml version=\"1.0\"?>\n<project>\n  <modelVersion>4.0.0</modelVersion>\n  <groupId>com.example</groupId>\n"
       "  <artifactId>billing</artifactId>\n</project>\n",
       std::nullopt, "xml_html"},
      {"KubernetesManifest",
       "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: orders\n  namespace: shop-prod\nspec:\n"
       "  replicas: 3\n  template:\n    spec:\n      containers:\n      - image: registry.example.com/shop/orders:2.14.1\n"
       "        name: orders\n",
       std::nullopt, "yaml"},
      {"PromptsInAHomeDirectory",
       "dev@build-07:~/src/storefront$ ls -l src\ntotal 8\n-rw-r--r-- 1 dev dev 120 May  2  2024 main.ts\n"
       "dev@build-07:~/src/storefront$ cat VERSION\n2.14.0\n",
       std::nullopt, "shell_session"},
      {"StandaloneCtest",
       "Test project /home/dev/src/codec/build\n    Start 1: roundtrip_ascii\n"
       "1/7 Test #1: roundtrip_ascii ..................   Passed   0.01 sec\n    Start 2: roundtrip_utf8\n"
       "2/7 Test #2: roundtrip_utf8 ...................   Passed   0.01 sec\n",
       std::nullopt, "gcc_log"},
      {"GitStatusWithPaths",
       "git status\nOn branch main\nChanges not staged for commit:\n\tmodified:   src/inventory.c\n"
       "\tmodified:   include/inventory.h\n",
       std::nullopt, "vcs"},
      {"SvnLogWithAPath",
       "svn log -l 1\n------------------------------------------------------------------------\n"
       "r42 | carol | 2024-03-02 10:00:00 +0000 (Sat, 02 Mar 2024) | 1 line\n\nMove src/inventory.c into lib/\n"
       "------------------------------------------------------------------------\n",
       std::nullopt, "vcs"},
      // A sticky plugin less sure of a slice than another specific plugin lets it go.
      {"PytestRunAfterNodejs",
       "============================= test session starts ==============================\n"
       "platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0\nrootdir: /home/dev/src/inventory\n"
       "collected 20 items\n\ntests/test_stock.py ..F..Fs......F.....F                                 [100%]\n\n"
       "=========================== short test summary info ============================\n"
       "FAILED tests/test_stock.py::test_reserve_unknown_sku - KeyError: 'C-300'\n"
       "=================== 4 failed, 15 passed, 1 skipped in 0.06s ====================\n",
       "nodejs", "pytest"},
      // A sticky generic plugin lets a slice go to any specific plugin that claims it.
      {"CmakeBuildAfterThePathPlugin",
       "[1/6] Building C object CMakeFiles/telemetry.dir/src/encode.c.o\n"
       "FAILED: CMakeFiles/telemetry.dir/src/encode.c.o\n"
       "/usr/bin/cc   -Wall -Wextra -o CMakeFiles/telemetry.dir/src/encode.c.o -c /home/dev/src/telemetry/src/encode.c\n"
       "/home/dev/src/telemetry/src/encode.c:3:18: error: expected ';' before 'return'\n"
       "ninja: build stopped: subcommand failed.\n",
       "smart_path", "gcc_log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(winner_of(c.text, c.sticky), c.want);
  }
}

TEST(RoutingTest, ALongGitLogReachesVcsInEveryParagraph) {
  // Only the first paragraph names the tool; the commits after it are the
  // same output. The plugins that match any text are there to take them.
  std::string log = "git log\n";
  for (int n = 24; n > 0; --n) {
    log += fmt::format("commit {:040x}\nAuthor: Dana Whitfield <dana@example.org>\n"
                       "Date:   Mon Apr {} 1{}:20:00 2024 +0000\n\n    Move src/channel_{}.c into lib/\n\n"
                       "    The module keeps one queue per channel; this change touches channel {}.\n\n",
                       n * 2654435761ULL, n % 28 + 1, n % 10, n % 4, n % 4);
  }
  ASSERT_GT(log.size(), 2048u);
  PluginList plugins;
  for (auto& plugin : get_plugins()) {
    const std::string_view name = plugin->name();
    if (name == "vcs" || name == "smart_path" || name == "generic_text" || name == "smart_code") {
      plugins.push_back(std::move(plugin));
    }
  }
  CompressionPipeline pipeline(PipelineConfig::built_in(), std::move(plugins));
  ASSERT_TRUE(pipeline.compress_str(log));
  // Repeated lines no longer cut the log into paragraphs: it may reach the plugin whole.
  const auto& records = MetricsProbe::slice_records(MetricsProbe::of(pipeline));
  ASSERT_FALSE(records.empty());
  for (const SliceRecord& r : records) EXPECT_EQ(r.plugin, "vcs") << "lines " << r.start_line << "-" << r.end_line;
}

// Other tools' logs, read without their command line and long enough to be
// cut into pieces: each piece is read by the version-control readers, with
// the switch on and off, whatever tool words the commits' code and messages hold.
TEST(RoutingTest, BareLogsOfOtherToolsStayWithTheVersionControlReaders) {
  std::string hg_patches;
  for (int n = 90; n > 0; --n) {
    hg_patches += fmt::format(
        "changeset:   {}:{:012x}\nuser:        Dana Whitfield <dana@example.org>\n"
        "date:        Mon Apr {} 1{}:20:00 2024 +0000\nsummary:     Bundle step {}: vite build ready in 2 s\n\n"
        "diff -r {:012x} -r {:012x} web/dist/app_{}.js\n--- a/web/dist/app_{}.js\tMon Apr 01 10:20:00 2024 +0000\n"
        "+++ b/web/dist/app_{}.js\tMon Apr 01 10:20:00 2024 +0000\n@@ -1,30 +1,30 @@\n",
        n, n * 2654435761ULL, n % 28 + 1, n % 10, n, n * 40503ULL, n * 2654435761ULL, n, n, n);
    for (int k = 0; k < 30; ++k) {
      hg_patches += k == 15 ? fmt::format("-  console.log('ready in {} ms');\n+  console.log('built in {} ms');\n", k, n)
                            : fmt::format("   emit('dist/chunk_{}.js', {});\n", k, n);
    }
    hg_patches += "\n";
  }
  std::string brz_short;
  for (int n = 120; n > 0; --n) {
    brz_short += fmt::format("{:>5} Dana Whitfield\t2024-04-{:02}\n      Move src/channel_{}.c into lib/\n\n"
                             "      GET /api/channel/{} HTTP/1.1 200 answered in 12 ms; see http://example.org/{}\n\n",
                             n, n % 28 + 1, n % 4, n, n);
  }
  ASSERT_GT(hg_patches.size(), 100'000u);
  ASSERT_GT(brz_short.size(), 12'000u);
  const struct {
    const char* name;
    const std::string& text;
  } cases[] = {{"hg log -p", hg_patches}, {"brz log --short", brz_short}};
  for (const bool on : {false, true}) {
    const vcs::ScopedAiCompact scope(on, 0);
    for (const auto& c : cases) {
      PipelineConfig config = PipelineConfig::built_in();
      config.parallel_threshold_bytes = std::numeric_limits<std::uint64_t>::max();
      CompressionPipeline pipeline(config, get_plugins());
      ASSERT_TRUE(pipeline.compress_str(c.text)) << c.name;
      const auto& records = MetricsProbe::slice_records(MetricsProbe::of(pipeline));
      ASSERT_FALSE(records.empty()) << c.name;
      for (const SliceRecord& r : records) {
        EXPECT_TRUE(r.plugin == "vcs" || r.plugin == "git_diff")
            << c.name << (on ? " with" : " without") << " the switch, lines " << r.start_line << "-" << r.end_line
            << ": " << r.plugin;
      }
    }
  }
}

TEST(RoutingCorpusTest, EverySliceGoesToThePluginThatKnowsIt) {
  const std::vector<Entry> entries = read_labels();
  ASSERT_FALSE(entries.empty());
  std::vector<Mismatch> mismatches;
  std::map<std::string, Figures> by_kind;
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.file);
    const std::string text = read_file(kCorpus + entry.file);
    ASSERT_FALSE(text.empty()) << "missing or empty: " << entry.file;
    const std::vector<std::string_view> lines = split_lines(text);
    std::vector<std::string> labels(lines.size());
    for (const Part& part : entry.parts) {
      const std::size_t last = part.last == 0 ? lines.size() : part.last;
      ASSERT_TRUE(part.first >= 1 && part.first <= last && last <= lines.size())
          << "lines " << part.first << "-" << part.last << " outside the file's " << lines.size();
      for (std::size_t l = part.first; l <= last; ++l) labels[l - 1] = part.plugins;
    }
    for (std::size_t l = 1; l <= lines.size(); ++l) {
      if (is_blank(lines[l - 1])) {
        labels[l - 1].clear();
      } else {
        ASSERT_FALSE(labels[l - 1].empty()) << "line " << l << " has no label";
      }
    }
    const std::string kind = entry.file.substr(0, entry.file.find('/'));
    route(entry.file, text, labels, mismatches, by_kind[kind]);
    if (entry.grow_kib != 0) {
      ASSERT_EQ(entry.parts.size(), 1u) << "only a file of one label is grown";
      const std::string grown = grow(text, entry.grow_kib * 1024);
      std::vector<std::string> grown_labels;
      for (std::string_view line : split_lines(grown)) {
        grown_labels.push_back(is_blank(line) ? std::string() : entry.parts.front().plugins);
      }
      route(entry.file + " (grown)", grown, grown_labels, mismatches, by_kind[kind + " (grown)"]);
    }
  }

  // Mismatches already known, by file, wanted and produced plugin.
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> known;
  for (const auto& row : read_tsv(kCorpus + "ROUTING_KNOWN.tsv")) {
    ASSERT_EQ(row.size(), 3u) << "ROUTING_KNOWN.tsv: file, wanted, got";
    known[{row[0], row[1], row[2]}] = 0;
  }
  std::string unexpected;
  std::set<std::string> as_known;  // the same, in the form of ROUTING_KNOWN.tsv
  for (const Mismatch& m : mismatches) {
    auto it = known.find({m.file, m.wanted, m.got});
    if (it != known.end()) {
      ++it->second;
      continue;
    }
    unexpected += fmt::format("  {} lines {}-{}: wanted {}, got {}\n", m.file, m.first, m.last, m.wanted, m.got);
    as_known.insert(fmt::format("{}\t{}\t{}\n", m.file, m.wanted, m.got));
  }
  std::string stale;
  for (const auto& [key, seen] : known) {
    if (seen == 0) stale += fmt::format("  {}\t{}\t{}\n", std::get<0>(key), std::get<1>(key), std::get<2>(key));
  }
  EXPECT_TRUE(unexpected.empty()) << "slices won by another plugin than their label says:\n"
                                  << unexpected << "as lines of ROUTING_KNOWN.tsv:\n"
                                  << fmt::format("{}", fmt::join(as_known, ""));
  EXPECT_TRUE(stale.empty()) << "known mismatches that no longer happen (remove them from ROUTING_KNOWN.tsv):\n"
                             << stale;

  if (env_on("BREVITRON_ROUTING_FIGURES")) {
    Figures total;
    std::cout << fmt::format("{:<28} {:>5} {:>7} {:>7} {:>7} {:>10} {:>10} {:>7}\n", "kind", "files", "slices",
                             "won", "share", "input", "output", "ratio");
    for (const auto& [kind, f] : by_kind) {
      std::cout << fmt::format("{:<28} {:>5} {:>7} {:>7} {:>6.1f}% {:>10} {:>10} {:>7.3f}\n", kind, f.files,
                               f.slices, f.won, f.slices == 0 ? 100.0 : 100.0 * f.won / f.slices, f.input, f.output,
                               f.input == 0 ? 0.0 : static_cast<double>(f.output) / f.input);
      total.files += f.files;
      total.slices += f.slices;
      total.won += f.won;
      total.input += f.input;
      total.output += f.output;
    }
    std::cout << fmt::format("{:<28} {:>5} {:>7} {:>7} {:>6.1f}% {:>10} {:>10} {:>7.3f}\n", "all", total.files,
                             total.slices, total.won, total.slices == 0 ? 100.0 : 100.0 * total.won / total.slices,
                             total.input, total.output,
                             total.input == 0 ? 0.0 : static_cast<double>(total.output) / total.input);
  }
}

TEST(RoutingCorpusTest, GrownCopiesMoveTheirNumbersOn) {
  const std::string sample = "2024-05-02T09:14:01Z pid=4100 status 200 took 35ms from 10.0.0.12\n";
  const std::string grown = grow(sample, 3 * sample.size());
  const std::vector<std::string_view> lines = split_lines(grown);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2024-05-02T09:14:01Z pid=4100 status 200 took 35ms from 10.0.0.12");
  // Dates, times and addresses stay; counts keep their first digit and their width.
  EXPECT_EQ(lines[1], "2024-05-02T09:14:01Z pid=4107 status 207 took 32ms from 10.0.0.12");
  EXPECT_EQ(lines[2], "2024-05-02T09:14:01Z pid=4114 status 214 took 39ms from 10.0.0.12");
}

}  // namespace
}  // namespace brevitron
