#include "plugins/noise_filter_plugin/noise_filter_plugin.hpp"

#include "core/common/md5.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace brevitron {
namespace {

// Detection looks for control bytes only in the head of a slice.
constexpr std::size_t kControlScanBytes = 1024;
// Up to this length a hex string is worth a reference; longer ones are dumps.
constexpr std::size_t kMaxHexReference = 128;
// Shorter runs of progress lines are kept as they are.
constexpr std::size_t kMinFoldedRun = 6;
constexpr std::size_t kFingerprintDigits = 8;
// The fewest hex digits in a row that hex_pattern() matches.
constexpr std::size_t kMinHexRun = 32;
// Binary data, not a text with a stray byte in it: at least one byte in this
// many is no text. Random bytes read as text give several times that share;
// a log with one control byte in a few kilobytes is far below it.
constexpr std::size_t kBinaryShareDivisor = 10;
// What the reader puts where the input held bytes that are no UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

constexpr float kControlConfidence = 1.0F;
constexpr float kRedrawConfidence = 0.7F;
constexpr float kPercentConfidence = 0.5F;
constexpr float kMinNoiseLineConfidence = 0.4F;
constexpr float kHexConfidence = 0.6F;

const Regex& hex_pattern() {
  static const Regex& re = *new Regex(R"(\b[0-9a-fA-F]{32,}\b)");
  return re;
}

const Regex& bracketed_percent() {
  static const Regex& re = *new Regex(R"(\[\s*\d+%\s*\])");
  return re;
}

// Routine progress words of installers and code generators, as written
// (the misspelt "Skiped" is what some tools print). Detection asks this of
// every line, so the first byte picks the words to compare.
bool starts_with_noise_word(std::string_view line) {
  if (line.empty()) return false;
  switch (line[0]) {
    case 'G': return line.starts_with("Generating");
    case 'C': return line.starts_with("Copying") || line.starts_with("Checking");
    case 'I': return line.starts_with("Installing");
    case 'S': return line.starts_with("Skiped");
    case 's': return line.starts_with("skipping");
    default: return false;
  }
}

// A row of a download's progress meter, one per redraw once carriage returns
// end lines: columns of percentages, sizes ("340M", "33.5k"), times
// ("0:00:08", "--:--:--") and nothing else, the first a whole percentage and
// at least one a time (rows of counters, as vmstat prints, have none).
constexpr std::size_t kMinMeterColumns = 10;
// Meter rows make a text a download's progress output when at least this
// share of its lines (one in so many) are rows.
constexpr std::size_t kMeterRowShareDivisor = 2;

bool is_meter_cell_byte(char c) {
  return text::is_ascii_digit(c) || c == '.' || c == ':' || c == '-' ||
         std::string_view("kKMGTPB").find(c) != std::string_view::npos;
}

bool is_progress_meter_row(std::string_view line) {
  std::size_t columns = 0;
  bool timed = false;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
      if (!is_meter_cell_byte(line[end])) return false;
      ++end;
    }
    const std::string_view cell = line.substr(at, end - at);
    if (columns == 0 && (cell.size() > 3 || cell.find_first_not_of("0123456789") != std::string_view::npos)) {
      return false;
    }
    timed |= cell.contains(':');
    ++columns;
    at = end;
  }
  return timed && columns >= kMinMeterColumns;
}

bool is_control_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 && b != '\t' && b != '\n' && b != '\r';
}

constexpr std::size_t kControlBlock = 32;
// Sixteen-byte lanes: a vector width that common targets have in hardware.
using ControlLanes = unsigned char __attribute__((vector_size(16)));

// Whether the kControlBlock bytes from `block` on hold a control byte: one
// vector compare per test, each lane all ones where its byte is a control byte.
bool block_has_control_byte(const char* block) {
  ControlLanes control = {};
  for (std::size_t at = 0; at < kControlBlock; at += sizeof(ControlLanes)) {
    ControlLanes bytes;
    std::memcpy(&bytes, block + at, sizeof(ControlLanes));
    control |= (bytes < 32) & (bytes != '\t') & (bytes != '\n') & (bytes != '\r');
  }
  std::array<std::uint64_t, 2> words;
  std::memcpy(words.data(), &control, sizeof(ControlLanes));
  return (words[0] | words[1]) != 0;
}

