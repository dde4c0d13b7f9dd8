#include "core/compression/slice_profile.hpp"

#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

TEST(SliceProfileTest, WordsByTheirBytePairs) {
  struct Case {
    std::string_view text;
    std::string_view word;
    bool may;
  };
  const Case cases[] = {
      {"Traceback (most recent call last):", "traceback", true},
      {"Traceback (most recent call last):", "TRACEBACK", true},
      {"Traceback (most recent call last):", "call last", true},
      {"Traceback (most recent call last):", "File \"", false},
      {"error: x", "error:", true},
      {"error x", "error:", false},
      {"abc", "c", true},
      {"abc", "C", true},
      {"abc", "d", false},
      {"a", "ab", false},
      {"", "a", false},
      {"", "", true},
      {"x", "", true},
      {"line one\nline two", "e\nl", true},
      {"\xE2\x84\xAA", "\xE2\x84\xAA", true},
      {std::string_view("a\x00z", 3), std::string_view("\x00z", 2), true},
  };
  for (const Case& c : cases) {
    SliceProfile profile(c.text);
    EXPECT_EQ(profile.may_contain(c.word), c.may) << c.text << " / " << c.word;
  }
  const SliceProfile p("at com.example.Main.run(Main.java:12)");
  EXPECT_TRUE(p.may_contain_any({"Caused by", "at com."}));
  EXPECT_FALSE(p.may_contain_any({"Caused by", "Exception"}));
}

TEST(SliceProfileTest, BytesExact) {
  const SliceProfile p("Abc");
  EXPECT_TRUE(p.has_byte('A'));
  EXPECT_FALSE(p.has_byte('a'));
}

// Random texts and words against a direct reading of the contract: a word
// may occur when each of its adjacent byte pairs stands somewhere in the text
// in some mix of letter cases (a one-byte word: its byte in either case),
// and a byte occurs exactly. The alphabet holds both cases of letters at the
// ends of the range ('A', 'Z'), the bytes next to those ranges ('@', '[',
// '`', '{'), which must not fold, and bytes 0x00, 0x80 and 0xFF.
TEST(SliceProfileTest, AgreesWithADirectSearchOfBytePairs) {
  const std::string alphabet = std::string("aAzZmM@[`{ 0\x80\xff") + '\0';
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; };
  const auto pair_stands = [&](std::string_view text, unsigned char a, unsigned char b) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (fold(text[i]) == fold(a) && fold(text[i + 1]) == fold(b)) return true;
    }
    return false;
  };
  std::mt19937 rng(3);
  const auto random_text = [&](std::size_t max_size) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, max_size)(rng), ' ');
    for (char& ch : text) ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_text(24);
    const SliceProfile profile(text);
    for (int b = 0; b < 256; ++b) {
      const auto c = static_cast<char>(b);
      EXPECT_EQ(profile.has_byte(static_cast<unsigned char>(b)), text.find(c) != std::string::npos) << text << " / " << b;
    }
    for (int w = 0; w < 40; ++w) {
      const std::string word = random_text(4);
      bool want = true;
      if (word.size() == 1) {
        want = std::any_of(text.begin(), text.end(), [&](char t) { return fold(t) == fold(word[0]); });
      }
      for (std::size_t i = 1; i < word.size(); ++i) want = want && pair_stands(text, word[i - 1], word[i]);
      EXPECT_EQ(profile.may_contain(word), want) << text << " / " << word;
    }
  }
}

// Every plugin's pre-check against its detector: when the pre-check rules a
// slice out, the detector must not rank it. Slices are cut from every sample
// and corpus file the way the slicer cuts them (paragraphs, lines, short runs
// of lines), also with the letters' case changed and with letters swapped for
// characters whose Unicode lower case is ASCII.
//
// BREVITRON_GATE_CHECK_FILES (paths separated by ':') adds files, and
// BREVITRON_GATE_CHECK_FULL=1 cuts every line of every file instead of the
// first lines of each: a longer check for whoever changes a pre-check.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> sample_texts() {
  std::vector<std::string> texts;
  const std::filesystem::path root = brevitron::test_support::source_tree();
  for (const char* dir : {"tests/data", "tests/corpus"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
      if (!entry.is_regular_file() || entry.file_size() > (4U << 20)) continue;
      texts.push_back(read_file(entry.path()));
    }
  }
  if (const char* extra = std::getenv("BREVITRON_GATE_CHECK_FILES")) {
    std::string_view list(extra);
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view path = list.substr(0, colon);
      if (!path.empty()) texts.push_back(read_file(std::filesystem::path(path)));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return texts;
}

bool full_check() {
  const char* full = std::getenv("BREVITRON_GATE_CHECK_FULL");
  return full != nullptr && std::string_view(full) == "1";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<std::string> slices_of(std::string_view text) {
  std::vector<std::string> slices;
  const std::vector<std::string_view> lines = split_lines(text);
  if (text.size() <= (256U << 10)) slices.emplace_back(text);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const bool blank = i == lines.size() || lines[i].find_first_not_of(" \t\r") == std::string_view::npos;
    if (!blank && i - start < 2000) continue;
    if (i > start) slices.push_back(join(lines, start, i));
    start = i + 1;
  }
  // Lines and runs of three from the start of each file; the rest of a long
  // file repeats its kinds of line.
  const std::size_t limit = full_check() ? lines.size() : std::min<std::size_t>(lines.size(), 120);
  for (std::size_t i = 0; i < limit; ++i) {
    slices.emplace_back(lines[i]);
    if (i % 2 == 0 && i + 3 <= lines.size()) slices.push_back(join(lines, i, i + 3));
  }
  return slices;
}

std::string changed_case(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

std::string with_unicode_lowering(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == 'k' || c == 'K') {
      out += "\xE2\x84\xAA";
    } else if (c == 's') {
      out += "\xC5\xBF";
    } else if (c == 'I') {
      out += "\xC4\xB0";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(SliceProfileTest, NoPluginPreCheckRulesOutWhatItsDetectorRanks) {
  const PluginList plugins = get_plugins();
  std::size_t slices = 0;
  for (const std::string& text : sample_texts()) {
    for (const std::string& content : slices_of(text)) {
      for (int variant = 0; variant < 4; ++variant) {
        // The case and Unicode variants only of short slices: they check the
        // pre-checks' words, not the files.
        if (variant > 0 && content.size() > 4096) break;
        Slice slice;
        slice.content = variant == 0   ? content
                        : variant == 1 ? changed_case(content, true)
                        : variant == 2 ? changed_case(content, false)
                                       : with_unicode_lowering(content);
        const SliceProfile profile(slice.content);
        ++slices;
        for (const auto& plugin : plugins) {
          if (plugin->may_detect(slice, profile)) continue;
          const Detection d = plugin->detect(slice);
          EXPECT_FALSE(d.matched && d.confidence > 0.1F)
              << plugin->name() << " ruled out a slice it ranks at " << d.confidence << ":\n"
              << slice.content.substr(0, 400);
        }
      }
    }
  }
  EXPECT_GT(slices, 1000U);
}

}  // namespace
}  // namespace brevitron
