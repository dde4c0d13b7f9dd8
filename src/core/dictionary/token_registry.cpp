#include "core/dictionary/token_registry.hpp"

#include "core/common/pool.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <functional>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace brevitron {
namespace {

constexpr std::size_t kMinPathBytes = 10;
constexpr std::size_t kMinPackageBytes = 5;
constexpr std::size_t kMinCommandBytes = 10;
constexpr std::string_view kPrefixes[kTokenCategories] = {"$P", "$PK", "$M", "$C"};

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
  std::string_view digits = token.substr(prefix_length);
  return text::take_decimal(digits).value_or(0);
}

}  // namespace

std::string_view token_prefix(TokenCategory category) { return kPrefixes[static_cast<std::size_t>(category)]; }

std::string numbered_token(std::string_view prefix, std::uint64_t number) {
  char digits[20];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  std::string token;
  token.reserve(prefix.size() + static_cast<std::size_t>(end - digits));
  token.append(prefix).append(digits, static_cast<std::size_t>(end - digits));
  return token;
}

bool has_token_form(std::string_view token) {
  if (token.size() < 2 || token.front() != '$') return false;
  const std::string_view word = token.substr(1);
  if (word.starts_with("PK") && text::is_ascii_digits(word.substr(2))) return true;
  const char category = word.front();
  return (category == 'P' || category == 'M' || category == 'C' || category == 'D') && text::is_ascii_digits(word.substr(1));
}