// Whether any byte of `text` is a control byte; detection tests the head of
// every slice. The bytes after the last whole block are tested as part of
// the block that ends with the text: a byte tested twice changes no answer.
bool has_control_byte(std::string_view text) {
  if (text.size() < kControlBlock) return std::any_of(text.begin(), text.end(), is_control_byte);
  std::size_t at = 0;
  for (; at + kControlBlock <= text.size(); at += kControlBlock) {
    if (block_has_control_byte(text.data() + at)) return true;
  }
  return at < text.size() && block_has_control_byte(text.data() + text.size() - kControlBlock);
}

// The separators of fields, records, groups and files (0x1c-0x1f), which
// tabular text is written with (sqlite's ascii mode, exports): text, not data.
bool is_separator_byte(char c) { return c >= '\x1c' && c <= '\x1f'; }

// Bytes that are no text: control bytes (backspace and form feed lay out
// printed text, and the separators divide it, so they count as text) and
// replacement characters.
std::size_t non_text_bytes(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += static_cast<std::size_t>(is_control_byte(c) && c != '\b' && c != '\f' && !is_separator_byte(c));
  }
  for (std::size_t at = text.find(kReplacementCharacter); at != std::string_view::npos;
       at = text.find(kReplacementCharacter, at + kReplacementCharacter.size())) {
    count += kReplacementCharacter.size();
  }
  return count;
}

// Whether `text` is binary data. A text without any control byte never is;
// that test is the quick one, and most texts end there.
bool is_binary(std::string_view text) {
  return has_control_byte(text) && non_text_bytes(text) * kBinaryShareDivisor >= text.size();
}

bool has_bare_carriage_return(std::string_view text) {
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 == text.size() || text[cr + 1] != '\n') return true;
  }
  return false;
}

// A percentage on one line of a long log ("wrote 930 buffers (5.7%)") is no
// progress report, nor is a tool's progress among as many lines of its own
// report: percentages make a text progress output only when at least this
// share of its lines (one in so many) hold one.
constexpr std::size_t kPercentLineShareDivisor = 2;

// Whether a line holds a percentage: a "%" right after a digit.
bool holds_percentage(std::string_view line) {
  for (std::size_t at = line.find('%'); at != std::string_view::npos; at = line.find('%', at + 1)) {
    if (at > 0 && text::is_ascii_digit(line[at - 1])) return true;
  }
  return false;
}

bool percent_lines_dominate(std::string_view text) {
  std::size_t lines = 0;
  std::size_t with_percentage = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    ++lines;
    if (holds_percentage(line)) ++with_percentage;
  });
  return with_percentage * kPercentLineShareDivisor >= lines;
}

// A commit or object id among a tool's other lines is no dump: hex strings
// are the kind of the text only when at least this share of its lines
// (one in so many) hold one.
constexpr std::size_t kHexLineShareDivisor = 2;

// Whether `text` holds `run` ASCII hex digits in a row, which hex_pattern()
// needs. Each window looks at its last byte first: a byte that is no hex
// digit rules out every window that holds it, so most text is read a window
// at a time.
bool has_hex_run(std::string_view text, std::size_t run) {
  std::size_t start = 0;
  while (start + run <= text.size()) {
    std::size_t at = start + run;
    while (at > start && text::is_ascii_hex(text[at - 1])) --at;
    if (at == start) return true;
    start = at;
  }
  return false;
}

}  // namespace

