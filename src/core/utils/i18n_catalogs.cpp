// The ten built-in message catalogs, compiled into the library so that no file
// is needed at run time. Only the messages this library prints are carried.
// In the French texts the space before ":" and ";" is a no-break space.

#include "core/utils/i18n.hpp"

#include <array>
#include <cstddef>

namespace brevitron::i18n {

namespace {

// One row of the table. Both members can be used in constant expressions, which lets the order of
// the whole table be checked while compiling. The text is kept unparsed, so a language nobody asks
// for costs no parsing; load_messages turns it into a map on first demand.
struct Catalog {
  // Read by in_language_order alone. builtin_catalog_json picks a row by its position and does not
  // compare this member, so a wrong label would go unnoticed at run time.
  UiLang lang;
  // Views a string literal, so it stays valid for the whole run. The text has to be one JSON
  // object with string values, and the compile-time check does not look inside it: after a slip
  // such as a trailing comma, load_messages returns an empty catalog without a report, and
  // format_message then shows the English text, or the bare key if the English row is the broken
  // one.
  std::string_view json;
};

constexpr std::array<Catalog, 10> kCatalogs = {{
    {UiLang::kEn, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] invalid BREVITRON_VCS_CONFIG: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] invalid {} config {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] no valid {} vcs_plugin config found; using previous defaults/overrides",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] unknown VCS tool key in command_whitelists: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] unknown VCS tool key in signatures: {}",
  "core_framework_config_loaded": "Loaded config: {} ({})",
  "core_framework_config_load_failed": "Failed to load config file {}: {}",
  "core_framework_config_summary_loaded": "Loaded {} framework configs",
  "core_framework_config_summary_failed": "Failed to load framework configs: {}, using empty config"
})json"},
    {UiLang::kZh, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] BREVITRON_VCS_CONFIG 无效: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] {} 层配置 {} 无效: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] 未找到有效的 {} 层 vcs_plugin 配置；继续使用已有默认/覆盖",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] command_whitelists 中存在未知 VCS 工具键: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] signatures 中存在未知 VCS 工具键: {}",
  "core_framework_config_loaded": "已加载配置: {} ({})",
  "core_framework_config_load_failed": "加载配置文件 {} 失败: {}",
  "core_framework_config_summary_loaded": "成功加载 {} 个框架配置",
  "core_framework_config_summary_failed": "加载框架配置失败：{}，使用空配置"
})json"},
    {UiLang::kAr, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] BREVITRON_VCS_CONFIG غير صالح: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] تكوين {} غير صالح {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] لم يتم العثور على تكوين {} vcs_plugin صالح؛ باستخدام الإعدادات الافتراضية/التجاوزات السابقة",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] مفتاح أداة VCS غير معروف في قوائم الأوامر_البيضاء: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] مفتاح أداة VCS غير معروف في التوقيعات: {}",
  "core_framework_config_loaded": "التكوين المحمل: {} ({})",
  "core_framework_config_load_failed": "فشل تحميل ملف التكوين {}: {}",
  "core_framework_config_summary_loaded": "تم تحميل تكوينات إطار عمل {}",
  "core_framework_config_summary_failed": "فشل تحميل تكوينات إطار العمل: {}، باستخدام تكوين فارغ"
})json"},
    {UiLang::kDe, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] ungültig BREVITRON_VCS_CONFIG: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] ungültige {}-Konfiguration {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] keine gültige {} vcs_plugin-Konfiguration gefunden; Verwendung vorheriger Standardwerte/Überschreibungen",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] Unbekannter VCS-Toolschlüssel in command_whitelists: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] Unbekannter VCS-Tool-Schlüssel in Signaturen: {}",
  "core_framework_config_loaded": "Geladene Konfiguration: {} ({})",
  "core_framework_config_load_failed": "Konfigurationsdatei {} konnte nicht geladen werden: {}",
  "core_framework_config_summary_loaded": "{}-Framework-Konfigurationen geladen",
  "core_framework_config_summary_failed": "Framework-Konfigurationen konnten nicht geladen werden: {}, mit leerer Konfiguration"
})json"},
    {UiLang::kEs, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] BREVITRON_VCS_CONFIG no válido: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] configuración {} no válida {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] no se encontró ninguna configuración válida de {} vcs_plugin; usando valores predeterminados/anulaciones anteriores",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] clave de herramienta VCS desconocida en command_whitelists: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] clave de herramienta VCS desconocida en firmas: {}",
  "core_framework_config_loaded": "Configuración cargada: {} ({})",
  "core_framework_config_load_failed": "No se pudo cargar el archivo de configuración {}: {}",
  "core_framework_config_summary_loaded": "Configuraciones del marco {} cargadas",
  "core_framework_config_summary_failed": "No se pudieron cargar las configuraciones del marco: {}, usando una configuración vacía"
})json"},
    {UiLang::kFr, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] BREVITRON_VCS_CONFIG invalide\u00a0: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] configuration {} non valide {}\u00a0: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] aucune configuration {} vcs_plugin valide trouvée\u00a0; en utilisant les valeurs par défaut/remplacements précédents",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] Clé de l'outil VCS inconnue dans command_whitelists\u00a0: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] Clé de l'outil VCS inconnue dans les signatures\u00a0: {}",
  "core_framework_config_loaded": "Configuration chargée\u00a0: {} ({})",
  "core_framework_config_load_failed": "Échec du chargement du fichier de configuration {}\u00a0: {}",
  "core_framework_config_summary_loaded": "Configurations du framework {} chargées",
  "core_framework_config_summary_failed": "Échec du chargement des configurations du framework\u00a0: {}, en utilisant une configuration vide"
})json"},
    {UiLang::kJa, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] 無効な BREVITRON_VCS_CONFIG: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] 無効な {} 構成 {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] 有効な {} vcs_plugin 構成が見つかりません。以前のデフォルト/オーバーライドを使用する",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] command_whitelists 内の不明な VCS ツール キー: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] 署名内の不明な VCS ツール キー: {}",
  "core_framework_config_loaded": "ロードされた構成: {} ({})",
  "core_framework_config_load_failed": "構成ファイル {} のロードに失敗しました: {}",
  "core_framework_config_summary_loaded": "ロードされた {} フレームワーク構成",
  "core_framework_config_summary_failed": "フレームワーク構成のロードに失敗しました: {}、空の構成を使用しています"
})json"},
    {UiLang::kKo, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] 잘못된 BREVITRON_VCS_CONFIG: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] 잘못된 {} 구성 {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] 유효한 {} vcs_plugin 구성을 찾을 수 없습니다. 이전 기본값/재정의 사용",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] command_whitelists의 알 수 없는 VCS 도구 키: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] 서명의 알 수 없는 VCS 도구 키: {}",
  "core_framework_config_loaded": "로드된 구성: {}({})",
  "core_framework_config_load_failed": "구성 파일 {}를 로드하지 못했습니다: {}",
  "core_framework_config_summary_loaded": "{} 프레임워크 구성 로드됨",
  "core_framework_config_summary_failed": "프레임워크 구성을 로드하지 못했습니다: {}, 빈 구성 사용"
})json"},
    {UiLang::kRu, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] недействительный BREVITRON_VCS_CONFIG: {}",
  "vcs_invalid_layer_config": "[brevitron:vcs] неверная конфигурация {} {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] не найдена допустимая конфигурация {} vcs_plugin; использование предыдущих значений по умолчанию/переопределений",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] неизвестный ключ инструмента VCS в Command_whitelists: {}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] неизвестный ключ инструмента VCS в сигнатурах: {}",
  "core_framework_config_loaded": "Загруженный конфиг: {} ({})",
  "core_framework_config_load_failed": "Не удалось загрузить файл конфигурации {}: {}.",
  "core_framework_config_summary_loaded": "Загруженные конфигурации платформы {}",
  "core_framework_config_summary_failed": "Не удалось загрузить конфигурации платформы: {}, используется пустая конфигурация."
})json"},
    {UiLang::kZhTw, R"json({
  "vcs_invalid_env_config": "[brevitron:vcs] 無效 BREVITRON_VCS_CONFIG：{}",
  "vcs_invalid_layer_config": "[brevitron:vcs] 無效的 {} 設定 {}: {}",
  "vcs_no_valid_layer_config": "[brevitron:vcs] 找不到有效的 {} vcs_plugin 設定；使用先前的預設值/覆寫",
  "vcs_unknown_tool_whitelist": "[brevitron:vcs] command_whitelists 中未知的 VCS 工具金鑰：{}",
  "vcs_unknown_tool_signatures": "[brevitron:vcs] 簽名中未知的 VCS 工具金鑰：{}",
  "core_framework_config_loaded": "載入的配置：{} ({})",
  "core_framework_config_load_failed": "無法載入設定檔 {}: {}",
  "core_framework_config_summary_loaded": "已載入 {} 框架配置",
  "core_framework_config_summary_failed": "無法載入框架配置：{}，使用空配置"
})json"},
}};

