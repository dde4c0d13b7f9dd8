#pragma once
// Messages addressed to people: ten built-in catalogs, one UI language chosen
// once per process from the environment (else the operating system's preferred
// locale), and the lookups t1/t2/t3 that fall back to English, then to the key.
// Nothing in a compression result depends on the language.

#include "core/common/ordered_map.hpp"

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brevitron::i18n {

// Declaration order is fixed; English is the default and the fallback.
enum class UiLang : std::uint8_t { kEn, kZh, kAr, kDe, kEs, kFr, kJa, kKo, kRu, kZhTw };

inline constexpr std::array<UiLang, 10> kAllUiLangs = {UiLang::kEn, UiLang::kZh, UiLang::kAr, UiLang::kDe,
                                                       UiLang::kEs, UiLang::kFr, UiLang::kJa, UiLang::kKo,
                                                       UiLang::kRu, UiLang::kZhTw};

// The built-in catalog of `lang`: the text of a JSON object from message key to
// template. Static storage; compiled into the library.
std::string_view builtin_catalog_json(UiLang lang);

using MessageCatalog = std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>>;

// Parses one catalog. Text that is not a JSON object whose values are all
// strings yields an empty catalog, silently.
MessageCatalog load_messages(std::string_view json_text);

// Maps a locale value (an environment value or an OS language tag) to a UI
// language: ASCII upper case folded, "_" read as "-", then judged by its
// beginning only ("zh-tw"/"zh-hk"/"zh-mo"/"zh-hant" are Traditional Chinese,
// otherwise the first two bytes; anything unknown is English).
UiLang ui_lang_for_locale(std::string_view value);

// The operating system's preferred locale (a name such as "de_DE.UTF-8" or a
// tag such as "de-DE"), or nullopt when it offers none. On POSIX systems: the LC_MESSAGES locale the host process
// has adopted through setlocale, else the system-wide default from
// /etc/locale.conf or /etc/default/locale. "C" and "POSIX" count as none.
// It never reads the process environment: that is the variables' job.
std::optional<std::string> os_preferred_locale();

using OsLocaleQuery = std::optional<std::string> (*)();

// Reads AI_CONTROL_PLANE_LOCALE, LANGUAGE, LC_ALL, LC_MESSAGES and LANG in this
// order; the first one set to valid UTF-8 is taken, even when empty. An empty
// (or no) value leaves the choice to `os_locale`; none from it means English.
UiLang detect_ui_lang(OsLocaleQuery os_locale = &os_preferred_locale);

// The process's UI language: detected on first use, then fixed for the life of
// the process. Thread-safe.
UiLang ui_lang();

// The template stored under `key` in the catalog of `lang`, without fallback.
// The view stays valid for the life of the process.
std::optional<std::string_view> t_for_lang(UiLang lang, std::string_view key);

// The message of `key` in `lang` (else English, else the key itself) with its
// placeholders filled in order: the n-th argument replaces the template's n-th
// "{}"; a "{}" inside an argument's text is left alone. Arguments without a
// placeholder left are dropped; unused placeholders stay as "{}".
std::string format_message(UiLang lang, std::string_view key, std::span<const std::string> args);

// The display text of one message argument.
inline std::string display_text(std::string_view v) { return std::string(v); }
inline std::string display_text(const char* v) { return std::string(v); }
inline std::string display_text(const std::string& v) { return v; }
inline std::string display_text(const std::filesystem::path& v) { return v.string(); }
template <typename T>
  requires std::integral<T> || std::floating_point<T>
std::string display_text(T v) {
  return fmt::to_string(v);
}

// Lookups in the process's UI language. They never fail.
template <typename A>
std::string t1(std::string_view key, const A& a) {
  const std::string args[] = {display_text(a)};
  return format_message(ui_lang(), key, args);
}
template <typename A, typename B>
std::string t2(std::string_view key, const A& a, const B& b) {
  const std::string args[] = {display_text(a), display_text(b)};
  return format_message(ui_lang(), key, args);
}
template <typename A, typename B, typename C>
std::string t3(std::string_view key, const A& a, const B& b, const C& c) {
  const std::string args[] = {display_text(a), display_text(b), display_text(c)};
  return format_message(ui_lang(), key, args);
}

}  // namespace brevitron::i18n
