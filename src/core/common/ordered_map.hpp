#pragma once
// A string-keyed map that iterates in first-insertion order, so that every
// map this system writes out has a deterministic order. Assigning an existing
// key keeps its original position and replaces its value.

#include "core/common/flat_hash_table.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

struct StringViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Inserts or replaces; returns true when the key was new.
  bool insert_or_assign(std::string key, V value) {
    if (slots_.empty()) {
      if (const std::size_t at = linear_position(key); at != kAbsent) {
        entries_[at].second = std::move(value);
        return false;
      }
      entries_.emplace_back(std::move(key), std::move(value));
      if (entries_.size() > kLinearLimit) size_index(entries_.size());  // places every entry, this one too
      return true;
    }
    // The key is hashed once, for the lookup and the new slot alike.
    const std::uint32_t tag = tag_of(key);
    if (const std::size_t at = indexed_position(key, tag); at != kAbsent) {
      entries_[at].second = std::move(value);
      return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    const std::size_t n = entries_.size();
    if (flat_hash_detail::needs_growth(n, slots_.size())) size_index(n);
    place(tag, n - 1);
    return true;
  }

  // Returns nullptr when absent. The pointer is invalidated by the next insertion.
  const V* find(std::string_view key) const {
    const std::size_t at = position(key);
    return at == kAbsent ? nullptr : &entries_[at].second;
  }
  V* find(std::string_view key) {
    const std::size_t at = position(key);
    return at == kAbsent ? nullptr : &entries_[at].second;
  }
  // The value under `key`, inserted value-initialised at the end when absent.
  // The reference is invalidated by the next insertion.
  V& get_or_insert(std::string_view key) {
    if (V* found = find(key)) return *found;
    insert_or_assign(std::string(key), V{});
    return entries_.back().second;
  }
  bool contains(std::string_view key) const { return position(key) != kAbsent; }

  // Room for `n` entries, so that filling a large map neither moves its
  // entries nor rehashes its index as it grows.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n > kLinearLimit && flat_hash_detail::needs_growth(n, slots_.size())) size_index(n);
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  void clear() {
    entries_.clear();
    slots_.clear();
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a.entries_) {
      const V* other = b.find(k);
      if (other == nullptr || !(*other == v)) return false;
    }
    return true;
  }

 private:
  // Most maps hold a few entries (a slice's metadata, a record's fields): up to
  // this many are searched in order, and only larger maps keep a hash index.
  static constexpr std::size_t kLinearLimit = 8;
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  // Once a map has an index (it outgrew kLinearLimit or was reserved beyond
  // it), the index holds every entry.
  std::size_t position(std::string_view key) const {
    return slots_.empty() ? linear_position(key) : indexed_position(key, tag_of(key));
  }

  std::size_t linear_position(std::string_view key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return kAbsent;
  }

  std::size_t indexed_position(std::string_view key, std::uint32_t tag) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_hash_detail::home_slot(tag, shift_);; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.at == 0) return kAbsent;
      if (slot.tag == tag && entries_[slot.at - 1].first == key) return slot.at - 1;
    }
  }

  // The index holds, per slot, an entry's position plus one (0: free) and 32
  // bits of its key's hash: a probe compares keys only where the bits agree,
  // and the table grows without hashing a key again. One array, no
  // allocation per key: maps of tens of thousands of entries are filled on
  // one thread while a large output is numbered.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t at = 0;
  };

  static std::uint32_t tag_of(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  }

  void place(std::uint32_t tag, std::size_t at) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = flat_hash_detail::home_slot(tag, shift_);
    while (slots_[i].at != 0) i = (i + 1) & mask;
    slots_[i] = {tag, static_cast<std::uint32_t>(at + 1)};
  }

  // Room in the index for `n` entries. The entries an index held are placed
  // again by the bits their slots keep; without one, every entry is placed.
  void size_index(std::size_t n) {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t count = flat_hash_detail::slots_for(n);
    slots_.assign(count, Slot{});
    shift_ = flat_hash_detail::shift_for(count);
    if (old.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) place(tag_of(entries_[i].first), i);
      return;
    }
    for (const Slot& slot : old) {
      if (slot.at != 0) place(slot.tag, slot.at - 1);
    }
  }

  std::vector<value_type> entries_;
  std::vector<Slot> slots_;  // empty until the map outgrows kLinearLimit or is reserved beyond it
  unsigned shift_ = 64;
};

}  // namespace brevitron
