#include "core/dictionary_manager/methods.hpp"

#include "core/common/pool.hpp"
#include "core/utils/mod.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <charconv>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace brevitron {
namespace {

constexpr std::size_t kMinPathBytes = 10;
constexpr std::size_t kMinPackageBytes = 5;
constexpr std::size_t kMinCommandBytes = 10;
constexpr std::string_view kPrefixes[4] = {"$P", "$PK", "$M", "$C"};

std::atomic<std::uint64_t> next_manager_instance_id{1};

// A thread's recent answers of one manager for one category: value -> token,
// one entry per slot. Registered values keep their tokens for the manager's
// life, so an entry of the same manager is never stale. Workers look up the
// same paths and messages again and again, and the shared map's locks (one
// per bucket, one per entry) move their cache lines between cores on every
// look-up.
struct RecentToken {
  std::uint64_t owner = 0;  // the manager's instance id; 0: empty
  std::uint64_t hash = 0;
  std::string value;
  std::string token;
};
constexpr std::size_t kRecentSlots = 1024;
// Longer values (whole repeated lines) are seldom asked for twice by one thread.
constexpr std::size_t kRecentMaxValueBytes = 256;

// One category's slots of one thread, each made when first used. A table of
// made slots would be written whole at the thread's first look-up (80 KiB per
// category); the table of pointers is 8 KiB, and it is made only once the
// thread has asked for the category often enough to gain from it: a process
// that makes one small call asks a few times, and would pay for fresh pages.
constexpr std::uint32_t kRecentAfterLookups = 256;

class RecentTable {
 public:
  // nullptr while the thread has asked fewer than kRecentAfterLookups times.
  RecentToken* at(std::uint64_t hash) {
    if (slots_ == nullptr) {
      if (++lookups_ < kRecentAfterLookups) return nullptr;
      slots_ = std::make_unique<std::unique_ptr<RecentToken>[]>(kRecentSlots);
    }
    std::unique_ptr<RecentToken>& slot = slots_[hash % kRecentSlots];
    if (slot == nullptr) slot = std::make_unique<RecentToken>();
    return slot.get();
  }

 private:
  std::unique_ptr<std::unique_ptr<RecentToken>[]> slots_;
  std::uint32_t lookups_ = 0;
};

RecentToken* recent_slot(TokenCategory category, std::uint64_t hash) {
  thread_local std::array<RecentTable, 4> recent;
  return recent[static_cast<std::size_t>(category)].at(hash);
}

std::uint64_t token_number(std::string_view token, std::size_t prefix_length) {
  std::uint64_t id = 0;
  std::from_chars(token.data() + prefix_length, token.data() + token.size(), id);
  return id;
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}


}  // namespace

bool has_token_form(std::string_view token) {
  if (token.size() < 2 || token.front() != '$') return false;
  const std::string_view word = token.substr(1);
  if (word.starts_with("PK") && is_ascii_digits(word.substr(2))) return true;
  const char category = word.front();
  return (category == 'P' || category == 'M' || category == 'C' || category == 'D') && is_ascii_digits(word.substr(1));
}

std::size_t reference_token_end(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[end]);
    if (b < 0x80) {
      if (!((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_')) break;
      ++end;
      continue;
    }
    std::size_t next = end;
    if (!text::is_alphanumeric(text::decode_at(text, next))) break;
    end = next;
  }
  return end == pos + 1 ? pos : end;
}

DictionaryManager::DictionaryManager()
    : instance_id_(next_manager_instance_id.fetch_add(1, std::memory_order_relaxed)),
      reserved_(std::make_shared<ReservedWords>()) {}

std::shared_ptr<DictionaryManager> DictionaryManager::sharing_reserved_words(const DictionaryManager& run) {
  auto registry = std::make_shared<DictionaryManager>();
  registry->reserved_ = run.reserved_;
  return registry;
}

void DictionaryManager::reserve_literal_tokens(std::string_view text) {
  for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', dollar + 1)) {
    const std::size_t end = reference_token_end(text, dollar);
    if (end == dollar) continue;  // a lone dollar sign
    const std::string_view token = text.substr(dollar, end - dollar);
    if (has_token_form(token) && !reserved_->contains(token)) reserved_->emplace(token);
  }
}

std::string DictionaryManager::next_token(TokenCategory category, std::string_view prefix) {
  std::string token = fmt::format("{}{}", prefix, allocate_id(category));
  while (is_reserved(token)) token = fmt::format("{}{}", prefix, allocate_id(category));
  return token;
}

std::uint64_t DictionaryManager::allocate_id(TokenCategory category) {
  return table(category).next_id.fetch_add(1, std::memory_order_relaxed);
}

