/*
 * Checks the way of a detection rule file from JSON text to a verdict: strict parsing of one
 * record, conversion to a config, matching of patterns and rules, and loading of config/frameworks
 * and config/languages into one list by falling priority. The loader tests use relative paths, so
 * they first make a fresh temporary directory the working directory and then write their files
 * there. The working directory belongs to the whole process, so these tests must not run side by
 * side in threads of one program. Captured log messages tell files skipped with a warning from
 * those passed over in silence.
 */
#include "core/text_slicer/config_loader.hpp"

#include "core/common/log.hpp"
#include "core/utils/config_file.hpp"
#include "support/hostile_files.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;

// A fresh temporary directory made the working directory for the test's
// lifetime; the previous working directory comes back and the tree is removed.
class ScratchCwd {
 public:
  ScratchCwd() : previous_(fs::current_path()) {
    // mkdtemp needs a writable buffer ending in XXXXXX and writes the chosen name back into it,
    // which is why dir_ is taken from pattern afterwards.
    std::string pattern = (fs::temp_directory_path() / "slicer_config_XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  ~ScratchCwd() {
    // Step out of the tree before removing it, so that the process is not left in a deleted
    // directory and the next test starts where this one did.
    fs::current_path(previous_);
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A copy would restore the working directory and remove the same tree a second time.
  ScratchCwd(const ScratchCwd&) = delete;
  ScratchCwd& operator=(const ScratchCwd&) = delete;

 private:
  fs::path previous_;
  fs::path dir_;
};

void write_file(const fs::path& path, std::string_view text) {
  // Parents are made as needed, so the first file written to config/frameworks also creates that
  // directory. A test that needs a directory to be absent simply writes nothing into it.
  fs::create_directories(path.parent_path());
  // The unnamed stream is closed at the end of this statement, so the file is complete before a
  // loader reads it.
  std::ofstream(path, std::ios::binary) << text;
}


// Joins a valid rule file with a single rule that holds when the text contains word. Nothing is
// escaped, so name, type and word must be free of quotes and backslashes.
std::string rule_file(std::string_view name, std::string_view type, int priority, std::string_view word) {
  return "{\"name\": \"" + std::string(name) + "\", \"slice_type\": \"" + std::string(type) +
         "\", \"priority\": " + std::to_string(priority) +
         ", \"rules\": [{\"type\": \"any\", \"patterns\": [{\"pattern_type\": \"contains\", \"pattern\": \"" +
         std::string(word) + "\"}]}]}";
}

TEST(RuleFileTest, ReadsTheRecord) {
  // Keys may come in any order, unknown ones such as comment and extra are passed over, and white
  // space may follow the record. The combo shows two further spellings: a pattern as an array of
  // type, text and end delimiter, with null for none, and a pattern type as an object whose only
  // key maps to null.
  const auto file = parse_framework_config_file(R"({
    "description": "Vue single-file components",
    "rules": [
      {"patterns": [{"pattern_type": "starts_with", "pattern": "<template"}], "type": "any"},
      {"type": "combo", "required": [["contains", "v-", null]],
       "optional": [{"pattern_type": {"paired_delimiters": null}, "pattern": "{{", "end_delimiter": "}}"}]},
      {"type": "all", "patterns": [], "comment": "ignored"}
    ],
    "name": "vue", "slice_type": "VueComponent", "priority": 255, "extra": [1, 2]
  }  )");
  // The checks below read through file, so a failed parse must end the test here.
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->name, "vue");
  EXPECT_EQ(file->slice_type, SliceType::kVueComponent);
  // 255 is the highest priority the field takes; the table of invalid files shows 256 being
  // refused.
  EXPECT_EQ(file->priority, 255);
  EXPECT_EQ(file->description, "Vue single-file components");
  ASSERT_EQ(file->rules.size(), 3u);
  EXPECT_EQ(file->rules[0],
            (DetectionRule{DetectionRule::Any{{FeaturePattern{FeaturePatternType::kStartsWith, "<template", {}}}}}));
  EXPECT_EQ(file->rules[1],
            (DetectionRule{DetectionRule::Combo{{FeaturePattern{FeaturePatternType::kContains, "v-", {}}},
                                                {FeaturePattern{FeaturePatternType::kPairedDelimiters, "{{", "}}"}}}}));
  EXPECT_EQ(file->rules[2], (DetectionRule{DetectionRule::All{}}));