std::size_t reference_token_end(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[end]);
    if (b < 0x80) {
      if (!(text::is_ascii_letter(b) || text::is_ascii_digit(b) || b == '_')) break;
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

std::string DictionaryManager::next_token(TokenCategory category) {
  const std::string_view prefix = token_prefix(category);
  std::string token = numbered_token(prefix, allocate_id(category));
  while (is_reserved(token)) token = numbered_token(prefix, allocate_id(category));
  return token;
}

std::uint64_t DictionaryManager::ReservedIds::next_free(std::uint64_t id) const {
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  while (it != ids.end() && *it == id) {
    ++it;
    ++id;
  }
  return id;
}

DictionaryManager::ReservedIds DictionaryManager::reserved_ids(std::string_view prefix) const {
  ReservedIds reserved;
  for (const std::string& word : *reserved_) {
    if (!word.starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(word).substr(prefix.size());
    // Only the words a number is written as: no sign, no leading zero.
    if (digits.starts_with('0')) continue;
    if (const std::optional<std::uint64_t> id = text::parse_decimal(digits)) reserved.ids.push_back(*id);
  }
  std::sort(reserved.ids.begin(), reserved.ids.end());
  return reserved;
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
  if (!t.index.insert(entry, value)) {
    std::string token = entry->second;
    entry.release();
    remember(token);
    return token;
  }
  // The reverse entry stays locked while the forward entry is published, so
  // whoever finds the token through the index also finds its value.
  std::string token = next_token(category);
  {
    std::shared_lock publishing(t.traversal);
    t.tokens.emplace(token, value);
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

namespace {

// Macros given together are entered in blocks of this many texts on the pool.
constexpr std::size_t kMacroBlock = 1024;

// The places of block `b`'s texts among `count`: [begin, end).
struct BlockSpan {
  std::size_t begin;
  std::size_t end;
};
BlockSpan block_span(std::size_t b, std::size_t count) {
  return {b * kMacroBlock, std::min(count, (b + 1) * kMacroBlock)};
}

// A text given twice goes to its first place, whichever block enters it
// first: until it is named, its entry holds the place that claims it.
std::string claim(std::size_t i) {
  std::string place(1 + sizeof i, '\0');  // no token starts with a NUL
  std::memcpy(place.data() + 1, &i, sizeof i);
  return place;
}
std::optional<std::size_t> claimant(const std::string& value) {
  if (value.size() != 1 + sizeof(std::size_t) || value.front() != '\0') return std::nullopt;
  std::size_t i;
  std::memcpy(&i, value.data() + 1, sizeof i);
  return i;
}

// Enters block `b` of `texts` into `index`: a short text is its own token; a
// new one's entry claims its place and is written through `entry_token`.
// Returns whether a text of the block was known already.
bool enter_macro_block(RegistryMap& index, std::span<const std::string_view> texts, std::size_t b,
                       std::vector<std::string>& tokens, std::string** entry_token) {
  bool known = false;
  const BlockSpan span = block_span(b, texts.size());
  for (std::size_t i = span.begin; i < span.end; ++i) {
    entry_token[i] = nullptr;
    if (texts[i].size() < kMinMacroBytes) {
      tokens[i] = std::string(texts[i]);
      continue;
    }
    RegistryMap::accessor entry;
    if (index.insert(entry, texts[i])) {
      entry->second = claim(i);
      entry_token[i] = &entry->second;
      continue;
    }
    known = true;
    const std::optional<std::size_t> other = claimant(entry->second);
    if (other && *other > i) {
      entry_token[*other] = nullptr;
      entry->second = claim(i);
      entry_token[i] = &entry->second;
    }
  }
  return known;
}

// The first id of each block, given how many new texts each names; `next`
// becomes the id after the last one named. Reserved ids are skipped.
template <typename Reserved>
std::vector<std::uint64_t> first_ids_of_blocks(const Reserved& reserved, const std::vector<std::size_t>& added,
                                               std::uint64_t& next) {
  std::vector<std::uint64_t> first_id(added.size());
  for (std::size_t b = 0; b < added.size(); ++b) {
    first_id[b] = reserved.next_free(next);
    // The block names its new texts from first_id[b] on.
    if (added[b] != 0) {
      next = first_id[b];
      for (std::size_t k = 0; k < added[b]; ++k) next = reserved.next_free(next + 1);
    }
  }
  return first_id;
}

}  // namespace

std::vector<std::string> DictionaryManager::get_or_add_macros(std::span<const std::string_view> texts) {
  std::vector<std::string> tokens(texts.size());
  Category& t = table(TokenCategory::kMacro);
  // Sized once for all of them: grown while the workers insert, the maps
  // would add segments and split buckets under contention.
  const auto size_tokens = [&] { t.tokens.rehash(t.tokens.size() + texts.size()); };
  const auto size_index = [&] { t.index.rehash(t.index.size() + texts.size()); };
  // The registry is this call's alone, so no id is taken from the shared
  // counter and no lock is held to publish: the texts are entered in blocks on
  // the pool, the new ones counted per block; the blocks' first ids follow in
  // order, and each block names its new texts in turn. Ids thus follow the
  // order of `texts`, as one text at a time would number them.
  const std::size_t blocks = (texts.size() + kMacroBlock - 1) / kMacroBlock;
  // The token of each new text is written through its index entry; nullptr
  // for a text that is short, registered before, or given earlier in the call.
  // Each written once, on the pool: not zeroed first on this thread.
  const std::unique_ptr<std::string*[]> entry_token(new std::string*[texts.size()]);
  std::atomic<bool> any_known{false};
  const auto enter_block = [&](std::size_t b) {
    if (enter_macro_block(t.index, texts, b, tokens, entry_token.get())) {
      any_known.store(true, std::memory_order_relaxed);
    }
  };
  if (blocks > 1) {
    // Sizing a map writes all its new buckets on one thread: the forward map
    // is sized while the texts are entered into the index.
    tbb::parallel_invoke(size_tokens, [&] {
      size_index();
      for_each_index(blocks, enter_block);
    });
  } else {
    size_tokens();
    size_index();
    for_each_index(blocks, enter_block);
  }
  std::vector<std::size_t> added(blocks, 0);
  for_each_index(blocks, [&](std::size_t b) {
    const BlockSpan span = block_span(b, texts.size());
    added[b] = static_cast<std::size_t>(std::count_if(entry_token.get() + span.begin, entry_token.get() + span.end,
                                                      [](const std::string* token) { return token != nullptr; }));
  });
  const ReservedIds reserved = reserved_ids(token_prefix(TokenCategory::kMacro));
  std::uint64_t next = t.next_id.load(std::memory_order_relaxed);
  const std::vector<std::uint64_t> first_id = first_ids_of_blocks(reserved, added, next);
  t.next_id.store(next, std::memory_order_relaxed);
  for_each_index(blocks, [&](std::size_t b) {
    std::uint64_t id = first_id[b];
    const BlockSpan span = block_span(b, texts.size());
    for (std::size_t i = span.begin; i < span.end; ++i) {
      if (entry_token[i] == nullptr) continue;
      std::string token = numbered_token(token_prefix(TokenCategory::kMacro), id);
      id = reserved.next_free(id + 1);
      t.tokens.emplace(token, texts[i]);
      *entry_token[i] = token;
      tokens[i] = std::move(token);
    }
  });
  // Texts known before the call, or given twice in it, read their tokens
  // once every new text has one.
  if (any_known.load()) {
    for_each_index(blocks, [&](std::size_t b) {
      const BlockSpan span = block_span(b, texts.size());
      for (std::size_t i = span.begin; i < span.end; ++i) {
        if (entry_token[i] != nullptr || texts[i].size() < kMinMacroBytes) continue;
        RegistryMap::const_accessor found;
        t.index.find(found, texts[i]);
        tokens[i] = found->second;
      }
    });
  }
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
    std::string token = next_token(TokenCategory::kCommand);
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

std::vector<DictionaryManager::EntryView> DictionaryManager::entry_views(TokenCategory category) const {
  const std::size_t prefix = token_prefix(category).size();
  const Category& t = table(category);
  std::unique_lock traversing(t.traversal);
  // Ids are handed out without gaps but for reserved words, and every entry's
  // is below the next one: each entry is put straight at its place, by blocks
  // of buckets on the pool for a large registry, rather than sorted.
  const std::uint64_t ids = t.next_id.load(std::memory_order_relaxed) - 1;
  std::vector<EntryView> numbered(ids, EntryView{std::string_view(), nullptr});
  const auto place = [&](const RegistryMap::const_range_type& range) {
    for (auto entry = range.begin(); entry != range.end(); ++entry) {
      const std::uint64_t id = token_number(entry->first, prefix);
      assert(id >= 1 && id <= ids);
      numbered[id - 1] = {entry->first, &entry->second};
    }
  };
  constexpr std::size_t kPlacedOnPool = 4096;
  if (t.tokens.size() >= kPlacedOnPool) {
    tbb::parallel_for(t.tokens.range(), place);
  } else {
    place(t.tokens.range());
  }
  numbered.erase(std::remove_if(numbered.begin(), numbered.end(),
                                [](const EntryView& entry) { return entry.second == nullptr; }),
                 numbered.end());
  return numbered;
}

std::vector<std::pair<std::string, std::string>> DictionaryManager::entries(TokenCategory category) const {
  const std::vector<EntryView> views = entry_views(category);
  std::vector<std::pair<std::string, std::string>> out(views.size());
  constexpr std::size_t kBlock = 1024;
  const auto copy_block = [&](std::size_t b) {
    for (std::size_t i = b * kBlock; i < std::min(views.size(), (b + 1) * kBlock); ++i) {
      out[i] = {std::string(views[i].first), *views[i].second};
    }
  };
  for_each_index((views.size() + kBlock - 1) / kBlock, copy_block);
  return out;
}

}  // namespace brevitron
