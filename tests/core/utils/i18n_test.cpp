#include "core/utils/i18n.hpp"

#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevitron::i18n {
namespace {

// The full key set of each built-in catalog, not a sample: the catalog size is compared with the
// length of this array, so a message added to the catalogs must be listed here too.
constexpr std::string_view kUsedKeys[] = {
    "vcs_invalid_env_config",      "vcs_invalid_layer_config",          "vcs_no_valid_layer_config",
    "vcs_unknown_tool_whitelist",  "vcs_unknown_tool_signatures",       "core_framework_config_loaded",
    "core_framework_config_load_failed", "core_framework_config_summary_loaded",
    "core_framework_config_summary_failed"};

// Counts "{}" pairs without overlap: the search resumes two bytes after each hit, so "{}{}" gives
// 2 and "{ }" gives 0.
std::size_t placeholder_count(std::string_view s) {
  std::size_t n = 0;
  for (auto at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
  return n;
}

TEST(I18nCatalogTest, EveryLanguageCarriesEveryKeyWithEnglishPlaceholderCounts) {
  for (UiLang lang : kAllUiLangs) {
    SCOPED_TRACE(static_cast<int>(lang));
    const MessageCatalog catalog = load_messages(builtin_catalog_json(lang));
    // The size check catches a key that is in the catalog but not in the list; the lookups below
    // catch a listed key that has no text.
    EXPECT_EQ(catalog.size(), std::size(kUsedKeys));
    for (std::string_view key : kUsedKeys) {
      SCOPED_TRACE(std::string(key));
      const auto text = t_for_lang(lang, key);
      const auto english = t_for_lang(UiLang::kEn, key);
      // ASSERT, not EXPECT, because both optionals are dereferenced below and an empty one must
      // end the test first.
      ASSERT_TRUE(text.has_value());
      ASSERT_TRUE(english.has_value());
      EXPECT_EQ(placeholder_count(*text), placeholder_count(*english));
    }
  }
}

TEST(I18nCatalogTest, KeepsExactTexts) {
  struct Case {
    UiLang lang;
    std::string_view key;
    std::string_view want;
  };
  const Case cases[] = {
      {UiLang::kEn, "vcs_invalid_layer_config", "[brevitron:vcs] invalid {} config {}: {}"},
      {UiLang::kFr, "core_framework_config_loaded", "Configuration chargée\u00a0: {} ({})"},
      {UiLang::kZhTw, "vcs_invalid_env_config", "[brevitron:vcs] 無效 BREVITRON_VCS_CONFIG：{}"},
      {UiLang::kZh, "core_framework_config_summary_loaded", "成功加载 {} 个框架配置"},
      {UiLang::kRu, "core_framework_config_summary_failed",
       "Не удалось загрузить конфигурации платформы: {}, используется пустая конфигурация."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    // Comparing whole optionals covers presence and text at once: a missing key fails the
    // comparison instead of being dereferenced.
    EXPECT_EQ(t_for_lang(c.lang, c.key), std::optional<std::string_view>(c.want));
  }
  EXPECT_EQ(t_for_lang(UiLang::kDe, "doctor_not_carried"), std::nullopt);
}

TEST(I18nCatalogTest, LoadMessagesAcceptsOnlyObjectsOfStrings) {
  // An empty string is a valid text, so "b" stays in the catalog.
  EXPECT_EQ(load_messages(R"({"a":"x {}","b":""})"), (MessageCatalog{{"a", "x {}"}, {"b", ""}}));
  // One value that is not a string rejects the whole object: in {"a":"x","b":1} the good member
  // "a" is dropped as well.
  for (std::string_view bad : {"", "not json", "[\"a\"]", R"({"a":"x","b":1})", R"({"a":null})", "\"s\""}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_TRUE(load_messages(bad).empty());
  }
}

TEST(I18nLocaleTest, MapsLocaleValuesByTheirBeginning) {
  struct Case {
    std::string_view value;
    UiLang want;
  };
  // Case and the separator, "_" or "-", make no difference. Chinese needs more than its first
  // letters: "zh_HK" and "zh-Hant-TW" are Traditional, while "zh-h" stops too early to tell and
  // stays with plain "zh". Only the start counts, so "pt:fr" is English although French follows.
  const Case cases[] = {
      {"zh_TW.UTF-8", UiLang::kZhTw}, {"zh_HK", UiLang::kZhTw},  {"zh-Hant-TW", UiLang::kZhTw},
      {"zh_MO", UiLang::kZhTw},       {"ZH-TW", UiLang::kZhTw},  {"zh_CN.UTF-8", UiLang::kZh},
      {"zh", UiLang::kZh},            {"zh-Hans", UiLang::kZh},  {"zh-h", UiLang::kZh},
      {"C", UiLang::kEn},             {"POSIX", UiLang::kEn},    {"en_US.UTF-8", UiLang::kEn},
      {"pt_BR", UiLang::kEn},         {"Fr_FR", UiLang::kFr},    {"ja:en", UiLang::kJa},
      {"pt:fr", UiLang::kEn},         {"de", UiLang::kDe},       {"es_MX", UiLang::kEs},
      {"ar_EG", UiLang::kAr},         {"ko-KR", UiLang::kKo},    {"ru_RU.KOI8-R", UiLang::kRu},
      {"", UiLang::kEn},              {"z", UiLang::kEn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    EXPECT_EQ(ui_lang_for_locale(c.value), c.want);
  }
}

std::optional<std::string> no_os_locale() { return std::nullopt; }
// No case below sets a variable to a Korean locale, so a result of kKo can only have come from
// this function.
std::optional<std::string> korean_os_locale() { return "ko-KR"; }

TEST(I18nLocaleTest, DetectsFromTheFirstSetVariable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> vars;
    OsLocaleQuery os;
    UiLang want;
  };
  const Case cases[] = {
      {"NothingSetNoOsLocale", {}, &no_os_locale, UiLang::kEn},
      {"NothingSetAsksOs", {}, &korean_os_locale, UiLang::kKo},
      {"ControlPlaneWinsOverLang", {{"AI_CONTROL_PLANE_LOCALE", "de"}, {"LANG", "fr_FR"}}, &korean_os_locale,
       UiLang::kDe},
      {"LanguageListFirstEntry", {{"LANGUAGE", "ja:en"}}, &no_os_locale, UiLang::kJa},
      {"LanguageListOnlyBeginningCounts", {{"LANGUAGE", "pt:fr"}}, &korean_os_locale, UiLang::kEn},
      {"LcAllBeforeLcMessagesAndLang",
       {{"LC_ALL", "es_ES"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "de_DE"}}, &no_os_locale, UiLang::kEs},
      {"LangZhTw", {{"LANG", "zh_TW.UTF-8"}}, &no_os_locale, UiLang::kZhTw},
      // An empty variable is taken and leaves the choice to the OS, not to LANG.
      {"EmptyValueAsksOsNotLang", {{"AI_CONTROL_PLANE_LOCALE", ""}, {"LANG", "fr_FR"}}, &korean_os_locale,
       UiLang::kKo},
      {"EmptyValueWithoutOsLocale", {{"AI_CONTROL_PLANE_LOCALE", ""}, {"LANG", "fr_FR"}}, &no_os_locale,
       UiLang::kEn},
      // A value that is not valid UTF-8 is passed over.
      {"InvalidUtf8PassedOver", {{"AI_CONTROL_PLANE_LOCALE", "fr\xff"}, {"LANG", "de_DE"}}, &no_os_locale,
       UiLang::kDe},
      // A set value that names no supported language does not ask the OS.
      {"UnsupportedValueIsEnglish", {{"LANG", "pt_BR"}}, &korean_os_locale, UiLang::kEn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnvVars env;
    // Clears all five names before the case sets its own, so that the locale of the machine
    // running the test cannot decide a result. Done after the loop below, it would erase the
    // case's values.
    for (const char* name : {"AI_CONTROL_PLANE_LOCALE", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.unset(name);
    for (const auto& [name, value] : c.vars) env.set(name, value);
    EXPECT_EQ(detect_ui_lang(c.os), c.want);
  }
}

// A key found in no catalog becomes the template: its own "{}" are filled in order, and with none
// in it the arguments are dropped.
TEST(I18nFormatTest, FallsBackToTheKeyItself) {
  const std::string args[] = {"a", "b"};
  EXPECT_EQ(format_message(UiLang::kDe, "no {} such {} key", args), "no a such b key");
  EXPECT_EQ(format_message(UiLang::kJa, "plain_missing_key", args), "plain_missing_key");
}

TEST(I18nFormatTest, FillsOnlyTheTemplatesOwnPlaceholders) {
  struct Case {
    const char* name;
    UiLang lang;
    std::string_view key;
    std::vector<std::string> args;
    std::string_view want;
  };
  // Replacing the first "{}" of the growing result would fail here: "dir/{}/x.json" followed by
  // "json" would end as "dir/json/x.json ({})".
  const Case cases[] = {
      {"SecondPlaceholderLeftOpen", UiLang::kEn, "core_framework_config_loaded", {"a.json"}, "Loaded config: a.json ({})"},
      {"AllFilled", UiLang::kEn, "vcs_invalid_layer_config", {"repo", "config/vcs_plugin.json", "bad key"},
       "[brevitron:vcs] invalid repo config config/vcs_plugin.json: bad key"},
      // A "{}" brought in by an argument stays as it is; the next argument
      // goes to the template's next slot.
      {"BraceInsideArgument", UiLang::kEn, "core_framework_config_loaded", {"dir/{}/x.json", "json"},
       "Loaded config: dir/{}/x.json (json)"},
      {"BraceInsideArgumentThreeArgs", UiLang::kEn, "vcs_invalid_layer_config", {"{}", "{}{}", "e"},
       "[brevitron:vcs] invalid {} config {}{}: e"},
      {"ExtraArgumentsDropped", UiLang::kEn, "core_framework_config_summary_loaded", {"3", "4"},
       "Loaded 3 framework configs"},
      {"TranslatedTemplate", UiLang::kDe, "core_framework_config_summary_loaded", {"7"},
       "7-Framework-Konfigurationen geladen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_message(c.lang, c.key, c.args), c.want);
  }
}

TEST(I18nFormatTest, PublicLookupsFillInOrder) {
  // Keys that no catalog holds behave the same in every UI language.
  EXPECT_EQ(t2("{} then {}", "a{}", "b"), "a{} then b");
  // The arguments differ in type on purpose. The path contains a space and must appear without the
  // quotes that streaming a std::filesystem::path would add.
  EXPECT_EQ(t3("{}-{}-{}", std::string("x"), 3u, std::filesystem::path("/tmp/a b")), "x-3-/tmp/a b");
  // With fewer arguments than slots, the remaining "{}" stays in the text.
  EXPECT_EQ(t1("only {} and {}", 42), "only 42 and {}");
}

// The number becomes text before formatting, so format_message handles it like any other string
// argument.
TEST(I18nFormatTest, CountsAreWrittenInDecimal) {
  const std::string args[] = {display_text(std::uint64_t{3})};
  EXPECT_EQ(format_message(UiLang::kEn, "core_framework_config_summary_loaded", args), "Loaded 3 framework configs");
}

}  // namespace
}  // namespace brevitron::i18n