  const FrameworkDetectionConfig config = FrameworkDetectionConfig::from_file(*file);
  EXPECT_EQ(config.name, "vue");
  EXPECT_EQ(config.priority, 255);
  EXPECT_EQ(config.rules.size(), 3u);
}

TEST(RuleFileTest, AcceptsTheAlternativeShapes) {
  // A record may also be an array of its values in the order name, slice type, priority,
  // description, rules. All five places must be filled, with null for no description: the
  // four-value array ["n", "Line", 0, []] is refused in the next test.
  const char* cases[] = {
      R"(["n", "Line", 0, null, []])",
      R"(["n", {"SqlBlock": null}, 7, "text", [{"type": "all", "patterns": [["regex", "x", null]]}]])",
      R"({"name": "n", "slice_type": "Unknown", "priority": 1, "description": null, "rules": []})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_framework_config_file(text).has_value());
  }
}

TEST(RuleFileTest, RejectsInvalidFiles) {
  // A valid head with the given rules.
  auto with_rules = [](std::string_view rules) {
    // The rules go in as raw text, so a case can place a malformed fragment inside an otherwise
    // valid record and be sure that the fragment is what fails.
    return R"({"name":"n","slice_type":"Line","priority":1,"rules":)" + std::string(rules) + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    // A piece the error message must hold, so a file refused for some other reason still fails its
    // case.
    const char* names_in_error;
  };
  // Priorities are whole numbers from 0 to 255, and 5.0 is refused although its value is whole.
  // Slice types and rule tags are case-sensitive, a known key may appear only once, and neither
  // text nor a comment may follow the record.
  const Case cases[] = {
      {"PriorityTooLarge", R"({"name":"n","slice_type":"Line","priority":256,"rules":[]})", "u8"},
      {"PriorityNegative", R"({"name":"n","slice_type":"Line","priority":-1,"rules":[]})", "u8"},
      {"PriorityFloat", R"({"name":"n","slice_type":"Line","priority":5.0,"rules":[]})", "u8"},
      {"LowerCaseSliceType", R"({"name":"n","slice_type":"line","priority":1,"rules":[]})", "line"},
      {"UpperCaseRuleTag", with_rules(R"([{"type":"Any","patterns":[]}])"), "Any"},
      {"RuleWithoutTag", with_rules(R"([{"patterns":[]}])"), "type"},
      {"RuleNotAnObject", with_rules("[1]"), "internally tagged enum DetectionRuleFile"},
      {"ComboWithoutOptional", with_rules(R"([{"type":"combo","required":[]}])"), "optional"},
      {"UnknownPatternType", with_rules(R"([{"type":"any","patterns":[{"pattern_type":"glob","pattern":"x"}]}])"),
       "glob"},
      {"PatternNotAnObject", with_rules(R"([{"type":"any","patterns":["x"]}])"), "struct FeaturePattern"},
      {"PatternWithoutText", with_rules(R"([{"type":"any","patterns":[{"pattern_type":"contains"}]}])"), "pattern"},
      {"RepeatedTag", with_rules(R"([{"type":"all","type":"all","patterns":[]}])"), "duplicate"},
      {"MissingRules", R"({"name":"n","slice_type":"Line","priority":1})", "rules"},
      {"NameNotAString", R"({"name":1,"slice_type":"Line","priority":1,"rules":[]})", "name"},
      {"DescriptionNotAString", R"({"name":"n","slice_type":"Line","priority":1,"description":2,"rules":[]})",
       "description"},
      {"RepeatedKnownKey", R"({"name":"n","name":"m","slice_type":"Line","priority":1,"rules":[]})", "duplicate"},
      {"ShortArrayForm", R"(["n", "Line", 0, []])", "struct FrameworkConfigFile"},
      {"NotARecord", R"("vue")", "struct FrameworkConfigFile"},
      {"TrailingText", with_rules("[]") + " x", "parse error"},
      {"Truncated", R"({"name":"n","slice_type")", "parse error"},
      {"Comment", with_rules("[]") + " // c", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = parse_framework_config_file(c.text);
    // error() may be read only when there is no value, so an accepted file must stop the test
    // before the next line.
    ASSERT_FALSE(file.has_value());
    EXPECT_NE(file.error().message.find(c.names_in_error), std::string::npos) << file.error().message;
  }
}

TEST(RuleFileTest, RepeatedUnknownKeysAreIgnored) {
  // Only keys the record knows must be unique: x given twice is skipped, while name given twice is
  // refused above.
  const auto file =
      parse_framework_config_file(R"({"x":1,"x":2,"name":"n","slice_type":"Line","priority":1,"rules":[]})");
  EXPECT_TRUE(file.has_value());
}

TEST(MatchPatternTest, Table) {
  using T = FeaturePatternType;
  struct Case {
    const char* name;
    std::string_view text;
    FeaturePattern pattern;
    bool want;
  };
  // A prefix character counts when a letter follows, é included, but not before a space, a digit
  // or the end; $$name fails although its second $ stands before n. A regex pattern can be loaded
  // yet does not match even its own text. Paired delimiters must both occur, in either order, and
  // without an end delimiter only the start is sought.
  const Case cases[] = {
      {"Contains", "a v-if b", {T::kContains, "v-if", {}}, true},
      {"ContainsIsCaseSensitive", "a V-IF b", {T::kContains, "v-if", {}}, false},
      {"StartsWithIgnoresLeadingSpace", "  {% if", {T::kStartsWith, "{%", {}}, true},
      {"StartsWith", "x {%", {T::kStartsWith, "{%", {}}, false},
      {"EndsWithIgnoresTrailingSpace", "end %}\t ", {T::kEndsWith, "%}", {}}, true},
      {"EndsWith", "%} end", {T::kEndsWith, "%}", {}}, false},
      {"RegexNeverMatches", "abc", {T::kRegex, "abc", {}}, false},
      {"PrefixCharBeforeWord", "$name = 1", {T::kPrefixChar, "$", {}}, true},
      {"PrefixCharLaterOccurrence", "x $name", {T::kPrefixChar, "$", {}}, true},
      {"PrefixCharNonAsciiLetter", "@\xC3\xA9t\xC3\xA9", {T::kPrefixChar, "@", {}}, true},
      {"PrefixCharBeforeSpace", "$ name", {T::kPrefixChar, "$", {}}, false},
      {"PrefixCharDoubled", "$$name", {T::kPrefixChar, "$", {}}, false},
      {"PrefixCharBeforeDigit", "$1", {T::kPrefixChar, "$", {}}, false},
      {"PrefixCharAtEnd", "cost $", {T::kPrefixChar, "$", {}}, false},
      {"PrefixCharAbsent", "name", {T::kPrefixChar, "$", {}}, false},
      {"PairedBothAnyOrder", "}} x {{", {T::kPairedDelimiters, "{{", "}}"}, true},
      {"PairedMissingEnd", "{{ x", {T::kPairedDelimiters, "{{", "}}"}, false},
      {"PairedWithoutEndIsContains", "{{ x", {T::kPairedDelimiters, "{{", {}}, true},
      {"PairedMissingStart", "x }}", {T::kPairedDelimiters, "{{", "}}"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match_pattern(c.text, c.pattern), c.want);
  }
}

TEST(DetectFrameworkSyntaxTest, AllRulesMustHold) {
  using T = FeaturePatternType;
  const FeaturePattern vif{T::kContains, "v-if", {}};
  const FeaturePattern tmpl{T::kStartsWith, "<template", {}};
  const FeaturePattern moustache{T::kPairedDelimiters, "{{", "}}"};

  // One config is reused throughout: each assignment to rules replaces the whole list, so a check
  // sees only the rules set just before it.
  FrameworkDetectionConfig config;
  // An empty list is a case of its own: if it held like an empty all, a config without rules would
  // claim every text.
  EXPECT_FALSE(detect_framework_syntax("anything", config)) << "no rules never match";

  config.rules = {DetectionRule{DetectionRule::Combo{}}};
  EXPECT_TRUE(detect_framework_syntax("anything", config)) << "an empty combo always holds";

  config.rules = {DetectionRule{DetectionRule::Any{}}};
  EXPECT_FALSE(detect_framework_syntax("anything", config)) << "an empty any never holds";

  config.rules = {DetectionRule{DetectionRule::All{}}};
  EXPECT_TRUE(detect_framework_syntax("anything", config)) << "an empty all always holds";

  // Both rules must hold. The text <template v-if="x"> meets the any by v-if, then the combo by
  // its required start and one optional pattern. The <div> text meets the any too, but lacks the
  // required <template.
  config.rules = {DetectionRule{DetectionRule::Any{{vif, moustache}}},
                  DetectionRule{DetectionRule::Combo{{tmpl}, {vif, moustache}}}};
  EXPECT_TRUE(detect_framework_syntax("<template v-if=\"x\">", config));
  EXPECT_TRUE(detect_framework_syntax("<template>{{ x }}", config));
  EXPECT_FALSE(detect_framework_syntax("<div v-if=\"x\">", config)) << "required pattern fails";
  // The any rule fails here as well, since it lists the same two patterns as the combo's optional
  // part.
  EXPECT_FALSE(detect_framework_syntax("<template>", config)) << "no optional pattern matches";
}

TEST(ConfigLoaderTest, LoadsBothDirectoriesByPriority) {
  // Must come before the first write_file, whose relative paths are resolved against the working
  // directory.
  ScratchCwd cwd;
  // A directory is listed in no fixed order, so valid files within one directory have different
  // priorities. Only vue and erb tie, at 50, and they lie in different directories, which makes
  // the expected order certain.
  write_file("config/frameworks/vue.json", rule_file("vue", "VueComponent", 50, "v-if"));
  write_file("config/frameworks/low.json", rule_file("low", "Unknown", 10, "x"));
  write_file("config/languages/jinja.json", rule_file("jinja", "JinjaTemplate", 90, "{%"));
  write_file("config/languages/erb.json", rule_file("erb", "ERBTemplate", 50, "<%="));
  // None of the next five entries may become a config. Priority 256 fails to parse; the lone byte
  // E9 is not valid UTF-8 and a directory is no file, so both fail to read. The names upper.JSON
  // and backup.json.bak do not end in exactly .json and are passed over without a warning, else
  // their priority 99 would put them first.
  write_file("config/frameworks/bad.json", R"({"name":"bad","slice_type":"Line","priority":256,"rules":[]})");
  write_file("config/frameworks/upper.JSON", rule_file("upper", "Line", 99, "x"));
  write_file("config/frameworks/backup.json.bak", rule_file("backup", "Line", 99, "x"));
  write_file("config/frameworks/latin1.json", "{\"name\": \"caf\xE9\"}");
  fs::create_directories("config/frameworks/subdir.json");

  // The capture has to exist before the load, or the messages checked below would be missed.
  testing::LogCapture capture(log::Level::kDebug);
  const ConfigLoader loader;
  const auto loaded = loader.load_all_configs();
  // Bad files cost only themselves: the load as a whole still succeeds.
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;

  std::vector<std::string> names;
  for (const FrameworkDetectionConfig& config : *loaded) names.push_back(config.name);
  // Equal priorities keep the loading order: frameworks before languages.
  EXPECT_EQ(names, (std::vector<std::string>{"jinja", "vue", "erb", "low"}));

  const std::vector<std::string> warnings = capture.messages(log::Level::kWarn);
  ASSERT_EQ(warnings.size(), 3u);
  // Warnings are looked up by content and not by position, because the order in which the files
  // are met is not fixed.
  auto warned = [&](std::string_view code, std::string_view file) {
    for (const std::string& w : warnings) {
      if (w.starts_with("Failed to load config file ") && w.find(code) != std::string::npos &&
          w.find(file) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(warned("E_FRAMEWORK_CONFIG_PARSE_JSON:\"./config/frameworks/bad.json\":", "bad.json"));
  EXPECT_TRUE(warned("E_FRAMEWORK_CONFIG_READ_FILE:\"./config/frameworks/latin1.json\":", "latin1.json"));
  EXPECT_TRUE(warned("E_FRAMEWORK_CONFIG_READ_FILE:\"./config/frameworks/subdir.json\":", "subdir.json"));
  // The count equals the number of configs loaded.
  EXPECT_EQ(capture.messages(log::Level::kInfo).size(), 4u);
  EXPECT_TRUE(capture.messages(log::Level::kError).empty());
}

TEST(ConfigLoaderTest, RuleFilesThatAreNoRegularFileAreReportedWithoutBlocking) {
  for (const testing::HostileCase& c : testing::kHostileCases) {
    SCOPED_TRACE(c.name);
    // Each kind of bad file gets its own directory, so nothing from the round before is left to be
    // loaded.
    ScratchCwd cwd;
    write_file("config/languages/go.json", rule_file("go", "Unknown", 1, "func "));
    fs::create_directories("config/frameworks");
    testing::make_hostile("config/frameworks/bad.json", c.kind, config_file::kRecordFileMaxBytes);
    testing::LogCapture capture(log::Level::kDebug);
    const auto loaded = ConfigLoader().load_all_configs();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    // The valid file in the other directory must still arrive: an entry that cannot be read
    // neither stops the load nor hides its neighbours.
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->front().name, "go");
    const std::vector<std::string> warnings = capture.messages(log::Level::kWarn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("E_FRAMEWORK_CONFIG_READ_FILE:\"./config/frameworks/bad.json\":"), std::string::npos)
        << warnings[0];
  }
}

TEST(ConfigLoaderTest, MissingDirectoriesGiveNoConfigs) {
  ScratchCwd cwd;
  // The config directory itself is present, so this is the case of a local config with both
  // subdirectories absent. The load still succeeds with an empty list, and the error message in
  // the log is what reports it.
  fs::create_directories("config");
  testing::LogCapture capture(log::Level::kDebug);
  const auto loaded = ConfigLoader().load_all_configs();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->empty());
  // The message is compared whole, including the run of spaces where the two literals join.
  EXPECT_EQ(capture.messages(log::Level::kError),
            std::vector<std::string>{
                "E_FRAMEWORK_CONFIG_DIR_MISSING:\"./config\" (frameworks/ and languages/ both absent;"
                "                  framework/language detection will run with ZERO configs)"});
}

TEST(ConfigLoaderTest, OneMissingDirectoryIsSkippedSilently) {
  ScratchCwd cwd;
  write_file("config/languages/go.json", rule_file("go", "Unknown", 1, "func "));
  testing::LogCapture capture(log::Level::kDebug);
  const auto loaded = ConfigLoader().load_all_configs();
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 1u);
  // A single absent subdirectory is a normal setup; the error of the previous test needs both to
  // be missing.
  EXPECT_TRUE(capture.messages(log::Level::kError).empty());
  EXPECT_TRUE(capture.messages(log::Level::kWarn).empty());
}

TEST(ConfigLoaderTest, AnUnlistableDirectoryFailsTheLoad) {
  ScratchCwd cwd;
  write_file("config/languages/go.json", rule_file("go", "Unknown", 1, "func "));
  // This puts a plain file where a directory is expected. The path exists but cannot be listed,
  // and unlike an absent directory or a bad rule file this fails the whole load, even though
  // go.json is valid.
  write_file("config/frameworks", "not a directory");
  const auto loaded = ConfigLoader().load_all_configs();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().message.starts_with("E_FRAMEWORK_CONFIG_READ_DIR:\"./config/frameworks\":"))
      << loaded.error().message;
}

TEST(ConfigLoaderTest, WithoutLocalConfigLooksBesideTheExecutableAndFindsNone) {
  // No "./config" here, and the build tree holds no rule directory beside
  // the test program: a missing directory is no error.
  ScratchCwd cwd;
  const auto loaded = ConfigLoader().load_all_configs();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_TRUE(loaded->empty());
}

TEST(ConfigLoaderTest, ProcessWideListIsBuiltOnce) {
  const std::vector<FrameworkDetectionConfig>& first = get_framework_configs();
  // Comparing addresses proves that both calls give the same object and not just equal lists.
  EXPECT_EQ(&first, &get_framework_configs());
  // What the list holds is left open here, so only its order is checked. Starting at 1 gives each
  // entry one before it and lets an empty list pass.
  for (std::size_t i = 1; i < first.size(); ++i) EXPECT_GE(first[i - 1].priority, first[i].priority);
}

}  // namespace
}  // namespace brevitron