// Indexed by the language's value, so each entry must sit at its language's place.
constexpr bool in_language_order() {
  // Rows left out of a std::array initializer are filled with zero values, here kEn and an empty
  // text, so the loop covers the full size: with the last row missing, slot 9 would hold kEn where
  // kZhTw is expected and the check would fail.
  for (std::size_t i = 0; i < kCatalogs.size(); ++i) {
    // Both comparisons are needed. The first matches the row with kAllUiLangs, the second ties
    // that list to the enum values used as indexes; if list and table had the same two languages
    // swapped, only the second would notice. With kDe and kEs exchanged in the table alone, i = 3
    // finds kEs where kDe is expected and the result is false.
    if (kCatalogs[i].lang != kAllUiLangs[i] || static_cast<std::size_t>(kAllUiLangs[i]) != i) return false;
  }
  return true;
}
// Stops the build on a misplaced row, which would otherwise show one language's messages to users
// of another. A new language therefore takes the same position in the enum, in kAllUiLangs and in
// this table.
static_assert(in_language_order());

}  // namespace

std::string_view builtin_catalog_json(UiLang lang) {
  // The enumerators count up from 0, so the value is the row number: kFr gives 5, the sixth row.
  const auto at = static_cast<std::size_t>(lang);
  // The bound is tested first because operator[] does not check it. A value past the table gets
  // the text of an empty JSON object, which load_messages turns into a catalog with no entries.
  // That fallback is a literal too, so the caller may keep the view in either case.
  return at < kCatalogs.size() ? kCatalogs[at].json : std::string_view("{}");
}

}  // namespace brevitron::i18n
