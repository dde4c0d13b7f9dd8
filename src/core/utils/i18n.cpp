/*
 * Turns a message key and its arguments into display text in a language picked from locale
 * settings. format_message asks t_for_lang, which goes through catalog_for; that parses a
 * language's built-in JSON with load_messages the first time it is wanted, so English is parsed
 * only when asked for or when a key is missing elsewhere. detect_ui_lang tries environment
 * variables, then the given OS query, and maps the value with ui_lang_for_locale. Parsed catalogs
 * and the language held by ui_lang last for the process, so later environment changes do not alter
 * them.
 */
#include "core/utils/i18n.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/config_file.hpp"

#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace brevitron::i18n {
namespace {

// Copies the value out, because getenv's pointer may not survive a later change to the
// environment. Unset gives nullopt and set-but-empty gives an empty string, a difference
// detect_ui_lang relies on.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string normalize_locale(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    c = text::ascii_lower(c);
    if (c == '_') c = '-';
  }
  return out;
}

// "C" and "POSIX" (with or without a codeset) name no language at all.
bool names_no_language(std::string_view locale) {
  return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.") ||
         locale.starts_with("POSIX.");
}

// The value of LC_MESSAGES (else LANG) in a systemd- or Debian-style locale file.
std::optional<std::string> locale_from_file(const char* path) {
  const auto content = config_file::read_bytes(path, config_file::kSystemFileMaxBytes);
  if (!content) return std::nullopt;
  std::optional<std::string> lang;
  std::optional<std::string> messages;
  for (std::string_view line : text::lines(*content, text::LineBreaks::kLf)) {
    std::string_view l = text::trim(line);
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = l.substr(0, eq);
    std::string_view value = l.substr(eq + 1);
    // Strips one matching pair of quotes. The size test keeps a lone quote character, which is
    // both front and back, from making size() - 2 wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // A later assignment overwrites an earlier one. The name must match exactly, so "#LANG=de_DE"
    // has the name "#LANG" and is passed over.
    if (name == "LC_MESSAGES") messages = std::string(value);
    if (name == "LANG") lang = std::string(value);
  }
  if (messages && !names_no_language(*messages)) return messages;
  if (lang && !names_no_language(*lang)) return lang;
  return std::nullopt;
}

struct CatalogSlot {
  std::once_flag once;
  const MessageCatalog* catalog = nullptr;
};

const MessageCatalog& catalog_for(UiLang lang) {
  // Parsed on first use, one language at a time, and kept for the life of the process.
  static auto& slots = *new std::array<CatalogSlot, kAllUiLangs.size()>();
  CatalogSlot& slot = slots[static_cast<std::size_t>(lang)];
  // Concurrent first callers wait here until the one parse is done, so the pointer is set before
  // it is read below. If the parse throws, the flag stays unset and the next call tries again.
  std::call_once(slot.once, [&] { slot.catalog = new MessageCatalog(load_messages(builtin_catalog_json(lang))); });
  return *slot.catalog;
}

}  // namespace

MessageCatalog load_messages(std::string_view json_text) {
  const auto doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  MessageCatalog out;
  if (!doc.is_object()) return out;
  for (const auto& [key, value] : doc.items()) {
    // One value of another type also discards the entries already gathered, so a catalog is never
    // half filled.
    if (!value.is_string()) return MessageCatalog{};
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

UiLang ui_lang_for_locale(std::string_view value) {
  const std::string v = normalize_locale(value);
  // These tests must precede the two-byte one, where "zh" would claim them: "zh_TW.UTF-8" becomes
  // "zh-tw.utf-8" and returns here, while "zh_CN" falls through to kZh.
  if (v.size() >= 5 && (v.starts_with("zh-tw") || v.starts_with("zh-hk") || v.starts_with("zh-mo"))) {
    return UiLang::kZhTw;
  }
  if (v.size() >= 7 && v.starts_with("zh-hant")) return UiLang::kZhTw;
  if (v.size() < 2) return UiLang::kEn;
  const std::string_view two = std::string_view(v).substr(0, 2);
  if (two == "zh") return UiLang::kZh;
  if (two == "ar") return UiLang::kAr;
  if (two == "de") return UiLang::kDe;
  if (two == "es") return UiLang::kEs;
  if (two == "fr") return UiLang::kFr;
  if (two == "ja") return UiLang::kJa;
  if (two == "ko") return UiLang::kKo;
  if (two == "ru") return UiLang::kRu;
  return UiLang::kEn;
}

std::optional<std::string> os_preferred_locale() {
  // A host that called setlocale(LC_ALL, "") has adopted the user's locale;
  // setlocale with a null locale only queries, it changes nothing.
  if (const char* current = std::setlocale(LC_MESSAGES, nullptr);
      current != nullptr && !names_no_language(current)) {
    return std::string(current);
  }
  for (const char* path : {"/etc/locale.conf", "/etc/default/locale"}) {
    if (auto found = locale_from_file(path)) return found;
  }
  return std::nullopt;
}

UiLang detect_ui_lang(OsLocaleQuery os_locale) {
  std::optional<std::string> chosen;
  for (const char* name : {"AI_CONTROL_PLANE_LOCALE", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_value(name);
    if (value && text::is_valid_utf8(*value)) {
      chosen = std::move(value);
      break;
    }
  }
  // A variable set to "C" is not empty, so it maps to English here and the OS is not asked.
  if (chosen && !chosen->empty()) return ui_lang_for_locale(*chosen);
  const std::optional<std::string> os = os_locale != nullptr ? os_locale() : std::nullopt;
  return os ? ui_lang_for_locale(*os) : UiLang::kEn;
}

UiLang ui_lang() {
  static const UiLang lang = detect_ui_lang();
  return lang;
}

std::optional<std::string_view> t_for_lang(UiLang lang, std::string_view key) {
  const MessageCatalog& catalog = catalog_for(lang);
  if (auto it = catalog.find(key); it != catalog.end()) return std::string_view(it->second);
  return std::nullopt;
}

std::string format_message(UiLang lang, std::string_view key, std::span<const std::string> args) {
  std::optional<std::string_view> found = t_for_lang(lang, key);
  if (!found && lang != UiLang::kEn) found = t_for_lang(UiLang::kEn, key);
  const std::string_view tmpl = found.value_or(key);
  // Only the template's own placeholders take arguments: an argument's text
  // (a path, an error message) may itself contain "{}", and filling that one
  // would put the next argument inside it and leave the template's slot empty.
  std::string out;
  out.reserve(tmpl.size());
  std::size_t pos = 0;
  for (const std::string& arg : args) {
    const auto at = tmpl.find("{}", pos);
    if (at == std::string_view::npos) break;
    // With template "a {} b {}" and arguments "{}" and "y", the first pass finds 2, appends "a {}"
    // and sets pos to 4; the second finds 7, appends " b y" and sets pos to 9, the template's end,
    // leaving an empty tail.
    out.append(tmpl.substr(pos, at - pos));
    out.append(arg);
    pos = at + 2;
  }
  out.append(tmpl.substr(pos));
  return out;
}

}  // namespace brevitron::i18n
