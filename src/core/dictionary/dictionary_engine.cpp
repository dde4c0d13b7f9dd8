/*
 * Forwards dictionary requests to a shared registry, or returns the input as a copy when there is
 * none. Paths are split before they are registered: the directory is offered to the registry and
 * the file name stays legible after it. The reverse direction looks a path token up and shortens
 * what it finds.
 */
#include "core/dictionary/dictionary_engine.hpp"

#include "core/dictionary/token_registry.hpp"

#include <fmt/format.h>

#include <vector>

namespace brevitron {

std::string DictionaryEngine::add_macro(std::string_view text) const {
  return manager_ ? manager_->get_or_add_macro(text) : std::string(text);
}

std::string DictionaryEngine::add_package(std::string_view name) const {
  return manager_ ? manager_->get_or_add_package(name) : std::string(name);
}

std::string DictionaryEngine::add_path_layered(std::string_view path) const {
  return manager_ ? to_readable_path_token(*manager_, path) : std::string(path);
}

std::string DictionaryEngine::skeletonize_path(std::string_view token) const {
  if (token.empty()) return {};
  // Package tokens start with "$PK" and so also with "$P"; the third character tells them apart.
  const bool path_token = token.size() >= 2 && token.starts_with("$P") && (token.size() == 2 || token[2] != 'K');
  if (!path_token || !manager_) return std::string(token);
  const std::optional<std::string> path = manager_->path_of(token);
  if (!path) return std::string(token);
  std::string normalized = *path;
  for (char& c : normalized) {
    if (c == '\\') c = '/';
  }
  const std::size_t first = normalized.find('/');
  const std::size_t last = normalized.rfind('/');
  // Fewer than three pieces: nothing to elide.
  if (first == std::string::npos || first == last) return std::string(token);
  // For "/home/user/src" the separators found are at 0 and 10, so the head is empty and the result
  // is "/.../src".
  return fmt::format("{}/.../{}", std::string_view(normalized).substr(0, first),
                     std::string_view(normalized).substr(last + 1));
}

std::string to_readable_path_token(DictionaryManager& registry, std::string_view path) {
  if (path.empty()) return {};
  if (path.front() == '$') return std::string(path);
  if (path.back() == '/' || path.back() == '\\') return registry.get_or_add_path(path);
  const std::size_t slash = path.rfind('/');
  const std::size_t backslash = path.rfind('\\');
  std::size_t sep = std::string_view::npos;
  if (slash != std::string_view::npos) sep = slash;
  // With mixed separators the later one ends the directory.
  if (backslash != std::string_view::npos && (sep == std::string_view::npos || backslash > sep)) sep = backslash;
  // Without a directory part, as in "name" or "/name", the whole path is registered.
  if (sep == std::string_view::npos || sep == 0) return registry.get_or_add_path(path);
  std::string out = registry.get_or_add_path(path.substr(0, sep));
  out.push_back(path[sep]);
  out.append(path.substr(sep + 1));
  return out;
}

}  // namespace brevitron