Detection NoiseFilterPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  const std::string_view head = text.substr(0, std::min(text.size(), kControlScanBytes));
  if (is_binary(head)) return Detection{true, kControlConfidence};
  if (has_bare_carriage_return(text)) return Detection{true, kRedrawConfidence};
  if (const std::size_t percent = text.find('%'); percent != std::string_view::npos && percent > 0 &&
                                                  text::is_ascii_digit(text[percent - 1]) && percent_lines_dominate(text)) {
    return Detection{true, kPercentConfidence};
  }
  // Lines as text::lines splits them, counted without a list of them. A
  // progress meter's rows count as noise lines when they make up the text (a
  // download's redraws, each on its own line now that lone carriage returns
  // end lines); a few of them inside a shell session or a build log leave
  // the text to the plugin that knows it.
  // Progress words count only in a run long enough to fold: a line or two
  // of them ("Checking a.c ..." over a checker's findings) leave the text to
  // the reader of the rest, as the compaction would leave them as they are.
  std::size_t lines = 0;
  std::size_t worded = 0;
  std::size_t word_run = 0;
  std::size_t longest_word_run = 0;
  std::size_t meter_rows = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    ++lines;
    if (starts_with_noise_word(line)) {
      ++worded;
      longest_word_run = std::max(longest_word_run, ++word_run);
      return;
    }
    word_run = 0;
    if (!line.empty() && is_progress_meter_row(line)) ++meter_rows;
  });
  if (longest_word_run < kMinFoldedRun) worded = 0;
  const bool meter_output = meter_rows * kMeterRowShareDivisor >= lines;
  if (worded > 0 || (meter_rows > 0 && meter_output)) {
    const std::size_t noisy = worded + (meter_output ? meter_rows : 0);
    const float share = static_cast<float>(noisy) / static_cast<float>(lines);
    return Detection{true, std::max(share, kMinNoiseLineConfidence)};
  }
  if (!has_hex_run(text, kMinHexRun)) return Detection{false, kHexConfidence};
  std::size_t hex_lines = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (has_hex_run(line, kMinHexRun) && hex_pattern().is_match(line)) ++hex_lines;
  });
  return Detection{hex_lines > 0 && hex_lines * kHexLineShareDivisor >= lines, kHexConfidence};
}

std::string NoiseFilterPlugin::compress_text(std::string_view text, DictionaryManager* manager) const {
  if (is_binary(text)) {
    return fmt::format("[BINARY_DATA: Size={}B, MD5={}]", text.size(),
                       std::string_view(md5_hex(text)).substr(0, kFingerprintDigits));
  }
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size() + 1);
  std::string line;
  for (std::size_t i = 0; i < lines.size();) {
    std::string_view current = lines[i];
    if (options_.collapse_carriage_returns) {
      if (const std::size_t cr = current.rfind('\r'); cr != std::string_view::npos) {
        current = text::trim(current.substr(cr + 1));
        if (current.empty()) {
          ++i;
          continue;
        }
      }
    }
    // A line without a run of hex digits long enough has nothing to shorten.
    if (options_.shorten_hex && has_hex_run(current, kMinHexRun)) {
      line = hex_pattern().replace_all(current, [&](const Captures& caps) {
        const std::string_view hex = caps.str(0);
        if (hex.size() > kMaxHexReference) return fmt::format("[HEX_DUMP: {} chars]", hex.size());
        return manager != nullptr ? to_readable_path_token(*manager, hex) : std::string(hex);
      });
    } else {
      line.assign(current);
    }
    if (options_.fold_noise_runs && starts_with_noise_word(line) && i + 1 < lines.size()) {
      // The followers are judged as they stand in the input.
      std::size_t end = i + 1;
      while (end < lines.size() && starts_with_noise_word(lines[end])) ++end;
      if (end - i >= kMinFoldedRun) {
        fmt::format_to(std::back_inserter(out), "{} (and {} similar lines suppressed)\n", line, end - i - 1);
        i = end;
        continue;
      }
    }
    out += line;
    out.push_back('\n');
    ++i;
  }
  return out;
}

PluginResult NoiseFilterPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                         Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text(), dict.manager()), name());
}

std::string NoiseFilterPlugin::normalize(std::string_view text) const {
  return bracketed_percent().replace_all(text, "[...%]");
}

}  // namespace brevitron
