#pragma once
// A string-keyed map that iterates in first-insertion order, so that every
// map this system writes out has a deterministic order. Assigning an existing
// key keeps its original position and replaces its value.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    if (const std::size_t at = position(key); at != kAbsent) {
      entries_[at].second = std::move(value);
      return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (entries_.size() > kLinearLimit) {
      if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
      } else {
        index_.emplace(entries_.back().first, entries_.size() - 1);
      }
    }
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
    if (n > kLinearLimit) index_.reserve(n);
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  void clear() {
    entries_.clear();
    index_.clear();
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

  std::size_t position(std::string_view key) const {
    if (entries_.size() <= kLinearLimit) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
      }
      return kAbsent;
    }
    auto it = index_.find(key);
    return it == index_.end() ? kAbsent : it->second;
  }

  std::vector<value_type> entries_;
  std::unordered_map<std::string, std::size_t, StringViewHash, std::equal_to<>> index_;
};

}  // namespace brevitron
