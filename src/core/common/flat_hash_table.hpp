#pragma once
// Open-addressing hash tables that keep all their entries in one array (and
// the string map all its bytes in one arena): no allocation per entry, and
// clearing or destroying a table is a handful of frees however full it is.
// Callers hash a key once and hand the 64-bit hash to every table that needs
// it. Not thread-safe: callers that share a table lock around it.

#include "core/common/arena.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace brevitron {
namespace flat_hash_detail {

// The home slot of `hash` in a table of 2^(64 - shift) slots. The product
// mixes every bit of the hash into the top bits, so weak hashes (counters,
// values that differ only in their high bits) still spread over the table.
inline std::size_t home_slot(std::uint64_t hash, unsigned shift) {
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> shift);
}

// Tables grow before they are half full, so a probe that misses stops after a slot or two.
// Prefetches the slot where a probe for `hash` would start in a table whose
// slots of `slot_bytes` begin at `base` with spread `shift` (base 0: none).
// The two may come from different moments of a table that grew meanwhile:
// the address is then merely useless, and a prefetch never faults.
inline void prefetch_home(std::uintptr_t base, unsigned shift, std::uint64_t hash, std::size_t slot_bytes) {
  if (base == 0 || shift >= 64) return;
  __builtin_prefetch(reinterpret_cast<const void*>(base + home_slot(hash, shift) * slot_bytes));
}

inline bool needs_growth(std::size_t size, std::size_t slots) { return (size + 1) * 2 > slots; }

// The slot count for `entries` entries, as a power of two.
inline std::size_t slots_for(std::size_t entries) {
  std::size_t slots = 16;
  while (needs_growth(entries, slots)) slots *= 2;
  return slots;
}

// The shift that maps a product onto `slots` (a power of two) slots.
inline unsigned shift_for(std::size_t slots) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < slots) ++bits;
  return 64 - bits;
}

}  // namespace flat_hash_detail

// A set of 64-bit values (typically hashes). The values are the keys: they
// are spread over the table by home_slot, so any values do.
class FlatHashSet64 {
 public:
  // True when `value` was not in the set (it is now).
  bool insert(std::uint64_t value) {
    if (value == kEmpty) {
      if (has_empty_value_) return false;
      has_empty_value_ = true;
      ++size_;
      return true;
    }
    if (flat_hash_detail::needs_growth(size_, slots_.size())) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_hash_detail::home_slot(value, shift_);; i = (i + 1) & mask) {
      if (slots_[i] == value) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = value;
        ++size_;
        return true;
      }
    }
  }

  bool contains(std::uint64_t value) const {
    if (value == kEmpty) return has_empty_value_;
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_hash_detail::home_slot(value, shift_);; i = (i + 1) & mask) {
      if (slots_[i] == value) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }

  std::size_t size() const { return size_; }

  // The slots' address (0: none yet) and spread: with them a caller that does
  // not hold the set can work out where a probe would start, to prefetch it.
  std::uintptr_t slot_base() const { return reinterpret_cast<std::uintptr_t>(slots_.data()); }
  unsigned slot_shift() const { return shift_; }

  // Empties the set and keeps its slots: a set that filled once tends to fill again.
  void clear() {
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    has_empty_value_ = false;
    size_ = 0;
  }

 private:
  // Marks a free slot; the value itself is held by has_empty_value_.
  static constexpr std::uint64_t kEmpty = 0;

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    const std::size_t count = flat_hash_detail::slots_for(size_);
    slots_.assign(count, kEmpty);
    shift_ = flat_hash_detail::shift_for(count);
    const std::size_t mask = count - 1;
    for (const std::uint64_t value : old) {
      if (value == kEmpty) continue;
      std::size_t i = flat_hash_detail::home_slot(value, shift_);
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = value;
    }
  }

  std::vector<std::uint64_t> slots_;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
  bool has_empty_value_ = false;
};

// Maps texts to texts, with a first-insert-wins insert. The caller supplies
// each key's hash (the same function for every call); a probe compares stored
// hashes before it compares bytes, and equal keys are equal bytes, so two
// keys that share a hash never share an entry. Keys and values are copied
// into the map's arena: a view from find stays valid while the map lives.
class FlatStringMap {
 public:
  // Room for `expected` entries before the first growth; nothing is
  // allocated until the first insert.
  explicit FlatStringMap(std::size_t expected = 0) : expected_(expected) {}

  // The value of `key` (whose hash is `hash`); nullopt when absent.
  std::optional<std::string_view> find(std::uint64_t hash, std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = flat_hash_detail::home_slot(hash, shift_);; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.entry == kNoEntry) return std::nullopt;
      if (slot.tag != tag) continue;
      const Entry& entry = entries_[slot.entry - 1];
      if (entry.hash == hash && entry.key == key) return entry.value;
    }
  }

  // Adds key -> value unless `key` is present; true when added.
  bool insert(std::uint64_t hash, std::string_view key, std::string_view value) {
    if (find(hash, key)) return false;
    // Entry numbers are 32-bit slot payloads; a map this full keeps what it has.
    if (entries_.size() >= kMaxEntries) return false;
    if (flat_hash_detail::needs_growth(entries_.size(), slots_.size())) grow();
    entries_.push_back(Entry{hash, arena_.store(key), arena_.store(value)});
    place(hash, static_cast<std::uint32_t>(entries_.size()));
    return true;
  }

  std::size_t size() const { return entries_.size(); }

  // As FlatHashSet64's: where a probe would start, for a prefetch.
  std::uintptr_t slot_base() const { return reinterpret_cast<std::uintptr_t>(slots_.data()); }
  unsigned slot_shift() const { return shift_; }

 private:
  // An occupied slot holds its entry's number (index + 1) and the low half
  // of its hash, so most probes that miss never read an entry.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;
  };
  struct Entry {
    std::uint64_t hash;
    std::string_view key;
    std::string_view value;
  };
  static constexpr std::uint32_t kNoEntry = 0;
  static constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max() - 1;

  static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }

  void place(std::uint64_t hash, std::uint32_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = flat_hash_detail::home_slot(hash, shift_);
    while (slots_[i].entry != kNoEntry) i = (i + 1) & mask;
    slots_[i] = Slot{tag_of(hash), entry};
  }

  void grow() {
    const std::size_t count =
        flat_hash_detail::slots_for(slots_.empty() ? std::max(expected_, entries_.size()) : entries_.size());
    slots_.assign(count, Slot{});
    shift_ = flat_hash_detail::shift_for(count);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(entries_[i].hash, static_cast<std::uint32_t>(i + 1));
  }

  std::size_t expected_;
  std::vector<Slot> slots_;
  unsigned shift_ = 64;
  std::vector<Entry> entries_;
  Arena arena_;
};

}  // namespace brevitron