std::string DictionaryManager::get_or_add(TokenCategory category, std::string_view value, bool use_recent) {
  RecentToken* recent = nullptr;
  std::uint64_t hash = 0;
  if (use_recent && value.size() <= kRecentMaxValueBytes) {
    hash = std::hash<std::string_view>{}(value);
    recent = recent_slot(category, hash);
    if (recent != nullptr && recent->owner == instance_id_ && recent->hash == hash && recent->value == value) {
      return recent->token;
    }
  }
  const auto remember = [&](const std::string& token) {
    if (recent == nullptr) return;
    recent->owner = instance_id_;
    recent->hash = hash;
    recent->value.assign(value);
    recent->token = token;
  };
  Category& t = table(category);
  {
    RegistryMap::const_accessor found;
    if (t.index.find(found, value)) {
      std::string token = found->second;
      found.release();
      remember(token);
      return token;
    }
  }
  RegistryMap::accessor entry;
  if (!t.index.insert(entry, std::string(value))) {
    std::string token = entry->second;
    entry.release();
    remember(token);
    return token;
  }
  // The reverse entry stays locked while the forward entry is published, so
  // whoever finds the token through the index also finds its value.
  std::string token = next_token(category, kPrefixes[static_cast<std::size_t>(category)]);
  {
    std::shared_lock publishing(t.traversal);
    t.tokens.insert({token, std::string(value)});
  }
  entry->second = token;
  entry.release();
  remember(token);
  return token;
}

std::string DictionaryManager::get_or_add_path(std::string_view path) {
  if (path.empty() || path.front() == '$' || path.size() < kMinPathBytes) return std::string(path);
  return get_or_add(TokenCategory::kPath, path);
}

std::string DictionaryManager::get_or_add_package(std::string_view name) {
  if (name.size() < kMinPackageBytes) return std::string(name);
  return get_or_add(TokenCategory::kPackage, name);
}

std::string DictionaryManager::get_or_add_macro(std::string_view text) {
  if (text.size() < kMinMacroBytes) return std::string(text);
  return get_or_add(TokenCategory::kMacro, text);
}

std::string DictionaryManager::get_or_add_entry(TokenCategory category, std::string_view value) {
  return get_or_add(category, value);
}

void DictionaryManager::add_macros(std::vector<std::string> texts) {
  for (const std::string& text : texts) get_or_add_macro(text);
}

std::vector<std::string> DictionaryManager::get_or_add_macros(std::span<const std::string_view> texts) {
  std::vector<std::string> tokens(texts.size());
  Category& t = table(TokenCategory::kMacro);
  // Sized once for all of them: grown while the workers insert, the maps
  // would add segments and split buckets under contention.
  t.index.rehash(t.index.size() + texts.size());
  t.tokens.rehash(t.tokens.size() + texts.size());
  for_each_index(texts.size(), [&](std::size_t i) {
    tokens[i] = texts[i].size() < kMinMacroBytes ? std::string(texts[i])
                                                 : get_or_add(TokenCategory::kMacro, texts[i], /*use_recent=*/false);
  });
  return tokens;
}

void DictionaryManager::add_compile_commands(std::vector<std::string> commands) {
  Category& t = table(TokenCategory::kCommand);
  for (std::string& command : commands) {
    if (command.size() < kMinCommandBytes) continue;
    {
      RegistryMap::const_accessor found;
      if (t.index.find(found, std::string_view(command))) continue;
    }
    std::string token = next_token(TokenCategory::kCommand, "$C");
    {
      std::shared_lock publishing(t.traversal);
      t.tokens.insert({token, command});
    }
    RegistryMap::accessor entry;
    t.index.insert(entry, std::move(command));
    entry->second = std::move(token);
  }
}

std::optional<std::string> DictionaryManager::path_of(std::string_view token) const {
  // A lookup may split a bucket, which a traversal must not see half done.
  std::shared_lock reading(table(TokenCategory::kPath).traversal);
  RegistryMap::const_accessor found;
  // The map's lookup by view is not const-qualified; it only reads.
  auto& tokens = const_cast<RegistryMap&>(table(TokenCategory::kPath).tokens);
  if (!tokens.find(found, token)) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, std::string>> DictionaryManager::entries(TokenCategory category) const {
  const std::size_t prefix = kPrefixes[static_cast<std::size_t>(category)].size();
  const Category& t = table(category);
  std::unique_lock traversing(t.traversal);
  // The entries are ordered by number first and copied after, on the pool
  // for a registry of thousands: a copy is mostly fresh pages, each a fault.
  std::vector<std::pair<std::uint64_t, const RegistryMap::value_type*>> numbered;
  numbered.reserve(t.tokens.size());
  for (const auto& entry : t.tokens) numbered.emplace_back(token_number(entry.first, prefix), &entry);
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::string>> out(numbered.size());
  constexpr std::size_t kBlock = 1024;
  const auto copy_block = [&](std::size_t b) {
    for (std::size_t i = b * kBlock; i < std::min(numbered.size(), (b + 1) * kBlock); ++i) {
      out[i] = {numbered[i].second->first, numbered[i].second->second};
    }
  };
  for_each_index((numbered.size() + kBlock - 1) / kBlock, copy_block);
  return out;
}

}  // namespace brevitron
